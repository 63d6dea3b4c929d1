/*
 * Builds the dialog for one instrument group and moves values between its controls and the group's
 * two records. LoadGroup and LoadExtended fill it, Save checks the name and accepts, and the
 * caller then collects the results through GreenScreenName and SaveExtended, or directly from the
 * public controls. The green-screen name takes a path of its own: two flags record whether a
 * stored name was loaded and whether the box changed since, and they decide between the stored
 * text and the shown one.
 */
#include "backoffice/instruments/AddInstrumentGroupFm.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <tuple>

#include "backoffice/BackOfficeParts.h"
#include "backoffice/instruments/ColorBox.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// The green-screen group names the drop-down offers, in its sorted order.
const char* const kGreenScreenGroupNames[] = {
    "",          "AAASTRLNG",   "CMSPERPS",  "DSNRFIXED", "DSNRFRN",     "DSUBFRN",
    "DTIER1",    "DUPPERT2",    "ESNRFIXED", "ESNRFRN",   "ESNRUSNAMES", "ESUBFRN",
    "EUROTIER1", "EUROUPPERT2", "GBPSNRFRN", "LNGSTRLNG", "PERPS",       "SHRTSTRLNG"};

// Records keep colours with blue in the high byte. These two read the same in either byte order,
// but another colour added here would have to be written as 0x00BBGGRR.
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kBlack = 0x000000;

}  // namespace

// Called without LoadGroup afterwards, this leaves the dialog ready for a new group: Tag is 0, the
// name is blank and the green-screen flags are both false.
TAddInstrumentGroup::TAddInstrumentGroup(QWidget* parent) : QDialog(parent, kFixedDialogFlags) {
  setObjectName(QStringLiteral("AddInstrumentGroup"));
  setWindowTitle(QStringLiteral("Add Group"));
  edtGroupName = NamedEdit("edtGroupName", this);
  edtGroupName->setMinimumWidth(220);
  cbGSGroupName = new QComboBox(this);
  cbGSGroupName->setObjectName(QStringLiteral("cbGSGroupName"));
  cbGSGroupName->setEditable(true);
  // Keeps Qt from adding a typed name to the list when Enter is pressed; it stays in the edit
  // line, from which GreenScreenName reads it.
  cbGSGroupName->setInsertPolicy(QComboBox::NoInsert);
  for (const char* name : kGreenScreenGroupNames) cbGSGroupName->addItem(QString::fromLatin1(name));
  // The drop-down takes its text in upper case, as the green screen knows its names.
  connect(cbGSGroupName, &QComboBox::editTextChanged, this, [this](const QString& text) {
    // Changes count only once LoadGroup has finished for the first time, so that filling the box
    // is not mistaken for an edit.
    if (greenScreenNameLoaded_) greenScreenNameTouched_ = true;
    const QString upper = text.toUpper();
    // Setting the text raises this signal again. For "perps" the second pass sees "PERPS", which
    // equals its own upper case, and the recursion ends there; without the comparison it would
    // not.
    if (upper != text) cbGSGroupName->setEditText(upper);
  });
  cbGrpDeleted = NamedCheck("cbGrpDeleted", QStringLiteral("Deleted"), this);

  // Holds the extended settings in a widget of its own, so that they can be hidden together for a
  // dialog that has none.
  pnlExtended = new QWidget(this);
  pnlExtended->setObjectName(QStringLiteral("pnlExtended"));
  cbInverted = NamedCheck("cbInverted", QStringLiteral("Trade Inverted"), pnlExtended);
  cbCancelBetteredToppedOrders =
      NamedCheck("cbCancelBetteredToppedOrders", QStringLiteral("Cancel Bettered / Topped Orders"),
                 pnlExtended);
  lblExcelRange =
      NamedLabel("lblExcelRange", QStringLiteral("Spreadsheet Range Name"), pnlExtended);
  edtExcelRange = NamedEdit("edtExcelRange", pnlExtended);
  lblHighLight = NamedLabel("lblHighLight", QStringLiteral("Highlight Color"), pnlExtended);
  cbHighLight = NamedColorBox("cbHighLight", kBlack, pnlExtended);
  lblBackground = NamedLabel("lblBackground", QStringLiteral("Background Color"), pnlExtended);
  cbBackground = NamedColorBox("cbBackground", kWhite, pnlExtended);
  lblIndFmr = NamedLabel("lblIndFmr", QStringLiteral("Indicative Format"), pnlExtended);
  edtIndFmr = NamedEdit("edtIndFmr", pnlExtended);
  lblBidOfrFmt = NamedLabel("lblBidOfrFmt", QStringLiteral("Bid/Offer Format"), pnlExtended);
  edtBidOfrFmt = NamedEdit("edtBidOfrFmt", pnlExtended);
  auto* extended = new QFormLayout(pnlExtended);
  extended->setContentsMargins(0, 0, 0, 0);
  extended->addRow(cbInverted);
  extended->addRow(cbCancelBetteredToppedOrders);
  extended->addRow(lblExcelRange, edtExcelRange);
  extended->addRow(lblHighLight, cbHighLight);
  extended->addRow(lblBackground, cbBackground);
  extended->addRow(lblIndFmr, edtIndFmr);
  extended->addRow(lblBidOfrFmt, edtBidOfrFmt);

  std::tie(btnSave, btnCancel) = SaveCancelButtons(*this, [this] { btnSaveClick(); });

  auto* fields = new QFormLayout;
  fields->addRow(NamedLabel("lblGroupName", QStringLiteral("Name"), this), edtGroupName);
  fields->addRow(NamedLabel("lblGSGroupName", QStringLiteral("GS Group Name"), this),
                 cbGSGroupName);
  fields->addRow(cbGrpDeleted);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(pnlExtended);
  layout->addLayout(ButtonRow({btnSave, btnCancel}));
  // Makes the dialog shrink and grow with its content when pnlExtended or the display settings are
  // hidden or shown.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Brings the stored green-screen name into the drop-down without altering it. A stored "perps"
// finds PERPS in the first search, so nothing is added, but fails the exact second one; the box is
// left blank while the stored text is remembered. A stored "Abc" is added as "ABC" and is likewise
// not selected.
void TAddInstrumentGroup::LoadGroup(const TInstrumentGroup& group) {
  ShowKeptText(*edtGroupName, group.Description);
  cbGrpDeleted->setChecked(group.IsDeleted);
  Tag = group.GroupId;
  const QString stored = FromCp1252(group.GreenScreenGroupName);
  // Whether it is an item is asked without regard to case, as the list's own search does.
  if (!stored.isEmpty() && cbGSGroupName->findText(stored, Qt::MatchFixedString) < 0) {
    cbGSGroupName->addItem(stored.toUpper());
  }
  // Selects only an item equal to the stored text; a lower-case name selects nothing.
  const int index = cbGSGroupName->findText(stored, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  cbGSGroupName->setCurrentIndex(index);
  // The box is editable, so its text is separate from its selection; clearing it makes sure that
  // no earlier text stays behind when nothing is selected.
  if (index < 0) cbGSGroupName->setEditText(QString());
  storedGreenScreenName_ = group.GreenScreenGroupName;
  greenScreenNameLoaded_ = true;
  // Has to come last: on a repeated load the changes above have already set this flag, and an
  // untouched name would then be taken for an edited one.
  greenScreenNameTouched_ = false;
}

// Leaves cbInverted and cbCancelBetteredToppedOrders alone, as they are not display settings.
// Labels are listed with their boxes because each is a widget of its own.
void TAddInstrumentGroup::ShowDisplaySettings(bool shown) {
  for (QWidget* widget : std::initializer_list<QWidget*>{
           lblExcelRange, edtExcelRange, lblHighLight, cbHighLight, lblBackground, cbBackground,
           lblIndFmr, edtIndFmr, lblBidOfrFmt, edtBidOfrFmt}) {
    widget->setVisible(shown);
  }
}

void TAddInstrumentGroup::LoadExtended(const TExtendedInstrumentGroup& extended) {
  cbInverted->setChecked(extended.InvertedPrices);
  cbCancelBetteredToppedOrders->setChecked(extended.CancelBetteredToppedOrders);
  ShowKeptText(*edtExcelRange, extended.ExcelRange);
  // The record keeps colours unsigned and the box signed. The cast changes no bits, and the
  // opposite one in SaveExtended gives the same value back.
  SelectColorValue(*cbHighLight, static_cast<int32_t>(extended.HighlightColor));
  SelectColorValue(*cbBackground, static_cast<int32_t>(extended.BackgroundColor));
  ShowKeptText(*edtIndFmr, extended.IndicativeFormatString);
  ShowKeptText(*edtBidOfrFmt, extended.BidOfferFormatString);
}

// Returns an untouched name exactly as it was stored, even if the box shows blank. Otherwise the
// shown text counts: typing " perps " turns it into " PERPS ", which is stored as "PERPS" when
// editing but with its blanks when adding.
std::string TAddInstrumentGroup::GreenScreenName() const {
  if (greenScreenNameLoaded_ && !greenScreenNameTouched_) return storedGreenScreenName_;
  const std::string text = ToCp1252(cbGSGroupName->currentText());
  return AddsRecord(*this) ? text : Trim(text);
}

void TAddInstrumentGroup::SaveExtended(TExtendedInstrumentGroup& extended) const {
  extended.InvertedPrices = cbInverted->isChecked();
  extended.CancelBetteredToppedOrders = cbCancelBetteredToppedOrders->isChecked();
  extended.ExcelRange = KeptText(*edtExcelRange);
  extended.HighlightColor = static_cast<uint32_t>(SelectedColorValue(*cbHighLight));
  extended.BackgroundColor = static_cast<uint32_t>(SelectedColorValue(*cbBackground));
  extended.IndicativeFormatString = KeptText(*edtIndFmr);
  extended.BidOfferFormatString = KeptText(*edtBidOfrFmt);
}

// Stops at the first failed check without accepting. The name is taken through KeptText, so an
// untouched one is judged as stored; unlike in the asset dialog, a blank name is refused even if
// nobody edited it.
void TAddInstrumentGroup::btnSaveClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  const std::string name = KeptText(*edtGroupName);
  if (Trim(name).empty()) {
    RefuseEntry("Error", "Missing Name", *edtGroupName);
    return;
  }
  const auto nameOf = [](const TInstrumentGroup& group) { return group.Description; };
  // The edited group's id is passed along so that its own name does not count as taken. A new
  // group has no id, and every group in the list counts.
  const std::optional<uint32_t> editing = AddsRecord(*this) ? std::nullopt : std::optional(Tag);
  if (NameInUse(*RequireClient().GetInstrumentGroupDList(), name, editing, nameOf)) {
    RefuseEntry("Error", "Name is already in use", *edtGroupName);
    return;
  }
  accept();
}
