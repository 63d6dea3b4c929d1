#include "trader/traderwindow/TraderClientFm.h"

// The grid of a trader window: its model and view, the row height and column widths from the
// tab's looks, the fill from the tab's groups, the painting of each cell and of the flashing
// prices, and the list changes that repaint cells or ask for a new fill.

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStaticText>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "broker/BrokerAppClient.h"
#include "desktop/CoalescedCall.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"
#include "trader/traderwindow/DrawnList.h"

namespace {

// What a left-aligned cell text leaves of its column: 2 pixels before it, a gap and the column's
// line after it.
constexpr int kCellTextRoom = 6;

}  // namespace

// ---- Grid parts --------------------------------------------------------------------------------

// The grid's model: one descriptor per cell, as the last fill laid them out. The display text of a
// cell is what it shows, looked up when asked; painting goes through the window's sgDrawCell.
class TTraderClientForm::TGridModel : public QAbstractTableModel {
 public:
  explicit TGridModel(TTraderClientForm& form) : QAbstractTableModel(&form), form_(form) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : rows_;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : cols_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // A cell shows its text's first line (elided to the cell when painted).
    if (role == Qt::DisplayRole) {
      return MarkedLine(FromCp1252(form_.CellTextAt(index.column(), index.row())));
    }
    if (role == Qt::ToolTipRole) {
      // The whole text of a cell that shows it cut.
      const QString text = FromCp1252(form_.CellTextAt(index.column(), index.row()));
      const int room = form_.sg->columnWidth(index.column()) - kCellTextRoom;
      if (LineIsCut(text, form_.sg->fontMetrics(), room)) return CutTextToolTip(text);
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void Reset(TGridLayout layout) {
    beginResetModel();
    form_.layout_ = std::move(layout);
    rows_ = form_.layout_.RowCount;
    cols_ = form_.layout_.ColCount;
    endResetModel();
  }
  // Takes a new layout touching only what differs from the shown one: the rows and columns it
  // lacks are removed, the cells whose descriptors differ are told changed (per column, the span
  // of rows from its first changed cell to its last), and the rows and columns it adds are
  // inserted. A security taken away or given back moves the cells after it in its block and the
  // blocks after; those before it stay as they are.
  void Apply(TGridLayout next) {
    if (next.ColCount < cols_) {
      beginRemoveColumns({}, next.ColCount, cols_ - 1);
      cols_ = next.ColCount;
      endRemoveColumns();
    }
    if (next.RowCount < rows_) {
      beginRemoveRows({}, next.RowCount, rows_ - 1);
      rows_ = next.RowCount;
      endRemoveRows();
    }
    struct TSpan {
      int Col, First, Last;
    };
    std::vector<TSpan> changed;
    const TGridLayout& was = form_.layout_;
    for (int col = 0; col < cols_; ++col) {
      TSpan span{col, -1, -1};
      for (int row = 0; row < rows_; ++row) {
        if (was.At(col, row) == next.At(col, row)) continue;
        if (span.First < 0) span.First = row;
        span.Last = row;
      }
      if (span.First >= 0) changed.push_back(span);
    }
    form_.layout_ = std::move(next);
    for (const TSpan& span : changed) {
      emit dataChanged(index(span.First, span.Col), index(span.Last, span.Col), {Qt::DisplayRole});
    }
    if (form_.layout_.RowCount > rows_) {
      beginInsertRows({}, rows_, form_.layout_.RowCount - 1);
      rows_ = form_.layout_.RowCount;
      endInsertRows();
    }
    if (form_.layout_.ColCount > cols_) {
      beginInsertColumns({}, cols_, form_.layout_.ColCount - 1);
      cols_ = form_.layout_.ColCount;
      endInsertColumns();
    }
  }
  void CellChanged(int col, int row) {
    const QModelIndex cell = index(row, col);
    if (cell.isValid()) emit dataChanged(cell, cell, {Qt::DisplayRole});
  }

 private:
  TTraderClientForm& form_;
  // The rows and columns the model shows: the layout's, except while Apply moves between two.
  int rows_ = 0;
  int cols_ = 0;
};

namespace {

// Paints every cell through the window's sgDrawCell, and tells the line it paints. The painter
// is not saved and restored around each cell: sgDrawCell sets every state it draws with, and a
// save of the painter for each of two thousand cells costs more than their texts.
class TGridDelegate : public QStyledItemDelegate, public TPaintedCells {
 public:
  explicit TGridDelegate(TTraderClientForm& form) : QStyledItemDelegate(&form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    form_.sgDrawCell(*painter, index.column(), index.row(), option.rect);
  }
  QString PaintedText(const QModelIndex& index, const QRect& rect) const override {
    return form_.PaintedCellText(index.column(), index.row(), rect.width());
  }

 private:
  TTraderClientForm& form_;
};

// The grid's style: the application's, except that the view paints no row panel under a cell
// (alternating rows, selection) first: every cell paints all of its rectangle itself.
class TGridStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewRow) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// The grid: a table view whose scroll range can be brought up to date at once, so that a fill
// can scroll to the tab's first column before the view's own deferred update; it tells painting
// when each of its paints begins (true) and ends (false).
class TTraderGridView : public QTableView {
 public:
  TTraderGridView(QWidget* parent, std::function<void(bool)> painting)
      : QTableView(parent), painting_(std::move(painting)) {}
  void UpdateScrollRange() { updateGeometries(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    painting_(true);
    const auto done = qScopeGuard([this] { painting_(false); });
    QTableView::paintEvent(event);
  }

 private:
  std::function<void(bool)> painting_;
};

// The font of the grid's own drawing: a sans font of 13 pixels.
QFont GridFont() {
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  return font;
}

// The "Off" button of a group row, its caption centred between raised edges 2 pixels wide.
const QString kOffText = QStringLiteral("Off");
constexpr int kOffButtonRoom = 8;
// A name column grows with its names up to this width: one name the length of a page would
// otherwise push every price out of the window.
constexpr int kMaxNameColumn = 400;
// Texts laid out per look before the look forgets them: a screen's texts, several times over.
constexpr qsizetype kMaxLaidOutTexts = 8192;

}  // namespace

void TTraderClientForm::CreateGrid() {
  fill_ = new TCoalescedCall([this] { RunRequestedFill(); }, this);
  fillTimer_ = new QTimer(this);
  fillTimer_->setSingleShot(true);
  connect(fillTimer_, &QTimer::timeout, this, [this] { RunRequestedFill(); });
  model_ = new TGridModel(*this);
  auto* grid = new TTraderGridView(this, [this](bool painting) {
    painting_ = false;
    paintedRow_.reset();
    if (!painting) return;
    paintAccount_ = GetActiveAccountID();
    paintCanTrade_ = CanTrade();
    painting_ = true;
  });
  sg = grid;
  // The style lives as long as the grid; the application's style is its base.
  auto* style = new TGridStyle(QStyleFactory::create(QApplication::style()->name()));
  style->setParent(grid);
  grid->setStyle(style);
  sg->setObjectName("sg");
  sg->setModel(model_);
  sg->setItemDelegate(new TGridDelegate(*this));
  sg->setFont(GridFont());
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  sg->horizontalHeader()->setMinimumSectionSize(1);
  sg->horizontalHeader()->setDefaultSectionSize(200);
  sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  sg->verticalHeader()->setMinimumSectionSize(1);
  sg->verticalHeader()->setDefaultSectionSize(rowHeight_);
  sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  sg->setShowGrid(false);
  sg->setSelectionMode(QAbstractItemView::SingleSelection);
  sg->setSelectionBehavior(QAbstractItemView::SelectItems);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always there, so that the rows that fit do not change with the columns.
  sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sg->setContextMenuPolicy(Qt::CustomContextMenu);
  sg->viewport()->installEventFilter(this);
}

// ---- Grid --------------------------------------------------------------------------------------

namespace {

// The font a cell-format string names for measuring: name, size, bold and italic over base; base
// itself for a string of five items or fewer. answers whether the string named a font.
bool MeasureFont(const std::string& fontString, QFont& font) {
  const std::vector<std::string> items = CellFormatItems(fontString);
  if (items.size() < kCellFormatMinItems) return false;
  const std::string name = Trim(items[0]);
  if (!name.empty()) font.setFamily(FromCp1252(name));
  if (const std::optional<int64_t> size = ReadInteger(Trim(items[1])).Whole()) {
    font.setPointSize(DrawnFontSize(*size));
  }
  font.setBold(items[2] == "1");
  font.setItalic(items[3] == "1");
  return true;
}

// The width of sample in the font a cell-format string names (in base when it names none).
int FontStringTextWidth(const QFont& base, const std::string& fontString,
                        const std::string& sample) {
  QFont font = base;
  MeasureFont(fontString, font);
  return QFontMetrics(font).horizontalAdvance(FromCp1252(sample));
}

// The height of "Ag" in the font a cell-format string names; 0 when it names none.
int FontStringTextHeight(const QFont& base, const std::string& fontString) {
  QFont font = base;
  if (!MeasureFont(fontString, font)) return 0;
  return QFontMetrics(font).height();
}

// A style's look made ready to paint.
TTraderClientForm::TGridLook MakeGridLook(const QFont& font, const QColor& text,
                                          const QColor& background) {
  TTraderClientForm::TGridLook look;
  look.Font = font;
  look.Text = text;
  look.Background = background;
  look.PlainFont = font;
  look.PlainFont.setStrikeOut(false);
  look.Height = QFontMetrics(look.PlainFont).height();
  look.Flashes = font.strikeOut();
  const QFontMetrics metrics(look.PlainFont);
  look.Ascent = metrics.ascent();
  look.OffWidth = metrics.horizontalAdvance(kOffText);
  look.TextPen = QPen(text);
  look.BackgroundPen = QPen(background);
  return look;
}

// The width a text takes as a cell paints it in look, whole pixels up: the laid-out text may be a
// fraction wider than the font's whole-pixel advance, and a column measured by that would cut it.
int PaintedWidth(const TTraderClientForm::TGridLook& look, const QString& text) {
  return qCeil(look.TextOf(text).size().width());
}

// The second's parity of a time: 0 even, 1 odd.
int SecondParity(TDateTime when) { return DecodeDateTime(when).Second % 2; }

bool ListHoldsText(const std::string& list, const std::string& text) {
  return list.find(text) != std::string::npos;
}

}  // namespace

void TTraderClientForm::SizeTheGrid() {
  LoggingToClient("SizeTheGrid", [&] {
    int height = 0;
    if (TabSettings != nullptr) {
      const TClientTabSettings& tab = *TabSettings;
      for (const std::string* fontString :
           {&tab.FontGrpName, &tab.FontInstName, &tab.FontOldMktAmt, &tab.FontNewMktAmt,
            &tab.FontDflMktAmt, &tab.FontTrdMktAmt, &tab.FontOldMktPrc, &tab.FontNewMktPrc,
            &tab.FontDflMktPrc, &tab.FontTrdMktPrc, &tab.FontOldBltAmt, &tab.FontNewBltAmt,
            &tab.FontDflBltAmt, &tab.FontTrdBltAmt, &tab.FontOldBltPrc, &tab.FontNewBltPrc,
            &tab.FontDflBltPrc, &tab.FontTrdBltPrc}) {
        height = std::max(height, FontStringTextHeight(sg->font(), *fontString));
      }
      if (height == 0) height = QFontMetrics(sg->font()).height();
    }
    // A row of no height would make every row count a division by zero.
    rowHeight_ = std::max(height, 1);
    sg->verticalHeader()->setDefaultSectionSize(rowHeight_);
  });
}

int TTraderClientForm::WindowRows() const {
  return sg->viewport()->height() / std::max(rowHeight_, 1);
}

void TTraderClientForm::FillGrid(bool KeepPosition) {
  fill_->Cancel();
  fillTimer_->stop();
  fillRepaintsAll_ = false;
  // A fill of the whole grid paints nothing while the descriptors change; released on every path.
  // A requested fill tells its changes cell by cell: painting it whole would undo that.
  const bool whole = !requestedFill_;
  if (whole) sg->setUpdatesEnabled(false);
  const auto release = qScopeGuard([this, whole] {
    if (whole) sg->setUpdatesEnabled(true);
    ++fills_;
    lastFill_.start();
  });
  LoggingToClient("FillGrid", [&] {
    if (TabSettings == nullptr || TabSettings->GroupIDString.empty()) {
      TGridLayout empty = layout_;
      std::fill(empty.Cells.begin(), empty.Cells.end(), TGridCellDescriptor{});
      empty.Selected = {};
      empty.FirstRows.clear();
      ApplyLayout(std::move(empty));
      return;
    }
    const TClientTabSettings& tab = *TabSettings;
    {
      const QSignalBlocker b1(cbShowBlotter), b2(cbShowAmount), b3(cbShowMarket);
      cbShowBlotter->setChecked(tab.ShowBlotter);
      cbShowAmount->setChecked(tab.ShowAmounts);
      cbShowMarket->setChecked(tab.ShowMarket);
    }
    TGridCellPos remembered;
    TGridCellDescriptor rememberedCell;
    if (KeepPosition) {
      TabSettings->LeftCell = static_cast<uint32_t>(FirstVisibleColumn());
      remembered = CurrentCell();
      rememberedCell = layout_.At(remembered.Col, remembered.Row);
    }
    BlockWidth = ::BlockWidth(tab);
    TGridGroups groups;
    if (TBrokerAppClient* bc = Client()) {
      groups = CollectGridGroups(*bc, tab, GetActiveAccountID(), OrderIndex());
    }
    collected_.clear();
    for (const TGridGroupRows& group : groups.Groups) {
      collected_.insert(group.SecurityIds.begin(), group.SecurityIds.end());
    }
    // A bad entry names no group: the groups of the others are all there.
    collectedComplete_ = true;
    ApplyLayout(LayoutGrid(tab, groups.Groups, WindowRows()));
    if (layout_.Selected.Valid()) SetCurrentCell(layout_.Selected);
    if (groups.Error != badGroupsLogged_) {
      badGroupsLogged_ = groups.Error;
      if (!groups.Error.empty()) LogToClient("FillGrid: " + groups.Error);
    }
    SetFirstVisibleColumn(static_cast<int>(TabSettings->LeftCell));
    if (KeepPosition && remembered.Valid()) {
      // The cursor stays on its security and kind of cell wherever the fill put them; on the old
      // cell only when the security has gone, so that a key never acts on another instrument.
      TGridCellPos target;
      if (rememberedCell.RowKind == rkSecurity) {
        target = layout_.FindSecurityCell(rememberedCell.SecurityId, rememberedCell.CellKind);
        if (!target.Valid()) target = layout_.FindSecurityRow(rememberedCell.SecurityId);
      }
      if (!target.Valid() && layout_.Holds(remembered.Col, remembered.Row)) target = remembered;
      if (target.Valid()) SetCurrentCell(target);
    }
  });
}

void TTraderClientForm::ApplyLayout(TGridLayout layout) {
  // The cursor moves of a fill are no selection, until the pass after it places the editor.
  refilling_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refilling_ = false;
        PlaceEditor();
      },
      Qt::QueuedConnection);
  if (requestedFill_ && layout.BlockWidth == layout_.BlockWidth) {
    // As after a reset, the fill puts the cursor back where it belongs, and the detail area
    // follows it.
    sg->selectionModel()->clear();
    model_->Apply(std::move(layout));
  } else {
    model_->Reset(std::move(layout));
  }
  SetColumnWidths();
  static_cast<TTraderGridView*>(sg)->UpdateScrollRange();
}

void TTraderClientForm::SetColumnWidths() {
  if (TabSettings == nullptr || layout_.BlockWidth <= 0) return;
  const TClientTabSettings& tab = *TabSettings;
  const QFont& font = sg->font();
  const int defaultName = FontStringTextWidth(font, tab.FontInstName, std::string(20, 'A'));
  int name = defaultName;
  const int amount = FontStringTextWidth(font, tab.FontOldMktAmt, "0000");
  const int price = FontStringTextWidth(font, tab.FontOldMktPrc, "0000000000");
  // Names and the "Off" button show whole: each block's name column as wide as the longest group
  // or security name in its look, the last column as wide as "Off".
  int off = 0;
  for (int start = 0; start + layout_.BlockWidth <= layout_.ColCount; start += layout_.BlockWidth) {
    for (int row = 0; row < layout_.RowCount; ++row) {
      const TGridCellDescriptor& d = layout_.At(start, row);
      if (d.RowKind != rkGroup && d.RowKind != rkSecurity) continue;
      // A name shows its group's or security's record alone.
      TCellRecords records;
      if (TBrokerAppClient* bc = Client()) {
        if (d.RowKind == rkGroup) {
          records.Group = bc->GetInstrumentGroupDList()->FindElem(d.GroupId);
        } else {
          records.Security = bc->GetSecurityDefinitionDList()->FindElem(d.SecurityId);
        }
      }
      const TGridLook& look = CellLook(d, records);
      name = std::max(name, PaintedWidth(look, FirstLine(FromCp1252(CellText(d, row, records)))) +
                                kCellTextRoom);
      if (layout_.At(start + layout_.BlockWidth - 1, row).IsOffCell) {
        off = std::max(off, look.OffWidth + kOffButtonRoom);
      }
    }
  }
  name = std::min(name, std::max(kMaxNameColumn, defaultName));
  // Column headers ("Asset Name", "Amt") show whole in the grid's font: an amount column sized
  // for its numbers alone would cut its caption.
  const auto headerWidth = [&](int col) {
    if (!tab.ShowHeaders || layout_.RowCount < 2) return 0;
    const TGridCellDescriptor& d = layout_.At(col, 1);
    const std::string text = d.RowKind == rkHeader ? CellText(d, 1, {}) : std::string();
    return text.empty() ? 0 : PaintedWidth(GridLook(), FromCp1252(text)) + kCellTextRoom;
  };
  QHeaderView& header = *sg->horizontalHeader();
  for (int col = 0; col < layout_.ColCount; ++col) {
    int width = price;
    switch (BlockColumns(tab)[static_cast<size_t>(col % layout_.BlockWidth)]) {
      case ckName:
        width = name;
        break;
      case ckMktBidAmt:
      case ckMktOfrAmt:
      case ckBltBidAmt:
      case ckBltOfrAmt:
        width = amount;
        break;
      case ckBltBidCancel:
      case ckBltOfrCancel:
        width = rowHeight_;
        break;
      default:
        break;
    }
    if (col % layout_.BlockWidth == layout_.BlockWidth - 1) width = std::max(width, off);
    width = std::max(width, headerWidth(col));
    header.resizeSection(col, width);
  }
}

int TTraderClientForm::FirstVisibleColumn() const { return std::max(sg->columnAt(0), 0); }

void TTraderClientForm::SetFirstVisibleColumn(int col) { sg->horizontalScrollBar()->setValue(col); }

TGridCellPos TTraderClientForm::CurrentCell() const {
  const QModelIndex current = sg->currentIndex();
  if (!current.isValid()) return {};
  return {current.column(), current.row()};
}

void TTraderClientForm::SetCurrentCell(TGridCellPos pos) {
  const QModelIndex cell = model_->index(pos.Row, pos.Col);
  if (!cell.isValid()) return;
  sg->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
}

void TTraderClientForm::RequestFill(bool cellsRepainted) {
  fillRepaintsAll_ = fillRepaintsAll_ || !cellsRepainted;
  if (FillPending()) return;
  const auto since = std::chrono::milliseconds(lastFill_.isValid() ? lastFill_.elapsed() : 0);
  if (!lastFill_.isValid() || since >= MinFillInterval) {
    fill_->Request();
  } else {
    fillTimer_->start(MinFillInterval - since);
  }
}

bool TTraderClientForm::FillPending() const { return fill_->Pending() || fillTimer_->isActive(); }

void TTraderClientForm::RunRequestedFill() {
  const bool repaintAll = fillRepaintsAll_;
  requestedFill_ = true;
  {
    const auto done = qScopeGuard([this] { requestedFill_ = false; });
    FillGrid(true);
  }
  if (repaintAll) sg->viewport()->update();
}

TMyOrderIndex* TTraderClientForm::OrderIndex() {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return nullptr;
  TOrderClientDList* orders = bc->GetOrderDList();
  if (!orderIndex_ || orderIndex_->List() != orders) {
    orderIndex_ = std::make_unique<TMyOrderIndex>(*orders);
  }
  return orderIndex_.get();
}

const TOrder* TTraderClientForm::FindMyOrder(uint32_t securityId, bool isBid, uint32_t accountId) {
  TMyOrderIndex* index = OrderIndex();
  return index != nullptr ? index->Find(securityId, isBid, accountId) : nullptr;
}

void TTraderClientForm::UpdateCell(uint32_t securityId, bool isMarket, bool isBid) {
  if (BlockWidth == 0) return;
  const TGridCellPos name = layout_.FindSecurityRow(securityId);
  if (!name.Valid()) return;
  const std::vector<TGridCellKind> kinds = SideKinds(isMarket, isBid);
  for (int col = name.Col; col < name.Col + layout_.BlockWidth; ++col) {
    const TGridCellKind kind = layout_.At(col, name.Row).CellKind;
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) RefreshVal(col, name.Row);
  }
}

void TTraderClientForm::RefreshVal(int col, int row) { model_->CellChanged(col, row); }

TGridCellDescriptor TTraderClientForm::Descriptor(int col, int row) const {
  return layout_.At(col, row);
}

namespace {

bool NamesBidOrder(TGridCellKind kind) {
  return kind == ckBltBidAmt || kind == ckBltBidPrc || kind == ckBltBidCancel;
}
bool NamesOfferOrder(TGridCellKind kind) {
  return kind == ckBltOfrAmt || kind == ckBltOfrPrc || kind == ckBltOfrCancel;
}

}  // namespace

bool TTraderClientForm::CanTrade() {
  if (painting_) return paintCanTrade_;
  TBrokerAppClient* bc = Client();
  const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
  return user != nullptr && user->CanExecuteTrades;
}

TCellRecords TTraderClientForm::RecordsOf(const TGridCellDescriptor& d) {
  if (!painting_) return LookUpRecords(d, GetActiveAccountID());
  if (d.RowKind != rkGroup && d.RowKind != rkSecurity) return {};
  const uint32_t id = d.RowKind == rkGroup ? d.GroupId : d.SecurityId;
  if (!paintedRow_ || paintedRow_->RowKind != d.RowKind || paintedRow_->Id != id) {
    // The row's group, security and market view; each side's order when a cell first names it.
    TGridCellDescriptor name = d;
    name.CellKind = ckName;
    paintedRow_ = TPaintedRow{d.RowKind, id, false, false, LookUpRecords(name, paintAccount_)};
  }
  TPaintedRow& row = *paintedRow_;
  TCellRecords records = row.Records;
  // A cell of one side sees that side's order only, as when its records are looked up alone.
  records.BidOrder = nullptr;
  records.OfferOrder = nullptr;
  if (d.RowKind != rkSecurity) return records;
  if (NamesBidOrder(d.CellKind)) {
    if (!row.BidLooked) row.Records.BidOrder = FindMyOrder(d.SecurityId, true, paintAccount_);
    row.BidLooked = true;
    records.BidOrder = row.Records.BidOrder;
  }
  if (NamesOfferOrder(d.CellKind)) {
    if (!row.OfferLooked) row.Records.OfferOrder = FindMyOrder(d.SecurityId, false, paintAccount_);
    row.OfferLooked = true;
    records.OfferOrder = row.Records.OfferOrder;
  }
  return records;
}

TCellRecords TTraderClientForm::LookUpRecords(const TGridCellDescriptor& d, uint32_t account) {
  TCellRecords records;
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return records;
  if (d.RowKind == rkGroup) {
    records.Group = bc->GetInstrumentGroupDList()->FindElem(d.GroupId);
  } else if (d.RowKind == rkSecurity) {
    records.Security = bc->GetSecurityDefinitionDList()->FindElem(d.SecurityId);
    records.MarketView = bc->GetSecurityMarketViewDList()->FindElem(d.SecurityId);
    if (NamesBidOrder(d.CellKind)) records.BidOrder = FindMyOrder(d.SecurityId, true, account);
    if (NamesOfferOrder(d.CellKind)) {
      records.OfferOrder = FindMyOrder(d.SecurityId, false, account);
    }
  }
  return records;
}

std::string TTraderClientForm::CellTextAt(int col, int row) {
  const TGridCellDescriptor& d = layout_.At(col, row);
  if (d.Empty()) return {};
  return CellText(d, row, RecordsOf(d));
}

void TTraderClientForm::ClearFontsList() {
  LoggingToClient("ClearFontsList", [&] {
    fontCache_.clear();
    gridLook_.reset();
  });
}

const TTraderClientForm::TGridLook& TTraderClientForm::LookOf(const std::string& code) {
  auto found = fontCache_.find(code);
  if (found != fontCache_.end()) return found->second;
  TCellLook look;
  if (TabSettings != nullptr) {
    if (const std::string* fontString = FontStringOfStyle(*TabSettings, code)) {
      SetFontFromString(&look, *fontString);
    }
  }
  return fontCache_.emplace(code, MakeGridLook(look.Font(), look.TextColor(), look.BackgroundColor()))
      .first->second;
}

const TTraderClientForm::TGridLook& TTraderClientForm::GridLook() {
  if (!gridLook_) {
    const QPalette& palette = sg->palette();
    gridLook_ =
        MakeGridLook(sg->font(), palette.color(QPalette::Text), palette.color(QPalette::Base));
  }
  return *gridLook_;
}

const QStaticText& TTraderClientForm::TGridLook::TextOf(const QString& text) const {
  auto found = Texts.find(text);
  if (found != Texts.end()) return *found;
  // Prices come and go: the texts of a busy market are forgotten now and then.
  if (Texts.size() >= kMaxLaidOutTexts) Texts.clear();
  QStaticText laidOut(text);
  laidOut.setTextFormat(Qt::PlainText);
  laidOut.prepare(QTransform(), PlainFont);
  return *Texts.insert(text, laidOut);
}

const TTraderClientForm::TGridLook& TTraderClientForm::CellLook(const TGridCellDescriptor& d,
                                                                const TCellRecords& records,
                                                                bool* plain) {
  if (plain != nullptr) *plain = true;
  if (d.RowKind == rkHeader) return GridLook();
  const std::string code = StyleCode(d, records);
  if (code.empty()) return GridLook();
  if (plain != nullptr) *plain = StyleIsPlain(code);
  return LookOf(code);
}

void TTraderClientForm::DrawTradeDot(QPainter& painter, int size, int x, int y) {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr || !bc->AllowTrading) return;
  if (size <= 1) return;
  // Drawn once into a picture of its own; an antialiased ellipse for each cell costs more than
  // the cell's text.
  const std::array<QRgb, 3> key{static_cast<QRgb>(size), painter.pen().color().rgba(),
                                painter.brush().color().rgba()};
  if (key != tradeDotKey_) {
    QPixmap dot(size + 1, size + 1);
    dot.fill(Qt::transparent);
    QPainter dotPainter(&dot);
    dotPainter.setPen(painter.pen());
    dotPainter.setBrush(painter.brush());
    dotPainter.setRenderHint(QPainter::Antialiasing, true);
    dotPainter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    dotPainter.end();
    tradeDot_ = dot;
    tradeDotKey_ = key;
  }
  painter.drawPixmap(x, y, tradeDot_);
}

const QStaticText& TTraderClientForm::TGridLook::LineOf(const QString& whole, int room) const {
  // Most texts fit as they are laid out already.
  const QStaticText& laidOut = TextOf(whole);
  if (qRound(laidOut.size().width()) <= room && whole.size() <= kMaxLineChars &&
      IsDrawableLine(whole)) {
    return laidOut;
  }
  return TextOf(ElidedLine(whole, QFontMetrics(PlainFont), room));
}

TTraderClientForm::TCellPaint TTraderClientForm::CellPaint(int col, int row) {
  TCellPaint cell;
  cell.Descriptor = layout_.At(col, row);
  const TGridCellDescriptor& d = cell.Descriptor;
  bool plain = true;
  if (!d.Empty()) {
    cell.Records = RecordsOf(d);
    cell.Whole = FromCp1252(CellText(d, row, cell.Records));
  }
  // Empty cells are painted in the grid's own look.
  const TGridLook& look = d.Empty() ? GridLook() : CellLook(d, cell.Records, &plain);
  cell.Look = &look;
  cell.Pen = &look.TextPen;
  cell.Background = look.Background;
  // A flashing look shows its colours swapped during every even second, never struck out.
  if (look.Flashes && SecondParity(Clock()) == 0) {
    cell.Pen = &look.BackgroundPen;
    cell.Background = look.Text;
  }
  if (!d.Empty() && TabSettings != nullptr && TabSettings->Stripe && plain && row % 2 == 0 &&
      !(TabSettings->ShowHeaders && row < 2)) {
    cell.Background = Qt::white;
  }
  return cell;
}

QString TTraderClientForm::PaintedCellText(int col, int row, int width) {
  const TCellPaint cell = CellPaint(col, row);
  if (cell.Descriptor.IsOffCell) return kOffText;
  return cell.Look->LineOf(cell.Whole, width - kCellTextRoom).text();
}

namespace {

// Clips painter to a cell whose drawing may reach past it (a look taller than the row, a text
// wider than the cell, an italic look whose letters lean out of their box, a cancel cross);
// leaves the others unclipped, since a clip for each cell costs as much as its text. The rest of
// what a cell draws lies within it, and the view paints only whole cells.
void ClipToCell(QPainter& painter, const QRect& cell, bool textMayReachPast) {
  if (textMayReachPast) {
    painter.setClipRect(cell);
  } else {
    painter.setClipping(false);
  }
}

}  // namespace

void TTraderClientForm::sgDrawCell(QPainter& painter, int ACol, int ARow, const QRect& Rect) {
  LoggingToClient("sgDrawCell", [&] {
    const TCellPaint cell = CellPaint(ACol, ARow);
    const TGridCellDescriptor& d = cell.Descriptor;
    const TCellRecords& records = cell.Records;
    const TGridLook* look = cell.Look;
    const QFont& font = look->PlainFont;
    // Most cells are painted in the font of the cell before them.
    if (painter.font() != font) painter.setFont(font);
    const int left = Rect.x();
    const int top = Rect.y();
    const int right = Rect.x() + Rect.width();    // exclusive
    const int bottom = Rect.y() + Rect.height();  // exclusive
    const int y = top + (bottom - look->Height - top) / 2;

    if (d.IsOffCell) {
      ClipToCell(painter, Rect, look->OffWidth > Rect.width() || look->Height > Rect.height());
      painter.fillRect(Rect, sg->palette().color(QPalette::Button));
      painter.setPen(Qt::black);
      painter.drawText(left + (Rect.width() - look->OffWidth) / 2, y + look->Ascent, kOffText);
      // A raised button: its bottom and right edges dark.
      painter.fillRect(QRect(left, bottom - 2, Rect.width(), 2), Qt::black);
      painter.fillRect(QRect(right - 2, top, 2, Rect.height()), Qt::black);
      return;
    }

    const bool rightAligned =
        d.RowKind == rkSecurity && (d.CellKind == ckMktBidAmt || d.CellKind == ckMktBidPrc ||
                                    d.CellKind == ckBltBidAmt || d.CellKind == ckBltBidPrc);
    // Elided at its end to the cell (the whole text is the cell's tooltip): a number wider than
    // its column never loses its first digits.
    const QStaticText& laidOut = look->LineOf(cell.Whole, Rect.width() - kCellTextRoom);
    const int textWidth = qRound(laidOut.size().width());
    const int x = rightAligned ? right - textWidth - 4 : left + 2;
    ClipToCell(painter, Rect,
               x < left || x + textWidth > right || look->Height > Rect.height() ||
                   look->PlainFont.italic());
    painter.fillRect(Rect, cell.Background);
    painter.setPen(*cell.Pen);
    painter.drawStaticText(x, y, laidOut);

    if (!d.Empty()) {
      const QColor grey(0x80, 0x80, 0x80);
      const bool bottomLine =
          d.RowKind == rkGroup || d.RowKind == rkSecurity || (d.RowKind == rkHeader && ARow == 1);
      if (bottomLine) painter.fillRect(QRect(left, bottom - 1, Rect.width(), 1), grey);
      // Each cancel square joins the price beside it.
      if (d.RowKind == rkSecurity && d.CellKind != ckBltBidCancel && d.CellKind != ckBltOfrPrc) {
        painter.fillRect(QRect(right - 1, top, 1, Rect.height()), grey);
      }
    }

    if (d.RowKind == rkSecurity) {
      const bool canTrade = CanTrade();
      const int size = Rect.height() - 2;
      const TSecurityMarketView* view = records.MarketView;
      const QColor green(0x00, 0x80, 0x00);
      const uint32_t account = painting_ ? paintAccount_ : GetActiveAccountID();
      if (d.CellKind == ckMktBidPrc && view != nullptr && !Trim(view->BidSizeStr).empty() &&
          view->BidAcctID != account) {
        painter.setPen(green);
        painter.setBrush(green);
        if (canTrade) DrawTradeDot(painter, size, left + 1, top);
      } else if (d.CellKind == ckMktOfrPrc && view != nullptr && !Trim(view->OfrSizeStr).empty() &&
                 view->OfrAcctID != account) {
        painter.setPen(green);
        painter.setBrush(green);
        if (canTrade) DrawTradeDot(painter, size, right - size - 2, top);
      } else if ((d.CellKind == ckBltBidCancel && records.BidOrder != nullptr &&
                  records.BidOrder->IsLive) ||
                 (d.CellKind == ckBltOfrCancel && records.OfferOrder != nullptr &&
                  records.OfferOrder->IsLive)) {
        painter.setPen(QPen(Qt::red, 3));
        const int crossX = d.CellKind == ckBltBidCancel ? left + 4 : right - size - 2;
        // The cross's thick strokes may reach past a narrow square.
        ClipToCell(painter, Rect, true);
        if (canTrade) DrawCross(painter, size - 6, crossX, top + 2);
      }
    }

    if (sg->currentIndex() == model_->index(ARow, ACol)) {
      QPen dotted(cell.Pen->color(), 1, Qt::DotLine);
      painter.setPen(dotted);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(Rect.adjusted(1, 1, -2, -2));
    }
  });
}

void TTraderClientForm::PaintTimerTimer() {
  LoggingToClient("PaintTimerTimer", [&] {
    ++PaintTick;
    if (PaintTick % 5 == 0) TabControl1->update();
    // Flashing cells change only with the second's parity.
    const int parity = SecondParity(Clock());
    if (parity == flashParity_) return;
    flashParity_ = parity;
    FlashCells();
  });
}

void TTraderClientForm::FlashCells() {
  TBrokerAppClient* bc = Client();
  if (BlockWidth == 0 || bc == nullptr || layout_.BlockWidth <= 0) return;
  TSecurityMarketViewClientDList& views = *bc->GetSecurityMarketViewDList();
  for (int start = 0; start + layout_.BlockWidth <= layout_.ColCount; start += layout_.BlockWidth) {
    for (int row = 0; row < layout_.RowCount; ++row) {
      const TGridCellDescriptor& name = layout_.At(start, row);
      if (name.RowKind != rkSecurity) continue;
      const TSecurityMarketView* view = views.FindElem(name.SecurityId);
      if (view == nullptr || !(view->IsBidFlashing || view->IsOfrFlashing)) continue;
      for (int col = start; col < start + layout_.BlockWidth; ++col) {
        const TGridCellKind kind = layout_.At(col, row).CellKind;
        if ((kind == ckMktBidPrc && view->IsBidFlashing) ||
            (kind == ckMktOfrPrc && view->IsOfrFlashing)) {
          RefreshVal(col, row);
        }
      }
    }
  }
}

void TTraderClientForm::OnSecChange() { RequestFill(); }

bool TTraderClientForm::FilterUnchangedBy(const TSecurityMarketView* view) const {
  if (view == nullptr || TabSettings == nullptr || !collectedComplete_) return false;
  // Only orders decide who has an own live order.
  if (TabSettings->Filter == 2) return true;
  if (TabSettings->Filter != 1) return false;
  if (collected_.contains(view->SecurityId)) {
    return !Trim(view->BidSizeStr).empty() || !Trim(view->OfrSizeStr).empty();
  }
  // Left out now: it stays out unless it gained a market in a group the tab lists.
  if (Trim(view->BidSizeStr).empty() && Trim(view->OfrSizeStr).empty()) return true;
  TBrokerAppClient* bc = Client();
  const TSecurityDefinition* def =
      bc != nullptr ? bc->GetSecurityDefinitionDList()->FindElem(view->SecurityId) : nullptr;
  if (def == nullptr) return true;
  for (const int32_t entry : GroupIdEntries(TabSettings->GroupIDString)) {
    if (std::abs(static_cast<int64_t>(entry)) == def->InstrumentGroupId) return false;
  }
  return true;
}

void TTraderClientForm::OnSecMktChange(const TSecurityMarketView* view) {
  HighlightTabs(view);
  LoggingToClient("OnSecMktChange", [&] {
    TBrokerAppClient* bc = Client();
    if (TabSettings == nullptr || bc == nullptr) return;
    if (TabSettings->Filter > 0 && !FilterUnchangedBy(view)) {
      if (view != nullptr) {
        UpdateCell(view->SecurityId, true, true);
        UpdateCell(view->SecurityId, true, false);
      }
      RequestFill(view != nullptr);
      return;
    }
    if (view == nullptr) return;
    const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(view->SecurityId);
    if (def == nullptr) return;
    if (ListHoldsText(TabSettings->GroupIDString, std::to_string(def->InstrumentGroupId))) {
      UpdateCell(view->SecurityId, true, true);
      UpdateCell(view->SecurityId, true, false);
    }
    if (TabSettings->SelectedSecID == view->SecurityId) {
      const TGridCellPos current = CurrentCell();
      SetDetailArea(current.Col, current.Row);
    }
  });
}

void TTraderClientForm::OnOrdersChange(const TOrder* order) {
  LoggingToClient("OnOrdersChange", [&] {
    TBrokerAppClient* bc = Client();
    if (TabSettings == nullptr || order == nullptr || bc == nullptr) return;
    if (TabSettings->Filter > 0) {
      FillStackListBox();
      FillHistoryListBox();
      UpdateCell(order->SecurityId, false, order->IsBid);
      RequestFill(true);
      return;
    }
    if (order->SecurityId == TabSettings->SelectedSecID) {
      FillStackListBox();
      FillHistoryListBox();
      UpdateCell(order->SecurityId, false, order->IsBid);
    }
    if (!TabSettings->ShowBlotter || order->OnBehalfOfAccountId != GetActiveAccountID()) return;
    const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(order->SecurityId);
    if (def == nullptr ||
        !ListHoldsText(TabSettings->GroupIDString, std::to_string(def->InstrumentGroupId))) {
      return;
    }
    // The blotter cells find the side's order when they are painted.
    UpdateCell(order->SecurityId, false, order->IsBid);
  });
}

void TTraderClientForm::OnOrdersDelete(const TOrder* order) {
  // The cells are painted after the order has left its list, so they find it no more; the
  // stack and history are rebuilt then too.
  LoggingToClient("OnOrdersDelete", [&] {
    if (TabSettings == nullptr || order == nullptr) return;
    if (TabSettings->Filter > 0) {
      RequestDetailRefresh();
      UpdateCell(order->SecurityId, false, order->IsBid);
      RequestFill(true);
      return;
    }
    if (order->SecurityId == TabSettings->SelectedSecID) RequestDetailRefresh();
    UpdateCell(order->SecurityId, false, order->IsBid);
  });
}

void TTraderClientForm::cbShowMarketClick() {
  if (TabSettings == nullptr) return;
  TabSettings->ShowMarket = cbShowMarket->isChecked();
  FillGrid(true);
}

void TTraderClientForm::cbShowBltrClick() {
  if (TabSettings == nullptr) return;
  TabSettings->ShowBlotter = cbShowBlotter->isChecked();
  FillGrid(true);
}

void TTraderClientForm::cbShowAmtClick() {
  if (TabSettings == nullptr) return;
  TabSettings->ShowAmounts = cbShowAmount->isChecked();
  FillGrid(true);
}

void TTraderClientForm::TabControl1Resize() {
  LoggingToClient("", [&] {
    SizeTheGrid();
    FillGrid(true);
  });
}

void TTraderClientForm::CustomizeViewClick() {
  LoggingToClient("CustomizeViewClick", [&] {
    if (TabSettings == nullptr || !ExecuteCustomizeView) return;
    if (!ExecuteCustomizeView(*TabSettings, this)) return;
    ClearFontsList();
    SizeTheGrid();
    FillGrid(true);
  });
}
