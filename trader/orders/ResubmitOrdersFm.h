#pragma once

// TResubmitOrdersForm: the "Resubmit Orders" window. It lists a trader's finished orders of a
// chosen period (trader/orders/ResubmitOrders.h selects and pairs them) by account and asset with
// the bid and the offer side by side, lets the user mark sides and edit the price and amount of a
// side that holds an order, and "Submit" sends each marked side as a new order, one every
// SubmitPauseMs. In history mode (opened for one security) it also downloads the server's order
// history for the chosen days and lists it on the page "Historical Orders"; the answer reaches the
// main window, which appends it to its data set and calls HistoryLoaded.
//
// Criteria changes refilter once control is back in the event loop and Timer1 has run out, so a
// burst of ticks refilters once. While "Submit" runs the window is busy: the filter, the lists,
// the marking buttons and every way of closing it (Close, Escape, the system menu) do nothing.
//
// The window holds its rows and their orders (copies); the lists are read again at each filter.
// The client and the history data set come from the main window (MainServices(), TraderServices()),
// looked up at each use. GUI thread only. Execute makes the window, runs it modally and frees it
// before it returns; Load and the handlers are members so that tests drive them without exec().

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trader/orders/MsgForm.h"
#include "trader/orders/ResubmitOrders.h"

class QHBoxLayout;
class QLayout;
class QPainter;
class TBrokerAppClient;

class TResubmitOrdersForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 18;
  static constexpr int kHistoryRowHeight = 16;
  static constexpr int kResubmitMode = -1;
  static constexpr const char* kFilteringText = "Filtering Orders...";
  static constexpr const char* kDownloadingText = "Downloading History...";

  explicit TResubmitOrdersForm(QWidget* parent = nullptr);
  // Writes the two window settings and forgets the open window.
  ~TResubmitOrdersForm() override;

  // Opens the window modally: kResubmitMode (-1) resubmits recent orders; a security id opens
  // history mode for that security. Callers open it only for a user who may execute trades. The
  // position is restored before and saved after.
  static void Execute(int64_t securityId, QWidget* parent = nullptr);
  // The window open now, or nullptr.
  static TResubmitOrdersForm* OpenForm();
  // Whether "Submit" is running.
  static bool Busy();
  // A history answer has been appended to the data set: refilter and end the download's
  // time-out. Nothing when no window is open.
  static void HistoryLoaded();

  // Execute's steps before showing: fills the criteria, restores the saved ones (a broker in
  // resubmit mode) or starts history mode, and becomes the open window.
  void Load(int64_t securityId);

  // The history data set read by the filter; Execute gives the main window's.
  TDataSet* HistoricalOrders = nullptr;
  // The pause after each side sent or failed by "Submit".
  int SubmitPauseMs = 500;

  // Handlers.
  void Timer1Timer();
  void Timer2Timer();
  void cbTimeChange();
  void OnDateChange();
  void btnHistoryClick();
  void btnSubmitClick();
  void btnSaveCriteriaClick();
  // Marks: "All", "None", "All Bids", "All Offers", "No Bids", "No Offers".
  void btnAllClick();
  void btnNoneClick();
  void SetSideMarks(int side, bool marked);
  void cbLastOrderOnlyClick();
  void rgSortClick();
  // A click on a data cell (row 0 is the first data row) and on a column title.
  void sgOrdersClick(int row, int column);
  void sgOrdersTitleClick(int column);
  // The space key on a cell.
  void sgOrdersSpace(int row, int column);
  void sgOrdersDrawCell(QPainter& painter, const QRect& rect, int row, int column) const;
  void lbHistoricalOrdersDrawItem(QPainter& painter, int index, const QRect& rect) const;
  // Any change of a criteria list: its dependent list refilled, then Timer1 started.
  void CriteriaListChanged(QListWidget* list);

  // The rows as the grid shows them (the grid has one empty data row more when there are none).
  const std::vector<TResubmitRow>& Rows() const { return rows_; }
  // Whether a data cell takes typing.
  bool CellEditable(int row, int column) const;
  // The chosen time's seconds (0 for a date period).
  int ChosenSeconds() const;
  // The pickers' dates as whole days.
  TDateTime StartDate() const;
  TDateTime EndDate() const;

  // Controls, named as their members.
  QListWidget* clbAccount;
  QListWidget* clbTrader;
  QListWidget* clbGroup;
  QListWidget* clbAsset;
  QPushButton* btnAccountAll;
  QPushButton* btnAccountNone;
  QPushButton* btnTraderAll;
  QPushButton* btnTraderNone;
  QPushButton* btnGroupAll;
  QPushButton* btnGroupNone;
  QPushButton* btnAssetAll;
  QPushButton* btnAssetNone;
  QComboBox* cbTime;
  QLabel* lblStart;
  QLabel* lblEnd;
  QDateEdit* dtStart;
  QDateEdit* dtEnd;
  QPushButton* btnHistory;
  QPushButton* btnAll;
  QPushButton* btnNone;
  QPushButton* btnAllBids;
  QPushButton* btnAllOffers;
  QPushButton* btnNoBids;
  QPushButton* btnNoOffers;
  QCheckBox* cbLastOrderOnly;
  QGroupBox* rgSort;
  QButtonGroup* rgSortButtons;
  QTabWidget* pcOrders;
  QTableWidget* sgOrders;
  QPlainTextEdit* txtOrders;
  QListWidget* lbHistoricalOrders;
  QPushButton* btnSubmit;
  QPushButton* Button1;  // "Close"
  QPushButton* btnSaveCriteria;
  QLabel* lblNoDataFound;
  QTimer* Timer1;
  QTimer* Timer2;

 public slots:
  // Closing obeys the busy flag, however it is asked for.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The parts of the window, built by the constructor in this order; the Build functions that
  // answer a layout leave placing it to the constructor.
  void BuildCriteriaLists(QHBoxLayout& criteria);
  void BuildTimeCriteria(QHBoxLayout& criteria);
  QLayout* BuildMarkPanel();
  void BuildPages();
  void BuildOrderGrid();
  QLayout* BuildButtonRow();
  void BuildTimers();
  void ConnectHandlers();

  void FillLists();
  void RefillTraders();
  void RefillAssets();
  void RestoreCriteria(TBrokerAppClient& client);
  void StartHistoryMode(int64_t securityId);
  void SetAllChecked(QListWidget* list, bool checked);
  // Sets the ticks of list from a saved criterion, then runs its dependent refill.
  void ApplyCriteria(QListWidget* list, const std::string& text);
  std::unordered_set<uint32_t> TickedKeys(const QListWidget* list) const;
  // Shows the rows in the grid and the "Copy" page.
  void FillGrid();
  void FillCopyPage();
  void SetMark(int row, int side, bool marked);
  // "Submit"'s steps 2 and 3.
  void ClearDuplicateMarks();
  void SendMarked();
  void ShowWait(const char* text);
  void CloseWait();
  void LoadControlSetting();
  void SaveControlSetting();

  std::vector<TResubmitRow> rows_;
  // When the window opened (for "Today").
  TDateTime opened_ = 0;
  // The wait window while filtering or downloading.
  std::optional<TMsgDisplayFm::TGuard> wait_;
  // Set while the grid is filled, so that its changes are not taken as edits.
  bool filling_ = false;
};
