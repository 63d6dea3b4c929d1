/*
 * Mirrors a linked spreadsheet range of asset, bid and ask rows in a grid and sends orders for the
 * sides the user ticks. Change notices and the answers to a regular request both end in
 * ParseDDEData, which fills cells_ and sets the timer going again. The grid widget holds no texts:
 * PriceGridDrawCell paints from cells_, the flag maps and an index of the user's own orders.
 * Submit walks the ticked sides and creates or updates orders, while busy_ keeps pasting,
 * requesting and parsing out because events run in between.
 */
#include "backoffice/links/ExcelLinkFm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/links/CopyToExcelFm.h"
#include "backoffice/links/SpreadsheetLink.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "framework/client/Wait.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

// Set by the constructor and cleared by the destructor, so ShowExcelLink reuses the window for as
// long as it exists.
TExcelLink* TExcelLink::instance_ = nullptr;

namespace {

// Column numbers of both cells_ and the grid. Row 0 holds the titles and column 0 the row numbers,
// so linked data starts at row 1, column 1.
constexpr int kAssetCol = 1;
constexpr int kBidCol = 2;
constexpr int kBidSizeCol = 3;
constexpr int kBidSubmitCol = 4;
constexpr int kAskCol = 5;
constexpr int kAskSizeCol = 6;
constexpr int kAskSubmitCol = 7;
constexpr int kPriceRowHeight = 16;
constexpr int kCheckSize = 12;
const char* const kTitles[TExcelLink::kColumns] = {"",           "Asset", "Bid",      "Bid Size",
                                                   "Bid Submit", "Ask",   "Ask Size", "Ask Submit"};
// The widths at creation, from the default column width W: the row numbers W/2, the asset 2W,
// the submit columns 3W/2, the rest W.
constexpr int kW = TExcelLink::kDefaultColumnWidth;
constexpr int kCreationWidths[TExcelLink::kColumns] = {kW / 2,     2 * kW, kW, kW,
                                                       3 * kW / 2, kW,     kW, 3 * kW / 2};
// Room beside a title so that it does not touch the cell's edges.
constexpr int kTitleMargin = 8;

// The grid's cells are painted by the window's draw handler.
class TPriceGridDelegate : public QStyledItemDelegate {
 public:
  TPriceGridDelegate(TExcelLink& form, QObject* parent)
      : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The draw handler changes font and pen on a painter that other cells use too, so its state is
    // put back after each cell.
    painter->save();
    form_.PriceGridDrawCell(*painter, index.column(), index.row(), option.rect);
    painter->restore();
  }

 private:
  TExcelLink& form_;
};

void PasteLinkError(const std::string& text) {
  TMessageBoxRequest box;
  box.Kind = TMessageBoxKind::Error;
  box.Caption = "PasteLink Error";
  box.Text = text;
  ShowMessageBox(box);
}

}  // namespace

void TExcelLink::ShowExcelLink() {
  if (instance_ == nullptr) {
    TMainServices* services = MainServices();
    // The constructor stores the new window in instance_, which is what the lines after this block
    // show.
    auto* form = new TExcelLink(services != nullptr ? services->MainWindow() : nullptr);
    if (services != nullptr) services->SetFormPos(*form);
  }
  instance_->show();
  instance_->raise();
  instance_->activateWindow();
}

TExcelLink::TExcelLink(QWidget* parent) : QWidget(parent, Qt::Window) {
  instance_ = this;
  setObjectName("ExcelLink");
  setWindowTitle("Excel Link");
  // Wide enough for every column and the grid's scroll bar.
  resize(600, 360);

  pnlPasteLink = new QWidget(this);
  pnlPasteLink->setObjectName("pnlPasteLink");
  btnPasteLink = NamedButton("btnPasteLink", "&Paste Link", pnlPasteLink);
  btnRequestData = NamedButton("btnRequestData", "Request Data", pnlPasteLink);
  btnRequestData->setEnabled(false);
  lblExcelConn = NamedLabel("lblExcelConn", "", pnlPasteLink);
  // Room for the longer of its two texts, so that neither is cut when the other was shown.
  lblExcelConn->setMinimumWidth(
      lblExcelConn->fontMetrics().horizontalAdvance("Excel Not Connected") + 4);
  lblExcelConn->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblLinkStatus = NamedLabel("lblLinkStatus", "", this);
  lblLinkStatus->setWordWrap(true);
  lblLinkStatus->hide();
  auto* top = new QHBoxLayout(pnlPasteLink);
  top->setContentsMargins(4, 4, 4, 4);
  top->addWidget(btnPasteLink);
  top->addWidget(btnRequestData);
  top->addStretch(1);
  top->addWidget(lblExcelConn);

  PriceGrid = new QTableWidget(this);
  PriceGrid->setObjectName("PriceGrid");
  PriceGrid->setColumnCount(kColumns);
  PriceGrid->horizontalHeader()->hide();
  PriceGrid->verticalHeader()->hide();
  PriceGrid->verticalHeader()->setDefaultSectionSize(kPriceRowHeight);
  PriceGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  PriceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Nothing can be selected, but the table still tracks a current cell, and the space key acts on
  // that one.
  PriceGrid->setSelectionMode(QAbstractItemView::NoSelection);
  PriceGrid->setItemDelegate(new TPriceGridDelegate(*this, PriceGrid));
  for (int c = 0; c < kColumns; ++c) PriceGrid->setColumnWidth(c, TitleWidth(c));
  PriceGrid->installEventFilter(this);
  connect(PriceGrid, &QTableWidget::cellPressed, this,
          [this](int row, int col) { PriceGridMouseDown(col, row); });

  pnlSubmit = new QWidget(this);
  pnlSubmit->setObjectName("pnlSubmit");
  btnSubmit = NamedButton("btnSubmit", "&Submit", pnlSubmit);
  btnSubmit->setEnabled(false);
  btnCopyToExcel = NamedButton("btnCopyToExcel", "&Copy To Excel", pnlSubmit);
  btnClose = NamedButton("btnClose", "Close", pnlSubmit);
  auto* bottom = new QHBoxLayout(pnlSubmit);
  bottom->setContentsMargins(4, 4, 4, 4);
  bottom->addWidget(btnSubmit);
  bottom->addWidget(btnCopyToExcel);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlPasteLink);
  layout->addWidget(PriceGrid, 1);
  layout->addWidget(lblLinkStatus);
  layout->addWidget(pnlSubmit);
  lblLinkStatus->setContentsMargins(6, 2, 6, 2);

  DDEWatch = new QTimer(this);
  DDEWatch->setObjectName("DDEWatch");
  DDEWatch->setInterval(1000);
  connect(DDEWatch, &QTimer::timeout, this, [this] { DDEWatchTimer(); });
  answerTimeout_ = new QTimer(this);
  answerTimeout_->setObjectName("answerTimeout");
  answerTimeout_->setSingleShot(true);
  connect(answerTimeout_, &QTimer::timeout, this, [this] { RequestTimedOut(); });
  connect(btnPasteLink, &QPushButton::clicked, this, [this] { btnPasteLinkClick(); });
  connect(btnRequestData, &QPushButton::clicked, this, [this] { btnRequestDataClick(); });
  connect(btnSubmit, &QPushButton::clicked, this, [this] { btnSubmitClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(btnCopyToExcel, &QPushButton::clicked, this, [this] { btnCopyToExcelClick(); });

  ExcelDDE.Log = LogToClient;
  ExcelDDE.OnOpen = [this] { ExcelDDEOpen(); };
  ExcelDDE.OnClose = [this] { ExcelDDEClose(); };
  ExcelDDE.OnChange = [this](const std::string& item, const std::string& text) {
    // Notices for an item other than the linked one are ignored.
    if (item == ExcelDDECellItem) ExcelDDECellChange(text);
  };
  ExcelDDE.OnAnswer = [this](const std::string&, const std::optional<std::string>& text,
                             const std::string& error) { RequestAnswered(text, error); };

  SetRowCount(linkedRows_);
  lblExcelConn->setText("Excel Not Connected");
  lblExcelConn->setStyleSheet("color: red");

  repaintAfterDeletion_ = new TCoalescedCall([this] { Repaint(); }, this);
  // A deletion is announced while the security is still in the list. An index rebuilt between the
  // notice and the removal would take it in again, so this call marks the index stale a second
  // time afterwards.
  securitiesLeft_ = new TCoalescedCall([this] { securitiesDirty_ = true; }, this);
  if (TBrokerAppClient* client = Client()) {
    orderView_ = client->GetOrderDList()->CreateView();
    // Only the user's own orders are indexed: another desk's change leaves the index as it is.
    const auto ownOrder = [this](TSerializable* elem) {
      const auto* order = dynamic_cast<const TOrder*>(elem);
      TBrokerAppClient* c = Client();
      // An element that is not an order, or a missing client, counts as the user's own: a needless
      // rebuild only costs time, while a skipped one would leave the index wrong.
      return order == nullptr || c == nullptr || order->OperatorDLSUserId == c->DLSUserId;
    };
    const auto ordersChanged = [this, ownOrder](TDListView*, TSerializable* elem) {
      if (ownOrder(elem)) ownOrdersDirty_ = true;
      Repaint();
    };
    orderView_->OnElemAdded = ordersChanged;
    orderView_->OnElemUpdated = ordersChanged;
    orderView_->OnElemDeleted = [this, ownOrder](TDListView*, TSerializable* elem) {
      if (ownOrder(elem)) ownOrdersDirty_ = true;
      // Painted once the element has left the list: once for a burst of deletions.
      repaintAfterDeletion_->Request();
    };
    orderView_->OnLoaded = [this](TDListView*) { ownOrdersDirty_ = true; };
    securityView_ = client->GetSecurityDefinitionDList()->CreateView();
    const auto securitiesChanged = [this](TDListView*, TSerializable*) { securitiesDirty_ = true; };
    securityView_->OnElemAdded = securitiesChanged;
    securityView_->OnElemUpdated = securitiesChanged;
    securityView_->OnElemDeleted = [this](TDListView*, TSerializable*) {
      securitiesDirty_ = true;
      securitiesLeft_->Request();
    };
    securityView_->OnLoaded = [this](TDListView*) { securitiesDirty_ = true; };
  }
}

TExcelLink::~TExcelLink() {
  if (TMainServices* services = MainServices()) services->SaveFormPos(*this);
  // The handlers go before Close, so that nothing the closing link reports reaches a window that
  // is being destroyed.
  ExcelDDE.OnOpen = nullptr;
  ExcelDDE.OnClose = nullptr;
  ExcelDDE.OnChange = nullptr;
  ExcelDDE.OnAnswer = nullptr;
  ExcelDDE.Close();
  orderView_.reset();
  securityView_.reset();
  if (instance_ == this) instance_ = nullptr;
}

TBrokerAppClient* TExcelLink::Client() const { return MainClient(); }

// ---- Cells ------------------------------------------------------------------------------------

std::string TExcelLink::Cell(int col, int row) const {
  // Outside the grid the answer is an empty text, so a caller still holding a row number from
  // before the grid shrank reads nothing instead of going out of bounds.
  if (row < 0 || col < 0 || col >= kColumns || static_cast<size_t>(row) >= cells_.size()) return {};
  return cells_[row][col];
}

void TExcelLink::SetCell(int col, int row, std::string text) {
  // Rows beyond the grid are dropped silently. The column is not checked: callers must pass one
  // below kColumns.
  if (row >= 0 && static_cast<size_t>(row) < cells_.size()) cells_[row][col] = std::move(text);
}

// An asset without an entry gives an empty text, which is not "1" and so reads as unticked. The
// look-up uses find, so painting adds no entries to the map.
std::string TExcelLink::BidFlag(const std::string& asset) const {
  const auto found = bidFlags_.find(asset);
  return found != bidFlags_.end() ? found->second : std::string();
}

std::string TExcelLink::AskFlag(const std::string& asset) const {
  const auto found = askFlags_.find(asset);
  return found != askFlags_.end() ? found->second : std::string();
}

// The count includes the title row and must be at least 1, because the titles are written to row
// 0. Rows that remain keep their texts, which is why the callers that start afresh run EmptyRows
// first.
void TExcelLink::SetRowCount(int rows) {
  cells_.resize(rows);
  for (int c = 0; c < kColumns; ++c) cells_[0][c] = kTitles[c];
  PriceGrid->setRowCount(rows);
}

void TExcelLink::EmptyRows() {
  for (size_t r = 1; r < cells_.size(); ++r) cells_[r].fill(std::string());
}

void TExcelLink::Repaint() { PriceGrid->viewport()->update(); }

// Run after new data and after each change between answering and silent. The button follows the
// connection alone, while the timer also runs for an open link whose sheet is silent, at the
// interval SetAnswering chose.
void TExcelLink::SetTimerAndRequest() {
  const bool connected = IsConnected();
  btnRequestData->setEnabled(connected);
  // A sheet that stopped answering is asked again on the slower beat.
  if (connected || (!answering_ && ExcelDDE.IsOpen())) {
    DDEWatch->start();
  } else {
    DDEWatch->stop();
  }
}

int TExcelLink::TitleWidth(int col) const {
  QFont bold = PriceGrid->font();
  bold.setBold(true);
  // The creation width is a minimum: a title 70 pixels wide needs 78 with its margin, so a column
  // created at 64 becomes 78 and one created at 96 stays at 96.
  return std::max(kCreationWidths[col],
                  QFontMetrics(bold).horizontalAdvance(kTitles[col]) + kTitleMargin);
}

// The label's text is itself the connection state, so the wording here must match the texts set in
// ExcelDDEOpen and SetAnswering to the letter.
bool TExcelLink::IsConnected() const { return lblExcelConn->text() == "Excel Connected"; }

// ---- Link -------------------------------------------------------------------------------------

void TExcelLink::btnPasteLinkClick() {
  if (busy_) return;
  // The old link goes before the clipboard is looked at, so a paste that fails below does not
  // bring the former range back.
  ExcelDDE.Close();
  EmptyRows();
  linkedRows_ = 2;
  SetRowCount(2);
  std::optional<TLinkData> link;
  // Why there is no link to open, said after the failure's own text.
  std::string noLink = "the clipboard holds no link; copy the range in the spreadsheet first";
  if (const QMimeData* data = QApplication::clipboard()->mimeData()) {
    if (data->hasFormat(kLinkDataMimeType)) {
      link = DecodeLinkData(data->data(kLinkDataMimeType).toStdString());
      noLink = "the clipboard's link is not a service, a topic and an item";
    }
  }
  if (link) {
    ExcelDDECellItem = link->Item;
    const TRangeSize size = ParseRangeItem(link->Item);
    // Corners the wrong way round give no rows or no columns.
    if (size.Rows != -1 && (size.Rows < 1 || size.Columns < 1)) {
      PasteLinkError("The linked range " + link->Item +
                     " is reversed or empty: its first corner must be its top left cell");
      return;
    }
    if (size.Columns != 3 && size.Columns != 5) {
      PasteLinkError(
          "3 or 5 columns are required (Asset/Bid/Ask or Asset/Bid/Bid Size/Ask/Ask Size)");
      return;
    }
    // An enormous range would make a grid of millions of rows.
    if (size.Rows > kMaxLinkedRows) {
      PasteLinkError("The linked range must have from 1 to " + std::to_string(kMaxLinkedRows) +
                     " rows");
      return;
    }
    linkedRows_ = static_cast<int>(size.Rows);
    // One row more than the range for the titles: 20 linked rows give 21 grid rows, with the data
    // in rows 1 to 20.
    SetRowCount(linkedRows_ + 1);
    layout_ = static_cast<int>(size.Columns);
    for (const int c : {kBidSizeCol, kAskSizeCol}) {
      // A range of three columns carries no sizes, so the size columns shrink to nothing; pasting
      // five columns later restores their width.
      PriceGrid->setColumnWidth(c, layout_ == 3 ? 0 : TitleWidth(c));
    }
    for (int r = 1; r <= linkedRows_; ++r) SetCell(0, r, std::to_string(r));
    Repaint();
  }
  if (!link) {
    PasteLinkError("Paste Link with Excel failed: " + noLink);
    return;
  }
  // The link's own answer says what went wrong ("no document prices").
  std::string error;
  // Open must succeed before Advise can subscribe to the item. If only Advise fails, the Close
  // below ends the conversation that is already open.
  if (!ExcelDDE.Open(link->Service, link->Topic, &error) ||
      !ExcelDDE.Advise(ExcelDDECellItem, &error)) {
    ExcelDDE.Close();
    PasteLinkError("Paste Link with Excel failed: " + error);
    return;
  }
}

void TExcelLink::ExcelDDEOpen() {
  answering_ = true;
  answerTimeout_->stop();
  DDEWatch->setInterval(1000);
  lblLinkStatus->clear();
  lblLinkStatus->hide();
  lblExcelConn->setText("Excel Connected");
  lblExcelConn->setStyleSheet(QString());
  // Ticks belong to the assets of the former link. The first data of the new one enters its assets
  // again, unticked.
  bidFlags_.clear();
  askFlags_.clear();
  btnRequestData->setEnabled(true);
  DDEWatch->start();
  btnSubmit->setEnabled(true);
}

void TExcelLink::ExcelDDEClose() {
  DDEWatch->stop();
  answerTimeout_->stop();
  // Back to the answering state, so that the next link starts on the normal beat and its first
  // time-out is logged again.
  answering_ = true;
  DDEWatch->setInterval(1000);
  lblLinkStatus->clear();
  lblLinkStatus->hide();
  lblExcelConn->setText("Excel Not Connected");
  lblExcelConn->setStyleSheet("color: red");
  EmptyRows();
  linkedRows_ = 2;
  SetRowCount(2);
  Repaint();
  bidFlags_.clear();
  askFlags_.clear();
  btnRequestData->setEnabled(false);
  btnSubmit->setEnabled(false);
}

void TExcelLink::ExcelDDECellChange(const std::string& text) { ParseDDEData(text); }

void TExcelLink::btnRequestDataClick() {
  if (busy_) return;
  // Timer and button stay off until the request is settled. RequestAnswered or ParseDDEData brings
  // them back, which keeps polls from piling up.
  DDEWatch->stop();
  btnRequestData->setEnabled(false);
  StartRequest();
}

void TExcelLink::DDEWatchTimer() {
  btnRequestData->setEnabled(false);
  DDEWatch->stop();
  btnRequestDataClick();
}

// The request and its answer are the synchronous request's, but the GUI thread waits for the
// answer only a frame's worth: a sheet busy with a large range, or stopped, is answered when its
// answer comes (RequestAnswered) or given up after RequestTimeout (RequestTimedOut), and no new
// poll starts while a request is unanswered.
void TExcelLink::StartRequest() {
  // While the sheet answers, a request that is still open stops another from being sent, and the
  // call goes straight on to wait for it.
  const size_t unanswered = ExcelDDE.Unanswered();
  // While the sheet does not answer, each retry adds one request, up to a few.
  const bool send = unanswered == 0 || (!answering_ && unanswered < kMaxUnanswered);
  if (send) {
    if (!ExcelDDE.SendRequest(ExcelDDECellItem)) {
      // Nothing could be sent: an empty text, as a failed request gives.
      ParseDDEData(std::string());
      return;
    }
    // For a silent sheet a running time-out is left alone; otherwise each retry would push it
    // further back.
    if (answering_ || !answerTimeout_->isActive()) {
      answerTimeout_->start(static_cast<int>(RequestTimeout.count()));
    }
  }
  // Nothing more to do when this succeeds: the timer and the button are restored by
  // RequestAnswered.
  if (ExcelDDE.AwaitAnswers(FrameWait)) return;
  // Still waiting: the timer and "Request Data" come back with the answer, or with the slower
  // beat of a sheet that does not answer.
  if (!answering_) SetTimerAndRequest();
}

void TExcelLink::RequestAnswered(const std::optional<std::string>& text, const std::string& error) {
  if (ExcelDDE.Unanswered() == 0) {
    answerTimeout_->stop();
  } else {
    // Other requests are still open, and they get the full time again from this answer on.
    answerTimeout_->start(static_cast<int>(RequestTimeout.count()));
  }
  if (!error.empty()) LogToClient("Link request " + ExcelDDECellItem + " failed: " + error);
  // Even an answer that carries an error shows that the sheet responds, so it ends the silent
  // state.
  SetAnswering(true);
  if (busy_) {
    // Submit parses nothing; it starts the timer again when it ends, given "Request Data".
    btnRequestData->setEnabled(IsConnected());
    return;
  }
  // A failed request gives an empty text, which leaves the grid as it is.
  ParseDDEData(text.value_or(std::string()));
}

void TExcelLink::RequestTimedOut() {
  // The last answer may have arrived, or the link closed, before the timer's event is handled;
  // then there is nothing to give up.
  if (ExcelDDE.Unanswered() == 0 || !ExcelDDE.IsOpen()) return;
  // Logged only on the step from answering to silent, so the retries that follow do not fill the
  // log.
  if (answering_) {
    LogToClient("Excel did not answer the request for " + ExcelDDECellItem + " within " +
                std::to_string(RequestTimeout.count() / 1000) + " s");
  }
  SetAnswering(false);
}

void TExcelLink::SetAnswering(bool answering) {
  // Only a real change goes further, so repeated answers or repeated time-outs leave the labels
  // and the timer's interval alone.
  if (answering == answering_) return;
  answering_ = answering;
  if (answering) {
    lblLinkStatus->clear();
    lblLinkStatus->hide();
    DDEWatch->setInterval(1000);
    lblExcelConn->setText("Excel Connected");
    lblExcelConn->setStyleSheet(QString());
    // During a submit the button stays off; btnSubmitClick sets it itself when it ends.
    btnSubmit->setEnabled(!busy_);
  } else {
    const auto seconds = [](std::chrono::milliseconds ms) {
      // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 2000 ms gives 2999 / 1000 =
      // 2.
      return std::to_string((ms.count() + 999) / 1000);
    };
    lblLinkStatus->setText(
        QString::fromStdString("Excel has not answered for " + seconds(RequestTimeout) +
                               " s: asking again every " + seconds(RetryInterval) + " s"));
    lblLinkStatus->show();
    DDEWatch->setInterval(static_cast<int>(RetryInterval.count()));
    lblExcelConn->setText("Excel Not Connected");
    lblExcelConn->setStyleSheet("color: red");
    btnSubmit->setEnabled(false);
  }
  // Has to come after the label is set, because SetTimerAndRequest reads the connection state from
  // it.
  SetTimerAndRequest();
  Repaint();
}

void TExcelLink::ParseDDEData(const std::string& text) {
  // Submit reads the cells row by row while events run, so new data must not replace them under
  // it.
  if (busy_) return;
  DDEWatch->stop();
  btnRequestData->setEnabled(false);
  if (!text.empty()) {
    const std::vector<TLinkRow> rows = ParseLinkRows(text, linkedRows_, layout_);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      const TLinkRow& row = rows[i];
      // The parsed row runs asset, bid, bid size, ask, ask size, whereas the grid has a submit
      // column after each side; position 3, the ask, therefore lands in column 5.
      SetCell(kAssetCol, r, row[0]);
      SetCell(kBidCol, r, row[1]);
      SetCell(kBidSizeCol, r, row[2]);
      SetCell(kAskCol, r, row[3]);
      SetCell(kAskSizeCol, r, row[4]);
      // A newly seen asset starts unticked on both sides, and a known one keeps its ticks through
      // each refresh. Flags hang on the asset's name and not on the row: they follow an asset that
      // moves to another row, and two rows with the same asset share them.
      if (!row[0].empty() && !bidFlags_.contains(row[0])) {
        bidFlags_[row[0]] = "0";
        askFlags_[row[0]] = "0";
      }
    }
  }
  Repaint();
  // Reached for an empty text as well, so polling goes on after a failed request.
  SetTimerAndRequest();
}

// ---- Flags ------------------------------------------------------------------------------------

void TExcelLink::PriceGridMouseDown(int col, int row) {
  if (col != kBidSubmitCol && col != kAskSubmitCol) return;
  auto& flags = Flags(col == kAskSubmitCol);
  if (row == 0) {
    // A press on the column's title ticks that side for the linked rows. It does not toggle as a
    // press on a cell does, so a second press changes nothing.
    for (int r = 1; r <= linkedRows_; ++r) flags[Cell(kAssetCol, r)] = "1";
  } else if (IsConnected()) {
    // A missing flag is created here as an empty text, which is not "1", so the first press ticks
    // it.
    std::string& flag = flags[Cell(kAssetCol, row)];
    flag = flag == "1" ? "0" : "1";
  }
  Repaint();
}

void TExcelLink::PriceGridKeyDown(int key) {
  const int col = PriceGrid->currentColumn();
  const int row = PriceGrid->currentRow();
  // The row test covers both the title row and the -1 that the table gives when it has no current
  // cell.
  if (key != Qt::Key_Space || row < 1 || (col != kBidSubmitCol && col != kAskSubmitCol)) return;
  std::string& flag = Flags(col == kAskSubmitCol)[Cell(kAssetCol, row)];
  flag = flag == "1" ? "0" : "1";
  Repaint();
}

bool TExcelLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PriceGrid && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    PriceGridKeyDown(Qt::Key_Space);
    // Space is consumed whatever the current column is, so the table does not act on it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Securities and own orders ----------------------------------------------------------------

std::optional<TExcelLink::TFoundSecurity> TExcelLink::FindSecurityByName(const std::string& asset) {
  TBrokerAppClient* client = Client();
  if (client == nullptr) return std::nullopt;
  TSecurityDefinitionClientDList& list = *client->GetSecurityDefinitionDList();
  // Rebuilt on the first look-up after a change and not on the change itself, so a burst of
  // notices costs one pass. Painting comes through here for price and size cells, which is why it
  // does not search the list each time.
  if (securitiesDirty_) {
    securityByLabel_.clear();
    for (int i = 0; i < list.Count(); ++i) {
      const TSecurityDefinition* definition = list.Item(i);
      // The first security with a label wins: if ids 5 and 9 share one and 5 comes first in the
      // list, the label means 5.
      securityByLabel_.try_emplace(definition->BoardLabel, definition->SecurityId);
    }
    securitiesDirty_ = false;
  }
  const auto found = securityByLabel_.find(asset);
  if (found == securityByLabel_.end()) return std::nullopt;
  // The index holds ids and not pointers, so a security that has left the list since then is
  // reported as not found.
  const TSecurityDefinition* definition = list.FindElem(found->second);
  if (definition == nullptr) return std::nullopt;
  return TFoundSecurity{definition->SecurityId, definition->DefaultAmount};
}

// The returned reference points into ownOrders_ and holds only until the index is rebuilt. It
// lists order ids, which callers must look up and test again, since an order may have ended since
// the index was built.
const std::vector<uint32_t>& TExcelLink::OwnOrders(uint32_t securityId, bool isBid) {
  // Static, so that a reference to it can be returned when there is no match.
  static const std::vector<uint32_t> kNone;
  TBrokerAppClient* client = Client();
  if (client == nullptr) return kNone;
  if (ownOrdersDirty_) {
    ownOrders_.clear();
    TOrderClientDList& list = *client->GetOrderDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TOrder* order = list.Item(i);
      if (order->IsLive && order->OperatorDLSUserId == client->DLSUserId) {
        ownOrders_[{order->SecurityId, order->IsBid}].push_back(order->OrderId);
      }
    }
    ownOrdersDirty_ = false;
  }
  const auto found = ownOrders_.find({securityId, isBid});
  return found != ownOrders_.end() ? found->second : kNone;
}

TOrder* TExcelLink::FindMyOrder(const std::string& asset, bool isAsk, uint32_t securityId) {
  (void)asset;
  TBrokerAppClient* client = Client();
  if (client == nullptr) return nullptr;
  // The index is keyed by bid while the callers speak of ask, hence the negation here. The ids are
  // in list order, so the first order that is still live is taken.
  for (uint32_t key : OwnOrders(securityId, !isAsk)) {
    TOrder* order = client->GetOrderDList()->FindElem(key);
    // A cancel marks the list's order not live in place, before any notice.
    if (order != nullptr && order->IsLive && order->OperatorDLSUserId == client->DLSUserId) {
      return order;
    }
  }
  return nullptr;
}

// Decides the yellow cells and whether Submit changes an existing order. An empty or invalid
// price, an invalid size or an unknown asset gives false. With several own orders on the side one
// match is enough for false, and with none the answer is true.
bool TExcelLink::DiffersFromOwnOrder(const std::string& asset, const std::string& priceText,
                                     bool isAsk, const std::string& amountText) {
  std::string price = Trim(priceText);
  if (price.empty() || !ValidLinkPrice(price) || !ValidLinkSize(amountText)) return false;
  const auto security = FindSecurityByName(asset);
  if (!security) return false;
  const bool star = price.back() == '*';
  // The star is a mark and not part of the price: "101.5*" is compared as "101.5".
  if (star) price.pop_back();
  std::string amount = amountText;
  if (layout_ == 5 && amount.empty() && star) amount = SwappedAmount(security->DefaultAmount);
  TBrokerAppClient* client = Client();
  for (uint32_t key : OwnOrders(security->SecurityId, !isAsk)) {
    const TOrder* order = client->GetOrderDList()->FindElem(key);
    if (order == nullptr || !order->IsLive) continue;
    // Three linked columns carry no size, so the price alone decides. With five the amount must
    // match too, unless there is none to compare.
    if (layout_ != 5) {
      if (order->OrderPrice == price) return false;
    } else if (order->OrderPrice == price &&
               (amount.empty() || order->OrderCurrentAmount == amount)) {
      return false;
    }
  }
  return true;
}

// Sends one side of a row, changing the user's live order if there is one and creating an order
// otherwise. True only when the client reported no error; on false the caller leaves the side
// ticked, which includes the case of an order that already matches.
bool TExcelLink::SubmitSide(const std::string& asset, bool isAsk, const std::string& sizeText,
                            const std::string& priceText) {
  std::string price = Trim(priceText);
  // A size the sheet holds wrongly sends nothing; the side stays marked.
  if (price.empty() || !ValidLinkPrice(price) || !ValidLinkSize(sizeText)) return false;
  const auto security = FindSecurityByName(asset);
  TBrokerAppClient* client = Client();
  if (!security || client == nullptr) return false;
  const TUserInfo* user = client->GetUserInfoDList()->FindElem(client->DLSUserId);
  if (user == nullptr) return false;
  const bool star = price.back() == '*';
  if (star) price.pop_back();
  std::string errorText;
  if (TOrder* order = FindMyOrder(asset, isAsk, security->SecurityId)) {
    // For an existing order the first of these that is not empty is used: the swapped default for
    // a starred price, the sheet's size, the order's current amount.
    std::string amount = star ? SwappedAmount(security->DefaultAmount) : std::string();
    if (!sizeText.empty() && amount.empty()) amount = sizeText;
    if (amount.empty()) amount = order->OrderCurrentAmount;
    if (!DiffersFromOwnOrder(asset, price, isAsk, amount)) return false;
    client->UpdateOrder(order, price, amount, user, errorText, true);
    return errorText.empty();
  }
  // For a new order each later line overrides the one before: a default of 5 with a sheet size of
  // 3 sends 3.
  std::string amount = security->DefaultAmount;
  // When the default has no swapped counterpart the star has no effect on the amount.
  if (star && !SwappedAmount(amount).empty()) amount = SwappedAmount(amount);
  if (!sizeText.empty()) amount = sizeText;
  const TSecurityDefinition* definition =
      client->GetSecurityDefinitionDList()->FindElem(security->SecurityId);
  // New orders are booked on the user's default account; without it nothing is sent.
  const TTradingAccount* account =
      client->GetTradingAccountDList()->FindElem(user->DefaultAccountId);
  if (definition == nullptr || account == nullptr) return false;
  client->CreateNewOrder(definition, !isAsk, true, false, account, user, price, amount, errorText,
                         true);
  return errorText.empty();
}

// ---- Submit -----------------------------------------------------------------------------------

void TExcelLink::btnSubmitClick() {
  if (!IsConnected() || busy_) return;
  // Held for the whole walk, because the pauses below let clicks, timers and link data through,
  // and the handlers for pasting, requesting, parsing and closing by button return at once while
  // it is set.
  busy_ = true;
  btnSubmit->setEnabled(false);
  DDEWatch->stop();
  // The window may be destroyed while events run. This pointer then turns null, and after that no
  // member may be touched, busy_ included.
  QPointer<TExcelLink> alive(this);
  for (int r = 1; r <= linkedRows_; ++r) {
    for (const bool isAsk : {false, true}) {
      // The row limit is read again for each side, since a link that closes during a pause shrinks
      // the grid.
      if (!alive || r > linkedRows_) break;
      // Taken as copies, because the cells can be emptied while the order is being sent.
      const std::string asset = Cell(kAssetCol, r);
      const std::string price = Cell(isAsk ? kAskCol : kBidCol, r);
      const std::string size = Cell(isAsk ? kAskSizeCol : kBidSizeCol, r);
      auto& flags = Flags(isAsk);
      const auto flag = flags.find(asset);
      if (flag == flags.end() || flag->second != "1") continue;
      // If the window has gone, continue leads to one of the checks of alive before any member is
      // used.
      if (!SubmitSide(asset, isAsk, size, price) || !alive) continue;
      // Looked up again, because a link that closed while the order was sent has cleared the map
      // and made the earlier iterator invalid.
      Flags(isAsk)[asset] = "0";
      PauseForEvents(SubmitPause);
      if (alive) Repaint();
    }
    if (!alive) return;
    QCoreApplication::processEvents();
    if (!alive) return;
  }
  const bool connected = IsConnected();
  // A disabled button means that a request is still open; its answer will start the timer.
  if (connected && btnRequestData->isEnabled()) DDEWatch->start();
  btnSubmit->setEnabled(connected);
  busy_ = false;
}

// ---- Closing ----------------------------------------------------------------------------------

void TExcelLink::btnCloseClick() {
  if (busy_) return;
  close();
}

void TExcelLink::btnCopyToExcelClick() {
  if (busy_) return;
  TCopyToExcel::Execute();
}

void TExcelLink::FormClose() {
  DDEWatch->stop();
  btnRequestData->setEnabled(false);
}

void TExcelLink::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TExcelLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Painting ---------------------------------------------------------------------------------

void TExcelLink::PriceGridDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  const QPalette& palette = PriceGrid->palette();
  const bool fixed = row == 0 || col == 0;
  QFont font = PriceGrid->font();
  font.setBold(fixed);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::Text));
  const QString text = FromCp1252(Cell(col, row));
  if (fixed) {
    painter.fillRect(rect, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.setPen(palette.color(QPalette::ButtonText));
    if (row == 0) {
      // A title too wide for its column is drawn from the left, so that its beginning stays
      // readable; centred, it would lose both ends.
      const bool fits = painter.fontMetrics().horizontalAdvance(text) <= rect.width();
      painter.drawText(rect, fits ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop), text);
    } else {
      painter.drawText(rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    return;
  }
  painter.fillRect(rect, palette.color(QPalette::Base));
  if (col == kBidSubmitCol || col == kAskSubmitCol) {
    // No boxes without a connection, in line with PriceGridMouseDown, which then ignores presses
    // on these cells.
    if (!IsConnected()) return;
    const bool checked = (col == kBidSubmitCol ? BidFlag(Cell(kAssetCol, row))
                                               : AskFlag(Cell(kAssetCol, row))) == "1";
    const QRect box(rect.center().x() - kCheckSize / 2, rect.center().y() - kCheckSize / 2,
                    kCheckSize, kCheckSize);
    painter.setPen(palette.color(QPalette::Text));
    // A one-pixel pen draws a frame one pixel wider and higher than its rectangle, so the
    // rectangle is reduced to keep the frame within 12 by 12.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (checked) {
      QPen pen(palette.color(QPalette::Text), 2);
      painter.setPen(pen);
      painter.drawLine(box.left() + 2, box.center().y(), box.center().x() - 1, box.bottom() - 3);
      painter.drawLine(box.center().x() - 1, box.bottom() - 3, box.right() - 2, box.top() + 2);
    }
    return;
  }
  const bool priceCol = col == kBidCol || col == kAskCol;
  // With three linked columns the size cells hold no linked data and are not judged.
  const bool sizeCol = (col == kBidSizeCol || col == kAskSizeCol) && layout_ == 5;
  if (priceCol || sizeCol) {
    const std::string value = Cell(col, row);
    const bool valid = priceCol ? ValidLinkPrice(value) : ValidLinkSize(value);
    const bool isAsk = col >= kAskCol;
    // Red is decided for each cell by itself, yellow for the side as a whole: when only the size
    // differs from the own order, the price cell turns yellow too. An invalid size is red while a
    // valid price beside it stays plain, because DiffersFromOwnOrder gives false for such a pair.
    QColor background = palette.color(QPalette::Base);
    if (!valid) {
      background = Qt::red;
    } else if (DiffersFromOwnOrder(Cell(kAssetCol, row), Cell(isAsk ? kAskCol : kBidCol, row),
                                   isAsk, Cell(isAsk ? kAskSizeCol : kBidSizeCol, row))) {
      background = Qt::yellow;
    }
    painter.fillRect(rect, background);
  }
  painter.setPen(palette.color(QPalette::Text));
  painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}
