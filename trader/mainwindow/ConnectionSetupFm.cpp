/*
 * Edits the registry entries that tell the client how to reach its primary and backup servers. The
 * constructor builds empty controls, Execute fills them through LoadSettings and then runs the
 * modal loop, and OK passes them through Check before SaveSettings writes them back. Loading,
 * checking and saving all walk the table Hosts returns, which pairs each registry name with its
 * control. The method numbers read by LoadSettings are kept by position in that table for
 * SaveSettings, so loading has to come before saving.
 */
#include "trader/mainwindow/ConnectionSetupFm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <tuple>

#include "desktop/DialogParts.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/transport/CommControl.h"
#include "platform/WinText.h"

namespace {

// The connection method as the client reads it; a value it cannot read shows as the first.
int MethodNumber(const char* name, const std::string& text) {
  try {
    // Only a conversion error turns into 0; any other exception passes on to the caller. Since 0
    // is then selected in the list, pressing OK replaces the unreadable value with "0".
    return RegistryConnectionMethod(name, text);
  } catch (const EConvertError&) {
    return 0;
  }
}

// The list is disabled, so its selection comes only from LoadSettings and the user cannot change
// it. The item's index is the number stored, so items must not be reordered or inserted in
// between.
QComboBox* MethodList(const char* name, QWidget* parent) {
  auto* list = Named(new QComboBox(parent), name);
  // Index 0 and 1 are connection methods 0 and 1 (1: TLS).
  list->addItems({QStringLiteral("A"), QStringLiteral("B")});
  list->setEnabled(false);
  return list;
}

}  // namespace

// Builds the controls only; no registry value is read here. Each widget has a Qt parent that frees
// it, while client is held by reference and must outlive the dialog.
TConnectionSetupForm::TConnectionSetupForm(TClient& client, QWidget* parent)
    : QDialog(parent), client_(client) {
  setObjectName(QStringLiteral("ConnectionSetupForm"));
  setWindowTitle(QStringLiteral("Connection Setup"));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* page = new QWidget(PageControl1);
  page->setObjectName(QStringLiteral("ConnectionSetupSheet"));
  PrimaryHostNameEdit = NamedEdit("PrimaryHostNameEdit", page);
  PrimaryHostPortEdit = NamedEdit("PrimaryHostPortEdit", page);
  PrimaryConnectionMethod = MethodList("PrimaryConnectionMethod", page);
  BackupHostNameEdit = NamedEdit("BackupHostNameEdit", page);
  BackupHostPortEdit = NamedEdit("BackupHostPortEdit", page);
  BackupConnectionMethod = MethodList("BackupConnectionMethod", page);
  PrimaryHostNameEdit->setMinimumWidth(220);

  auto* fields = new QFormLayout(page);
  fields->addRow(QStringLiteral("Primary Host Name"), PrimaryHostNameEdit);
  fields->addRow(QStringLiteral("Primary Host Port"), PrimaryHostPortEdit);
  fields->addRow(QStringLiteral("Primary Host Method"), PrimaryConnectionMethod);
  fields->addRow(QStringLiteral("Backup Host Name"), BackupHostNameEdit);
  fields->addRow(QStringLiteral("Backup Host Port"), BackupHostPortEdit);
  fields->addRow(QStringLiteral("Backup Host Method"), BackupConnectionMethod);
  // Kept as the dialog has always shown them; they carry no action.
  AutoConfigurePrimaryBtn =
      NamedButton("AutoConfigurePrimaryBtn", QStringLiteral("Auto Configure ..."), page);
  AutoConfigureBackupBtn =
      NamedButton("AutoConfigureBackupBtn", QStringLiteral("Auto Configure ..."), page);
  // Rows count from 0 and the primary server's fields fill rows 0 to 2, so row 3 puts this button
  // under them and moves the backup rows down by one. A row added above needs this number raised.
  fields->insertRow(3, QString(), AutoConfigurePrimaryBtn);
  fields->addRow(QString(), AutoConfigureBackupBtn);
  PageControl1->addTab(page, QStringLiteral("Connection Setup"));

  auto* testPage = new QWidget(PageControl1);
  testPage->setObjectName(QStringLiteral("TestConnectionSheet"));
  TestMemo = new QPlainTextEdit(testPage);
  TestMemo->setObjectName(QStringLiteral("TestMemo"));
  TestMemo->setReadOnly(true);
  TestPrimaryBtn = NamedButton("TestPrimaryBtn", QStringLiteral("Test Primary"), testPage);
  TestBackupBtn = NamedButton("TestBackupBtn", QStringLiteral("Test Backup"), testPage);
  auto* testButtons = new QHBoxLayout;
  testButtons->addWidget(TestPrimaryBtn);
  testButtons->addWidget(TestBackupBtn);
  testButtons->addStretch();
  auto* testLayout = new QVBoxLayout(testPage);
  testLayout->addWidget(TestMemo);
  testLayout->addLayout(testButtons);
  PageControl1->addTab(testPage, QStringLiteral("Test Connection"));

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  // The click runs inside ShowingErrors because Qt does not support an exception leaving a slot.
  connect(OKBtn, &QPushButton::clicked, this, [this] { ShowingErrors([this] { OKBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  QHBoxLayout* buttons = ButtonRow({OKBtn, CancelBtn});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
  // Ties the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The answer is false after OK as well, so a caller cannot tell a save from a cancel by it.
bool TConnectionSetupForm::Execute(TClient& client, QWidget* parent) {
  TConnectionSetupForm form(client, parent);
  form.LoadSettings();
  form.exec();
  return false;
}

// The initializers follow the field order of THost. Several neighbours share a type, such as the
// name and port edits, so swapping two would still compile and would load and save the wrong
// values. The order of the two entries also fixes which element of methodRead_ belongs to which
// server.
std::array<TConnectionSetupForm::THost, 2> TConnectionSetupForm::Hosts() const {
  return {{
      {"Primary Host", kPrimaryHostName, kPrimaryHostPort, kPrimaryConnectionMethod,
       kDefaultPrimaryPort, PrimaryHostNameEdit, PrimaryHostPortEdit, PrimaryConnectionMethod},
      {"Backup Host", kBackupHostName, kBackupHostPort, kBackupConnectionMethod, kDefaultBackupPort,
       BackupHostNameEdit, BackupHostPortEdit, BackupConnectionMethod},
  }};
}

void TConnectionSetupForm::LoadSettings() {
  const std::array<THost, 2> hosts = Hosts();
  for (size_t i = 0; i < hosts.size(); ++i) {
    const THost& host = hosts[i];
    std::string value;
    client_.ReadRegistryString(host.nameKey, kDefaultServerAddress, value);
    host.name->setText(FromCp1252(value));
    client_.ReadRegistryString(host.portKey, host.defaultPort, value);
    host.port->setText(FromCp1252(value));
    client_.ReadRegistryString(host.methodKey, kDefaultConnectionMethod, value);
    // Kept apart from the list because the list may be unable to show it: a stored 2 leaves the
    // selection at -1 here, and SaveSettings then writes "2" back.
    methodRead_[i] = MethodNumber(host.methodKey, value);
    // A number the list does not hold leaves it without a selection.
    host.method->setCurrentIndex(methodRead_[i]);
  }
}

// Gives the message alone, for callers that do not need to know which edit is at fault.
std::string TConnectionSetupForm::Validate() const { return Check().first; }

// Stops at the first fault, the primary server before the backup and the name before the port, so
// one message is shown at a time. The backup server is required too.
std::pair<std::string, QLineEdit*> TConnectionSetupForm::Check() const {
  for (const THost& host : Hosts()) {
    if (host.name->text().trimmed().isEmpty()) {
      return {std::string(host.label) + " Name must not be empty.", host.name};
    }
    // Trimmed just as SaveSettings trims it, so the text checked is the text written: " 8100 " is
    // checked and stored as "8100".
    if (!IsValidPort(ToCp1252(host.port->text().trimmed()))) {
      return {std::string(host.label) + " Port must be a whole number from 1 to 65535.", host.port};
    }
  }
  return {"", nullptr};
}

// Checks nothing itself; the caller must have had a clean answer from Check or Validate first.
void TConnectionSetupForm::SaveSettings() {
  const std::array<THost, 2> hosts = Hosts();
  for (size_t i = 0; i < hosts.size(); ++i) {
    const THost& host = hosts[i];
    // An empty list keeps the number it was loaded with: -1 is no connection method.
    const int method =
        host.method->currentIndex() >= 0 ? host.method->currentIndex() : methodRead_[i];
    client_.WriteRegistryString(host.nameKey, ToCp1252(host.name->text().trimmed()));
    client_.WriteRegistryString(host.portKey, ToCp1252(host.port->text().trimmed()));
    client_.WriteRegistryString(host.methodKey, std::to_string(method));
  }
}

// Uses Check rather than Validate because it needs the edit to point the user to; a null edit
// means there is no fault. The dialog closes only after SaveSettings returns, so an exception
// while writing leaves it open with the entries still in place.
void TConnectionSetupForm::OKBtnClick() {
  const auto [problem, edit] = Check();
  if (edit != nullptr) {
    RefuseEntry("", problem.c_str(), *edit);
    return;
  }
  SaveSettings();
  accept();
}
