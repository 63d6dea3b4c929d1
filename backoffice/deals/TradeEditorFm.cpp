/*
 * Builds, fills and reads back the modal editor of a matched deal, together with the hint, colour
 * and time helpers both editors share. Execute drives it in a fixed order: the hint walk enables
 * the controls and picks the focus, SetDeal clones the deal, FillLists loads the choices and
 * LoadDeal shows the clone in them. While the dialog runs, a timer compares the controls with that
 * unchanged clone to colour them and switch OK. Only after OK does SaveDeal write the controls
 * into the clone, which is then copied out to the caller. Two tables pair combos and edits with
 * deal members, so loading, checking and saving cover the same fields.
 */
#include "backoffice/deals/TradeEditorFm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <cmath>

#include "backoffice/deals/ConfirmationFunctions.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

constexpr int kValidateIntervalMs = 100;
// Day values count days as 1.0, so 0.5 times this is 43200000 ms, or noon.
constexpr double kMsPerDay = 86400000.0;
const QColor kSame = Qt::white;
const QColor kDifferent = Qt::yellow;
const QColor kInvalid = Qt::red;

// For "Buyer" this gives BuyerBrokerageBP+" bp "+BuyerBrokerageAmt+"  "+BuyerBrokerageCcy. Paths
// are compared byte for byte, so the quotes and the two spaces before the currency have to match
// the document's path exactly.
std::string BrokerageHint(const std::string& side) {
  return side + "BrokerageBP+\" bp \"+" + side + "BrokerageAmt+\"  \"+" + side + "BrokerageCcy";
}

QComboBox* SortedCombo(const char* name, QWidget* parent) {
  auto* combo = Named(new QComboBox(parent), name);
  // Its items are records' texts: the box asks for 18 characters whatever they hold.
  HoldComboWidth(*combo, 18);
  return combo;
}

// Working in UTC keeps the picker away from the local zone's daylight-saving gaps, where a
// wall-clock time does not exist and could be shifted.
QDateTimeEdit* Picker(const char* name, const char* format, QWidget* parent) {
  auto* picker = Named(new QDateTimeEdit(parent), name);
  picker->setDisplayFormat(format);
  picker->setTimeSpec(Qt::UTC);
  return picker;
}

// Combos are filled and then sorted by their texts, as the lists' own order means nothing here.
void AddItem(QComboBox& combo, const std::string& text, uint32_t key) {
  AddItemLine(combo, FromCp1252(text), key);
}
// Qt selects the first item added to an empty combo by itself. Resetting the index to -1 makes
// "nothing chosen" the state after every fill, so a selection comes only from the deal, the user
// or an explicit call.
void SortItems(QComboBox& combo) {
  combo.model()->sort(0);
  combo.setCurrentIndex(-1);
}

// Replaces the items with the users whose default account is this one, and leaves nothing
// selected. With no matching user the combo ends up empty, which SaveDeal later turns into key 0.
void FillUsersOfAccount(QComboBox& combo, TBrokerAppClient& bc, uint32_t accountId) {
  combo.clear();
  TUserInfoClientDList& users = *bc.GetUserInfoDList();
  for (int i = 0; i < users.Count(); ++i) {
    const TUserInfo* user = users.Item(i);
    if (user != nullptr && user->DefaultAccountId == accountId) {
      AddItem(combo, user->UserName, user->DLSUserId);
    }
  }
  SortItems(combo);
}

// The trimmed text of an edit as the record's 8-bit text.
std::string TrimmedEditText(const QLineEdit& edit) { return Trim(ToCp1252(edit.text())); }

// A non-blank text that is no number marks the edit red; false then.
bool ValidateFloatEdit(QLineEdit& edit) {
  // Blank counts as valid, so a number can be cleared. The edit is only ever turned red here,
  // never back: the marking pass of DoValidateAndColor has to run first to remove an earlier red.
  const std::string text = TrimmedEditText(edit);
  if (text.empty() || TryStrToFloat(text)) return true;
  MarkColour(edit, kInvalid);
  return false;
}

// The combos and edits of the trade editor with the deal member each shows.
// The field names are those a kept-value notice gives.
struct TComboMember {
  // Pointers to members let one static table serve any form and any deal: this->*c.Combo gives the
  // control and d.*c.Member the key it stands for.
  QComboBox* TTradeEditorForm::*Combo;
  uint32_t TMatchedDealRecord::*Member;
  const char* Field;
};
// LoadDeal, SaveDeal and DoValidateAndColor all loop over this table, so a combo without a row
// here would be neither loaded, compared nor saved.
constexpr TComboMember kComboMembers[] = {
    {&TTradeEditorForm::cbSecurity, &TMatchedDealRecord::SecurityId, "Security"},
    {&TTradeEditorForm::cbAmontCcy, &TMatchedDealRecord::AmountCcyID, "Amount Currency"},
    {&TTradeEditorForm::cbBuyerAccount, &TMatchedDealRecord::BuyerAccountId, "Buyer Account"},
    {&TTradeEditorForm::cbBuyerTrader, &TMatchedDealRecord::BuyerUserId, "Buyer Trader"},
    {&TTradeEditorForm::cbBuyerBroker, &TMatchedDealRecord::BuyerBrokerUserId, "Buyer Broker"},
    {&TTradeEditorForm::cbBuyerCcy, &TMatchedDealRecord::BuyerBrokerageCcyID,
     "Buyer Brokerage Currency"},
    {&TTradeEditorForm::cbSellerAccount, &TMatchedDealRecord::SellerAccountId, "Seller Account"},
    {&TTradeEditorForm::cbSellerTrader, &TMatchedDealRecord::SellerUserId, "Seller Trader"},
    {&TTradeEditorForm::cbSellerBroker, &TMatchedDealRecord::SellerBrokerUserId, "Seller Broker"},
    {&TTradeEditorForm::cbSellerCcy, &TMatchedDealRecord::SellerBrokerageCcyID,
     "Seller Brokerage Currency"},
};
// Numbers stay strings in the deal, so an untouched one can be written back exactly as it was
// spelled.
struct TEditMember {
  QLineEdit* TTradeEditorForm::*Edit;
  std::string TMatchedDealRecord::*Member;
  const char* Field;
};
// Both the BP and the amount of each side have a row, so switching the radio button does not drop
// the text of the other edit.
constexpr TEditMember kEditMembers[] = {
    {&TTradeEditorForm::edtRate, &TMatchedDealRecord::Rate, "Rate"},
    {&TTradeEditorForm::edtAmount, &TMatchedDealRecord::Amount, "Amount"},
    {&TTradeEditorForm::edtBuyerBP, &TMatchedDealRecord::BuyerBrokerageBP, "Buyer Brokerage BP"},
    {&TTradeEditorForm::edtBuyerAmt, &TMatchedDealRecord::BuyerBrokerageAmt,
     "Buyer Brokerage Amount"},
    {&TTradeEditorForm::edtSellerBP, &TMatchedDealRecord::SellerBrokerageBP, "Seller Brokerage BP"},
    {&TTradeEditorForm::edtSellerAmt, &TMatchedDealRecord::SellerBrokerageAmt,
     "Seller Brokerage Amount"},
};

}  // namespace

// ---- Shared by both editors --------------------------------------------------------------------

std::string HintOf(const QWidget& control) {
  // A control that never had a path yields an invalid property, which reads as the empty string.
  // An empty search path would therefore match every such control, and Execute turns blank paths
  // away before searching.
  return ToCp1252(control.property(kHintProperty).toString());
}

void SetHint(QWidget& control, const std::string& path) {
  control.setProperty(kHintProperty, FromCp1252(path));
}

// There is no early return on a match, because the walk must still enable or disable the remaining
// controls. A later match replaces an earlier one: "ConfirmBuyerBrokerage" is carried by both the
// BP and the amount edit, and the amount edit, created second, is the answer.
QWidget* FocusControlByHint(QWidget& parent, const std::string& path, bool editable) {
  QWidget* found = nullptr;
  for (QObject* child : parent.children()) {
    auto* control = qobject_cast<QWidget*>(child);
    // Layouts, timers and other children that are not widgets fail the cast, and child windows are
    // left alone as they are not part of the form's surface.
    if (control == nullptr || control->isWindow()) continue;
    if (HintOf(*control) == path) found = control;
    // Only group boxes are entered. The inner parts of a combo or a date picker are widgets too,
    // but they follow the enabled state of their parent.
    if (qobject_cast<QGroupBox*>(control) != nullptr) {
      if (QWidget* inner = FocusControlByHint(*control, path, editable)) found = inner;
    }
    control->setEnabled(editable);
  }
  return found;
}

bool SameMillisecond(TDateTime a, TDateTime b) {
  // Values beyond a count of milliseconds (NaN, the infinities, 1e300) are the same only when
  // equal; 9e18 stays inside a long long.
  const auto countable = [](TDateTime days) { return std::fabs(days * kMsPerDay) < 9e18; };
  // Comparisons with NaN are false, so NaN lands here as well. It needs its own test because NaN
  // == NaN is false and the field would otherwise count as changed for ever.
  if (!countable(a) || !countable(b)) {
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  // Both sides are rounded to whole milliseconds: 0.5 and 0.500000001 days are 43200000 and
  // 43200000.0864 ms, so they are the same.
  return std::llround(a * kMsPerDay) == std::llround(b * kMsPerDay);
}

// Reads the remembered property, not the palette, so the answer holds for a disabled control too,
// whose look does not show the mark.
QColor MarkedColour(const QWidget& control) {
  const QVariant colour = control.property("MarkedColour");
  return colour.isValid() ? colour.value<QColor>() : kSame;
}

void MarkColour(QWidget& control, const QColor& colour) {
  control.setProperty("MarkedColour", colour);
  // A disabled control keeps the disabled look.
  QPalette palette = control.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    // Widget kinds paint their background from different roles, edits from Base and buttons from
    // Button for instance, so all three are set and callers need not know the kind.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window}) {
      palette.setColor(group, role, colour);
    }
  }
  control.setPalette(palette);
  control.setAutoFillBackground(true);
}

// No selection is reported apart from key 0, so the caller decides what it means: SaveDeal writes
// 0, while the colouring skips the combo.
std::optional<uint32_t> ComboSelectedObject(const QComboBox& combo) {
  if (combo.currentIndex() < 0) return std::nullopt;
  return combo.currentData().toUInt();
}

// ---- Trade editor ------------------------------------------------------------------------------

TTradeEditorForm::TTradeEditorForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("TradeEditorForm");
  setWindowTitle("Trade Editor");

  // Created in the order FocusControlByHint walks them.
  auto* grid = new QGridLayout(this);
  auto label = [this](const char* text) { return new QLabel(text, this); };
  grid->addWidget(label("Deal"), 0, 0);
  lblDealRecordID = NamedLabel("lblDealRecordID", "", this);
  SetHint(*lblDealRecordID, "DealRecordID");
  QFont bold = lblDealRecordID->font();
  bold.setBold(true);
  lblDealRecordID->setFont(bold);
  grid->addWidget(lblDealRecordID, 0, 1);
  grid->addWidget(label("Date"), 1, 0);
  // Of the two pickers only this one carries the "DealTime" path, so a line showing the deal's
  // time puts the focus on the date.
  dtDealDate = Picker("dtDealDate", "dd-MMM-yyyy", this);
  SetHint(*dtDealDate, "DealTime");
  grid->addWidget(dtDealDate, 1, 1);
  dtDealTime = Picker("dtDealTime", "HH:mm:ss", this);
  grid->addWidget(dtDealTime, 1, 2);
  grid->addWidget(label("Security"), 2, 0);
  cbSecurity = SortedCombo("cbSecurity", this);
  SetHint(*cbSecurity, "SecurityID");
  grid->addWidget(cbSecurity, 2, 1, 1, 2);
  grid->addWidget(label("Rate"), 3, 0);
  edtRate = NamedEdit("edtRate", this);
  SetHint(*edtRate, "Rate");
  grid->addWidget(edtRate, 3, 1);
  grid->addWidget(label("Amount"), 4, 0);
  edtAmount = NamedEdit("edtAmount", this);
  SetHint(*edtAmount, "ConfirmAmount");
  grid->addWidget(edtAmount, 4, 1);
  cbAmontCcy = SortedCombo("cbAmontCcy", this);
  SetHint(*cbAmontCcy, "AmontCcy");
  grid->addWidget(cbAmontCcy, 4, 2);

  // Holds the addresses of the form's own pointer fields, so that one loop can create the controls
  // of either side and store them in the right fields.
  struct TSide {
    QComboBox** account;
    QComboBox** trader;
    QComboBox** broker;
    QGroupBox** box;
    QRadioButton** rbBP;
    QRadioButton** rbAmount;
    QLineEdit** bp;
    QLineEdit** amount;
    QComboBox** ccy;
  };
  const TSide sides[] = {
      {&cbBuyerAccount, &cbBuyerTrader, &cbBuyerBroker, &GroupBox2, &rbBuyerBP, &rbBuyerAmount,
       &edtBuyerBP, &edtBuyerAmt, &cbBuyerCcy},
      {&cbSellerAccount, &cbSellerTrader, &cbSellerBroker, &GroupBox4, &rbSellerBP, &rbSellerAmount,
       &edtSellerBP, &edtSellerAmt, &cbSellerCcy},
  };
  int column = 0;
  for (const std::string side : {"Buyer", "Seller"}) {
    // column is 0 for the buyer and 3 for the seller, so column / 3 gives index 0 or 1; the order
    // of sides must match the order of the names in the loop.
    const TSide& s = sides[column / 3];
    const int row = 5;
    grid->addWidget(label(side == "Buyer" ? "Buyer" : "Seller"), row, column);
    auto name = [&](const char* prefix, const char* suffix) {
      return (std::string(prefix) + side + suffix);
    };
    *s.account = SortedCombo(name("cb", "Account").c_str(), this);
    // For the buyer the path is "TradingAccount(BuyerAccountID).Description".
    SetHint(**s.account, "TradingAccount(" + side + "AccountID).Description");
    *s.trader = SortedCombo(name("cb", "Trader").c_str(), this);
    SetHint(**s.trader, "UserInfo(" + side + "UserID).UserName");
    *s.broker = SortedCombo(name("cb", "Broker").c_str(), this);
    SetHint(**s.broker, "UserInfo(" + side + "BrokerUserID).UserName");
    auto* box = new QGroupBox("Brokerage", this);
    box->setObjectName(side == "Buyer" ? "GroupBox2" : "GroupBox4");
    SetHint(*box, BrokerageHint(side));
    *s.box = box;
    // The radio buttons are made as children of the box, not of the form. Qt makes radio buttons
    // with the same parent exclude each other, so each side keeps its own choice between BP and
    // Amount.
    auto* boxGrid = new QGridLayout(box);
    *s.rbBP = NamedRadio(name("rb", "BP").c_str(), QStringLiteral("BP"), box);
    *s.rbAmount = NamedRadio(name("rb", "Amount").c_str(), QStringLiteral("Amount"), box);
    *s.bp = NamedEdit(name("edt", "BP").c_str(), box);
    SetHint(**s.bp, "Confirm" + side + "Brokerage");
    *s.amount = NamedEdit(name("edt", "Amt").c_str(), box);
    SetHint(**s.amount, "Confirm" + side + "Brokerage");
    *s.ccy = SortedCombo(name("cb", "Ccy").c_str(), box);
    SetHint(**s.ccy, side + "BrokerageCcy");
    boxGrid->addWidget(*s.rbBP, 0, 0);
    boxGrid->addWidget(*s.bp, 0, 1);
    boxGrid->addWidget(*s.rbAmount, 1, 0);
    boxGrid->addWidget(*s.amount, 1, 1);
    boxGrid->addWidget(*s.ccy, 1, 2);
    auto* sideBox = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(*s.account), static_cast<QWidget*>(*s.trader),
                       static_cast<QWidget*>(*s.broker), static_cast<QWidget*>(box)}) {
      sideBox->addWidget(w);
    }
    grid->addLayout(sideBox, row + 1, column, 1, 3);
    column += 3;
  }
  std::tie(btnOK, btnCancel) = OkCancelButtons(this);
  btnOK->setObjectName("btnOK");
  btnCancel->setObjectName("btnCancel");
  grid->addLayout(ButtonRow({btnOK, btnCancel}), 7, 0, 1, 6);
  // The dialog takes the size its layout asks for and cannot be resized by the user.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Created but not started: a tick dereferences the deal copy, which does not exist until SetDeal
  // has run.
  ValidateAndColor = new QTimer(this);
  ValidateAndColor->setObjectName("ValidateAndColor");
  ValidateAndColor->setInterval(kValidateIntervalMs);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ValidateAndColor, &QTimer::timeout, this, [this] { ValidateAndColorTimer(); });
  // activated fires on a user's choice, not on setCurrentIndex, so showing the deal's account
  // while loading does not refill the trader combo and replace the deal's trader with the first
  // one listed.
  for (QComboBox* account : {cbBuyerAccount, cbSellerAccount}) {
    connect(account, &QComboBox::activated, this,
            [this, account] { ShowingErrors([&] { cbBuyerAccountChange(account); }); });
  }
  // clicked is not emitted by setChecked, which is why LoadDeal calls the handler itself.
  for (QRadioButton* button : {rbBuyerBP, rbBuyerAmount, rbSellerBP, rbSellerAmount}) {
    connect(button, &QRadioButton::clicked, this, [this] { rbBuyerBPClick(); });
  }
}

TTradeEditorForm::~TTradeEditorForm() = default;

bool TTradeEditorForm::Execute(const TMatchedDealRecord& deal, const std::string& path,
                               bool editable, bool& found, TMatchedDealRecord& edited) {
  found = false;
  const std::string trimmed = Trim(path);
  // A blank path leaves found false and edited untouched, and no form is made.
  if (trimmed.empty()) return false;
  TMainServices* services = MainServices();
  TTradeEditorForm form(services != nullptr ? services->MainWindow() : nullptr);
  form.ActiveControl = FocusControlByHint(form, trimmed, editable);
  // The walk has just disabled every control of a read-only editor, Cancel included, and the user
  // still needs a way out.
  form.btnCancel->setEnabled(true);
  found = form.ActiveControl != nullptr;
  if (!found) return false;
  form.ActiveControl->setFocus();
  // The order matters: LoadDeal reads the copy SetDeal makes and looks its keys up among the items
  // FillLists adds. The hint walk has to come before all three, since LoadDeal takes the editable
  // state from the date picker.
  form.SetDeal(deal);
  form.FillLists();
  form.LoadDeal();
  if (services != nullptr) services->SetFormPos(form);
  // OK and the colours are right from the start, not only from the first tick on.
  form.ValidateAndColorTimer();
  form.ValidateAndColor->start();
  // Declared after the form, so it is destroyed before the form it refers to. Without a client
  // there is no list to watch and it stays empty.
  std::optional<TDeletionWatch> gone;
  if (TBrokerAppClient* bc = MainClient()) {
    gone.emplace(*bc->GetMatchedDealRecordDList(), deal.DealRecordId, form, kDealDeleted);
  }
  const bool ok = form.exec() == QDialog::Accepted;
  // Stopped before SaveDeal changes the copy, because each tick takes that copy as the original to
  // compare with.
  form.ValidateAndColor->stop();
  if (ok) {
    form.SaveDeal();
    edited.AssignFrom(form.Deal());
    TellKeptFields(form);
  }
  // Asked for again instead of reusing the first pointer, as the modal loop has handled any number
  // of events in between.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
  return ok;
}

void TTradeEditorForm::accept() {
  // Returning without calling the base method leaves the dialog open and exec running, so the user
  // can still cancel.
  if (SaveRefusedAsDeleted(*this)) return;
  QDialog::accept();
}

void TTradeEditorForm::SetDeal(const TMatchedDealRecord& deal) {
  // Clone hands back an owning pointer to a base type; release passes that ownership on to deal_.
  // The cast relies on the clone of a matched deal being a matched deal itself.
  deal_.reset(static_cast<TMatchedDealRecord*>(deal.Clone().release()));
}

// Items are appended without clearing, so this is meant to run once per form. The trader combos
// are left out because their users depend on the account chosen. Without a client the lists stay
// empty, and LoadDeal then finds no item for the deal's keys.
void TTradeEditorForm::FillLists() {
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr) return;
  TCurrenciesClientDList& currencies = *bc->GetCurrenciesDList();
  for (QComboBox* combo : {cbAmontCcy, cbBuyerCcy, cbSellerCcy}) {
    for (int i = 0; i < currencies.Count(); ++i) {
      if (const TCurrencies* c = currencies.Item(i)) AddItem(*combo, c->Abbreviation, c->CcyID);
    }
    SortItems(*combo);
  }
  TUserInfoClientDList& users = *bc->GetUserInfoDList();
  for (QComboBox* combo : {cbBuyerBroker, cbSellerBroker}) {
    for (int i = 0; i < users.Count(); ++i) {
      const TUserInfo* u = users.Item(i);
      if (u != nullptr && u->IsBroker) AddItem(*combo, u->UserName, u->DLSUserId);
    }
    SortItems(*combo);
  }
  TTradingAccountClientDList& accounts = *bc->GetTradingAccountDList();
  for (QComboBox* combo : {cbBuyerAccount, cbSellerAccount}) {
    for (int i = 0; i < accounts.Count(); ++i) {
      if (const TTradingAccount* a = accounts.Item(i)) {
        AddItem(*combo, a->Description, a->AccountId);
      }
    }
    SortItems(*combo);
  }
  TSecurityDefinitionClientDList& securities = *bc->GetSecurityDefinitionDList();
  TInstrumentGroupClientDList& groups = *bc->GetInstrumentGroupDList();
  for (int i = 0; i < securities.Count(); ++i) {
    const TSecurityDefinition* s = securities.Item(i);
    if (s == nullptr) continue;
    const TInstrumentGroup* group = groups.FindElem(s->InstrumentGroupId);
    // A security whose group is unknown still shows, marked as such.
    AddItem(*cbSecurity,
            s->BoardLabel + " (" + (group != nullptr ? group->Description : "??") + ")",
            s->SecurityId);
  }
  SortItems(*cbSecurity);
}

void TTradeEditorForm::LoadDeal() {
  const TMatchedDealRecord& d = *deal_;
  // The number is padded with zeros to eight digits: 42 shows as 00000042.
  lblDealRecordID->setText(QString::fromLatin1(FormatFloat("00000000", d.DealRecordId)));
  // Both pickers get the full date and time, though each displays only its part. This lets either
  // be compared with DealTime as a whole, and SaveDeal later picks the day from one and the time
  // of day from the other.
  SetPickerDateTime(*dtDealDate, d.DealTime);
  SetPickerDateTime(*dtDealTime, d.DealTime);
  NameField(*dtDealDate, QStringLiteral("Date"));
  NameField(*dtDealTime, QStringLiteral("Time"));
  // An edit shows its number trimmed, one it cannot hold or that names no finite number "??";
  // either is kept until edited.
  for (const TEditMember& e : kEditMembers) {
    ShowKeptNumberText(*(this->*e.Edit), d.*e.Member, QString::fromLatin1(e.Field));
  }
  // A stored BP text selects BP, even when an amount is stored too; without one Amount is
  // selected, so exactly one button of each side is checked.
  rbBuyerBP->setChecked(!Trim(d.BuyerBrokerageBP).empty());
  rbBuyerAmount->setChecked(Trim(d.BuyerBrokerageBP).empty());
  rbSellerBP->setChecked(!Trim(d.SellerBrokerageBP).empty());
  rbSellerAmount->setChecked(Trim(d.SellerBrokerageBP).empty());
  rbBuyerBPClick();
  if (TBrokerAppClient* bc = MainClient()) {
    // The traders have to be listed before the loop below looks up the deal's trader keys, or none
    // would be found.
    FillUsersOfAccount(*cbBuyerTrader, *bc, d.BuyerAccountId);
    FillUsersOfAccount(*cbSellerTrader, *bc, d.SellerAccountId);
  }
  // A key no item has (0: none) shows "??" and is kept until another item is chosen.
  for (const TComboMember& c : kComboMembers) {
    QComboBox& combo = *(this->*c.Combo);
    const uint32_t key = d.*c.Member;
    // findData answers -1 for a key without an item, and the third argument tells a deal that
    // names nobody (key 0) from one whose key is merely not listed.
    ShowKeptItem(combo, combo.findData(key), key == 0, QString::fromLatin1(c.Field));
  }
}

void TTradeEditorForm::rbBuyerBPClick() {
  // The date picker serves as the record of whether the editor is editable: after the hint walk
  // nothing else changes its enabled state. Without this test a click or LoadDeal would reopen the
  // brokerage edits of a read-only deal.
  const bool editable = dtDealDate->isEnabled();
  edtBuyerBP->setEnabled(rbBuyerBP->isChecked() && editable);
  edtBuyerAmt->setEnabled(rbBuyerAmount->isChecked() && editable);
  cbBuyerCcy->setEnabled(rbBuyerAmount->isChecked() && editable);
  edtSellerBP->setEnabled(rbSellerBP->isChecked() && editable);
  edtSellerAmt->setEnabled(rbSellerAmount->isChecked() && editable);
  cbSellerCcy->setEnabled(rbSellerAmount->isChecked() && editable);
}

void TTradeEditorForm::cbBuyerAccountChange(QComboBox* account) {
  const std::optional<uint32_t> key = ComboSelectedObject(*account);
  TBrokerAppClient* bc = MainClient();
  if (!key || bc == nullptr) return;
  const TTradingAccount* chosen = bc->GetTradingAccountDList()->FindElem(*key);
  if (chosen == nullptr) return;
  // The sender alone tells the side; the brokers are not touched, as they do not depend on the
  // account.
  QComboBox& traders = account == cbSellerAccount ? *cbSellerTrader : *cbBuyerTrader;
  FillUsersOfAccount(traders, *bc, chosen->AccountId);
  // Takes the first user in sorted order. An account without users leaves the combo empty and
  // unselected.
  if (traders.count() > 0) traders.setCurrentIndex(0);
}

void TTradeEditorForm::SaveDeal() {
  TMatchedDealRecord& d = *deal_;
  const TDateTime date = PickerDateTime(*dtDealDate);
  const TDateTime time = PickerDateTime(*dtDealTime);
  // Pickers still showing the deal's time leave it as stored, below the millisecond too.
  if (!SameMillisecond(date, d.DealTime) || !SameMillisecond(time, d.DealTime)) {
    // Whole days come from the date picker and the fraction from the time picker. With the date
    // moved to 45001.25 and the time changed to 45000.75, the result is 45001 + 0.75 = 45001.75.
    d.DealTime = std::floor(date) + (time - std::floor(time));
  }
  // A combo left as loaded keeps its key, one no item has too. One showing nothing otherwise
  // writes 0: an account changed to one without users leaves its trader combo empty, and the old
  // account's trader must not stay on the deal.
  for (const TComboMember& c : kComboMembers) {
    const QComboBox& combo = *(this->*c.Combo);
    if (!ShowsAsRemembered(combo)) d.*c.Member = ComboSelectedObject(combo).value_or(0);
  }
  // Both brokerage edits of a side are kept, whichever form its radio button chose; an edit left
  // as loaded keeps its text as stored.
  for (const TEditMember& e : kEditMembers) {
    const QLineEdit& edit = *(this->*e.Edit);
    if (!ShowsAsRemembered(edit)) d.*e.Member = TrimmedEditText(edit);
  }
  TBrokerAppClient* bc = MainClient();
  // Gives nullptr when there is no client or no such currency, and the formatting functions below
  // receive it as such.
  auto currency = [bc](uint32_t id) -> const TCurrencies* {
    return bc != nullptr ? bc->GetCurrenciesDList()->FindElem(id) : nullptr;
  };
  // The confirmation texts are derived from the amounts and currency keys, so they are rebuilt
  // last, after the loops above have stored the new values.
  FormatConfirmAmount(d, currency(d.AmountCcyID));
  d.ConfirmBuyerBrokerage =
      FormatBrokerage(d.BuyerBrokerageBP, d.BuyerBrokerageAmt, currency(d.BuyerBrokerageCcyID));
  d.ConfirmSellerBrokerage =
      FormatBrokerage(d.SellerBrokerageBP, d.SellerBrokerageAmt, currency(d.SellerBrokerageCcyID));
}

// Works in two passes over the edits: the first paints each white or yellow against the deal, the
// second lays red over those that do not read. Swapping them would paint the red away.
void TTradeEditorForm::DoValidateAndColor(bool& valid, bool& changed) {
  valid = true;
  changed = false;
  const TMatchedDealRecord& d = *deal_;
  auto mark = [&changed](QWidget& control, bool same) {
    MarkColour(control, same ? kSame : kDifferent);
    if (!same) changed = true;
  };
  mark(*dtDealDate, SameMillisecond(PickerDateTime(*dtDealDate), d.DealTime));
  mark(*dtDealTime, SameMillisecond(PickerDateTime(*dtDealTime), d.DealTime));
  for (const TComboMember& c : kComboMembers) {
    QComboBox& combo = *(this->*c.Combo);
    // A combo without a selection keeps the colour it had and does not count as a change.
    if (const std::optional<uint32_t> key = ComboSelectedObject(combo)) {
      mark(combo, *key == d.*c.Member);
    }
  }
  for (const TEditMember& e : kEditMembers) {
    QLineEdit& edit = *(this->*e.Edit);
    // Compared as text, not as a number: "1.50" typed over a stored "1.5" counts as changed, while
    // added blanks around it do not.
    mark(edit, ShowsAsRemembered(edit) || TrimmedEditText(edit) == Trim(d.*e.Member));
  }
  // A text left as stored is written as it came: only what the user typed must read.
  for (const TEditMember& e : kEditMembers) {
    QLineEdit& edit = *(this->*e.Edit);
    // The check stands before "&& valid" on purpose: the other way round, the first bad edit would
    // short-circuit the rest and they would not turn red.
    if (!ShowsAsRemembered(edit)) valid = ValidateFloatEdit(edit) && valid;
  }
}

void TTradeEditorForm::ValidateAndColorTimer() {
  bool valid = false;
  bool changed = false;
  DoValidateAndColor(valid, changed);
  // Typing "abc" as the rate makes the deal changed but not valid, and restoring the old value
  // makes it valid but not changed; OK is off in both cases.
  btnOK->setEnabled(valid && changed && dtDealDate->isEnabled());
}
