// The deal blotter's window: its controls, the deal list with its layout, the refresh timer and
// the check-out buttons. The document is in DealBlotterDocument.cpp, the history in
// DealBlotterHistory.cpp.
#include "backoffice/deals/DealBlotterFm.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "backoffice/deals/DealAudit.h"
#include "backoffice/deals/TradeEditorFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/FormPositions.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/logging/XLogger.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"

namespace {

// Shared by both grids. ListRowsAt divides by it and the document's font size is derived from it,
// so the three change together.
constexpr int kBlotterRowHeight = 16;
constexpr int kBottomHeight = 142;
constexpr int kLeftWidth = 520;
// Room for the document's longest labels ("Scheduled Termination Date") in its half-width column.
constexpr int kRightWidth = 560;
constexpr int kDocumentHeight = 340;

// Paints every cell through the window's draw handler; line answers what the handler draws in a
// cell, whole the cell's whole text, its tooltip where the line shows it cut.
class TCellPainter : public QStyledItemDelegate, public TPaintedCells {
 public:
  using TDraw = std::function<void(QPainter&, int col, int row, const QRect&)>;
  using TLine = std::function<QString(int col, int row, const QRect&)>;
  using TWhole = std::function<QString(int col, int row)>;
  // The callbacks take the column before the row, unlike Qt's models. They capture the window, and
  // the delegate is a child of the grid it paints, so it goes when the grid goes.
  TCellPainter(QObject* parent, TDraw draw, TLine line, TWhole whole)
      : QStyledItemDelegate(parent),
        draw_(std::move(draw)),
        line_(std::move(line)),
        whole_(std::move(whole)) {}
  QString PaintedText(const QModelIndex& index, const QRect& rect) const override {
    return line_(index.column(), index.row(), rect);
  }
  // A cell whose item holds a record's text already cut (its item's tooltip tells the whole
  // text) is told by the item.
  QString PaintedToolTip(const QModelIndex& index, const QRect& rect) const override {
    // Compares what fits the cell with the full text: if they differ the full text becomes the
    // tip, otherwise the item's own tip is used.
    const QString whole = whole_(index.column(), index.row());
    return PaintedText(index, rect) != whole ? CutTextToolTip(whole)
                                             : TPaintedCells::PaintedToolTip(index, rect);
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event != nullptr && event->type() == QEvent::ToolTip && index.isValid()) {
      QString tip;
      // An error while the text is evaluated is logged and leaves the tip empty, which falls
      // through to the standard handling below.
      LoggingToClient("sgToolTip", [&] { tip = PaintedToolTip(index, option.rect); });
      if (!tip.isEmpty()) {
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The draw handlers change font and pen, and the clip is set for this cell; restoring the
    // painter keeps all of that from reaching the next cell.
    painter->save();
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(option.rect, option.palette.highlight());
      // The pen is set before the handler runs, so a handler that sets none, as sgDrawCell, gets
      // readable text on the highlight. sgConfDrawCell sets its own colour, and its grid allows no
      // selection.
      painter->setPen(option.palette.highlightedText().color());
    } else {
      painter->setPen(option.palette.text().color());
    }
    painter->setClipRect(option.rect);
    draw_(*painter, index.column(), index.row(), option.rect);
    painter->restore();
  }

 private:
  TDraw draw_;
  TLine line_;
  TWhole whole_;
};

// A check-out status: one line as wide as its place, its first line cut short with an ellipsis
// where the text is longer (a rejection reason can be of any length and hold line breaks), so
// that no text widens or heightens the window or paints over itself. The label's text stays
// whole; its tool tip shows it.
class TStatusLabel : public QLabel, public TPaintedLine {
 public:
  // The ignored horizontal policy and the minimum width of 0 let the layout decide the width,
  // whatever the text's length.
  TStatusLabel(const char* name, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  // One line high, whatever lines the text holds.
  QSize minimumSizeHint() const override {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
  QString PaintedLine() const override {
    // Cut at paint time from the present width, so a wider window shows more of the text without
    // setting it again.
    return ElidedLine(text(), fontMetrics(), contentsRect().width());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Drawing with the foreground role makes the palette colour that ShowCheckoutStatus sets take
    // effect.
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), PaintedLine(), foregroundRole());
  }
};

// The integer of a registry value, or nothing when it is missing or no integer.
std::optional<int> ReadRegistryInteger(const TRegistry& registry, const std::string& name) {
  // The numbers are kept as text, as SaveLayout writes them. Nothing is returned for a missing or
  // unreadable value, so callers can tell it from a stored 0.
  if (!registry.ValueExists(name)) return std::nullopt;
  const std::optional<int64_t> value = ReadInteger(Trim(registry.ReadString(name))).Whole();
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Numbers start at 1 while columns_ starts at 0: the first column of base "X" is kept under
// "X\Col1".
std::string ColKey(const std::string& base, int n) { return base + "\\Col" + std::to_string(n); }

}  // namespace

TDealBlotterForm* TDealBlotterForm::Create(QWidget* owner, uint32_t dealRecordId) {
  auto* form = new TDealBlotterForm(owner, dealRecordId);
  form->show();
  return form;
}

// The order of the steps matters: the controls must exist before LoadLayout sets the splitters,
// and the columns must be loaded before FillDealList builds the headers and sort keys. Sizes and
// position come last, as they depend on the column widths and on whether a split was stored.
TDealBlotterForm::TDealBlotterForm(QWidget* owner, uint32_t dealRecordId)
    : QWidget(owner, Qt::Window) {
  setObjectName("DealBlotterForm");
  setWindowTitle("Deal Blotter");
  TBrokerAppClient& bc = Client();
  BuildControls();

  // A view whose adds and updates (deleted false) and deletions (true) go to handler.
  const auto watch = [](TClientDList& list, auto handler) {
    std::unique_ptr<TDListView> view = list.CreateView();
    const auto tell = [handler](bool deleted) {
      // The handler is copied into each callback, because the callbacks live as long as the view
      // while this helper ends with the constructor. Errors are caught inside the callback and do
      // not travel into the list that is telling its views.
      return [handler, deleted](TDListView*, TSerializable* e) {
        ShowingErrors([&] { handler(*e, deleted); });
      };
    };
    view->OnElemAdded = tell(false);
    view->OnElemUpdated = tell(false);
    view->OnElemDeleted = tell(true);
    return view;
  };
  // The casts in these handlers rest on each view belonging to a list of that one element type.
  // The handlers receive the deal's or user's id and not the element, which may be about to leave
  // its list.
  dealView_ = watch(*bc.GetMatchedDealRecordDList(), [this](TSerializable& e, bool deleted) {
    OnDealListChange(static_cast<TMatchedDealRecord&>(e).DealRecordId, deleted);
  });
  cdsView_ = watch(*bc.GetCDSConfirmationDList(), [this](TSerializable& e, bool deleted) {
    OnCDSConfirmationChange(static_cast<TCDSConfirmation&>(e).DealRecordId, deleted);
  });
  overrideView_ = watch(*bc.GetConfirmationOverRideDList(), [this](TSerializable& e, bool) {
    OnOverrideChange(static_cast<TConfirmationOverRide&>(e).DealRecordId);
  });
  userView_ = watch(*bc.GetUserInfoDList(), [this](TSerializable& e, bool deleted) {
    OnUserChange(static_cast<TUserInfo&>(e).DLSUserId, deleted);
  });
  // A list whose first download ends while the window is open tells its views of it alone.
  for (TDListView* view : {dealView_.get(), cdsView_.get(), userView_.get()}) {
    view->OnLoaded = [this](TDListView*) {
      if (!closed_) ShowingErrors([&] { FillDealList(); });
    };
  }
  inspector_ = std::make_unique<TObjectInspector>(bc);

  LoadLayout();
  FillDealList();
  if (!splitStored_) FitListToColumns();
  // Taken after the list was fitted to its columns, as the size to fall back on if the stored one
  // proves too low.
  const QSize defaultSize = size();
  if (TMainServices* services = MainServices()) services->SetFormPos(*this, kPositionName);
  // A size kept from a window whose list had shrunk to a row or two would open it so again.
  if (ListRowsAt(height()) < kMinimumListRows) resize(defaultSize);
  // The saved split is the list's width; the document takes the rest of the window as it now is.
  if (splitStored_) {
    // With a window 1080 wide, a stored split of 400 and a handle of 5, the document gets 675. A
    // split wider than the window leaves it 0, not a negative size.
    Splitter->setSizes(
        {storedSplit_, std::max(0, width() - storedSplit_ - Splitter->handleWidth())});
  }
  KeepOnScreen(*this);
  if (dealRecordId != 0) {
    // A deal the list does not show, such as one of another account, leaves the selection as
    // FillDealList made it.
    const auto at = std::find(rowDeals_.begin(), rowDeals_.end(), dealRecordId);
    if (at != rowDeals_.end()) sg->setCurrentCell(static_cast<int>(at - rowDeals_.begin()), 0);
  }
  btnHistory->setVisible(IsBroker());
}

TDealBlotterForm::~TDealBlotterForm() = default;

// Throws instead of returning null, so callers use the result unchecked. ShowCheckoutStatus asks
// MainClient itself because it can do without the user's name.
TBrokerAppClient& TDealBlotterForm::Client() const {
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr) throw Exception("The deal blotter needs the connection to the server");
  return *bc;
}

// Without a user record the answer is false, so the window treats the user as a trader and
// UserAccount gives 0.
bool TDealBlotterForm::IsBroker() {
  const TUserInfo* user = Client().LocalUserInfo();
  return user != nullptr && user->IsBroker;
}

uint32_t TDealBlotterForm::UserAccount() {
  const TUserInfo* user = Client().LocalUserInfo();
  return user != nullptr ? user->DefaultAccountId : 0;
}

// Falls back on the client's own id while the user record is not there, so messages still carry a
// user.
uint32_t TDealBlotterForm::UserId() {
  const TUserInfo* user = Client().LocalUserInfo();
  return user != nullptr ? user->DLSUserId : Client().DLSUserId;
}

// Creates and connects the controls without filling them. The grids, labels and buttons are
// referred to through members throughout the window, so this must run before anything else touches
// them.
void TDealBlotterForm::BuildControls() {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  Splitter->setChildrenCollapsible(false);
  outer->addWidget(Splitter);

  pnlLeft = new QWidget(Splitter);
  pnlLeft->setObjectName("pnlLeft");
  auto* left = new QVBoxLayout(pnlLeft);
  left->setContentsMargins(0, 0, 0, 0);
  sg = new QTableWidget(pnlLeft);
  sg->setObjectName("sg");
  // A single column without a header item is the sign by which FillDealList knows that the real
  // columns have not been set up yet.
  sg->setColumnCount(1);
  sg->setRowCount(1);
  sg->verticalHeader()->hide();
  // Minimum and default are set to the same height, so that a style's larger minimum does not
  // upset the row count that ListRowsAt works out.
  sg->verticalHeader()->setMinimumSectionSize(kBlotterRowHeight);
  sg->verticalHeader()->setDefaultSectionSize(kBlotterRowHeight);
  sg->horizontalHeader()->setSectionsClickable(true);
  sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  sg->horizontalHeader()->setHighlightSections(false);
  sg->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg->setSelectionMode(QAbstractItemView::SingleSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setWordWrap(false);
  // The deal cells hold no items: drawing, line and tool tip all evaluate the column's expression
  // for the deal of that row when asked. A repaint is therefore enough to show changed values,
  // while a new order needs FillDealList.
  sg->setItemDelegate(new TCellPainter(
      sg, [this](QPainter& p, int c, int r, const QRect& rect) { sgDrawCell(p, c, r, rect); },
      [this](int c, int r, const QRect& rect) { return DealCellLine(c, r, rect.width()); },
      [this](int c, int r) { return FromCp1252(DealCellText(c, r)); }));
  left->addWidget(sg);

  RightSplitter = new QSplitter(Qt::Vertical, Splitter);
  RightSplitter->setObjectName("RightSplitter");
  RightSplitter->setChildrenCollapsible(false);
  pnlTop = new QWidget(RightSplitter);
  pnlTop->setObjectName("pnlTop");
  auto* top = new QVBoxLayout(pnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  tcConfirm = new QTabBar(pnlTop);
  tcConfirm->setObjectName("tcConfirm");
  tcConfirm->setExpanding(false);
  tcConfirm->addTab("Buyer");
  tcConfirm->addTab("Seller");
  top->addWidget(tcConfirm);
  sgConf = new QTableWidget(pnlTop);
  sgConf->setObjectName("sgConf");
  sgConf->setColumnCount(2);
  sgConf->horizontalHeader()->hide();
  sgConf->verticalHeader()->hide();
  sgConf->verticalHeader()->setMinimumSectionSize(kBlotterRowHeight);
  sgConf->verticalHeader()->setDefaultSectionSize(kBlotterRowHeight);
  sgConf->setShowGrid(false);
  sgConf->setSelectionMode(QAbstractItemView::NoSelection);
  sgConf->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgConf->setFocusPolicy(Qt::NoFocus);
  // Without tracking, cellEntered would come only with a mouse button held down, and
  // sgConfMouseMove depends on it for cursor and tool tip.
  sgConf->setMouseTracking(true);
  QFont times("Times New Roman");
  // 13 pixels in a row of 16, which leaves a little room above and below.
  times.setPixelSize(kBlotterRowHeight - 3);
  sgConf->setFont(times);
  sgConf->setItemDelegate(new TCellPainter(
      sgConf,
      [this](QPainter& p, int c, int r, const QRect& rect) { sgConfDrawCell(p, c, r, rect); },
      [this](int c, int r, const QRect& rect) {
        return DocumentLine(DocumentCell(c, r), c, r, rect.width());
      },
      [this](int c, int r) { return FromCp1252(DocumentCell(c, r).Text); }));
  sgConf->hide();
  top->addWidget(sgConf, 1);

  pnlBottom = new QWidget(RightSplitter);
  pnlBottom->setObjectName("pnlBottom");
  auto* bottom = new QGridLayout(pnlBottom);
  lblBuyerBrokerCaption =
      NamedLabel("lblBuyerBrokerCaption", QStringLiteral("Buyer Broker"), pnlBottom);
  lblSellerBrokerCaption =
      NamedLabel("lblSellerBrokerCaption", QStringLiteral("Seller Broker"), pnlBottom);
  lblBuyerTraderCaption =
      NamedLabel("lblBuyerTraderCaption", QStringLiteral("Buyer Trader"), pnlBottom);
  lblSellerTraderCaption =
      NamedLabel("lblSellerTraderCaption", QStringLiteral("Seller Trader"), pnlBottom);
  lblBuyerBroker = new TStatusLabel("lblBuyerBroker", pnlBottom);
  lblSellerBroker = new TStatusLabel("lblSellerBroker", pnlBottom);
  lblBuyerTrader = new TStatusLabel("lblBuyerTrader", pnlBottom);
  lblSellerTrader = new TStatusLabel("lblSellerTrader", pnlBottom);
  const std::pair<QLabel*, QLabel*> rows[] = {{lblBuyerBrokerCaption, lblBuyerBroker},
                                              {lblSellerBrokerCaption, lblSellerBroker},
                                              {lblBuyerTraderCaption, lblBuyerTrader},
                                              {lblSellerTraderCaption, lblSellerTrader}};
  int row = 0;
  for (const auto& [caption, status] : rows) {
    bottom->addWidget(caption, row, 0);
    // The status covers columns 1 to 3, the same three that hold the buttons below. After the four
    // pairs row is 4, so the buttons go there and row 5 takes the spare height.
    bottom->addWidget(status, row, 1, 1, 3);
    caption->hide();
    status->hide();
    ++row;
  }
  btnCheckout = NamedButton("btnCheckout", QStringLiteral("Checkout"), pnlBottom);
  btnReject = NamedButton("btnReject", QStringLiteral("Reject"), pnlBottom);
  btnHistory = NamedButton("btnHistory", QStringLiteral("History"), pnlBottom);
  // Wide enough for "Cancel Checkout".
  btnCheckout->setMinimumWidth(btnCheckout->fontMetrics().horizontalAdvance("Cancel Checkout") +
                               24);
  btnCheckout->hide();
  btnReject->hide();
  bottom->addWidget(btnCheckout, row, 1);
  bottom->addWidget(btnReject, row, 2);
  bottom->addWidget(btnHistory, row, 3);
  bottom->setColumnStretch(1, 1);
  bottom->setColumnStretch(2, 1);
  bottom->setColumnStretch(3, 1);
  bottom->setRowStretch(row + 1, 1);
  // Extra height goes to the document; the check-out panel keeps its own.
  RightSplitter->setStretchFactor(0, 1);
  RightSplitter->setStretchFactor(1, 0);
  RightSplitter->setSizes({kDocumentHeight, kBottomHeight});
  Splitter->setSizes({kLeftWidth, kRightWidth});
  resize(kLeftWidth + kRightWidth, kDocumentHeight + kBottomHeight);

  TmrRefreshConf = new QTimer(this);
  TmrRefreshConf->setObjectName("TmrRefreshConf");
  TmrRefreshConf->setInterval(kRefreshIntervalMs);
  // One shot per start: RequestRefresh starts it again for every further change, so the document
  // is rendered once after the last of them.
  TmrRefreshConf->setSingleShot(true);

  connect(TmrRefreshConf, &QTimer::timeout, this,
          [this] { ShowingErrors([&] { TmrRefreshConfTimer(); }); });
  // A click on the row that is already current does not change the current cell, so both signals
  // are needed for a click to refresh the document.
  connect(sg, &QTableWidget::cellClicked, this, [this] { ShowingErrors([&] { sgClick(); }); });
  connect(sg, &QTableWidget::currentCellChanged, this,
          [this] { ShowingErrors([&] { RequestRefresh(); }); });
  connect(sg->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int col) { ShowingErrors([&] { sgHeaderClick(col); }); });
  connect(tcConfirm, &QTabBar::currentChanged, this,
          [this] { ShowingErrors([&] { tcConfirmChange(); }); });
  // The grid sends row before column; the handlers take column before row, so the two are swapped
  // here and below.
  connect(sgConf, &QTableWidget::cellDoubleClicked, this,
          [this](int r, int c) { ShowingErrors([&] { sgConfDblClick(c, r); }); });
  connect(sgConf, &QTableWidget::cellEntered, this,
          [this](int r, int c) { ShowingErrors([&] { sgConfMouseMove(c, r); }); });
  connect(btnCheckout, &QPushButton::clicked, this,
          [this] { ShowingErrors([&] { btnCheckoutClick(); }); });
  connect(btnReject, &QPushButton::clicked, this,
          [this] { ShowingErrors([&] { btnRejectClick(); }); });
  connect(btnHistory, &QPushButton::clicked, this,
          [this] { ShowingErrors([&] { btnHistoryClick(); }); });
  // The document's columns follow the panel's width through eventFilter.
  pnlTop->installEventFilter(this);
}

// ---- Layout ------------------------------------------------------------------------------------

void TDealBlotterForm::LoadLayout() {
  TBrokerAppClient& bc = Client();
  bc.GetRegistry();
  const std::string base = bc.RegistryKey + "\\" + kRegistryKey;
  TRegistry registry;
  // Opened without creating it, where SaveLayout passes true. If there is no key, sorting and
  // splits stay as they were and the default columns are used.
  if (registry.OpenKey(base, false)) {
    if (registry.ValueExists("SortAsc")) SortAsc = registry.ReadBool("SortAsc");
    SortCol = ReadRegistryInteger(registry, "SortCol").value_or(0);
    if (const std::optional<int> width = ReadRegistryInteger(registry, "LRSplit")) {
      splitStored_ = true;
      storedSplit_ = std::max(0, *width);
      // The total is at least the stored width, so the second size is not negative: with 520 +
      // 560, a stored 400 gives 400 and 680, and a stored 1300 gives 1300 and 0.
      const int total = std::max(Splitter->sizes().value(0) + Splitter->sizes().value(1), *width);
      Splitter->setSizes({*width, total - *width});
    }
    if (const std::optional<int> height = ReadRegistryInteger(registry, "UDSplit")) {
      const int total =
          std::max(RightSplitter->sizes().value(0) + RightSplitter->sizes().value(1), *height);
      // The stored height is that of the lower panel, so it is the second size. With a total of
      // 482, a stored 200 leaves 282 for the document.
      RightSplitter->setSizes({total - *height, *height});
    }
    // Reading stops at the first missing number, so the column keys must run from 1 without a gap.
    for (int n = 1; registry.KeyExists(ColKey(base, n)); ++n) {
      registry.OpenKey(ColKey(base, n), false);
      auto column = std::make_unique<TConfirmationLayoutDetail>();
      column->DataLabel = registry.ReadString("Name");
      column->ShowValue = registry.ReadString("Value");
      column->ShowFmt = registry.ReadString("Format");
      column->Align = registry.ReadString("Align");
      // For a list column, Lines holds the width in pixels, which FillDealList applies; for a
      // document line the same field counts rows. A missing or negative width becomes 0.
      column->Lines =
          static_cast<uint32_t>(std::max(0, ReadRegistryInteger(registry, "Width").value_or(0)));
      columns_.push_back(std::move(column));
    }
  }
  if (!columns_.empty()) return;
  // No layout of the user's own: copies of the default columns.
  for (const TConfirmationLayoutDetail* d : LayoutDetailsInOrder(bc, true)) {
    // The window owns these copies, so the client's list may change or drop its elements without
    // touching the open columns.
    columns_.push_back(std::unique_ptr<TConfirmationLayoutDetail>(
        static_cast<TConfirmationLayoutDetail*>(d->Clone().release())));
  }
}

// Picks either the list's default columns, whose header id is 0, or the document's lines, and puts
// them in ItemOrder. The pointers still belong to the client's list, so use them before anything
// can change that list.
std::vector<const TConfirmationLayoutDetail*> LayoutDetailsInOrder(TBrokerAppClient& client,
                                                                   bool columns) {
  // Keyed as text of five digits at least, so that orders below 100000 sort as numbers.
  std::vector<std::pair<std::string, const TConfirmationLayoutDetail*>> keyed;
  TConfirmationLayoutDetailClientDList& details = *client.GetConfirmationLayoutDetailDList();
  for (int i = 0; i < details.Count(); ++i) {
    const TConfirmationLayoutDetail* d = details.Item(i);
    if (d == nullptr || (d->ConfirmationLayoutHeaderID == 0) != columns) continue;
    // As plain text "12" would come before "7"; padded, "00007" comes before "00012".
    keyed.emplace_back(FormatFloat("00000", d->ItemOrder), d);
  }
  SortByText(keyed, &decltype(keyed)::value_type::first);
  std::vector<const TConfirmationLayoutDetail*> ordered;
  ordered.reserve(keyed.size());
  for (const auto& entry : keyed) ordered.push_back(entry.second);
  return ordered;
}

// Widens the list, and the window with it, until all columns show without scrolling sideways. The
// list does not go below its default width, and the document gets its default width beside it.
void TDealBlotterForm::FitListToColumns() {
  const int columns = sg->horizontalHeader()->length();
  // Room for the vertical scroll bar, which a long list shows.
  const int list = std::max(
      kLeftWidth, columns + 2 * sg->frameWidth() + sg->verticalScrollBar()->sizeHint().width());
  Splitter->setSizes({list, kRightWidth});
  resize(list + Splitter->handleWidth() + kRightWidth, height());
}

// Tells how many whole deal rows a window of this height can show. For a height of 482 with a
// frame of 1, a header of 24 and a scroll bar of 16, 440 pixels remain, which is 27 rows.
int TDealBlotterForm::ListRowsAt(int windowHeight) const {
  // The list fills the window's height above a scroll bar that a narrow window shows.
  const int rows = windowHeight - 2 * sg->frameWidth() -
                   sg->horizontalHeader()->sizeHint().height() -
                   sg->horizontalScrollBar()->sizeHint().height();
  return std::max(rows, 0) / kBlotterRowHeight;
}

void TDealBlotterForm::SaveLayout() {
  TBrokerAppClient& bc = Client();
  bc.GetRegistry();
  const std::string base = bc.RegistryKey + "\\" + kRegistryKey;
  TRegistry registry;
  // Thrown before anything is written. FormClose is run under ShowingErrors, so the user sees the
  // message and the window still closes.
  if (!registry.OpenKey(base, true)) throw Exception("Unable to open registry key: " + base);
  // Removing a name removes the subkey with every value under it.
  for (int n = 1; registry.KeyExists(ColKey(base, n)); ++n) {
    // Old column keys go first. If six were stored and four are written now, Col5 and Col6 would
    // otherwise be read back as columns at the next opening.
    registry.DeleteValue("Col" + std::to_string(n));
  }
  registry.WriteBool("SortAsc", SortAsc);
  registry.WriteString("SortCol", std::to_string(SortCol));
  // Both splits are pane sizes in pixels, the list's width and the lower panel's height, which is
  // how LoadLayout reads them.
  registry.WriteString("LRSplit", std::to_string(pnlLeft->width()));
  registry.WriteString("UDSplit", std::to_string(pnlBottom->height()));
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TConfirmationLayoutDetail& column = *columns_[i];
    registry.OpenKey(ColKey(base, static_cast<int>(i) + 1), true);
    registry.WriteString("Name", column.DataLabel);
    registry.WriteString("Value", column.ShowValue);
    registry.WriteString("Format", column.ShowFmt);
    registry.WriteString("Align", column.Align);
    // Taken from the grid and not from the column record, so that widths the user has dragged are
    // kept. Grid column i belongs to columns_[i].
    registry.WriteString("Width", std::to_string(sg->columnWidth(static_cast<int>(i))));
  }
}

// The views go first, so that no list change reaches a window that is closing. closed_ is set
// before the layout is saved: if saving throws, closing again does not repeat it, and a refresh
// asked for later is ignored.
void TDealBlotterForm::FormClose() {
  dealView_.reset();
  cdsView_.reset();
  overrideView_.reset();
  userView_.reset();
  closed_ = true;
  TmrRefreshConf->stop();
  SaveLayout();
  if (TMainServices* services = MainServices()) services->SaveFormPos(*this, kPositionName);
}

void TDealBlotterForm::closeEvent(QCloseEvent* event) {
  // Closing hides the window; its owner frees it.
  if (!closed_) ShowingErrors([&] { FormClose(); });
  event->accept();
}

bool TDealBlotterForm::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; it goes on to the panel, which still lays out its children.
  if (watched == pnlTop && event->type() == QEvent::Resize) pnlTopResize();
  return QWidget::eventFilter(watched, event);
}

// A hidden window has no use for a pending rendering, so it is dropped.
void TDealBlotterForm::hideEvent(QHideEvent* event) {
  TmrRefreshConf->stop();
  QWidget::hideEvent(event);
}

// ---- Deal list ---------------------------------------------------------------------------------

uint32_t TDealBlotterForm::DealOfRow(int row) const {
  // An empty list still shows one blank row, and the current row can be -1; both give 0, the id
  // that stands for no deal.
  return row >= 0 && row < static_cast<int>(rowDeals_.size()) ? rowDeals_[row] : 0;
}

// Found by id on each call, and null when no deal is selected or it has left the list. The pointer
// belongs to the list and should not be kept across a dialog.
const TMatchedDealRecord* TDealBlotterForm::CurrentDeal() {
  const uint32_t id = DealOfRow(sg->currentRow());
  return id != 0 ? Client().GetMatchedDealRecordDList()->FindElem(id) : nullptr;
}

// The tab's caption is the side itself and is compared with "Buyer" elsewhere, so the captions
// cannot be reworded alone. With no tab left, for an account on neither side, it is empty.
std::string TDealBlotterForm::Side() const {
  const int index = tcConfirm->currentIndex();
  return index >= 0 ? ToCp1252(tcConfirm->tabText(index)) : std::string();
}

std::string TDealBlotterForm::EvaluateExpression(const std::string& expression, uint32_t dealId,
                                                 const std::string& format) {
  // The leading colons reach the free function; without them the name would mean this method.
  return ::EvaluateExpression(*inspector_, expression, dealId, Side(), format);
}

std::string TDealBlotterForm::ShownValue(const std::string& expression, uint32_t dealId,
                                         const std::string& format) {
  try {
    return EvaluateExpression(expression, dealId, format);
  } catch (const std::exception&) {
    // A failing expression costs its own cell and not the whole document or list, and the mark
    // tells the reader that there is no value.
    return "??";
  }
}

bool TDealBlotterForm::EvaluateShowCondition(const std::string& text) {
  // Works for the deal RenderConfirmation is rendering; outside its loop renderingDeal_ is 0 and
  // the condition would have no deal to look at.
  return ::EvaluateShowCondition(*inspector_, text, renderingDeal_, Side());
}

// Turns an evaluated value into a key that sorts properly, judged by the column's format. A '#'
// means a number and is tested first; a capital M or N means a date, so 45000.5 becomes
// "2023-03-15 12:00:00.000", whose text order is its time order. A number that makes no date stays
// as it is.
std::string DealSortKey(std::string evaluated, const std::string& format) {
  // A key that is no number stays as evaluated.
  if (const std::optional<double> number = TryStrToFloat(evaluated)) {
    if (format.find('#') != std::string::npos) {
      return FormatFloat("#######.#######", *number);
    }
    if (format.find_first_of("MN") != std::string::npos) {
      return FormatDateTimeOr("yyyy-mm-dd hh:nn:ss.zzz", *number, evaluated);
    }
  }
  return evaluated;
}

void SortDealKeys(std::vector<std::pair<std::string, uint32_t>>& pairs, bool ascending) {
  // Equal keys keep the order of the client's list. Descending order is the ascending one
  // reversed, ties included: deals A and B with key 1 and C with key 2 come out as C, B, A.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return CompareSortKeys(a.first, b.first) < 0;
  });
  if (!ascending) std::reverse(pairs.begin(), pairs.end());
}

// Rebuilds the rows: picks the deals the user may see, sorts them by the chosen column and selects
// the deal that was current before. rowDeals_ maps a row to its deal id and is what painting and
// selection read, so it changes together with the row count.
void TDealBlotterForm::FillDealList() {
  TBrokerAppClient& bc = Client();
  const uint32_t remembered = DealOfRow(sg->currentRow());
  // True for the first filling that has columns; later ones leave the headers alone, and with them
  // the widths the user has dragged.
  if (sg->columnCount() == 1 && sg->horizontalHeaderItem(0) == nullptr && !columns_.empty()) {
    sg->setColumnCount(static_cast<int>(columns_.size()));
    for (size_t i = 0; i < columns_.size(); ++i) {
      // One line: a label of a page's length never grows the header over the deals.
      auto* header = new QTableWidgetItem;
      SetItemLine(*header, FromCp1252(columns_[i]->DataLabel));
      sg->setHorizontalHeaderItem(static_cast<int>(i), header);
      sg->setColumnWidth(static_cast<int>(i), static_cast<int>(columns_[i]->Lines));
    }
  }

  std::vector<std::pair<std::string, uint32_t>> pairs;
  TMatchedDealRecordClientDList& deals = *bc.GetMatchedDealRecordDList();
  if (deals.Count() > 0) {
    // A stored sort column may lie beyond the present columns: 7 with five columns becomes 4.
    SortCol = std::clamp(SortCol, 0, sg->columnCount() - 1);
    const TConfirmationLayoutDetail* column =
        SortCol < static_cast<int>(columns_.size()) ? columns_[SortCol].get() : nullptr;
    const bool broker = IsBroker();
    const uint32_t account = UserAccount();
    // The deals first: a key search while evaluating may sort the list under a running index.
    std::vector<uint32_t> shown;
    for (int i = 0; i < deals.Count(); ++i) {
      const TMatchedDealRecord* deal = deals.Item(i);
      if (deal == nullptr) continue;
      // A broker sees every deal, a trader those with his account on either side.
      if (!broker && deal->BuyerAccountId != account && deal->SellerAccountId != account) continue;
      shown.push_back(deal->DealRecordId);
    }
    for (const uint32_t dealId : shown) {
      // Found again by id for each key, as evaluating the one before may have moved the elements.
      const TMatchedDealRecord* deal = deals.FindElem(dealId);
      if (deal == nullptr) continue;
      std::string key;
      if (column != nullptr) {
        // Evaluated without the column's format, since the key needs the plain value; the format
        // only tells DealSortKey what kind of value it is.
        key = DealSortKey(ShownValue(column->ShowValue, deal->DealRecordId), column->ShowFmt);
      }
      pairs.emplace_back(std::move(key), deal->DealRecordId);
    }
  }
  SortDealKeys(pairs, SortAsc);
  rowDeals_.clear();
  for (const auto& pair : pairs) rowDeals_.push_back(pair.second);
  {
    // The selection passes through row 0 on its way back to the remembered deal. Unblocked, each
    // step would ask for a refresh; sgClick asks for it at the end.
    const QSignalBlocker block(sg);
    // One row remains even without deals, so there is a current cell; DealOfRow answers 0 for it.
    sg->setRowCount(std::max<int>(1, static_cast<int>(rowDeals_.size())));
    sg->setCurrentCell(0, 0);
    const auto at = std::find(rowDeals_.begin(), rowDeals_.end(), remembered);
    if (remembered != 0 && at != rowDeals_.end()) {
      sg->setCurrentCell(static_cast<int>(at - rowDeals_.begin()), 0);
    }
  }
  sg->viewport()->update();
  sgClick();
}

// Numbers compare by value, so "9" comes before "10", and a number comes before any text. Equal
// numbers written differently, such as "1" and "1.0", are ordered by their text, as are two texts.
int CompareSortKeys(const std::string& a, const std::string& b) {
  const std::optional<double> x = TryStrToFloat(a);
  const std::optional<double> y = TryStrToFloat(b);
  if (x && y && *x != *y) return *x < *y ? -1 : 1;
  if (x.has_value() != y.has_value()) return x ? -1 : 1;
  return CompareText(a, b);
}

void TDealBlotterForm::RequestRefresh() {
  // Starting a running timer sets it back to its full interval, so moving quickly through the list
  // renders the deal where the selection comes to rest.
  if (!closed_) TmrRefreshConf->start();
}

void TDealBlotterForm::sgClick() { RequestRefresh(); }

// A second click on the same heading turns the order round; a click on another one keeps the
// present direction.
void TDealBlotterForm::sgHeaderClick(int col) {
  if (col == SortCol) {
    SortAsc = !SortAsc;
  } else {
    SortCol = col;
  }
  FillDealList();
}

std::string TDealBlotterForm::DealCellText(int col, int row) {
  const uint32_t id = DealOfRow(row);
  if (id == 0 || col < 0 || col >= static_cast<int>(columns_.size())) return {};
  // A deal that has left the list but still has its row, until the refill after a deletion, draws
  // blank instead of as a failed value.
  if (Client().GetMatchedDealRecordDList()->FindElem(id) == nullptr) return {};
  const TConfirmationLayoutDetail& column = *columns_[col];
  return "  " + ShownValue(column.ShowValue, id, column.ShowFmt) + "  ";
}

QString TDealBlotterForm::DealCellLine(int col, int row, int width) {
  // One line, elided at its end: a right-aligned text wider than its column is never cut at its
  // start (1e308 showing as "e308").
  return ElidedLine(FromCp1252(DealCellText(col, row)), QFontMetrics(sg->font()), width);
}

void TDealBlotterForm::sgDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  // A paint handler opens no box: a failure is logged.
  LoggingToClient("sgDrawCell", [&] {
    const QString line = DealCellLine(col, row, rect.width());
    // DealCellText gives nothing for a column outside columns_, so leaving here also keeps the
    // lookup below within range.
    if (line.isEmpty()) return;
    const std::string& align = columns_[col]->Align;
    // "C" centres and "R" aligns right; any other value, blank included, aligns left.
    const Qt::Alignment horizontal = align == "C"   ? Qt::AlignHCenter
                                     : align == "R" ? Qt::AlignRight
                                                    : Qt::AlignLeft;
    painter.setFont(sg->font());
    painter.drawText(rect, horizontal | Qt::AlignVCenter, line);
  });
}

// Renders at once, since a tab change comes from the user. The timer handler blocks this signal
// while it picks the tab.
void TDealBlotterForm::tcConfirmChange() {
  const TMatchedDealRecord* deal = CurrentDeal();
  RenderConfirmation(deal != nullptr ? deal->DealRecordId : 0);
}

// ---- List changes ------------------------------------------------------------------------------

void TDealBlotterForm::RefreshIfShown(uint32_t dealId) {
  // A change to a deal that is not selected leaves the document alone.
  if (dealId == DealOfRow(sg->currentRow())) RequestRefresh();
}

// Every change of the deal and CDS lists refills the list here.
void TDealBlotterForm::OnDealListChange(uint32_t dealId, bool deleted) {
  RefreshIfShown(dealId);
  if (!deleted) {
    // Even one changed value can move the deal to another row or bring it into the list, so the
    // list is sorted afresh, with the selection kept.
    FillDealList();
    return;
  }
  // The deleted element is still in its list while it is told: refill once it has gone.
  QTimer::singleShot(0, this, [this] {
    // The window may have been closed between the deletion and this call.
    if (!closed_) ShowingErrors([&] { FillDealList(); });
  });
}

void TDealBlotterForm::OnCDSConfirmationChange(uint32_t dealId, bool deleted) {
  // Columns can show values of the CDS confirmation, so its changes count as changes of the deal.
  OnDealListChange(dealId, deleted);
}

// An override changes the document and not the list, so there is no refill.
void TDealBlotterForm::OnOverrideChange(uint32_t dealId) { RefreshIfShown(dealId); }

void TDealBlotterForm::OnUserChange(uint32_t userId, bool deleted) {
  // Other users' records do not affect which deals this window shows.
  if (userId != Client().DLSUserId) return;
  // Which deals show follows the record; so do the sides and buttons of the shown one.
  OnDealListChange(DealOfRow(sg->currentRow()), deleted);
}

// Chooses the tab that suits the user and the selected deal, then renders. This is where a change
// of selection finally reaches the document.
void TDealBlotterForm::TmrRefreshConfTimer() {
  TmrRefreshConf->stop();
  const TMatchedDealRecord* deal = CurrentDeal();
  if (deal == nullptr) {
    RenderConfirmation(0);
    return;
  }
  const uint32_t dealId = deal->DealRecordId;
  // Adding, removing or selecting tabs would call tcConfirmChange and render the document for each
  // step; it is rendered once at the end instead.
  const QSignalBlocker block(tcConfirm);
  if (IsBroker()) {
    const uint32_t user = UserId();
    // A broker named on the deal is taken to his own side, the buyer's if he has both. For any
    // other broker the tab stays where it was.
    if (user == deal->BuyerBrokerUserId) {
      tcConfirm->setCurrentIndex(0);
    } else if (user == deal->SellerBrokerUserId) {
      tcConfirm->setCurrentIndex(1);
    }
  } else {
    const uint32_t account = UserAccount();
    while (tcConfirm->count() > 0) tcConfirm->removeTab(0);
    // A trader gets a tab for each side his account is on: both when the account is buyer and
    // seller, starting with Buyer, or none, in which case Side is empty.
    if (account == deal->BuyerAccountId) tcConfirm->addTab("Buyer");
    if (account == deal->SellerAccountId) tcConfirm->addTab("Seller");
    if (tcConfirm->count() > 0) tcConfirm->setCurrentIndex(0);
  }
  RenderConfirmation(dealId);
}

// ---- Check-out ---------------------------------------------------------------------------------

void TDealBlotterForm::ShowCheckoutStatus(QLabel& label, bool checkedOut, uint32_t userId,
                                          const std::string& reason, TDateTime time) {
  // A user id without the flag tells that somebody has acted on this check-out and it does not
  // stand now; with id 0 nobody has.
  std::string text = checkedOut    ? "Checked out"
                     : userId != 0 ? "Un-checked out"
                                   : "Not checked out";
  if (time != 0) {
    // A time that is no date shows nothing.
    if (const std::string when = FormatDateTimeOr("dd-mmm-yyyy hh:nn:ss", time, {});
        !when.empty()) {
      text += " " + when;
    }
  }
  // A missing connection or user record leaves the name out and does not stop the rendering.
  TBrokerAppClient* bc = MainClient();
  if (userId != 0 && bc != nullptr) {
    if (const TUserInfo* user = bc->GetUserInfoDList()->FindElem(userId)) {
      text += " " + user->UserName;
    }
  }
  text += " " + reason;
  label.setText(FromCp1252(text));
  label.setToolTip(CutTextToolTip(label.text()));
  // Green wins over red, so a reason kept with a valid check-out does not colour it as a
  // rejection. Without either the text is black.
  const QColor colour = checkedOut              ? QColor(0, 128, 0)
                        : !Trim(reason).empty() ? QColor(255, 0, 0)
                                                : QColor(0, 0, 0);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

void TDealBlotterForm::SendCheckout(bool cancel, const std::string& reason) {
  // The deal comes from the hint that RenderConfirmation put on the button, so the message is for
  // the deal in the document even when the list's selection has already moved on and the refresh
  // is still pending. A hint that holds no number sends nothing.
  const std::optional<int64_t> id =
      ReadInteger(HintOf(*btnCheckout), {.Min = 0, .Max = UINT32_MAX}).Whole();
  if (!id) return;
  TBMsgCheckOut msg;
  msg.DealRecordId = static_cast<uint32_t>(*id);
  msg.CancelCheckout = cancel;
  msg.BuySide = Side() == "Buyer";
  msg.Broker = IsBroker();
  msg.UserID = UserId();
  msg.Reason = reason;
  // Nothing on show changes here; buttons and statuses follow when the deal's record changes in
  // the client's list.
  Client().SendAppServerAction(0, msg);
}

void TDealBlotterForm::btnCheckoutClick() {
  // The caption is the button's state: RenderConfirmation writes "Cancel Checkout" or "Checkout",
  // and the word decides what is sent. A reworded caption has to keep it.
  SendCheckout(UpperCase(ToCp1252(btnCheckout->text())).find("CANCEL") != std::string::npos, {});
}

void TDealBlotterForm::btnRejectClick() {
  // Asked again while the reason is blank; Cancel gives up without sending.
  while (true) {
    const std::optional<std::string> reason =
        PromptText("Rejection", "Reason for Rejection", std::string());
    if (!reason) return;
    if (!Trim(*reason).empty()) {
      // A rejection travels as a cancelled check-out with a reason, while cancelling through the
      // other button sends an empty one.
      SendCheckout(true, *reason);
      return;
    }
  }
}
