/*
 * Runs one indicative import for an instrument group inside a small modal window and, on success,
 * stamps the extended group with the current time. Execute builds the form and enters its event
 * loop; the timer started by the constructor fires there, runs the import and closes the form,
 * after which Execute reads the outcome from Result. Only the group's id and description are
 * carried across the run, and the extended group is looked up by id whenever it is needed.
 */
#include "backoffice/links/DDELinkGridFm.h"

#include <QVBoxLayout>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "framework/text/DateTime.h"
#include "platform/WinText.h"

TIndicativeImportOptions TDDELinkGridForm::Options;

namespace {

TExtendedInstrumentGroup* ExtendedGroup(TBrokerAppClient& client, uint32_t groupId) {
  return client.GetExtendedInstrumentGroupDList()->FindElem(groupId);
}

}  // namespace

bool TDDELinkGridForm::Execute(const TInstrumentGroup* group, std::string& errorText) {
  errorText.clear();
  TBrokerAppClient* client = MainClient();
  if (group == nullptr || client == nullptr) return false;
  // Copied before the modal run, whose event loop may free the element that group points to.
  const uint32_t groupId = group->GroupId;
  const std::string description = group->Description;
  if (ExtendedGroup(*client, groupId) == nullptr) return false;
  TMainServices* services = MainServices();
  TDDELinkGridForm form(groupId, description,
                        services != nullptr ? services->MainWindow() : nullptr);
  const bool ok = form.exec() == QDialog::Accepted;
  errorText = form.Result.ErrorText;
  if (!ok) return false;
  // Looked up again: the run let the event loop free and replace list elements.
  client = MainClient();
  const TExtendedInstrumentGroup* ext =
      client != nullptr ? ExtendedGroup(*client, groupId) : nullptr;
  if (ext != nullptr) {
    // The stamp goes on a copy that is then sent, so the list's element is not changed here. If
    // the extended group vanished during the run, the stamp is skipped and the import still counts
    // as done.
    const std::unique_ptr<TExtendedInstrumentGroup> stamped = EditCopy(*ext);
    stamped->LastIndicativeUpdate = Now();
    SendEdit(*client->GetExtendedInstrumentGroupDList(), *stamped,
             "the link time of " + description);
  }
  return true;
}

TDDELinkGridForm::TDDELinkGridForm(uint32_t groupId, const std::string& description,
                                   QWidget* parent)
    : QDialog(parent), groupId_(groupId), description_(description) {
  setObjectName("DDELinkGridForm");
  setWindowTitle("Excel Link...");
  Panel1 = new QLabel(this);
  Panel1->setObjectName("Panel1");
  ShowOneLine(*Panel1, FromCp1252("Retrieving " + description));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setMinimumSize(320, 41);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1);
  resize(Panel1->minimumWidth(), 2 * Panel1->minimumHeight());
  ExcelDDE.Log = LogToClient;
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // The short delay moves the import into exec(), where done() has a modal loop to end.
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

void TDDELinkGridForm::Timer1Timer() {
  // Stopped first so that the timer fires once: a second tick during the import would start
  // another one inside it.
  Timer1->stop();
  TBrokerAppClient* client = MainClient();
  const TExtendedInstrumentGroup* ext =
      client != nullptr ? ExtendedGroup(*client, groupId_) : nullptr;
  if (ext == nullptr) {
    done(QDialog::Rejected);
    return;
  }
  TInstrumentGroup group;
  group.GroupId = groupId_;
  group.Description = description_;
  Result = RunIndicativeImport(*client, group, *ext, ExcelDDE, Options);
  done(Result.Ok ? QDialog::Accepted : QDialog::Rejected);
}
