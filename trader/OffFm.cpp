/*
 * Builds a grid of live orders from the ticked accounts and cancels the ticked rows. Data runs one
 * way: Load fills the account list, clbAcctsClickCheck reads its ticks and rebuilds the grid, and
 * btnOffRestoreClick reads the grid back and cancels by key. The grid itself is the only record of
 * what is listed and ticked, so painting, clicking and cancelling all ask it through RowOrder and
 * RowTicked. Load must set groupId_ before the first refill, and each refill discards the row
 * ticks made by hand.
 */
#include "trader/OffFm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/CheckLists.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "platform/WinText.h"

namespace {

// An account entry keeps its AccountId, column 1 of an order row its OrderId (kItemKeyRole).
constexpr int kTickColumn = 0;
constexpr int kLabelColumn = 1;
constexpr int kSideColumn = 2;
constexpr int kAmountColumn = 3;
constexpr int kPriceColumn = 4;
// A row's tick is stored as the text of column 0 and RowTicked compares against it. A header row
// has no item there, reads as empty text and so counts as unticked.
const QString kTicked = QStringLiteral("X");
const QString kUnticked = QStringLiteral(" ");
const QString kBid = QStringLiteral("Bid");
// Columns 3 and 4 keep a string grid's default width.
constexpr int kOffColumnWidths[TOffForm::kColumns] = {16, 128, 48, 64, 64};
// A text starts this far into its cell; a column leaves kTextRoom around its widest text.
constexpr int kTextIndent = 2;
constexpr int kTextRoom = 2 * kTextIndent + 4;
// The tick box is drawn with its top-left corner this far left of and above the cell's centre.
constexpr int kTickOffset = 6;
// In a cell 16 by 16 the centre is pixel 7, so a box of 13 moved back by 6 covers pixels 1 to 13.
constexpr int kTickSize = 13;

// One listed order, with what it sorts and is shown by.
struct TOffEntry {
  // Values are copied out of the client's lists, so sorting and filling the grid need no pointer
  // into them.
  std::string GroupDescription;
  uint32_t GroupId = 0;
  std::string BoardLabel;
  uint32_t OrderId = 0;
  bool IsBid = false;
  std::string Amount;
  std::string Price;
};

// Paints the grid through the form's sgDrawCell, on the selection's colours in a selected row.
class TOffGridDelegate : public QStyledItemDelegate {
 public:
  TOffGridDelegate(const TOffForm& form, QObject* parent)
      : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The background goes down first because sgDrawCell draws only the text or the tick box. The
    // pen is chosen here too, since sgDrawCell sets a font but no colour.
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    form_.sgDrawCell(*painter, option.rect, index.row(), index.column());
    painter->restore();
  }

 private:
  const TOffForm& form_;
};

}  // namespace

TOffForm::TOffForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("OffForm"));
  setWindowTitle(QStringLiteral("Off "));
  resize(480, 420);

  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  clbAccts = new QListWidget(Panel3);
  clbAccts->setObjectName(QStringLiteral("clbAccts"));
  clbAccts->setFixedHeight(90);
  btnAllAccts = NamedButton("btnAllAccts", QStringLiteral("All"), Panel3);
  btnNoneAccts = NamedButton("btnNoneAccts", QStringLiteral("None"), Panel3);
  auto* accountButtons = new QVBoxLayout;
  accountButtons->addWidget(btnAllAccts);
  accountButtons->addWidget(btnNoneAccts);
  accountButtons->addStretch(1);
  auto* top = new QHBoxLayout(Panel3);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(clbAccts, 1);
  top->addLayout(accountButtons);

  btnAll = NamedButton("btnAll", QStringLiteral("All"), this);
  btnNone = NamedButton("btnNone", QStringLiteral("None"), this);
  btnBids = NamedButton("btnBids", QStringLiteral("All Bids"), this);
  btnOffers = NamedButton("btnOffers", QStringLiteral("All Offers"), this);
  auto* left = new QVBoxLayout;
  for (QPushButton* button : {btnAll, btnNone, btnBids, btnOffers}) left->addWidget(button);
  left->addStretch(1);

  sg = new QTableWidget(0, kColumns, this);
  sg->setObjectName(QStringLiteral("sg"));
  sg->horizontalHeader()->hide();
  sg->horizontalHeader()->setStretchLastSection(true);
  sg->verticalHeader()->hide();
  sg->verticalHeader()->setMinimumSectionSize(kRowHeight);
  sg->verticalHeader()->setDefaultSectionSize(kRowHeight);
  sg->setShowGrid(false);
  sg->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg->setSelectionMode(QAbstractItemView::SingleSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setWordWrap(false);
  for (int column = 0; column < kColumns; ++column) {
    sg->setColumnWidth(column, kOffColumnWidths[column]);
  }
  sg->setItemDelegate(new TOffGridDelegate(*this, sg));
  // Mouse presses reach a table's viewport, not the table itself, so the filter has to sit there
  // for eventFilter to see them.
  sg->viewport()->installEventFilter(this);

  btnOffRestore = NamedButton("btnOffRestore", QStringLiteral("Off"), this);
  // Enter triggers "Off" unless another button has the focus.
  btnOffRestore->setDefault(true);
  btnClose = NamedButton("btnClose", QStringLiteral("Close"), this);

  auto* middle = new QHBoxLayout;
  middle->addLayout(left);
  middle->addWidget(sg, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel3);
  layout->addLayout(middle, 1);
  layout->addLayout(ButtonRow({btnOffRestore, btnClose}));

  // A change to one account's tick refills the whole grid.
  connect(clbAccts, &QListWidget::itemChanged, this, [this] { clbAcctsClickCheck(); });
  connect(btnAllAccts, &QPushButton::clicked, this, [this] { btnAllAcctsClick(); });
  connect(btnNoneAccts, &QPushButton::clicked, this, [this] { btnNoneAcctsClick(); });
  connect(btnAll, &QPushButton::clicked, this, [this] { btnAllClick(); });
  connect(btnNone, &QPushButton::clicked, this, [this] { btnNoneClick(); });
  connect(btnBids, &QPushButton::clicked, this, [this] { btnBidsClick(); });
  connect(btnOffers, &QPushButton::clicked, this, [this] { btnOffersClick(); });
  connect(btnOffRestore, &QPushButton::clicked, this, [this] { btnOffRestoreClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TOffForm::Execute(uint32_t accountId, int32_t groupId, QWidget* parent) {
  TMainServices* services = MainServices();
  // A parent passed in wins; otherwise the main window is used when there are services, and none
  // when there are not.
  TOffForm form(parent != nullptr || services == nullptr ? parent : services->MainWindow());
  if (services != nullptr) services->SetFormPos(form);
  form.Load(accountId, groupId);
  form.exec();
  // Looked up again: the main window may have gone while the form was open.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

void TOffForm::Load(uint32_t accountId, int32_t groupId) {
  groupId_ = groupId;
  TBrokerAppClient* client = MainClient();
  const TUserInfo* user = client != nullptr ? client->LocalUserInfo() : nullptr;
  const bool broker = user != nullptr && user->IsBroker;
  Panel3->setVisible(broker);
  {
    // The list is cleared and filled with its signals held back, so that no itemChanged refills
    // the grid from a half-built account list.
    const QSignalBlocker blocker(clbAccts);
    clbAccts->clear();
    // With accountId 0 every added account starts ticked. With accountId 7 a broker still sees all
    // accounts that are not deleted, but only number 7 is ticked.
    const auto add = [&](const TTradingAccount& account) {
      AddCheckItem(*clbAccts, FromCp1252(account.ShortName + " - " + account.Description),
                   accountId == 0 || account.AccountId == accountId, account.AccountId);
    };
    if (client != nullptr) {
      TTradingAccountClientDList& accounts = *client->GetTradingAccountDList();
      if (broker) {
        for (int i = 0; i < accounts.Count(); ++i) {
          const TTradingAccount* account = accounts.Item(i);
          if (account != nullptr && !account->IsDeleted) add(*account);
        }
      } else if (const TTradingAccount* account =
                     accountId != 0 ? accounts.FindElem(accountId) : nullptr) {
        // Anyone else sees the one account asked for, or nothing when it names none.
        add(*account);
      }
    }
    clbAccts->sortItems();
  }
  // Called by hand because the blocker kept the fill from doing it. It also has to come before the
  // cancel below, which works on the rows it creates.
  clbAcctsClickCheck();
  user = client != nullptr ? client->LocalUserInfo() : nullptr;
  // A fresh refill leaves every order row ticked, so this click cancels the whole list. Without a
  // user record nothing is cancelled and "Off" stays enabled.
  if (user != nullptr && !user->ConfirmOffAll) {
    btnOffRestoreClick();
    btnOffRestore->setEnabled(false);
  }
}

// Works in three steps: collect the ticked AccountIds, gather and sort the matching orders, then
// write the rows. With no client or no ticked account the grid ends up empty.
void TOffForm::clbAcctsClickCheck() {
  std::set<uint32_t> accounts;
  for (int i = 0; i < clbAccts->count(); ++i) {
    const QListWidgetItem& item = *clbAccts->item(i);
    if (Ticked(item)) accounts.insert(CheckKey(item));
  }
  std::vector<TOffEntry> entries;
  TBrokerAppClient* client = MainClient();
  if (client != nullptr && !accounts.empty()) {
    TOrderClientDList& orders = *client->GetOrderDList();
    TSecurityDefinitionClientDList& definitions = *client->GetSecurityDefinitionDList();
    TInstrumentGroupClientDList& groups = *client->GetInstrumentGroupDList();
    for (int i = orders.Count() - 1; i >= 0; --i) {
      const TOrder* order = orders.Item(i);
      if (order == nullptr || !order->IsLive || order->OrderCurrentAmount == "0") continue;
      if (!accounts.contains(order->OnBehalfOfAccountId)) continue;
      // An order whose security or group cannot be found has no label or header to stand under, so
      // it is left out, and "Off" does not cancel it either.
      const TSecurityDefinition* definition = definitions.FindElem(order->SecurityId);
      if (definition == nullptr) continue;
      const TInstrumentGroup* group = groups.FindElem(definition->InstrumentGroupId);
      if (group == nullptr) continue;
      // Both sides are compared as 64-bit signed numbers. Compared directly, a groupId_ of -2
      // would turn into 4294967294 and match a group with that id.
      if (groupId_ != -1 && static_cast<int64_t>(group->GroupId) != groupId_) continue;
      entries.push_back({group->Description, group->GroupId, definition->BoardLabel, order->OrderId,
                         order->IsBid, order->OrderCurrentAmount, order->OrderPrice});
    }
  }
  // Stable, so that orders of one security keep the list's newest-first order.
  std::stable_sort(entries.begin(), entries.end(), [](const TOffEntry& a, const TOffEntry& b) {
    // Compares description first, then id, then label, all texts character by character: a label
    // "10Y" comes before "2Y".
    return std::tie(a.GroupDescription, a.GroupId, a.BoardLabel) <
           std::tie(b.GroupDescription, b.GroupId, b.BoardLabel);
  });

  sg->clearContents();
  sg->setRowCount(0);
  // Points into entries, which must not grow or be reordered during this loop.
  const TOffEntry* previous = nullptr;
  for (const TOffEntry& entry : entries) {
    int row = sg->rowCount();
    // A header goes in wherever the group changes: orders of groups 5, 5 and 7 give header, order,
    // order, header, order. This relies on the sort having put each group's orders together.
    if (previous == nullptr || previous->GroupId != entry.GroupId) {
      sg->setRowCount(row + 1);
      // A header row gets this one cell and no key, which is how RowOrder tells it from an order
      // row.
      SetCell(row, kLabelColumn, FromCp1252(entry.GroupDescription));
      ++row;
    }
    sg->setRowCount(row + 1);
    SetCell(row, kTickColumn, kTicked);
    SetCell(row, kLabelColumn, FromCp1252("  " + entry.BoardLabel));
    // The key is attached after SetCell, which creates the item it is stored on.
    sg->item(row, kLabelColumn)->setData(kItemKeyRole, static_cast<qulonglong>(entry.OrderId));
    SetCell(row, kSideColumn, entry.IsBid ? kBid : QStringLiteral("Offer"));
    SetCell(row, kAmountColumn, FromCp1252(entry.Amount));
    SetCell(row, kPriceColumn, FromCp1252(entry.Price));
    previous = &entry;
  }
  FitLabelColumn();
}

void TOffForm::FitLabelColumn() {
  QFont bold = sg->font();
  bold.setBold(true);
  const QFontMetrics plainMetrics(sg->font());
  const QFontMetrics boldMetrics(bold);
  int width = kOffColumnWidths[kLabelColumn];
  for (int row = 0; row < sg->rowCount(); ++row) {
    // Measures each row in the weight sgDrawCell will draw it in, since bold text runs wider.
    const QFontMetrics& metrics = RowOrder(row) ? plainMetrics : boldMetrics;
    // The width never drops below the default 128: a widest text of 150 pixels gives 158, one of
    // 100 leaves 128.
    width = std::max(width, metrics.horizontalAdvance(CellText(row, kLabelColumn)) + kTextRoom);
  }
  sg->setColumnWidth(kLabelColumn, width);
}

void TOffForm::btnOffRestoreClick() {
  ShowingErrors([&] {
    TBrokerAppClient* client = MainClient();
    if (client == nullptr) return;
    // The keys are copied out before the first cancel, so the cancelling loop does not depend on
    // the grid's rows.
    std::vector<uint32_t> ticked;
    for (int row = 0; row < sg->rowCount(); ++row) {
      if (const std::optional<uint32_t> order = RowOrder(row); order && RowTicked(row)) {
        ticked.push_back(*order);
      }
    }
    // Found again by key: an order listed earlier may have traded or gone since.
    for (const uint32_t orderId : ticked) {
      TOrder* order = client->GetOrderDList()->FindElem(orderId);
      if (order != nullptr && order->IsLive) client->CancelOrder(order);
    }
  });
  // An order that is still live at this point is listed again, ticked.
  clbAcctsClickCheck();
}

void TOffForm::sgMouseDown(int row, int column) {
  if (column == kTickColumn && RowOrder(row)) SetTick(row, !RowTicked(row));
}

void TOffForm::sgDrawCell(QPainter& painter, const QRect& rect, int row, int column) const {
  const bool orderRow = RowOrder(row).has_value();
  if (column == kTickColumn && orderRow) {
    QStyleOptionButton box;
    box.rect = QRect(rect.center().x() - kTickOffset, rect.center().y() - kTickOffset, kTickSize,
                     kTickSize);
    box.state = QStyle::State_Enabled | (RowTicked(row) ? QStyle::State_On : QStyle::State_Off);
    box.palette = sg->palette();
    sg->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, sg);
    // Returns before the text is drawn, or the stored "X" would be painted over the box.
    return;
  }
  QFont font = sg->font();
  // In a header row the cells without an item also come through here and draw an empty text.
  font.setBold(!orderRow);
  painter.setFont(font);
  painter.drawText(rect.adjusted(kTextIndent, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, CellText(row, column));
}

void TOffForm::TickAll(bool ticked) {
  for (int row = 0; row < sg->rowCount(); ++row) {
    if (RowOrder(row)) SetTick(row, ticked);
  }
}

// An invalid QVariant marks the absence of a key, so an OrderId of 0 would still count as an
// order.
std::optional<uint32_t> TOffForm::RowOrder(int row) const {
  const QTableWidgetItem* item = sg->item(row, kLabelColumn);
  const QVariant key = item != nullptr ? item->data(kItemKeyRole) : QVariant();
  if (!key.isValid()) return std::nullopt;
  return key.toUInt();
}

bool TOffForm::RowTicked(int row) const { return CellText(row, kTickColumn) == kTicked; }

QString TOffForm::CellText(int row, int column) const {
  const QTableWidgetItem* item = sg->item(row, column);
  return item != nullptr ? item->text() : QString();
}

bool TOffForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sg->viewport() && event->type() == QEvent::MouseButtonPress) {
    // The press position is relative to the viewport, as indexAt expects; a press below the last
    // row gives an invalid index and is ignored.
    const QModelIndex index = sg->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (index.isValid()) sgMouseDown(index.row(), index.column());
  }
  // The press is passed on, so the table still selects the row after the tick has flipped.
  return QDialog::eventFilter(watched, event);
}

// The leading :: picks the helper that ticks a list widget; the member TickAll ticks the order
// rows.
void TOffForm::CheckAllAccounts(bool checked) {
  ::TickAll(*clbAccts, checked);
  clbAcctsClickCheck();
}

void TOffForm::TickSide(bool isBid) {
  for (int row = 0; row < sg->rowCount(); ++row) {
    // For offers the test is "not Bid", which the empty side cell of a header row would also pass;
    // the RowOrder check keeps a tick from being written there.
    if (RowOrder(row) && (CellText(row, kSideColumn) == kBid) == isBid) SetTick(row, true);
  }
}

void TOffForm::SetTick(int row, bool ticked) {
  SetCell(row, kTickColumn, ticked ? kTicked : kUnticked);
}

void TOffForm::SetCell(int row, int column, const QString& text) {
  // An existing item is reused, so a key stored on it survives a new text. The row must already
  // exist; a new item belongs to the table.
  if (QTableWidgetItem* item = sg->item(row, column)) {
    item->setText(text);
  } else {
    sg->setItem(row, column, new QTableWidgetItem(text));
  }
}
