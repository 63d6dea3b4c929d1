#pragma once

// TCurveMatrixPanel: the curve matrix, which the main window shows in place of its event list
// when the client's "Show Curve On Main Screen" is set. Two rows of tabs choose a group family and
// its currency; the grid lays the group out as a period or fixing matrix (trader/matrix/
// CurveMatrix.h); the panel under it follows the selected cell with the security's stack and
// history (trader/traderwindow/StackAndHistory.h) and, for a user who trades, the order entry,
// which creates the market of an indicative-only cell first. List changes of the shown group
// rebuild the grid once per pass of the event loop, or repaint the one cell of a changed market
// view.
//
// It reaches the client and the main window only through desktop/MainServices.h (MainClient(),
// the log), looked up at each use. The main window makes it as a child of its own, attaches its
// views after the download (AttachViews), shows it in place of the event list (ShowForUser) and
// detaches the views before the client goes. Handlers log "Exception in <handler> <message>"
// through the main window's log, or show their error, as each is marked.
//
// GUI thread only.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trader/matrix/CurveMatrix.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPainter;
class QPushButton;
class QTabBar;
class QTableView;
class QTimer;
class TCoalescedCall;
class TDListView;
class TExtendedInstrumentGroup;
class TIndicative;
class TInstrumentGroup;
class TMatrixModel;
class TOrder;
class TSecurityDefinition;
class TSecurityMarketView;
class TStackAndHistory;

class TCurveMatrixPanel : public QWidget {
  Q_OBJECT

 public:
  // Made hidden, named "pnlShowGird".
  explicit TCurveMatrixPanel(QWidget* parent);
  ~TCurveMatrixPanel() override;

  // A list change touched the group groupId (the main window queues its HTML page). Empty: none.
  std::function<void(uint32_t groupId)> OnGroupTouched;

  // Observes the lists the matrix shows; the views go with DetachViews or the panel.
  void AttachViews();
  void DetachViews();
  // Shows the panel: a tab per group family, the first family's groups, the rights of the user
  // (the panel under the grid for a broker, its order entry for a user who trades, the grid's
  // pop-up for both) and the user's account and trader chosen. Raises without the own user record.
  void ShowForUser();
  // The family tabs' texts, in order.
  std::vector<std::string> GroupFamilies() const;

  // The stack and history of the selected cell's security.
  TStackAndHistory& StackLists() { return *stackLists_; }
  // The matrix shown; empty before the first group.
  const TCurveMatrix& Matrix() const { return matrix_; }
  // The extended record of the shown group, looked up now; nullptr without one.
  const TExtendedInstrumentGroup* CurrentExtGroup();
  // The group of the selected currency tab, looked up now; nullptr without one.
  const TInstrumentGroup* ShownGroup();
  // Rebuilds the grid once control is back in the event loop.
  void RequestMatrixRebuild();
  // How long a market creation waits for its market view before it gives up.
  int MarketCreationTimeoutMs = 30000;
  // How many rebuilds have run (for the tests of their coalescing).
  int MatrixRebuilds = 0;

  // The grid's painting: cell (col, row) painted within rect; what it paints there, its texts as
  // drawn, one after the other ("" for none); and the whole texts of those it cuts (each
  // CutTextToolTip, one a line; "" when it cuts none), with the cell's rectangle in the grid.
  void sgDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  QString CellPaintedText(int col, int row, const QRect& rect);
  QString CellToolTip(int col, int row);

 private:
  // Controls; tests find them by their object names, which are these names.
  QTabBar* tcInstGroups;
  QTabBar* tcSubInsts;  // each tab holds its group's GroupId
  QTableView* sg;
  QLabel* lblUpdates;
  QMenu* grdPopUp;
  QAction* UpdateAllLiveIndicatives1;
  QAction* UpdateAllFixingIndicatives1;
  QAction* UpdateSelectedIndicatives1;
  QWidget* pnlBottom;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* lblSecID;
  QListWidget* lbStack;
  QListWidget* lbHistory;
  QWidget* PanelTrading;
  QComboBox* cmbAccts;    // each item holds its AccountId
  QComboBox* cmbTraders;  // each item holds its DLSUserId
  QLineEdit* edtRate;
  QLineEdit* edtAmt;
  QPushButton* btnBid;
  QPushButton* btnOfr;
  QLabel* lblEntryRefusal;
  QPushButton* btnOffAll;
  QPushButton* btnResubmit;
  QWidget* pnlWait;  // "Creating Market..."
  QLabel* lblGrpID;
  QLabel* lblBoardLabel;
  QLabel* lblIsBid;

  // The parts of the panel, built by the constructor in this order.
  void BuildGrid();
  void BuildGridPopUp();
  void BuildBottomPanel();
  void BuildStackAndHistory(QHBoxLayout& bottom);
  void BuildOrderEntry();
  void BuildWaitPanel();
  void BuildTimers();
  void ConnectHandlers();

  void tcInstGroupsChange();
  void tcSubInstsChange();
  // The panel follows the current cell.
  void sgClick();
  void FillStackListBox(const TSecurityDefinition* def);
  void FillHistoryListBox(const TSecurityDefinition* def);
  void lbHistoryDblClick();
  void cmbAcctsChange();
  void OnEntryChange();
  void OnBidOffer(QPushButton* button);
  void btnOffAllClick();
  void btnResubmitClick();
  // The views of the lists the matrix shows.
  void OnIndicativeChange(const TIndicative& indicative);
  void OnExtGroupChange(const TExtendedInstrumentGroup& ext);
  void OnMarketViewAdded(const TSecurityMarketView& view);
  void OnMarketViewChange(const TSecurityMarketView& view);
  void OnOrderChange(const TOrder& order);
  void OnSecurityChange(const TSecurityDefinition& def);
  // The grid's pop-up: the indicative import of every live group, of every fixing group, or of
  // the shown group, one after the other; each failure's text in an "Error" box.
  void UpdateAllLiveIndicatives1Click();
  void UpdateAllFixingIndicatives1Click();
  void UpdateSelectedIndicatives1Click();
  void GroupTouched(uint32_t groupId);
  // Column widths from the shown texts: reset to the default and grown to every cell's text, or
  // grown to one cell's.
  void SizeMatrixColumns();
  void GrowMatrixColumn(int col, int row);
  // One text a cell draws: its part of the cell, alignment, pen and weight, the text as drawn
  // (elided to its part) and its whole text.
  struct TCellText {
    QRect Part;
    int Align = 0;
    QColor Pen;
    bool Bold = false;
    QString Shown;
    QString Whole;
  };
  // The texts cell (col, row) draws within rect after plan's fills, in drawing order.
  std::vector<TCellText> CellTexts(const TMatrixCellPlan& plan, const QRect& rect) const;
  // The plan of cell (col, row) of the shown group; nullopt without a group or outside the matrix.
  std::optional<TMatrixCellPlan> CellPlan(int col, int row);
  // A market creation waiting for its market view.
  struct TPendingCreation {
    uint32_t GroupId = 0;
    std::string BoardLabel;
    bool IsBid = true;
  };
  void CompletePendingCreation(uint32_t securityId);
  void CancelPendingCreation();
  // The definition of a changed security: touches its group; nullptr unless it belongs to the
  // shown group and is live (a deleted or inactive one rebuilds the grid).
  const TSecurityDefinition* ShownSecurityChanged(uint32_t securityId);

  TStackAndHistory* stackLists_ = nullptr;
  TCurveMatrix matrix_;
  TMatrixModel* matrixModel_ = nullptr;
  std::optional<TPendingCreation> pendingCreation_;
  std::vector<uint32_t> arrivedViews_;
  QTimer* creationTimer_ = nullptr;
  TCoalescedCall* matrixRebuild_ = nullptr;
  std::vector<std::unique_ptr<TDListView>> matrixViews_;
};
