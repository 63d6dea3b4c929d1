/*
 * Edits one tab's view settings in a modal dialog: groups, terms, sort keys, filter, switches and
 * the looks of its grid cells. Execute fills the widgets through LoadFromTab, runs the dialog and,
 * after OK, writes them back through SaveToTab. Each look is held twice, as a parsed TCellLook in
 * looks_ for drawing and as a format string in the sample cell's item for comparing and editing;
 * SetSample keeps the two in step. Stored values that the user leaves alone, even ones the widgets
 * cannot show, go back byte for byte, and KeptNames lists those that could not be shown. Palettes
 * are named sets of the same looks, which can be copied into the samples or saved from them.
 */
#include "trader/preferences/CustomzeViewFm.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <tuple>

#include "broker/BrokerAppClient.h"
#include "desktop/CellLook.h"
#include "desktop/CheckLists.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/WinColors.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/preferences/CellFormatFm.h"

namespace {

constexpr int kSampleFlashIntervalMs = 750;
constexpr int kSampleRowHeight = 20;
constexpr int kGridWidth = 470;
// Room beside a sample's caption within its cell.
constexpr int kSampleTextMargin = 6;

// The eighteen members in the order of the records' member tables: group and instrument names,
// then the four states of market amounts, market prices, own-order amounts and own-order prices.
#define VANTRIC_CELL_FORMAT_NAME(Type_, Name_) #Name_,
// These names are passed to MemberText and SetMemberText for tabs and palettes alike, so both
// records need members so named. The position in this table is the look index used by looks_,
// keptLooks_, LookIndex and CellOfLook. Too many names fail to compile, but too few would leave
// null pointers at the end.
constexpr std::array<const char*, TCusomizeViewForm::kLookCount> kLookMembers = {
    VANTRIC_CELL_FORMAT_MEMBERS(VANTRIC_CELL_FORMAT_NAME)};
#undef VANTRIC_CELL_FORMAT_NAME

// Rows 0 and 1 of the grid hold the two name samples in column 0, and row 1 also carries the
// column titles, so the states start at row 2. kStates counts the state rows and also the columns
// beside the titles.
constexpr int kFirstStateRow = 2;
constexpr int kStates = 4;
const char* const kRowTitles[kStates] = {"Old", "New", "Default", "Trading"};
const char* const kPaletteColumnTitles[kStates] = {"Mkt Amt", "Mkt Price", "Blt Amt", "Blt Price"};
// These texts are both what the lists show and what the tab stores. The empty first key lets the
// user choose no order.
const char* const kOrderKeys[] = {"", "Board Label", "Ticker", "Class", "Term"};

// The look index of a sample cell: (0, 0) group name, (1, 0) instrument name, then column by
// column the four state rows, as kLookMembers has them.
std::optional<int> LookIndex(int row, int column) {
  if (column == 0 && (row == 0 || row == 1)) return row;
  if (column >= 1 && column <= kStates && row >= kFirstStateRow && row < kFirstStateRow + kStates) {
    // For example, row 3 and column 2 give 2 + 1 * 4 + 1 = 7: two names, one whole column of four
    // states, then the second state.
    return 2 + (column - 1) * kStates + (row - kFirstStateRow);
  }
  // Titles and blank cells have no look. Callers use this answer to tell them from samples, both
  // when drawing and when a click arrives.
  return std::nullopt;
}

// The items of a comma text: an item ends at "," and at a blank or control character, an empty
// item between two commas (or after a last comma) counts, and an item in double quotes is taken
// whole ("" inside standing for one quote).
std::vector<std::string> CommaTextItems(const std::string& text) {
  // The cast matters where char is signed: accented characters above 0x7F would otherwise be
  // negative and count as blanks.
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> items;
  size_t pos = 0;
  const auto skip = [&] {
    while (pos < text.size() && separator(text[pos])) ++pos;
  };
  // Blanks in front are dropped first, so a text of blanks alone yields no items rather than one
  // empty item.
  skip();
  while (pos < text.size()) {
    std::string item;
    // Within quotes, commas and blanks are ordinary characters. A quote that is never closed takes
    // the rest of the text.
    if (text[pos] == '"') {
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '"') {
          item += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
          // Steps onto the second quote of the pair and keeps that one, so "a""b" in quotes reads
          // as a"b.
          item += text[++pos];
        } else {
          ++pos;
          break;
        }
      }
    } else {
      while (pos < text.size() && !separator(text[pos]) && text[pos] != ',') item += text[pos++];
    }
    // Stored even when empty: ",a" gives an empty item and then "a". Each pass consumes a
    // character or the comma below, so the loop ends.
    items.push_back(std::move(item));
    skip();
    // The comma is optional after an item, since a blank has already ended it: "a b, c" gives
    // three items.
    if (pos < text.size() && text[pos] == ',') {
      // The end is tested before blanks are skipped, so "a," gives "a" and an empty item, while
      // "a, " gives "a" alone.
      if (++pos == text.size()) items.emplace_back();
      skip();
    }
  }
  return items;
}

// The group id an entry of a GroupIDString names (its absolute value); nothing for an entry that
// is no 32-bit integer.
std::optional<uint32_t> GroupOfEntry(const std::string& entry) {
  const std::optional<int64_t> value = ReadInteger(entry).Whole();
  if (!value) return std::nullopt;
  // The absolute value is taken in 64 bits, so -2147483648 becomes 2147483648 without overflow.
  // Entries "-12" and "12" name the same group; SaveToTab looks up the old entry to keep its sign.
  return static_cast<uint32_t>(std::llabs(*value));
}

// Whether items hold text, compared without regard to case.
bool HoldsText(const std::vector<std::string>& items, const std::string& text) {
  return std::any_of(items.begin(), items.end(),
                     [&](const std::string& item) { return CompareText(item, text) == 0; });
}

// Remembers what list shows of stored (unshown: an item it cannot show), kept while it shows that.
void KeepList(QListWidget& list, const std::string& stored, bool unshown, const QString& field) {
  // The text is kept as bytes, not as a QString, so that no conversion can alter it before
  // SaveToTab writes it back.
  KeepValue(list, QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
  RememberShown(list, unshown, field);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ",") + items[i];
  return text;
}

// The row and column of the sample cell of look index, as LookIndex has them.
std::pair<int, int> CellOfLook(int index) {
  if (index < 2) return {index, 0};
  // The inverse of LookIndex. Index 9 leaves 7 after the two names: 7 % 4 = 3 gives row 5, and 1 +
  // 7 / 4 = 2 gives column 2.
  return {kFirstStateRow + (index - 2) % kStates, 1 + (index - 2) / kStates};
}

// What the notice after OK calls the look of index: its sample's caption ("Group Name",
// "Instrument Name"), else its row and column titles ("Old Mkt Amt").
QString LookName(int index) {
  if (index < 2) return TCusomizeViewForm::SampleCaption(index, 0);
  // From index 2 on, the row is at least 2 and the column at least 1, so both subtractions stay
  // inside the title arrays. Index 9 becomes "Trading Mkt Price".
  const auto [row, column] = CellOfLook(index);
  return QString::fromLatin1(kRowTitles[row - kFirstStateRow]) + QLatin1Char(' ') +
         QString::fromLatin1(kPaletteColumnTitles[column - 1]);
}

// Whether a sample shows the look the cell-format string text stores: none (empty, a fresh
// look), or six items or more with a size it draws, flags of exactly 0 or 1 and colours that
// stand for colours. A font this desktop lacks reads as any other: its substitute is drawn.
bool SampleShowsLook(const std::string& text) {
  if (text.empty()) return true;
  const std::vector<std::string> items = CellFormatItems(text);
  // This test must come first, because the checks below index the items directly.
  if (items.size() < kCellFormatMinItems) return false;
  // Limits a number to 32 bits, so that the cast to int32_t in the colour check cannot change its
  // value.
  const auto number = [](const std::string& item) -> std::optional<int64_t> {
    const std::optional<int64_t> value = ReadInteger(item).Whole();
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return value;
  };
  const std::optional<int64_t> size = number(items[1]);
  if (!size || *size < kMinFontSize || *size > kMaxFontSize) return false;
  for (size_t k = 2; k <= 4; ++k) {
    // The text is compared, not its value, so "01" or "-1" counts as a flag the sample cannot
    // show.
    if (items[k] != "0" && items[k] != "1") return false;
  }
  // The second colour is optional: with six items just items[5] is checked, with seven or more
  // items[6] as well. Items after those are not looked at.
  for (size_t k = 5; k < std::min<size_t>(items.size(), 7); ++k) {
    const std::optional<int64_t> color = number(items[k]);
    if (!color || !IsDefinedColorValue(static_cast<int32_t>(*color))) return false;
  }
  return true;
}

TMessageBoxRequest Box(TMessageBoxKind kind, const char* caption, const char* text,
                       TMessageBoxButtons buttons) {
  TMessageBoxRequest request;
  request.Kind = kind;
  request.Caption = caption;
  request.Text = text;
  request.Buttons = buttons;
  return request;
}

// The client when it can send a palette; otherwise nullptr, and the user is told.
TBrokerAppClient* PaletteSendingClient() {
  TBrokerAppClient* client = MainClient();
  if (client != nullptr && client->IsLoggedOn) return client;
  ShowErrorBox("Not connected: the palette cannot be saved.");
  return nullptr;
}

QComboBox* OrderList(const char* name, QWidget* parent) {
  auto* list = Named(new QComboBox(parent), name);
  for (const char* key : kOrderKeys) list->addItem(QString::fromLatin1(key));
  // Qt selects the first item added to an empty combo box. Clearing that leaves the list without a
  // choice until LoadFromTab sets one.
  list->setCurrentIndex(-1);
  return list;
}

// Paints the sample grid through the form's sgDrawCell.
class TSampleGridDelegate : public QStyledItemDelegate {
 public:
  // The form is held by reference. The delegate's parent is the grid, which belongs to the form,
  // so it is deleted along with them.
  TSampleGridDelegate(const TCusomizeViewForm& form, QObject* parent)
      : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The base class's paint is deliberately not called: it would draw the item's text, which for
    // a sample is its format string. Saving and restoring keeps the clip, font and pen set by
    // sgDrawCell from carrying over to the next cell.
    painter->save();
    form_.sgDrawCell(*painter, option.rect, index.row(), index.column());
    painter->restore();
  }

 private:
  const TCusomizeViewForm& form_;
};

}  // namespace

// Builds and connects the widgets but reads no tab. The form shows meaningful values once
// LoadFromTab has run, which Execute does before showing it.
TCusomizeViewForm::TCusomizeViewForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CusomizeViewForm"));
  setWindowTitle(QStringLiteral("Customize View"));
  // The customize hint turns off the default title bar buttons, leaving a title bar without a
  // close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  gbVisibleGroups = Named(new QGroupBox(QStringLiteral("Visible Groups"), this), "gbVisibleGroups");
  clbVisibleGroups = Named(new QListWidget(gbVisibleGroups), "clbVisibleGroups");
  btnUp = NamedButton("btnUp", QString(), gbVisibleGroups);
  btnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  btnDown = NamedButton("btnDown", QString(), gbVisibleGroups);
  btnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  btnAll = NamedButton("btnAll", QStringLiteral("All"), gbVisibleGroups);
  btnNone = NamedButton("btnNone", QStringLiteral("None"), gbVisibleGroups);
  auto* groupButtons = new QVBoxLayout;
  for (QPushButton* button : {btnUp, btnDown, btnAll, btnNone}) groupButtons->addWidget(button);
  groupButtons->addStretch();
  auto* groupsLayout = new QHBoxLayout(gbVisibleGroups);
  groupsLayout->addWidget(clbVisibleGroups);
  groupsLayout->addLayout(groupButtons);

  gbTerms = Named(new QGroupBox(QStringLiteral("Terms"), this), "gbTerms");
  clbTerms = Named(new QListWidget(gbTerms), "clbTerms");
  clbTerms->setMaximumWidth(110);
  (new QVBoxLayout(gbTerms))->addWidget(clbTerms);

  auto* gbOrder = Named(new QGroupBox(QStringLiteral("Order issues by"), this), "gbOrder");
  cbOrder1 = OrderList("cbOrder1", gbOrder);
  cbOrder2 = OrderList("cbOrder2", gbOrder);
  cbOrder3 = OrderList("cbOrder3", gbOrder);
  auto* orderLayout = new QVBoxLayout(gbOrder);
  for (QComboBox* list : {cbOrder1, cbOrder2, cbOrder3}) orderLayout->addWidget(list);

  auto* gbFilter = Named(new QGroupBox(QStringLiteral("Filter issues by"), this), "gbFilter");
  rbAll = Named(new QRadioButton(QStringLiteral("Show All"), gbFilter), "rbAll");
  rbWithPrices =
      Named(new QRadioButton(QStringLiteral("Show only with an active bid or offer"), gbFilter),
            "rbWithPrices");
  rbWithMyPrices =
      Named(new QRadioButton(QStringLiteral("Show only with MY bid or offer"), gbFilter),
            "rbWithMyPrices");
  rbAll->setChecked(true);
  auto* filterLayout = new QVBoxLayout(gbFilter);
  for (QRadioButton* button : {rbAll, rbWithPrices, rbWithMyPrices}) {
    filterLayout->addWidget(button);
  }

  cbShowMarket = NamedCheck("cbShowMarket", QStringLiteral("Show Market"), this);
  cbShowBlotter = NamedCheck("cbShowBlotter", QStringLiteral("Show Blotter"), this);
  cbShowAmounts = NamedCheck("cbShowAmounts", QStringLiteral("Show Amounts"), this);
  cbBlankBetweenGroups =
      NamedCheck("cbBlankBetweenGroups", QStringLiteral("Blanks Between Groups"), this);
  cbStartOnTop = NamedCheck("cbStartOnTop", QStringLiteral("Start Groups On Column Top"), this);
  cbShowHeaders = NamedCheck("cbShowHeaders", QStringLiteral("Show Column Headers"), this);
  cbShowEmpty = NamedCheck("cbShowEmpty", QStringLiteral("Show Empty Groups"), this);
  cbStripe = NamedCheck("cbStripe", QStringLiteral("Stripe"), this);
  auto* switches = new QGridLayout;
  QCheckBox* const boxes[] = {cbShowMarket,         cbShowBlotter, cbShowAmounts, cbShowHeaders,
                              cbBlankBetweenGroups, cbStartOnTop,  cbShowEmpty,   cbStripe};
  // Fills two columns of four from top to bottom: box 5, cbStartOnTop, goes to row 5 % 4 = 1 and
  // column 5 / 4 = 1. The bound 8 must match the length of boxes.
  for (int i = 0; i < 8; ++i) switches->addWidget(boxes[i], i % 4, i / 4);

  gbFonts = Named(new QGroupBox(QStringLiteral("Fonts / Colors"), this), "gbFonts");
  cmbPalette = Named(new QComboBox(gbFonts), "cmbPalette");
  cmbPalette->setMinimumWidth(200);
  // Palette names are the users' texts: the box never widens the dialog for them.
  HoldComboWidth(*cmbPalette, 20);
  btnAddPalette = NamedButton("btnAddPalette", QStringLiteral("Add"), gbFonts);
  sg = Named(new QTableWidget(kGridRows, kGridColumns, gbFonts), "sg");
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  // Without this, a style's larger minimum section size could override the row height set next.
  sg->verticalHeader()->setMinimumSectionSize(1);
  sg->verticalHeader()->setDefaultSectionSize(kSampleRowHeight);
  sg->setShowGrid(true);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setSelectionMode(QAbstractItemView::NoSelection);
  sg->setFocusPolicy(Qt::NoFocus);
  sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setItemDelegate(new TSampleGridDelegate(*this, sg));
  // With both scroll bars off, the grid must be just tall enough for all its rows. The width set
  // here is a starting value that SetColumnWidths can raise.
  sg->setFixedSize(kGridWidth, kGridRows * kSampleRowHeight + 2 * sg->frameWidth());
  for (int row = 0; row < kGridRows; ++row) {
    sg->setRowHeight(row, kSampleRowHeight);
    for (int column = 0; column < kGridColumns; ++column) {
      // Every cell gets an item, because QTableWidget returns null for a cell that has none and
      // SetSample dereferences the item without a test.
      sg->setItem(row, column, new QTableWidgetItem);
    }
  }
  for (int i = 0; i < kStates; ++i) {
    sg->item(kFirstStateRow + i, 0)->setText(QString::fromLatin1(kRowTitles[i]));
    sg->item(1, 1 + i)->setText(QString::fromLatin1(kPaletteColumnTitles[i]));
  }
  // Called after the titles are in place, since it measures the text of the cells that are not
  // samples.
  SetColumnWidths();
  auto* paletteRow = new QHBoxLayout;
  paletteRow->addWidget(NamedLabel("lblPalette", QStringLiteral("Palette"), gbFonts));
  paletteRow->addWidget(cmbPalette);
  paletteRow->addWidget(btnAddPalette);
  paletteRow->addStretch();
  auto* fontsLayout = new QVBoxLayout(gbFonts);
  fontsLayout->addLayout(paletteRow);
  fontsLayout->addWidget(sg);

  Flash = Named(new QTimer(this), "Flash");
  Flash->setInterval(kSampleFlashIntervalMs);
  connect(Flash, &QTimer::timeout, this, [this] { FlashTimer(); });

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnUp, &QPushButton::clicked, this, [this] { ShowingErrors([this] { btnUpClick(); }); });
  connect(btnDown, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnDownClick(); }); });
  connect(btnAll, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { CheckAllItems(true); }); });
  connect(btnNone, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { CheckAllItems(false); }); });
  connect(sg, &QTableWidget::cellClicked, this, [this](int row, int column) {
    ShowingErrors([this, row, column] { sgClick(row, column); });
  });
  // The activated signal comes from a choice by the user, not from changes made in code. Filling
  // the list in LoadFromTab therefore does not overwrite the tab's looks, and choosing the same
  // palette again applies it again.
  connect(cmbPalette, &QComboBox::activated, this,
          [this](int index) { ShowingErrors([this, index] { cmbPaletteChange(index); }); });
  connect(btnAddPalette, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnAddPaletteClick(); }); });

  auto* left = new QVBoxLayout;
  auto* lists = new QHBoxLayout;
  lists->addWidget(gbVisibleGroups, 1);
  lists->addWidget(gbTerms);
  left->addLayout(lists);
  auto* right = new QVBoxLayout;
  right->addWidget(gbOrder);
  right->addWidget(gbFilter);
  right->addLayout(switches);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(gbFonts);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  // Ties the dialog to its size hint, so it grows by itself when SetColumnWidths widens the grid.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Returns true when OK was pressed and tab was updated. On Cancel, or when the form is destroyed
// while it runs, tab stays as it was.
bool TCusomizeViewForm::Execute(TClientTabSettings& tab, QWidget* parent) {
  // Freed with its parent should that go while the dialog runs.
  QPointer<TCusomizeViewForm> form = new TCusomizeViewForm(parent);
  form->LoadFromTab(tab);
  // The second test reads the QPointer, which is null if the form was deleted during exec. Without
  // it, the calls below would use a freed form.
  const bool ok = form->exec() == QDialog::Accepted && form;
  if (ok) {
    form->SaveToTab(tab);
    TellKeptFields(form->KeptNames());
  }
  // Deletes nothing if the form has already gone, as the pointer is then null.
  delete form.data();
  return ok;
}

// Works without a client as well: the group, term and palette lists are then empty, while the
// stored texts are still kept for SaveToTab.
void TCusomizeViewForm::LoadFromTab(const TClientTabSettings& tab) {
  TBrokerAppClient* client = MainClient();

  clbVisibleGroups->clear();
  // An entry that names no listed group (or no number) cannot be shown; the stored text is kept
  // until the list is changed.
  bool unknownGroup = false;
  // Looks for unreadable entries apart from the loop below, which needs a client and passes over
  // them.
  for (const std::string& entry : CommaTextItems(tab.GroupIDString)) {
    if (!GroupOfEntry(entry)) unknownGroup = true;
  }
  // Without a client no group can be listed, so a single entry is enough to make the stored text
  // unshowable.
  if (client == nullptr) unknownGroup = unknownGroup || !CommaTextItems(tab.GroupIDString).empty();
  if (client != nullptr) {
    TInstrumentGroupClientDList& groups = *client->GetInstrumentGroupDList();
    std::set<uint32_t> shown;
    for (const std::string& entry : CommaTextItems(tab.GroupIDString)) {
      const std::optional<uint32_t> id = GroupOfEntry(entry);
      // A group is listed once however often it is named: "7,-7" gives one ticked entry, at the
      // place of the first.
      if (!id || shown.count(*id) != 0) continue;
      const TInstrumentGroup* group = groups.FindElem(*id);
      if (group == nullptr) {
        unknownGroup = true;
        continue;
      }
      // Ticked groups come first and in their stored order, because the order of this list is what
      // the arrows change and what SaveToTab writes.
      AddCheckItem(*clbVisibleGroups, FromCp1252(group->Description), true, *id);
      shown.insert(*id);
    }
    // The remaining groups follow unticked, in the order of the client's list.
    for (int i = 0; i < groups.Count(); ++i) {
      const TInstrumentGroup* group = groups.Item(i);
      if (group == nullptr || shown.count(group->GroupId) != 0) continue;
      AddCheckItem(*clbVisibleGroups, FromCp1252(group->Description), false, group->GroupId);
    }
  }

  // Must follow the filling of the list, since what it shows at this moment is the state later
  // compared to tell whether the user changed it.
  KeepList(*clbVisibleGroups, tab.GroupIDString, unknownGroup, gbVisibleGroups->title());

  clbTerms->clear();
  std::vector<std::string> terms;
  if (client != nullptr) {
    TSecurityDefinitionClientDList& definitions = *client->GetSecurityDefinitionDList();
    for (int i = 0; i < definitions.Count(); ++i) {
      const TSecurityDefinition* definition = definitions.Item(i);
      if (definition == nullptr) continue;
      // Terms that differ in case alone are listed once, in the spelling of the first definition
      // that has them.
      if (!HoldsText(terms, definition->Term)) terms.push_back(definition->Term);
    }
  }
  const std::vector<std::string> shownTerms = CommaTextItems(tab.Terms);
  for (const std::string& term : terms) {
    // An empty stored text means no restriction, so every term is ticked. Otherwise a term is
    // ticked when the text names it in any case.
    AddCheckItem(*clbTerms, FromCp1252(term), tab.Terms.empty() || HoldsText(shownTerms, term));
  }
  gbTerms->setHidden(terms.empty());
  // With no definitions at hand, every stored term counts as unknown, and the text is kept
  // although the box is hidden.
  const bool unknownTerm =
      std::any_of(shownTerms.begin(), shownTerms.end(),
                  [&](const std::string& term) { return !HoldsText(terms, term); });
  KeepList(*clbTerms, tab.Terms, unknownTerm, gbTerms->title());

  const std::pair<QComboBox*, const std::string*> orders[] = {
      {cbOrder1, &tab.Order1}, {cbOrder2, &tab.Order2}, {cbOrder3, &tab.Order3}};
  int order = 0;
  for (const auto& [list, text] : orders) {
    // A key the list lacks shows "??" and is kept until one is chosen.
    const int index = ToCp1252(FromCp1252(*text)) == *text
                          ? list->findText(FromCp1252(*text), Qt::MatchFixedString)
                          : -1;
    ShowKeptItem(*list, index, false, QStringLiteral("Order %1").arg(++order));
    KeepValue(*list, QByteArray(text->data(), static_cast<qsizetype>(text->size())));
  }
  // A filter of no known kind ticks no button and is kept until one is chosen.
  for (QRadioButton* button : {rbAll, rbWithPrices, rbWithMyPrices}) {
    // An exclusive button group does not let its checked button be unticked. Exclusivity is lifted
    // for a moment so that all three can be cleared.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
  }
  if (tab.Filter >= 0 && tab.Filter <= 2) {
    (tab.Filter == 1 ? rbWithPrices : tab.Filter == 2 ? rbWithMyPrices : rbAll)->setChecked(true);
  }
  // The box is a local of the constructor, so it is reached as the parent of its buttons.
  // SaveToTab takes the same way to find the value kept on it.
  auto& gbFilter = *qobject_cast<QGroupBox*>(rbAll->parentWidget());
  KeepValue(gbFilter, static_cast<qlonglong>(tab.Filter));
  RememberShown(gbFilter, tab.Filter < 0 || tab.Filter > 2);
  cbShowMarket->setChecked(tab.ShowMarket);
  cbShowBlotter->setChecked(tab.ShowBlotter);
  cbShowAmounts->setChecked(tab.ShowAmounts);
  cbBlankBetweenGroups->setChecked(tab.BlankBetweenGroups);
  cbStartOnTop->setChecked(tab.StartOnTop);
  cbShowHeaders->setChecked(tab.ShowHeaders);
  cbShowEmpty->setChecked(tab.ShowEmpty);
  cbStripe->setChecked(tab.Stripe);

  cmbPalette->clear();
  if (client != nullptr) {
    TClientWindowPaletteClientDList& palettes = *client->GetClientWindowPaletteDList();
    for (int i = 0; i < palettes.Count(); ++i) {
      const TClientWindowPalette* palette = palettes.Item(i);
      if (palette == nullptr) continue;
      AddItemLine(*cmbPalette, FromCp1252(palette->PaletteName), palette->PaletteID);
    }
  }
  // Adding the first palette selects it. The choice is cleared because the looks loaded below come
  // from the tab, not from a palette.
  cmbPalette->setCurrentIndex(-1);

  SetColumnWidths();
  looks_.fill(TCellLook());
  for (int i = 0; i < kLookCount; ++i) {
    // The name must be a text member of the tab record, as the result is dereferenced without a
    // test.
    const std::string stored = *MemberText(tab, kLookMembers[i]);
    SetSample(i, stored);
    // Taken after SetSample, because the text that comes back from the cell can differ from the
    // stored one. SaveToTab compares with this shown text, so such a difference does not pass for
    // an edit.
    keptLooks_[i] = {stored, SampleText(i)};
  }
  sg->viewport()->update();
}

void TCusomizeViewForm::SaveToTab(TClientTabSettings& tab) const {
  // Each member the user left as it opened goes back as it came.
  const QVariant keptGroups = KeptValue(*clbVisibleGroups);
  const QVariant keptTerms = KeptValue(*clbTerms);
  // Read before GroupIDString is overwritten below, since the old entries supply the spelling of
  // the new ones.
  const std::vector<std::string> oldEntries = CommaTextItems(tab.GroupIDString);
  std::vector<std::string> entries;
  for (int i = 0; i < clbVisibleGroups->count(); ++i) {
    const QListWidgetItem& item = *clbVisibleGroups->item(i);
    if (!Ticked(item)) continue;
    const uint32_t id = CheckKey(item);
    const auto old = std::find_if(oldEntries.begin(), oldEntries.end(),
                                  [id](const std::string& e) { return GroupOfEntry(e) == id; });
    // A group that was already stored keeps its entry as written. Moving 7 above 12 in "-12,7"
    // gives "7,-12"; a newly ticked group 9 is added as "9".
    entries.push_back(old != oldEntries.end() ? *old : std::to_string(id));
  }
  // The kept value is valid while the list still shows what was loaded. After a change the text is
  // rebuilt from the ticked entries, and entries the list could not show drop out.
  tab.GroupIDString =
      keptGroups.isValid() ? keptGroups.toByteArray().toStdString() : Joined(entries);

  std::vector<std::string> terms;
  for (int i = 0; i < clbTerms->count(); ++i) {
    const QListWidgetItem& item = *clbTerms->item(i);
    if (Ticked(item)) terms.push_back(ToCp1252(CheckText(item)));
  }
  tab.Terms = keptTerms.isValid() ? keptTerms.toByteArray().toStdString() : Joined(terms);

  const std::pair<const QComboBox*, std::string*> orders[] = {
      {cbOrder1, &tab.Order1}, {cbOrder2, &tab.Order2}, {cbOrder3, &tab.Order3}};
  for (const auto& [list, text] : orders) {
    const QVariant kept = KeptValue(*list);
    *text = kept.isValid() ? kept.toByteArray().toStdString() : ToCp1252(list->currentText());
  }
  const QVariant keptFilter = KeptValue(*rbAll->parentWidget());
  // The kept number wins while no other button has been chosen, which preserves a filter outside 0
  // to 2. Otherwise the ticked button decides, and 0 stands for all.
  tab.Filter = keptFilter.isValid()          ? static_cast<int32_t>(keptFilter.toLongLong())
               : rbWithPrices->isChecked()   ? 1
               : rbWithMyPrices->isChecked() ? 2
                                             : 0;
  tab.ShowMarket = cbShowMarket->isChecked();
  tab.ShowBlotter = cbShowBlotter->isChecked();
  tab.ShowAmounts = cbShowAmounts->isChecked();
  tab.BlankBetweenGroups = cbBlankBetweenGroups->isChecked();
  tab.StartOnTop = cbStartOnTop->isChecked();
  tab.ShowHeaders = cbShowHeaders->isChecked();
  tab.ShowEmpty = cbShowEmpty->isChecked();
  tab.Stripe = cbStripe->isChecked();
  for (int i = 0; i < kLookCount; ++i) {
    // A look counts as unchanged when its sample holds the same text as after loading, even if it
    // was edited and set back. The stored string then returns untouched; otherwise one is made
    // from the parsed look.
    const auto& [stored, shown] = keptLooks_[i];
    SetMemberText(tab, kLookMembers[i],
                  SampleText(i) == shown ? stored : StringFromFont(&looks_[i]));
  }
}

QStringList TCusomizeViewForm::KeptNames() const {
  // Widgets report their own kept values through KeptFields. The samples share one grid, so they
  // are checked one by one below.
  QStringList names = KeptFields(*this);
  for (int i = 0; i < kLookCount; ++i) {
    const auto& [stored, shown] = keptLooks_[i];
    // Both conditions are needed: a look that could not be shown but has since been replaced is no
    // longer kept, and so is not named.
    if (!SampleShowsLook(stored) && SampleText(i) == shown) names.append(LookName(i));
  }
  return names;
}

void TCusomizeViewForm::btnUpClick() {
  const int row = clbVisibleGroups->currentRow();
  if (row <= 0) return;
  // The item is taken out before insertItem runs, so row - 1 refers to the list without it. Taking
  // it also moves the current row, which is why it is set again, so that repeated clicks move the
  // same group.
  clbVisibleGroups->insertItem(row - 1, clbVisibleGroups->takeItem(row));
  clbVisibleGroups->setCurrentRow(row - 1);
}

void TCusomizeViewForm::btnDownClick() {
  const int row = clbVisibleGroups->currentRow();
  if (row < 0 || row + 1 >= clbVisibleGroups->count()) return;
  // Once the item is out, its follower has moved up to row, so inserting at row + 1 places it just
  // behind. For the last item but one, that is the end of the list.
  clbVisibleGroups->insertItem(row + 1, clbVisibleGroups->takeItem(row));
  clbVisibleGroups->setCurrentRow(row + 1);
}

void TCusomizeViewForm::CheckAllItems(bool checked) { TickAll(*clbVisibleGroups, checked); }

void TCusomizeViewForm::sgClick(int row, int column) {
  // Row 1 of column 0 is a sample and is caught here, so the title cases below cannot mistake it
  // for a column title.
  if (const std::optional<int> index = LookIndex(row, column)) {
    EditSamples(SampleText(*index), {*index});
  } else if (column == 0 && row >= kFirstStateRow && row < kFirstStateRow + kStates) {
    // A click on a row title edits that state in all four columns: "New" in row 3 covers looks 3,
    // 7, 11 and 15. The editor opens with the first one's format, and OK gives all of them the
    // result.
    std::vector<int> indexes;
    for (int c = 1; c <= kStates; ++c) indexes.push_back(*LookIndex(row, c));
    EditSamples(SampleText(indexes.front()), indexes);
  } else if (row == 1 && column >= 1 && column <= kStates) {
    // A click on a column title edits its four states: "Blt Amt" in column 3 covers looks 10 to
    // 13.
    std::vector<int> indexes;
    for (int r = kFirstStateRow; r < kFirstStateRow + kStates; ++r) {
      indexes.push_back(*LookIndex(r, column));
    }
    EditSamples(SampleText(indexes.front()), indexes);
  }
}

void TCusomizeViewForm::EditSamples(const std::string& start, const std::vector<int>& indexes) {
  std::string text = start;
  // The editor works on a copy, so a cancelled edit leaves every sample as it was.
  if (!TCellFormatForm::Execute(text, this)) return;
  for (int index : indexes) SetSample(index, text);
  sg->viewport()->update();
}

void TCusomizeViewForm::sgDrawCell(QPainter& painter, const QRect& rect, int row,
                                   int column) const {
  // Keeps a large font's caption from spilling into neighbouring cells.
  painter.setClipRect(rect);
  if (const TCellLook* look = SampleLook(row, column)) {
    QColor text = look->TextColor();
    QColor background = look->BackgroundColor();
    // Flashing is shown by exchanging the two colours every second phase. All flashing samples
    // share flashOn_ and so change together.
    if (flashOn_ && look->Flash) std::swap(text, background);
    QFont font = look->Font();
    font.setStrikeOut(false);
    painter.fillRect(rect, background);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, SampleCaption(row, column));
    return;
  }
  // Titles and blank cells are drawn in the grid's own colours and font, with the item's text as
  // their content.
  painter.fillRect(rect, sg->palette().color(QPalette::Base));
  painter.setPen(sg->palette().color(QPalette::Text));
  painter.setFont(sg->font());
  painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, CellText(row, column));
}

void TCusomizeViewForm::FlashTimer() {
  flashOn_ = !flashOn_;
  sg->viewport()->update();
}

void TCusomizeViewForm::cmbPaletteChange(int index) {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr || index < 0) return;
  const QVariant key = cmbPalette->itemData(index);
  if (!key.isValid()) return;
  // The palette is looked up again by its key, because it may have been deleted since the list was
  // filled. In that case the samples stay as they are.
  const TClientWindowPalette* palette =
      client->GetClientWindowPaletteDList()->FindElem(key.toUInt());
  if (palette == nullptr) return;
  SetColumnWidths();
  // Replaces the samples but not keptLooks_, so SaveToTab still compares with what the tab held.
  // Nothing reaches the tab before OK.
  for (int i = 0; i < kLookCount; ++i) SetSample(i, *MemberText(*palette, kLookMembers[i]));
  sg->viewport()->update();
}

void TCusomizeViewForm::btnAddPaletteClick() {
  // Each box runs the event loop: the client and the palettes are looked up after each.
  if (PaletteSendingClient() == nullptr) return;
  const std::optional<std::string> name = PromptText("Name of Pallette", "", "");
  if (!name) return;
  // The trimmed name serves for the blank test and the search for a duplicate; the record receives
  // the name as typed.
  const std::string wanted = Trim(*name);
  if (wanted.empty()) {
    ShowErrorBox("Invalid Name: Blank");
    return;
  }

  TBrokerAppClient* client = PaletteSendingClient();
  if (client == nullptr) return;
  // The key of the first palette of that name, in list order; 0 when there is none.
  uint32_t replaced = 0;
  TClientWindowPaletteClientDList* palettes = client->GetClientWindowPaletteDList();
  for (int i = 0; i < palettes->Count(); ++i) {
    const TClientWindowPalette* palette = palettes->Item(i);
    if (palette != nullptr && SameText(Trim(palette->PaletteName), wanted)) {
      // The key is remembered rather than the pointer, since the record can disappear while the
      // question below is open.
      replaced = palette->PaletteID;
      break;
    }
  }
  if (replaced != 0) {
    const TMessageBoxReply answer =
        ShowMessageBox(Box(TMessageBoxKind::Confirm, "Duplicate", "Duplicate entry - Replace?",
                           TMessageBoxButtons::YesNo));
    if (answer.Answer != TMessageBoxAnswer::Yes) return;
    // The connection may have been lost or changed during the question, so both the client and its
    // palette list are fetched anew.
    client = PaletteSendingClient();
    if (client == nullptr) return;
    palettes = client->GetClientWindowPaletteDList();
  }

  // A palette deleted while the question was open is stored as a new one.
  UpdateOrAdd(
      *palettes, replaced != 0 ? palettes->FindElem(replaced) : nullptr,
      [](TClientWindowPalette&) {},
      [&](TClientWindowPalette& palette) {
        palette.PaletteName = *name;
        for (int i = 0; i < kLookCount; ++i) {
          // Writes the looks as the samples show them now, including edits not yet confirmed with
          // OK. Each string is made from the parsed look rather than copied from the cell.
          SetMemberText(palette, kLookMembers[i], StringFromFont(&looks_[i]));
        }
      },
      "palette " + *name);
}

const TCellLook* TCusomizeViewForm::SampleLook(int row, int column) const {
  const std::optional<int> index = LookIndex(row, column);
  // Null marks a cell that is no sample. Otherwise the pointer leads into looks_, so it belongs to
  // the form and sees later changes.
  return index ? &looks_[*index] : nullptr;
}

// Depends on the position alone and answers "Sample" for title cells too, so the drawing and
// measuring code asks SampleLook first.
QString TCusomizeViewForm::SampleCaption(int row, int column) {
  if (column == 0 && row == 0) return QStringLiteral("Group Name");
  if (column == 0 && row == 1) return QStringLiteral("Instrument Name");
  return QStringLiteral("Sample");
}

// For a sample this is the stored format string, not the caption that is painted.
QString TCusomizeViewForm::CellText(int row, int column) const {
  const QTableWidgetItem* item = sg->item(row, column);
  return item != nullptr ? item->text() : QString();
}

void TCusomizeViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The timer runs while the dialog is visible; hideEvent stops it.
  Flash->start();
}

void TCusomizeViewForm::hideEvent(QHideEvent* event) {
  Flash->stop();
  QDialog::hideEvent(event);
}

void TCusomizeViewForm::SetColumnWidths() {
  // The grid widens (never below its designed width) until every column holds "Instrument Name"
  // and the other captions whole in their looks' fonts.
  int needed = 0;
  for (int row = 0; row < kGridRows; ++row) {
    for (int column = 0; column < kGridColumns; ++column) {
      const TCellLook* look = SampleLook(row, column);
      const QFont font = look != nullptr ? look->Font() : sg->font();
      const QString text = look != nullptr ? SampleCaption(row, column) : CellText(row, column);
      // One width serves all columns, so the widest caption in any cell decides it.
      needed = std::max(needed, QFontMetrics(font).horizontalAdvance(text) + kSampleTextMargin);
    }
  }
  // The 10 added here is taken off again below, so each column gets at least the needed width.
  // With five columns, needs of up to 92 pixels fit the designed 470, as 5 * 92 + 10 = 470.
  sg->setFixedWidth(std::max(kGridWidth, needed * kGridColumns + 10));
  const int width = (sg->width() - 10) / kGridColumns;
  for (int column = 0; column < kGridColumns; ++column) sg->setColumnWidth(column, width);
}

void TCusomizeViewForm::SetSample(int index, const std::string& text) {
  const auto [row, column] = CellOfLook(index);
  // The cell's text and the parsed look must change together: drawing uses looks_, while
  // SampleText, and through it the change test in SaveToTab, reads the cell.
  SetItemLine(*sg->item(row, column), FromCp1252(text));
  SetFontFromString(&looks_[index], text);
  // A larger font may need wider columns.
  SetColumnWidths();
}

// Gives the sample's format string as the cell holds it. It is the starting text for the editor
// and the value by which an edit is recognised.
std::string TCusomizeViewForm::SampleText(int index) const {
  const auto [row, column] = CellOfLook(index);
  return ToCp1252(CellText(row, column));
}
