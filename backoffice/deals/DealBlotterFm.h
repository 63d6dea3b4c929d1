#pragma once

// TDealBlotterForm: the back office's window over the matched deals. The left half lists the
// deals, one column per layout record (an expression of the confirmation language,
// backoffice/deals/ConfirmationLanguage.h), sorted by one column's keys; the right half shows the
// confirmation document of the selected deal for one side (the "Buyer" or "Seller" tab), the
// check-out state of its four parties and the buttons "Checkout"/"Cancel Checkout", "Reject" and
// "History". Broker staff check deals out, reject them, override single document values and
// open the trade and CDS editors from document lines; traders see only their own account's
// deals and act on their own side. The column layout and the split are kept under the client's
// registry key "DealBlotter", the position under "Deal Log". Without a split of the user's own the
// window opens wide enough for every column of the list; a kept size too low for three rows of it
// is not taken. A check-out status keeps to one line, so that no reason resizes the window.
//
// Rows and timers hold DealRecordIds, looked up when used: the next message can free any deal.
// Changes of the deal, CDS confirmation and override lists refill the list (a deletion once the
// deal has left the list) and start the refresh timer, whose tick renders the document once for
// a burst of changes. Closing saves the layout and position, lets the lists go and hides the
// window; the owner frees it.
//
// GUI thread only. Slots end their exceptions in an error box (desktop/SlotGuards.h).

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/BrokerAppServer_GeneratedBaseClasses.h"
#include "framework/text/DateTime.h"

class QPainter;
class TBrokerAppClient;
class TDListView;
class TDealAuditHistory;
class TObjectInspector;
class TQueryDB;
class TQueryResultsFromDB;

// The order of the deal list by one column. A deal's key is the column's expression evaluated
// for it; a key that is a number is rewritten so that text order is value order: by value under
// a format with "#", as a time under a format with "M" or "N". DealSortKey makes the key from the
// evaluated text and the column's format; SortDealKeys sorts (key, DealRecordId) pairs by key
// (CompareSortKeys order, stable), ascending or descending.
std::string DealSortKey(std::string evaluated, const std::string& format);
void SortDealKeys(std::vector<std::pair<std::string, uint32_t>>& pairs, bool ascending);

// The client's confirmation layout details in ItemOrder order, equal orders as the list holds
// them: the deal list's default columns (those of header 0) when columns, else the lines of the
// document (those of every other header). The details stay the list's: use them before the next
// message can free them.
std::vector<const TConfirmationLayoutDetail*> LayoutDetailsInOrder(TBrokerAppClient& client,
                                                                   bool columns);

class TDealBlotterForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kRegistryKey = "DealBlotter";
  static constexpr const char* kPositionName = "Deal Log";
  static constexpr int kRefreshIntervalMs = 250;
  // A kept window size that shows fewer deal rows than this is not taken.
  static constexpr int kMinimumListRows = 3;

  // A new window over the deals, dealRecordId (0: none) selected, owned by owner and shown.
  // Raises Exception without a client.
  static TDealBlotterForm* Create(QWidget* owner, uint32_t dealRecordId);
  TDealBlotterForm(QWidget* owner, uint32_t dealRecordId);
  ~TDealBlotterForm() override;

  int SortCol = 0;
  bool SortAsc = false;

  QSplitter* Splitter;
  QWidget* pnlLeft;
  // The deal list: its header is the fixed row 0; grid row r (0 up) is the list's row r + 1.
  QTableWidget* sg;
  QSplitter* RightSplitter;
  QWidget* pnlTop;
  QTabBar* tcConfirm;
  QTableWidget* sgConf;
  QWidget* pnlBottom;
  QLabel* lblBuyerBrokerCaption;
  QLabel* lblSellerBrokerCaption;
  QLabel* lblBuyerTraderCaption;
  QLabel* lblSellerTraderCaption;
  QLabel* lblBuyerBroker;
  QLabel* lblSellerBroker;
  QLabel* lblBuyerTrader;
  QLabel* lblSellerTrader;
  // Its "Hint" property holds the decimal DealRecordId on show.
  QPushButton* btnCheckout;
  QPushButton* btnReject;
  QPushButton* btnHistory;
  QTimer* TmrRefreshConf;

  // The layout columns in column order; the window owns them.
  const std::vector<std::unique_ptr<TConfirmationLayoutDetail>>& Columns() const {
    return columns_;
  }
  // The DealRecordId shown in grid row row; 0 for none.
  uint32_t DealOfRow(int row) const;
  // The current row's deal when it is still in the list; nullptr otherwise. Borrowed: use at once.
  const TMatchedDealRecord* CurrentDeal();
  // The caption of the selected tab: the side of the confirmation language.
  std::string Side() const;

  // The language for the deal dealId on the selected side.
  std::string EvaluateExpression(const std::string& expression, uint32_t dealId,
                                 const std::string& format = {});
  // EvaluateExpression's text, or "??" where the expression cannot be evaluated: what the list,
  // the document and the override prompt show.
  std::string ShownValue(const std::string& expression, uint32_t dealId,
                         const std::string& format = {});
  // The show condition of a document line for the deal being rendered.
  bool EvaluateShowCondition(const std::string& text);

  void FillDealList();
  // The document of the deal dealId (0: none hides it) on the selected side, with the check-out
  // controls.
  void RenderConfirmation(uint32_t dealId);
  static void ShowCheckoutStatus(QLabel& label, bool checkedOut, uint32_t userId,
                                 const std::string& reason, TDateTime time);
  // The texts a document row shows (column 0 right, column 1 left and bold) and the colour of
  // column 1: an override's value, green for brokers.
  struct TDocumentCell {
    std::string Text;
    QColor Colour;
  };
  TDocumentCell DocumentCell(int col, int row);
  // The font a document cell is painted in: the document's, bold for the title and the values.
  QFont DocumentFont(int col, int row) const;
  // The line document cell (col, row) paints in a cell width pixels wide: cell's text (its
  // DocumentCell) up to its first line break, elided at its end in DocumentFont. sgConfDrawCell
  // draws it; the grid's delegate answers it as the cell's painted text (desktop/ShownText.h).
  QString DocumentLine(const TDocumentCell& cell, int col, int row, int width) const;
  // The override (ConfirmationOverRideID) and layout line (ConfirmationLayoutDetailID) a document
  // row holds; 0 for none.
  uint32_t OverrideOfRow(int row) const;
  uint32_t LineOfRow(int row) const;
  // The text a deal-list cell shows ("??" when its expression fails), its two blanks included.
  std::string DealCellText(int col, int row);
  // The line a deal-list cell paints in a cell width pixels wide: DealCellText up to its first
  // line break, elided at its end in the list's font. sgDrawCell draws it; the list's delegate
  // answers it as the cell's painted text (desktop/ShownText.h).
  QString DealCellLine(int col, int row, int width);

  // Handlers.
  void FormClose();
  void sgClick();
  void sgDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  void sgHeaderClick(int col);
  void tcConfirmChange();
  void sgConfDblClick(int col, int row);
  void sgConfDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  void sgConfMouseMove(int col, int row);
  void TmrRefreshConfTimer();
  void btnCheckoutClick();
  void btnRejectClick();
  void btnHistoryClick();
  void pnlTopResize();

  // List changes.
  void OnDealListChange(uint32_t dealId, bool deleted);
  void OnCDSConfirmationChange(uint32_t dealId, bool deleted);
  void OnOverrideChange(uint32_t dealId);
  // A record of the user list changed (deleted: it is about to leave the list).
  void OnUserChange(uint32_t userId, bool deleted);

  // The audit history of the clicked deal: three queries, each answer sending the next.
  void OnDealAuditAnswer(TQueryResultsFromDB& results);
  void OnCDSAuditAnswer(TQueryResultsFromDB& results);
  void OnOverrideAuditAnswer(TQueryResultsFromDB& results);
  // The deal the running history is about (0: none running).
  uint32_t HistoryDeal() const { return historyDeal_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // pnlTop's resizes reach pnlTopResize.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TBrokerAppClient& Client() const;
  // The local user's role; without a user record, a trader of account 0.
  bool IsBroker();
  uint32_t UserAccount();
  uint32_t UserId();
  void BuildControls();
  void LoadLayout();
  void SaveLayout();
  // Widens the deal list, and the window with it, until every column shows.
  void FitListToColumns();
  // The deal rows the list shows whole in a window windowHeight high.
  int ListRowsAt(int windowHeight) const;
  void RequestRefresh();
  // Starts the refresh timer when the deal dealId is on show: its tick renders the document once
  // for a burst of changes.
  void RefreshIfShown(uint32_t dealId);
  // Sends the check-out request for the deal on show; nothing when the button holds no id.
  void SendCheckout(bool cancel, const std::string& reason);
  // Points the client's query hook at handler for this one query only.
  void SendAuditQuery(std::unique_ptr<TQueryDB> query,
                      void (TDealBlotterForm::*handler)(TQueryResultsFromDB&));
  // Sends the next query of the history for the clicked deal while a deal is selected; ends the
  // history otherwise.
  using TAuditQuery = std::unique_ptr<TQueryDB> (*)(uint32_t dealRecordId, uint32_t sessionId);
  void ContinueHistory(TAuditQuery next, void (TDealBlotterForm::*handler)(TQueryResultsFromDB&));
  void EndHistory();
  // Opens the history's box (the error's icon when a part could not be read); the button comes
  // back when it has been closed.
  void ShowHistory();
  // Writes the history's last failure to the client's log when results failed.
  void LogAuditFailure(const TQueryResultsFromDB& results);
  void OpenEditors(const TMatchedDealRecord& deal, const TConfirmationLayoutDetail& line);
  void OverrideLine(const TMatchedDealRecord& deal, const TConfirmationLayoutDetail& line, int row);

  std::unique_ptr<TObjectInspector> inspector_;
  std::vector<std::unique_ptr<TConfirmationLayoutDetail>> columns_;
  std::vector<uint32_t> rowDeals_;
  std::unique_ptr<TDListView> dealView_;
  std::unique_ptr<TDListView> cdsView_;
  std::unique_ptr<TDListView> overrideView_;
  // The user's own record decides which deals a trader sees (broker flag, account): a change of
  // it, or its arrival after a logon to another server, refills the list.
  std::unique_ptr<TDListView> userView_;
  // The deal being rendered, for EvaluateShowCondition.
  uint32_t renderingDeal_ = 0;
  bool closed_ = false;
  // Whether the user's layout holds the width of the deal list.
  bool splitStored_ = false;
  // The list's width as saved ("LRSplit"), when splitStored_.
  int storedSplit_ = 0;
  std::unique_ptr<TDealAuditHistory> history_;
  uint32_t historyDeal_ = 0;
};

// Orders two sort keys of the deal list, a total order: keys that read as numbers come first, by
// value and then as text; the others follow, as text without regard to case. Date keys are day
// counts or "yyyy-mm-dd hh:nn:ss.zzz", so they order as dates either way.
int CompareSortKeys(const std::string& a, const std::string& b);
