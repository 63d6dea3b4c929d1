/*
 * Edits three fields of a deal's CDS confirmation in a modal dialog and sends the change to the
 * server. Execute finds the confirmation by the deal's key, gives the form a private copy, loads
 * the controls from it and runs the dialog. While it is open, a timer colours the controls that
 * differ from the copy. After acceptance the controls are written into the copy, which is sent if
 * the client's list still holds the record. SetConfirmation must come before loading, saving or
 * colouring, because these three use the copy unchecked.
 */
#include "backoffice/deals/CDSEditorFm.h"

#include <QGridLayout>

#include "backoffice/deals/TradeEditorFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "framework/text/TextConvert.h"

namespace {

constexpr int kRecolourIntervalMs = 100;
// What the editor says when the server deletes the confirmation under it.
constexpr const char* kConfirmationDeleted = "The CDS confirmation was deleted on the server";

}  // namespace

TCDSEditorForm::TCDSEditorForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("CDSEditorForm");
  setWindowTitle("CDS Editor");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("First Payment Date", this), 0, 0);
  dtFirstPaymentDate = new QDateTimeEdit(this);
  dtFirstPaymentDate->setObjectName("dtFirstPaymentDate");
  dtFirstPaymentDate->setDisplayFormat("dd-MMM-yyyy");
  // The picker works in UTC, so the local zone's clock changes cannot shift or rule out a time.
  dtFirstPaymentDate->setTimeSpec(Qt::UTC);
  SetHint(*dtFirstPaymentDate, "CDSConfirmation(DealRecordID).FirstPaymentDate");
  NameField(*dtFirstPaymentDate, QStringLiteral("First Payment Date"));
  grid->addWidget(dtFirstPaymentDate, 0, 1);
  cbRestructuring = new QCheckBox("Restructuring", this);
  cbRestructuring->setObjectName("cbRestructuring");
  SetHint(*cbRestructuring, "\"Modified\"");
  grid->addWidget(cbRestructuring, 1, 1);
  cbBuyInCap = new QCheckBox("Buy In Cap", this);
  cbBuyInCap->setObjectName("cbBuyInCap");
  SetHint(*cbBuyInCap, "\"Applicable\"");
  grid->addWidget(cbBuyInCap, 2, 1);
  std::tie(Button1, btnCancel) = OkCancelButtons(this);
  Button1->setObjectName("Button1");
  btnCancel->setObjectName("btnCancel");
  grid->addLayout(ButtonRow({Button1, btnCancel}), 3, 0, 1, 2);
  // The dialog keeps the size its layout asks for and cannot be resized by the user.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  ValidateAndColor = new QTimer(this);
  ValidateAndColor->setObjectName("ValidateAndColor");
  // The interval is set but the timer is not started: a tick reads the confirmation copy, which
  // does not exist until SetConfirmation has run.
  ValidateAndColor->setInterval(kRecolourIntervalMs);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ValidateAndColor, &QTimer::timeout, this, [this] { ValidateAndColorTimer(); });
}

TCDSEditorForm::~TCDSEditorForm() = default;

// Returns true when an edit was handed to SendEdit, which is not yet the server's acceptance.
// found tells separately whether the path led to a control, so found can be true with a false
// result, as when there is no client or no confirmation.
bool TCDSEditorForm::Execute(const TMatchedDealRecord& deal, const std::string& path, bool editable,
                             bool& found) {
  found = false;
  const std::string trimmed = Trim(path);
  if (trimmed.empty()) return false;
  TMainServices* services = MainServices();
  TBrokerAppClient* bc = MainClient();
  TCDSEditorForm form(services != nullptr ? services->MainWindow() : nullptr);
  form.ActiveControl = FocusControlByHint(form, trimmed, editable);
  form.btnCancel->setEnabled(true);
  found = form.ActiveControl != nullptr;
  if (!found || bc == nullptr) return false;
  // Copied out now, so that nothing after the event loop has to read deal, a reference to a record
  // owned elsewhere.
  const uint32_t key = deal.DealRecordId;
  const TCDSConfirmation* confirmation = bc->GetCDSConfirmationDList()->FindElem(key);
  if (confirmation == nullptr) return false;
  form.SetConfirmation(*confirmation);
  form.LoadConfirmation();
  form.ActiveControl->setFocus();
  services->SetFormPos(form);
  // Colours the controls once right away instead of leaving them to the first tick, 100 ms later.
  form.ValidateAndColorTimer();
  form.ValidateAndColor->start();
  // Needs a name: an unnamed temporary would be destroyed at the end of this line, before exec
  // runs.
  const TDeletionWatch gone(*bc->GetCDSConfirmationDList(), key, form, kConfirmationDeleted);
  const bool ok = form.exec() == QDialog::Accepted;
  form.ValidateAndColor->stop();
  bool sent = false;
  // The dialog ran the event loop: look everything up again.
  services = MainServices();
  bc = MainClient();
  if (ok && bc != nullptr) {
    form.SaveConfirmation();
    TCDSConfirmationClientDList& list = *bc->GetCDSConfirmationDList();
    // The record may have been deleted while the dialog was open. It is looked up by key again,
    // because the pointer found earlier may no longer be valid.
    if (list.FindElem(key) != nullptr) {
      // A copy goes: the list shows the change when the server has taken it.
      SendEdit(list, form.Confirmation(), "the CDS confirmation of deal " + std::to_string(key));
      sent = true;
      TellKeptFields(form);
    } else {
      SayDeletedNotSaved(kConfirmationDeleted);
    }
  }
  if (services != nullptr) services->SaveFormPos(form);
  return sent;
}

// The OK button is connected to QDialog::accept, which is virtual, so a click arrives here. A
// refusal returns without closing, and the dialog stays open.
void TCDSEditorForm::accept() {
  if (SaveRefusedAsDeleted(*this)) return;
  QDialog::accept();
}

void TCDSEditorForm::SetConfirmation(const TCDSConfirmation& confirmation) {
  // Clone hands back an owning pointer to a base class. Ownership is released from it and taken
  // over by confirmation_, which frees any earlier copy.
  confirmation_.reset(static_cast<TCDSConfirmation*>(confirmation.Clone().release()));
}

void TCDSEditorForm::LoadConfirmation() {
  SetPickerDateTime(*dtFirstPaymentDate, confirmation_->FirstPaymentDate);
  cbRestructuring->setChecked(confirmation_->Restructuring);
  cbBuyInCap->setChecked(confirmation_->BuyInCap);
}

void TCDSEditorForm::SaveConfirmation() {
  // An untouched picker keeps the stored value, below the millisecond too.
  const TDateTime picked = PickerDateTime(*dtFirstPaymentDate);
  if (!SameMillisecond(picked, confirmation_->FirstPaymentDate)) {
    confirmation_->FirstPaymentDate = picked;
  }
  // Written without a comparison, since a check box gives back exactly the value it was loaded
  // with.
  confirmation_->Restructuring = cbRestructuring->isChecked();
  confirmation_->BuyInCap = cbBuyInCap->isChecked();
}

void TCDSEditorForm::ValidateAndColorTimer() {
  // The copy still holds the values from the opening, so yellow means changed since then, and
  // setting a control back clears its mark.
  const TCDSConfirmation& c = *confirmation_;
  MarkColour(*dtFirstPaymentDate,
             SameMillisecond(PickerDateTime(*dtFirstPaymentDate), c.FirstPaymentDate) ? Qt::white
                                                                                      : Qt::yellow);
  // Unchanged check boxes take the window's own background. It is read at each tick, so a change
  // of palette is followed.
  const QColor parent = palette().color(QPalette::Window);
  MarkColour(*cbRestructuring,
             cbRestructuring->isChecked() == c.Restructuring ? parent : Qt::yellow);
  MarkColour(*cbBuyInCap, cbBuyInCap->isChecked() == c.BuyInCap ? parent : Qt::yellow);
}
