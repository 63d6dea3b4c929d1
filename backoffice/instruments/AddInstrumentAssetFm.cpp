/*
 * Builds and runs the dialog in which one security is entered or edited. The constructor makes and
 * connects the controls, after which LoadFrom and SaveTo carry a record's values into them and
 * back. Values that a control may be unable to show are remembered while loading, so that saving
 * returns them unchanged unless the user edited them. Lookup fills the bond controls from the
 * server without storing anything. Save only judges the entries and accepts the dialog; writing
 * the record is left to a SaveTo call by whoever opened it.
 */
#include "backoffice/instruments/AddInstrumentAssetFm.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

#include "backoffice/BackOfficeParts.h"
#include "backoffice/DatePicker.h"
#include "backoffice/instruments/bb_lookup.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// The day-count texts of the lookup server, in year calculation order.
const char* const kDayCounts[6] = {"ACT/ACT", "ACT/360", "ACT/365", "30/ACT", "30/360", "30/365"};

// The lookup's texts are Windows-1252 and the boxes hold Unicode, so they are converted on the way
// in.
void SetText(QLineEdit& edit, const std::string& text) { edit.setText(FromCp1252(text)); }

}  // namespace

// Makes the controls first, connects them next and lays them out last. Widgets belong to their
// parent and layouts pass to the dialog once they are added, so nothing made here is deleted by
// hand.
TAddInstrumentAsset::TAddInstrumentAsset(QWidget* parent) : QDialog(parent, kFixedDialogFlags) {
  setObjectName(QStringLiteral("AddInstrumentAsset"));
  setWindowTitle(QStringLiteral("Add Asset"));
  auto* security = new QFormLayout;
  // Makes the boxes that come from TSecurityBoxes. AttachLabelComposition, Save and Lookup use
  // them without a null check, so this call has to stay in the constructor.
  MakeSecurityBoxes(this, *security, true);

  pnlExtended = new QWidget(this);
  pnlExtended->setObjectName(QStringLiteral("pnlExtended"));
  const QString dateFormat = QStringLiteral("d-MMM-yyyy");
  dtIssue = NamedDatePicker("dtIssue", dateFormat, pnlExtended);
  dtFirstCoupon = NamedDatePicker("dtFirstCoupon", dateFormat, pnlExtended);
  dtMaturity = NamedDatePicker("dtMaturity", dateFormat, pnlExtended);
  dtSettlement = NamedDatePicker("dtSettlement", dateFormat, pnlExtended);
  cbCallable = NamedCheck("cbCallable", QStringLiteral("Callable"), pnlExtended);
  dtCallable = NamedDatePicker("dtCallable", dateFormat, pnlExtended);
  // Shown only for a callable bond; hidden it keeps its room, so the dialog keeps its size.
  QSizePolicy callableRoom = dtCallable->sizePolicy();
  callableRoom.setRetainSizeWhenHidden(true);
  dtCallable->setSizePolicy(callableRoom);
  dtCallable->hide();
  NameField(*dtCallable, QStringLiteral("Callable Date"));
  // A new asset's dates start at today, as a fresh picker shows.
  for (QDateEdit* picker : {dtIssue, dtFirstCoupon, dtMaturity, dtSettlement, dtCallable}) {
    SetPickerDate(*picker, std::floor(Now()));
  }
  edtFrequency = NamedEdit("edtFrequency", pnlExtended);
  edtSpread = NamedEdit("edtSpread", pnlExtended);
  edtCoupon = NamedEdit("edtCoupon", pnlExtended);
  edtRedemption = NamedEdit("edtRedemption", pnlExtended);
  cbCurve = new QComboBox(pnlExtended);
  cbCurve->setObjectName(QStringLiteral("cbCurve"));
  cbCurve->addItems({QStringLiteral("GBP"), QStringLiteral("EUR"), QStringLiteral("USD")});
  // A combo box selects its first item by itself when items are added to an empty list. Index -1
  // undoes that, so a new asset has no curve until one is chosen, rather than GBP unasked.
  cbCurve->setCurrentIndex(-1);
  auto* yearCalc = new QGroupBox(QStringLiteral("Year Calculation"), pnlExtended);
  yearCalc->setObjectName(QStringLiteral("rgYearCalc"));
  // All six radio buttons need the group box as their direct parent: Qt makes buttons exclusive
  // among siblings, and YearCalcGroup finds the box through rbAA's parent.
  rbAA = NamedRadio("rbAA", QStringLiteral("A/A"), yearCalc);
  rbA360 = NamedRadio("rbA360", QStringLiteral("A/360"), yearCalc);
  rbA365 = NamedRadio("rbA365", QStringLiteral("A/365"), yearCalc);
  rb30A = NamedRadio("rb30A", QStringLiteral("30/A"), yearCalc);
  rb30360 = NamedRadio("rb30360", QStringLiteral("30/360"), yearCalc);
  rb30365 = NamedRadio("rb30365", QStringLiteral("30/365"), yearCalc);
  auto* radios = new QGridLayout(yearCalc);
  const auto buttons = YearCalcButtons();
  for (size_t k = 0; k < buttons.size(); ++k) {
    // Fills the grid column by column, three rows high: k = 1 (A/360) goes to row 1, column 0, and
    // k = 4 (30/360) to row 1, column 1, so the actual and the 30-day methods stand side by side.
    radios->addWidget(buttons[k], static_cast<int>(k % 3), static_cast<int>(k / 3));
  }
  cbYieldFromPrice =
      NamedCheck("cbYieldFromPrice", QStringLiteral("Calculate Yield from Price"), pnlExtended);
  cbPriceFromYield =
      NamedCheck("cbPriceFromYield", QStringLiteral("Calculate Price From Yield"), pnlExtended);
  edtGSSortString = NamedEdit("edtGSSortString", pnlExtended);
  btnLookup = NamedButton("btnLookup", QStringLiteral("Lookup"), pnlExtended);
  BloombergStatusLbl =
      NamedLabel("BloombergStatusLbl", QStringLiteral("Querying Bloomberg ..."), pnlExtended);
  BloombergStatusLbl->setStyleSheet(
      QStringLiteral("color: white; background: red; font-weight: bold; padding: 2px"));
  BloombergStatusLbl->hide();
  btnRefresh = NamedButton("btnRefresh", QStringLiteral("Refresh Price"), this);
  // Starts hidden because a new asset has SecurityId 0 and so no price to refresh; it has to be
  // shown for an existing one.
  btnRefresh->hide();
  std::tie(btnSave, btnCancel) = SaveCancelButtons(*this, [this] { btnSaveClick(); });

  // Both handlers need the client and can throw. An exception must not escape into Qt's event
  // loop, so they run inside ShowingErrors.
  connect(btnLookup, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnLookupClick(); }); });
  connect(btnRefresh, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnRefreshClick(); }); });
  // The clicked signal comes from the user's clicks and not from setChecked. The two calculation
  // boxes can therefore clear each other without calling each other's handler, and code that sets
  // cbCallable has to set the date's visibility itself.
  connect(cbCallable, &QCheckBox::clicked, this, [this] { cbCallableClick(); });
  connect(cbYieldFromPrice, &QCheckBox::clicked, this, [this] { cbYieldFromPriceClick(); });
  connect(cbPriceFromYield, &QCheckBox::clicked, this, [this] { cbPriceFromYieldClick(); });

  const auto label = [](const char* name, const char* caption, QWidget* parent) {
    return NamedLabel(name, QString::fromLatin1(caption), parent);
  };

  auto* bond = new QFormLayout;
  bond->addRow(label("lblIssue", "Issue Date", pnlExtended), dtIssue);
  bond->addRow(label("lblFirstCoupon", "First Coupon Date", pnlExtended), dtFirstCoupon);
  bond->addRow(label("lblMaturity", "Maturity Date", pnlExtended), dtMaturity);
  bond->addRow(label("lblSettlement", "Settlement Date", pnlExtended), dtSettlement);
  auto* callable = new QHBoxLayout;
  callable->addWidget(cbCallable);
  callable->addWidget(dtCallable, 1);
  bond->addRow(callable);
  bond->addRow(label("lblFrequency", "Frequency", pnlExtended), edtFrequency);
  bond->addRow(label("lblSpread", "Spread", pnlExtended), edtSpread);
  bond->addRow(label("lblCoupon", "Coupon", pnlExtended), edtCoupon);
  bond->addRow(label("lblRedemption", "Redemption", pnlExtended), edtRedemption);
  bond->addRow(label("lblCurve", "Curve", pnlExtended), cbCurve);
  auto* calc = new QVBoxLayout;
  calc->addWidget(yearCalc);
  calc->addWidget(cbYieldFromPrice);
  calc->addWidget(cbPriceFromYield);
  auto* sort = new QFormLayout;
  sort->addRow(label("lblGSSortString", "Green Screen Sort String", pnlExtended), edtGSSortString);
  calc->addLayout(sort);
  auto* lookup = new QHBoxLayout;
  lookup->addWidget(btnLookup);
  lookup->addWidget(BloombergStatusLbl, 1);
  calc->addLayout(lookup);
  calc->addStretch(1);
  // A layout constructed with a widget installs itself on it, so everything added below moves with
  // pnlExtended and can be shown or hidden as one.
  auto* extended = new QHBoxLayout(pnlExtended);
  extended->setContentsMargins(0, 0, 0, 0);
  extended->addLayout(bond);
  extended->addLayout(calc);

  auto* top = new QHBoxLayout;
  top->addLayout(security);
  top->addWidget(pnlExtended);
  auto* foot = new QHBoxLayout;
  foot->addWidget(btnRefresh);
  foot->addStretch(1);
  foot->addWidget(btnSave);
  foot->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(foot);
  // Ties the dialog to the size its layout asks for: the user cannot resize it, and it follows
  // when a part of it is shown or hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The position in this array is the year calculation code that records store. CheckYearCalc,
// YearCalc and the grid all rely on this order, as does kDayCounts, so a change here would alter
// the meaning of stored codes.
std::array<QRadioButton*, 6> TAddInstrumentAsset::YearCalcButtons() const {
  return {rbAA, rbA360, rbA365, rb30A, rb30360, rb30365};
}

// Clears every button before checking one, so that a code without a button does not leave the
// previous choice standing.
void TAddInstrumentAsset::CheckYearCalc(uint32_t code) {
  // Exclusive buttons cannot all be cleared one by one: clearing is done with the rule off.
  for (QRadioButton* button : YearCalcButtons()) {
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
  }
  // The test guards the array index: 4 checks 30/360, while 6, which the lookup passes for a day
  // count it does not know, leaves all six clear.
  if (code < 6) YearCalcButtons()[code]->setChecked(true);
}

// The sixth button is not asked, since 5 is both its code and the answer when no button is
// checked. A caller that must tell the two apart has to look at the buttons, or at what was
// remembered, as SaveTo does.
uint32_t TAddInstrumentAsset::YearCalc() const {
  const auto buttons = YearCalcButtons();
  for (uint32_t code = 0; code < 5; ++code) {
    if (buttons[code]->isChecked()) return code;
  }
  return 5;
}

void TAddInstrumentAsset::SelectCurve(const std::string& text) {
  // MatchFixedString alone ignores case, so the second flag is needed for an exact match: "gbp"
  // does not select GBP. findText gives -1 when nothing matches, and that index clears the
  // selection.
  cbCurve->setCurrentIndex(
      cbCurve->findText(FromCp1252(text), Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

// Counterpart of SaveTo. The ShowKept calls and RememberShown note what was shown, which SaveTo
// and Save later compare with, so filling one of these boxes by a plain setText would make it
// count as edited.
void TAddInstrumentAsset::LoadFrom(const TSecurityDefinition& r) {
  ShowSecurity(r);
  SetPickerDate(*dtIssue, r.IssueDate);
  SetPickerDate(*dtFirstCoupon, r.FirstCouponDate);
  SetPickerDate(*dtMaturity, r.MaturityDate);
  SetPickerDate(*dtSettlement, r.SettlementDate);
  cbCallable->setChecked(r.Callable);
  SetPickerDate(*dtCallable, r.CallableDate);
  ShowKeptNumberText(*edtFrequency, r.Frequency);
  ShowKeptNumberText(*edtSpread, r.Spread);
  ShowKeptNumberText(*edtCoupon, r.Coupon);
  ShowKeptNumberText(*edtRedemption, r.Redemption);
  // A code without a button checks none.
  CheckYearCalc(r.YearCalc);
  // Has to follow CheckYearCalc, as it is the state of the buttons just set that is remembered.
  // The flag is true for a code such as 7, which no button can show.
  RememberShown(*YearCalcGroup(), r.YearCalc >= YearCalcButtons().size());
  // An empty stored curve and one that the list lacks both give index -1; the last argument tells
  // them apart.
  ShowKeptItem(
      *cbCurve,
      cbCurve->findText(FromCp1252(r.Curve), Qt::MatchFixedString | Qt::MatchCaseSensitive),
      r.Curve.empty());
  cbYieldFromPrice->setChecked(r.CalcYield);
  cbPriceFromYield->setChecked(r.CalcPrice);
  ShowKeptText(*edtGSSortString, r.GreenScreenSortString);
}

// Writes only the members that have a control here or in SaveSecurity; what else the record holds
// stays as it is.
void TAddInstrumentAsset::SaveTo(TSecurityDefinition& r) const {
  SaveSecurity(r);
  r.IssueDate = PickerDate(*dtIssue);
  r.FirstCouponDate = PickerDate(*dtFirstCoupon);
  r.MaturityDate = PickerDate(*dtMaturity);
  r.SettlementDate = PickerDate(*dtSettlement);
  r.Callable = cbCallable->isChecked();
  r.CallableDate = PickerDate(*dtCallable);
  r.Frequency = KeptText(*edtFrequency);
  r.Spread = KeptText(*edtSpread);
  r.Coupon = KeptText(*edtCoupon);
  r.Redemption = KeptText(*edtRedemption);
  // The year calculation and the curve as shown keep what is stored, a code or curve without an
  // item too.
  if (!ShowsAsRemembered(*YearCalcGroup())) r.YearCalc = YearCalc();
  if (!ShowsAsRemembered(*cbCurve)) {
    // With no item selected an empty curve is stored.
    r.Curve = cbCurve->currentIndex() < 0 ? std::string() : ToCp1252(cbCurve->currentText());
  }
  r.CalcYield = cbYieldFromPrice->isChecked();
  r.CalcPrice = cbPriceFromYield->isChecked();
  r.GreenScreenSortString = KeptText(*edtGSSortString);
}

// Returns null if rbAA's parent is ever something other than a group box, and LoadFrom and SaveTo
// dereference the result at once.
QGroupBox* TAddInstrumentAsset::YearCalcGroup() const {
  return qobject_cast<QGroupBox*>(rbAA->parentWidget());
}

// To be called once, and after the boxes are filled. textChanged also fires when code sets a text,
// so loading afterwards would replace the stored label with a composed one, and a second call
// would connect everything twice.
void TAddInstrumentAsset::AttachLabelComposition() {
  connect(edtTicker, &QLineEdit::textChanged, this, [this] { OnIstDataChanged(edtTicker); });
  connect(cbTier, &QComboBox::currentTextChanged, this, [this] { OnIstDataChanged(cbTier); });
  connect(edtTerm, &QLineEdit::textChanged, this, [this] { OnIstDataChanged(edtTerm); });
}

// Ticker "ABC", tier "T1" and term "5" give "ABC T1 5Y". Empty parts keep their separators, so
// without a term the label ends in " Y". Each change rewrites the whole label, including one typed
// by hand.
void TAddInstrumentAsset::OnIstDataChanged(QObject* sender) {
  if (sender != edtTicker && sender != cbTier && sender != edtTerm) return;
  edtLabel->setText(edtTicker->text() + " " + cbTier->currentText() + " " + edtTerm->text() + "Y");
}

// Runs the checks in order and stops at the first that fails. That one shows its message and
// returns before accept, so the dialog stays open with the entries intact.
void TAddInstrumentAsset::btnSaveClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  const auto refuse = [](QLineEdit& focus, const char* text) { RefuseEntry("Error", text, focus); };
  // What the user left as the record has it is saved as it was, and is not judged here.
  const auto edited = [](const QLineEdit& edit) { return !ShowsAsRemembered(edit); };
  if (edited(*edtInstName) && Trim(EditText(*edtInstName)).empty()) {
    return refuse(*edtInstName, "Missing Name");
  }
  if (edited(*edtLabel) && Trim(EditText(*edtLabel)).empty()) {
    return refuse(*edtLabel, "Missing Label");
  }
  if (edited(*edtDefaultAmount) && Trim(EditText(*edtDefaultAmount)).empty()) {
    return refuse(*edtDefaultAmount, "Missing Default Amount");
  }
  // What the server and the calculations read as numbers; an empty bond field is no bond's.
  const auto number = [](const QLineEdit& edit) {
    return TryStrToFloat(EditText(edit)).has_value();
  };
  // Passes a box that is unedited or blank and hands the trimmed text of others to the given test.
  // " 5 " reaches it as "5", so surrounding blanks do not cause a refusal.
  const auto emptyOr = [&](const QLineEdit& edit, bool (*reads)(const std::string&)) {
    if (!edited(edit)) return true;
    const std::string text = Trim(EditText(edit));
    return text.empty() || reads(text);
  };
  // Accepts digits alone: "10" passes, while "2.5" and "-1" fail on the point and the sign. An
  // empty text would pass too, but emptyOr has dealt with it before.
  const auto whole = [](const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
  };
  const auto decimal = [](const std::string& text) { return TryStrToFloat(text).has_value(); };
  // Comes after the blank check, so that an empty amount is reported as missing and not as a
  // malformed number.
  if (edited(*edtDefaultAmount) && !number(*edtDefaultAmount)) {
    return refuse(*edtDefaultAmount, "Default Amount must be a number");
  }
  if (!emptyOr(*edtTerm, whole)) return refuse(*edtTerm, "Term must be a whole number of years");
  if (!emptyOr(*edtFrequency, whole)) {
    return refuse(*edtFrequency, "Frequency must be a whole number");
  }
  if (!emptyOr(*edtSpread, decimal)) return refuse(*edtSpread, "Spread must be a number");
  if (!emptyOr(*edtCoupon, decimal)) return refuse(*edtCoupon, "Coupon must be a number");
  if (!emptyOr(*edtRedemption, decimal)) {
    return refuse(*edtRedemption, "Redemption must be a number");
  }
  accept();
}

void TAddInstrumentAsset::btnLookupClick() {
  // Lives until the method returns, so the status note covers the whole query and the early return
  // as well.
  const TStatusShown status(*BloombergStatusLbl);
  TBondLookup bond;
  // A failed lookup fills nothing; its reason is in the log.
  if (!BloombergBondLookup(RequireClient().BloombergAddress, EditText(*edtISIN), bond)) return;
  SetText(*edtInstName, bond.Name);
  SetPickerDate(*dtIssue, ParseBloombergDate(bond.IssueDate));
  SetPickerDate(*dtFirstCoupon, ParseBloombergDate(bond.FirstCouponDate));
  SetPickerDate(*dtMaturity, ParseBloombergDate(bond.MaturityDate));
  SetPickerDate(*dtSettlement, ParseBloombergDate(bond.SettlementDate));
  cbCallable->setChecked(bond.CallableFlag == "Y");
  // The callable date is read only for a callable bond; otherwise the picker keeps the date it
  // had, out of sight.
  if (cbCallable->isChecked()) SetPickerDate(*dtCallable, ParseBloombergDate(bond.CallableDate));
  // setChecked does not raise clicked, so cbCallableClick has not run and the visibility is set
  // here.
  dtCallable->setVisible(cbCallable->isChecked());
  SetText(*edtFrequency, bond.Frequency);
  SetText(*edtSpread, bond.Spread);
  SetText(*edtCoupon, bond.Coupon);
  SetText(*edtRedemption, bond.Redemption);
  // 6 is one past the last code and means no match. "30/360" stands at index 4 and gives code 4; a
  // text that is not in the list keeps 6 and clears the buttons.
  uint32_t code = 6;
  for (uint32_t k = 0; k < 6; ++k) {
    if (bond.DayCount == kDayCounts[k]) code = k;
  }
  CheckYearCalc(code);
}

// Asks for the refresh by adding a system parameter whose value is the security's id as text; the
// dialog's own entries are neither read nor changed. SecurityId must be set before the button is
// offered.
void TAddInstrumentAsset::btnRefreshClick() {
  TSystemParameter parameter;
  parameter.Name = "RefreshGSPrice";
  parameter.Value = std::to_string(SecurityId);
  parameter.IsBoolean = false;
  parameter.IsNumber = true;
  parameter.Description = "Refresh this price on GS and then delete the SP";
  SendAdd(*RequireClient().GetSystemParameterDList(), parameter,
          "the price refresh of asset " + std::to_string(SecurityId));
}

void TAddInstrumentAsset::cbCallableClick() { dtCallable->setVisible(cbCallable->isChecked()); }

// This handler and the next keep at most one of the two directions checked by clicking. Unchecking
// one does not check the other, so both may be off.
void TAddInstrumentAsset::cbYieldFromPriceClick() {
  if (cbYieldFromPrice->isChecked()) cbPriceFromYield->setChecked(false);
}

void TAddInstrumentAsset::cbPriceFromYieldClick() {
  if (cbPriceFromYield->isChecked()) cbYieldFromPrice->setChecked(false);
}
