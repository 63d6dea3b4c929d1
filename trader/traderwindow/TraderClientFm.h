#pragma once

// TTraderClientForm: a trader window. A top-level window without owner showing, for its selected
// tab, a grid of instrument groups and their securities: the market's best bid and offer and the
// active account's own live bid and offer (the blotter), laid out in column blocks of equal width
// that wrap to the right. Each tab holds its own TClientTabSettings, which says everything the
// grid shows; the window owns its tabs' records. Closing the window only hides it and takes it
// off the main window's list of trader windows.
//
// The grid never holds a record: each cell holds a TGridCellDescriptor of keys
// (trader/traderwindow/TraderGrid.h), and painting, clicks and keys look the records up when they
// need them.
//
// Handlers run inside the main window's guard convention: an exception is logged as
// "Exception in <name> <message>" and nothing is shown. GUI thread only.

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPen>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "desktop/CellLook.h"
#include "framework/text/DateTime.h"
#include "trader/traderwindow/SecurityDetail.h"
#include "trader/traderwindow/TraderGrid.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QMenu;
class QPainter;
class QRect;
class QPushButton;
class QTabBar;
class QTableView;
class QTimer;
class TBrokerAppClient;
class TClientTabSettings;
class TCoalescedCall;
class TDListView;
class TInstrumentGroup;
class TOrder;
class TSecurityDefinition;
class TSecurityMarketView;
class TTradeEvent;
class TSpeedKeys;
class TStackAndHistory;
class TTradingAccount;
class TUserInfo;

class TTraderClientForm : public QWidget {
  Q_OBJECT

 public:
  // FormCreate: builds the window, fills the account and trader boxes and attaches the list
  // observers. It neither sleeps nor runs the event loop, so windows can be made while a list is
  // walked.
  explicit TTraderClientForm(QWidget* parent = nullptr);
  ~TTraderClientForm() override;

  // ---- Controls ---------------------------------------------------------------------------------
  QWidget* TopPanel;
  QPushButton* btnOffAll;
  QPushButton* btnResubmit;
  QCheckBox* cbShowBlotter;
  QCheckBox* cbShowAmount;
  QCheckBox* cbShowMarket;
  QLabel* lblTest;  // "TEST", shown on a test system
  QLabel* Image1;   // the logo; a click opens About
  QTabBar* TabControl1;
  QTableView* sg;
  QWidget* DetailPanel;
  QComboBox* cmbAccounts;
  QComboBox* cmbTrader;
  // "Macro": a new trade-script window each click (btnMacroClick); shown only when the program
  // was started with "/MACROS" (ShowMacroButton).
  QPushButton* btnMacro;
  static inline bool ShowMacroButton = false;
  void btnMacroClick();
  QMenu* PopupMenu1;      // the grid's
  QMenu* TabPopupMenu;    // the tabs'
  QTimer* PaintTimer;
  // The grid's menu: "History..." (hidden until the order history connects it), "Customize
  // View...", "Copy" > "All", "Blotter", "Edit and Copy All", "Report".
  QAction* History1;
  QAction* CustomizeView1;
  QMenu* Copy1;
  QAction* All1;
  QAction* Blotter1;
  QAction* EditandCopyAll;
  QAction* Report1;
  // The tabs' menu.
  QAction* RenameTab1;
  QAction* AddTab1;
  QAction* DeleteTab1;
  QAction* MoveLeft1;
  QAction* MoveRight1;
  QAction* NewWindow1;

  // ---- Tabs -------------------------------------------------------------------------------------
  // The record of the selected tab, or nullptr before a tab exists. Owned by its tab.
  TClientTabSettings* TabSettings = nullptr;
  // Appends a tab named settings->Name holding settings (the window takes it), selects it, sizes
  // and fills the grid.
  void AddTab(std::unique_ptr<TClientTabSettings> settings);
  // Removes and frees every tab.
  void DeleteAllTabs();
  int GetTabCount();
  // The record of tab index; nullptr outside.
  TClientTabSettings* GetClientTabSettings(int index);
  // Keeps the shown tab's first column and selected security, selects tab 0 when none is, and
  // shows the selected tab.
  void TabControl1Change();
  // Appends a clone of every record as a tab, shows tab 0, then deletes the selected tab when
  // there is more than one ("New Window" gives the new window the split tab this way).
  void SetTabSettings(const std::vector<const TClientTabSettings*>& list);
  void AddTab1Click();
  void RenameTab1Click();
  void DeleteTab1Click();
  void MoveLeft1Click();
  void MoveRight1Click();
  void NewWindow1Click();
  // Swaps the selected tab with its neighbour (by -1: left, 1: right) and selects it there;
  // nothing at either end.
  void MoveSelectedTab(int by);
  // "&Delete Tab" and "New Window" with more than one tab, "Move &Left" unless the first tab is
  // selected, "Move &Right" unless the last is.
  void EnableTabCommands();
  // Lets a click on the logo open About.
  void InstallLogoClick();

  // ---- Grid -------------------------------------------------------------------------------------
  // Columns per block; 0 until the first fill.
  int BlockWidth = 0;
  // Rebuilds every descriptor from the tab; KeepPosition keeps the first visible column and puts
  // the cursor back on the selected security's cell of the same kind.
  void FillGrid(bool KeepPosition);
  // The row height from the tab's eighteen fonts.
  void SizeTheGrid();
  // The active account's latest live order on one side of a security; nullptr for none or
  // account 0.
  const TOrder* FindMyOrder(uint32_t securityId, bool isBid, uint32_t accountId);
  // Repaints one side of one security's market or blotter cells.
  void UpdateCell(uint32_t securityId, bool isMarket, bool isBid);
  // Repaints one cell.
  void RefreshVal(int col, int row);
  // The descriptor of a cell; an empty one outside the grid.
  TGridCellDescriptor Descriptor(int col, int row) const;
  // Empties the cache of cell looks (after "Customize View", and on a change of tab).
  void ClearFontsList();
  // "Customize View...": runs ExecuteCustomizeView (the Customize View dialog) on the tab; when
  // it answers true, the looks are read again and the grid sized and filled.
  void CustomizeViewClick();
  std::function<bool(TClientTabSettings& settings, QWidget* parent)> ExecuteCustomizeView;

  // The whole grid as the last fill laid it out.
  const TGridLayout& Layout() const { return layout_; }
  // The least time from the end of one fill asked for by list changes to the start of the next:
  // a frame, so a busy market's refills leave the event loop its paints and input. Tests may
  // lower it.
  std::chrono::milliseconds MinFillInterval{16};
  // How many fills have run, and whether one asked for by list changes is still to run; for tests
  // and the benchmark.
  int Fills() const { return fills_; }
  bool FillPending() const;
  // What a cell shows (8-bit text); the grid's model answers it as the cell's display text.
  std::string CellTextAt(int col, int row);
  // The row height SizeTheGrid chose; at least 1.
  int RowHeight() const { return rowHeight_; }

  // The clock of painting and tab highlights: the flash's second and the highlight's end.
  std::function<TDateTime()> Clock = [] { return Now(); };
  // Count of paint-timer ticks.
  int PaintTick = 0;
  // Paints one cell (the grid's delegate calls it): text, look, flash, stripe, lines, the "Off"
  // button, the green dot of a price that may be hit or lifted, the red cross of an own order.
  void sgDrawCell(QPainter& painter, int ACol, int ARow, const QRect& Rect);
  // The line a cell paints in a cell width pixels wide: its text in its look (TGridLook::LineOf,
  // what sgDrawCell draws), "Off" on a group's "Off" button. The grid's delegate answers it as
  // the cell's painted text (desktop/ShownText.h).
  QString PaintedCellText(int col, int row, int width);
  // A style code's look as cells paint it: its font made once (a font made anew for each cell
  // would be looked up in the font database each time) and its colours.
  struct TGridLook {
    QFont Font;
    QColor Text;
    QColor Background;
    // The font as drawn (never struck out) and its line height.
    QFont PlainFont;
    int Height = 0;
    // Whether the look flashes (its font is struck out).
    bool Flashes = false;
    // PlainFont's ascent, and the width of the "Off" button's caption in it.
    int Ascent = 0;
    int OffWidth = 0;
    // Pens of the text colour and of the background colour (the text's while it flashes), made
    // once: a pen made for each cell costs an allocation.
    QPen TextPen;
    QPen BackgroundPen;
    // The texts drawn in PlainFont, laid out once: the same prices are painted again and again.
    const QStaticText& TextOf(const QString& text) const;
    // The line of whole drawn in room pixels: whole laid out, or its first line elided at its
    // end when it does not fit or holds a line break.
    const QStaticText& LineOf(const QString& whole, int room) const;
    mutable QHash<QString, QStaticText> Texts;
  };
  // The look of a cell: the tab's look of its style code, the grid's own for headers, empty
  // cells and codes without one. plain tells whether the cell is in a plain state (not traded,
  // not new).
  const TGridLook& CellLook(const TGridCellDescriptor& d, const TCellRecords& records,
                            bool* plain = nullptr);
  // How a cell is painted: its descriptor and records, its whole text, its look, and the pen and
  // background it is painted in (flashing and stripes applied).
  struct TCellPaint {
    TGridCellDescriptor Descriptor;
    TCellRecords Records;
    QString Whole;
    const TGridLook* Look = nullptr;
    const QPen* Pen = nullptr;
    QColor Background;
  };
  TCellPaint CellPaint(int col, int row);
  // A filled circle in the painter's brush within (x, y)-(x + size, y + size), while trading is
  // allowed.
  void DrawTradeDot(QPainter& painter, int size, int x, int y);
  // Every 100 ms: the tab strip every fifth tick, the flashing prices when the second's parity
  // changed.
  void PaintTimerTimer();
  // Repaints every flashing market price.
  void FlashCells();
  // Marks for 5 s each tab showing the group of view's security (a Filter 2 tab only when the
  // active account has a live order on it).
  void HighlightTabs(const TSecurityMarketView* view);
  // Paints one tab: black with silver text while highlighted and not selected.
  void TabControl1DrawTab(QPainter& painter, int TabIndex, const QRect& Rect, bool Active);

  // List observers. Changes that need a new fill ask for one; it runs once per pass of the event
  // loop, after the change (a deletion too) has been applied to its list.
  void OnSecChange();
  void OnSecMktChange(const TSecurityMarketView* view);
  void OnOrdersChange(const TOrder* order);
  void OnOrdersDelete(const TOrder* order);
  // Check boxes of the top panel: copy their state into the tab and fill.
  void cbShowMarketClick();
  void cbShowBltrClick();
  void cbShowAmtClick();
  void TabControl1Resize();

  // ---- Accounts and traders ---------------------------------------------------------------------
  uint32_t GetActiveAccountID();
  const TTradingAccount* GetActiveAccount();
  const TUserInfo* GetActiveTrader();
  void cmbAccountsChange();
  void cmbTraderChange();

  // ---- Order entry and keys ---------------------------------------------------------------------
  // A price typed into an own-order cell and not yet submitted: kept by security and side, never
  // by cell, so that a refill cannot carry it onto another security.
  struct TPendingEdit {
    uint32_t SecurityId = 0;
    bool IsBid = false;
    std::string Text;  // 8-bit
  };
  // The cell editor, over the own bid or offer price cell it edits; hidden while closed.
  QLineEdit* sgEditor = nullptr;
  // The speed buttons of the bottom panel, each for a user's account; hidden until set up.
  QPushButton* btnSK1 = nullptr;
  QPushButton* btnSK2 = nullptr;
  QPushButton* btnSK3 = nullptr;
  QPushButton* btnSK4 = nullptr;
  QPushButton* btnSK5 = nullptr;
  QPushButton* btnSK6 = nullptr;
  // The editor's text changed since it opened and has not been submitted.
  bool EditPending = false;
  // Opens the orders-off dialog (account id, group id or -1 for all); TOffForm::Execute.
  std::function<void(uint32_t accountId, int32_t groupId, QWidget* parent)> ExecuteOff;

  // The grid's selection moved to a cell: a pending edit is submitted (unless a refill moved the
  // cursor) and the detail area shows the cell's security.
  void sgSelectCell(int col, int row);
  // A mouse button pressed at (x, y) of the grid's viewport: "Off", group toggle, hit, lift or
  // cancel, by the cell and the part of it clicked.
  void sgMouseDown(Qt::MouseButton button, int x, int y);
  // The grid's keys while the editor is closed; true when the key was one of them (speed-key
  // letters always are, unless with Ctrl or Alt).
  bool sgKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // Opens the editor on the current cell when it may be edited: typed (the first character,
  // pending at once) or the own order's price (sgGetEditText). False when the cell may not be.
  bool ShowEditor(const std::string& text, bool pending);
  // The text the editor starts with on a cell: its own order's price, or empty.
  std::string sgGetEditText(int col, int row);
  // Enter, or focus moving to another widget of the window: a pending edit is submitted, an
  // unchanged editor closed; the detail area follows the current cell.
  void sgExit();
  // Closes the editor; what it held is dropped unsent (Escape).
  void CancelEdit();
  // Reads, checks, asks and sends an edit: a new order, or a change of the live own order.
  void SubmitOrder(const TPendingEdit& edit);
  // Asks Text as a Yes/No question below the selected cell when ask; true on Yes or without one.
  bool Confirm(bool ask, const std::string& text);
  // An error note below the selected cell; nothing for a blank text.
  void ShowError(const std::string& text);
  // Whether price may go on against the reference rate of its side (asks when it lies further
  // from it than the user's WarnDifferencePcnt, or when the reference is 0).
  bool ConfirmPercent(const TSecurityMarketView* view, bool isBid, const std::string& price);
  void btnOffClick();
  // List observers of the account and trader boxes: a broker's boxes take any new account or
  // user of the chosen account; a trader's boxes only renew their texts.
  void OnUserDListChange(const TUserInfo* user);
  void OnAcctDListChange(const TTradingAccount* account);
  // Speed keys: the own record, found by the own DLS user id when used.
  void SetUpSpeedKeys();
  void SetSpeedButton(QPushButton& button, const std::string& value);
  void btnSKClick(int number);  // 1 to 6
  void OnSKChange(const TSpeedKeys* keys);
  // A key's value: above 0 a user (his account and himself chosen), otherwise minus a security
  // (its first row selected); anything else does nothing.
  void RunSpeedKey(const std::string& value);
  // The cell of kind in the current cell's block row; none when the row lacks it.
  TGridCellPos FindCellOfKind(TGridCellKind kind);
  void ClickCellOfKind(TGridCellKind kind);
  void SelectCellOfKind(TGridCellKind kind);

 private:
  class TGridInput;
  friend class TGridInput;
  // Destroyed with the members, so that no event reaches it while the widgets are torn down.
  std::unique_ptr<QObject> gridInput_;
  // The security and side the open editor edits; none while it is closed.
  struct TEditTarget {
    uint32_t SecurityId = 0;
    bool IsBid = false;
  };
  std::optional<TEditTarget> editTarget_;
  // Set from a fill's new layout until the pass after it: the cursor moves of a fill are no
  // selection.
  bool refilling_ = false;

  // The active account and trader an order is made for, by key; none, after saying "Missing
  // Account or Trader", when either is missing.
  struct TOrderParties {
    uint32_t AccountId = 0;
    uint32_t TraderId = 0;
  };
  std::optional<TOrderParties> OrderParties();
  // Makes the editor and the speed buttons, and takes the grid's keys and clicks.
  void CreateEntryControls();
  void AttachEntryObservers();
  // Closes the editor and answers what it held when it was pending.
  std::optional<TPendingEdit> TakePendingEdit();
  // Puts the open editor over its cell after a fill, or drops it with a log line when the cell
  // has gone.
  void PlaceEditor();
  bool CanEditCell(const TGridCellDescriptor& d);
  std::string sgGetEditTextAtCursor();
  // sgMouseDown on a known cell.
  void MouseDownAt(TGridCellPos cell, int x);
  void ToggleGroup(const TGridCellDescriptor& d);
  // Sells at the best bid (isBuy false) or buys at the best offer.
  void HitOrLift(uint32_t securityId, bool isBuy);
  // Asks and cancels the active account's live order on one side.
  void CancelOwnOrder(uint32_t securityId, bool isBid);
  // Makes pos the current cell; sgSelectCell runs for it also when it already was.
  void SelectCell(TGridCellPos pos);
  void RunUserKey(uint32_t userId);
  const TSpeedKeys* OwnSpeedKeys();
  // The message window's top-left corner: 50 pixels below the selected cell.
  QPoint MessagePlace();

 public:
  // ---- Detail area and clock --------------------------------------------------------------------
  // Under the grid, left to right: the selected security's labels, its stack of live orders
  // (bids left, offers right, each price level in its colour), the history of its trade events
  // and the day's trades of the trades tab; then the account and trader boxes. Above the grid the
  // trading clock, shared by every trader window, withdraws the user's own orders when it runs
  // out. Rows and items hold keys (OrderId, EventID), looked up when drawn or used.
  QWidget* LabelPanel;
  QLabel* lblInstName;
  QLabel* lblRefOb;
  QLabel* lblRefEnt;
  QLabel* lblISIN;
  QLabel* lblLastBid;
  QLabel* lblLastOffer;
  QLabel* lblLastTrade;
  QListWidget* lbStack;
  QListWidget* lbHistory;
  QTabBar* TradesTab;  // "All", "Account", "Mine"; the last two hold an AccountId and a DLSUserId
  QListWidget* TradesLB;
  QMenu* TradesPopupMenu;
  QAction* Copy2;
  QLabel* lblTimer;
  QPushButton* btnReset;
  QTimer* Timer1;  // the clock's tick, 1000 ms; it runs while the window is hidden too

  // The rows behind lbStack's items, header included (an empty row).
  const std::vector<TStackLevel>& StackRows() const;

  using THistoryLine = ::THistoryLine;
  // The line of lbHistory's item index (not the header); nullopt when its event is gone.
  std::optional<THistoryLine> HistoryLine(int index);

  // One item of TradesLB as it is drawn: Left from the item's left, Amount right-aligned in its
  // space (first tab) or from the middle, Party right-aligned at the right.
  struct TTradeLine {
    std::string Left;
    std::string Amount;
    std::string Party;
  };
  // nullopt when the event, its security or (on the account and trader tabs) a party is gone.
  std::optional<TTradeLine> TradeLine(int index);

  // Builds the detail panel's widgets and the clock (called once by the constructor).
  void CreateDetailArea();
  // The detail labels, stack and history of the cell's security (none: cleared).
  void SetDetailArea(int col, int row);
  void FillStackListBox();
  void FillHistoryListBox();
  // The day's trades of the selected trades tab; tradeEventId 0 refills all, another id refills
  // only when that trade belongs on the tab.
  void FillTradeListBox(uint32_t tradeEventId = 0);
  // Whether a trade's buyer and seller are known and, on the account or trader tab, one of them
  // is the tab's account (by default account) or user.
  bool TradeMatchesTab(const TTradeEvent& event);
  // The account and trader tabs take the boxes' choice; then the trades are refilled.
  void SetTradesTabs();
  // A trade event added (deleted false) or about to be deleted (true).
  void OnNewTradeEvent(const TTradeEvent* event, bool deleted);
  void lbHistoryDblClick();
  void TradesLBDrawItem(QPainter& painter, int Index, const QRect& Rect);
  void TradesTabChange();
  // The deal blotter, opened on the deal of the selected trade (none when the trade is gone); the
  // blotter is this window's, as the window lives as long as the program.
  void TradesLBDblClick();
  // "Copy" of the trades: the tab's caption, then one CR-ended line per trade.
  void Copy2Click();
  void Timer1Timer();
  void btnResetClick();
  void RemoveAllMyOrders();
  // Shared by every trader window: the warning was given in this period; the period's orders
  // have been withdrawn. A reset clears both.
  inline static bool ClockWarned = false;
  inline static bool ClockWithdrawn = false;

  // ---- Copy and report --------------------------------------------------------------------------
  // "Copy" > "All" (all true) and "Blotter": one line per security of the expanded groups, items
  // each followed by a TAB, lines ended by CR; onto the clipboard.
  void Copy1Click(bool all);
  void EditandCopyAllClick();
  void Report1Click();
  // The grid menu's "History..." shows, captioned BoardLabel + " History...", only for a user who
  // may execute trades with the current cell on a security; it opens that security's order
  // history. "Resubmit" opens the resubmission of finished orders for such a user.
  void PopupMenu1Popup();
  void History1Click();
  void btnResubmitClick();
  // Opens "Resubmit Orders" (a security id, or -1 to resubmit); TResubmitOrdersForm::Execute.
  std::function<void(int64_t securityId, QWidget* parent)> ExecuteResubmit;
  void InstallHistoryEntries();
  void Image1MouseUp();
  // What "Copy" puts on the clipboard, the blotter being accountId's.
  std::string CopyText(bool all, uint32_t accountId);
  // The report's lines, record texts HTML-escaped.
  std::vector<std::string> ReportLines();
  // A market view's line of "Edit and Copy All"; empty when it shows neither price.
  static std::string EditLine(const TSecurityMarketView& view);

 protected:
  // FormClose: hides the window and takes it off the main window's list.
  void closeEvent(QCloseEvent* event) override;
  // The grid's window changing height: TabControl1Resize.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The one client; nullptr before the start-up made it.
  TBrokerAppClient* Client() const;

  // Tab records, in the order of the tab bar.
  std::vector<std::unique_ptr<TClientTabSettings>> tabs_;
  // List observers.
  std::vector<std::unique_ptr<TDListView>> views_;
  std::unique_ptr<TDListView> marketViewObserver_;

  // ---- Grid -------------------------------------------------------------------------------------
  class TGridModel;
  TGridModel* model_ = nullptr;
  TGridLayout layout_;
  int rowHeight_ = 18;
  // The look of cells without a style: the grid's own font.
  std::optional<TGridLook> gridLook_;
  const TGridLook& GridLook();
  // Cell looks by style code, read from the tab's cell-format strings at first use.
  std::map<std::string, TGridLook> fontCache_;
  // The green dot of a price that may be hit or lifted, drawn once per size and colours.
  QPixmap tradeDot_;
  // The dot's size, pen and brush colours.
  std::array<QRgb, 3> tradeDotKey_{};
  // The order list's index and the list it indexes.
  std::unique_ptr<TMyOrderIndex> orderIndex_;
  // The fill asked for by list changes: once control is back in the event loop when the last fill
  // ended MinFillInterval ago or more (fill_), otherwise when it has (fillTimer_); one of them is
  // pending at a time.
  TCoalescedCall* fill_ = nullptr;
  QTimer* fillTimer_ = nullptr;
  QElapsedTimer lastFill_;
  int fills_ = 0;
  // Whether a requested fill must repaint every cell: some change asked for it may have changed a
  // text the fill does not see moving (a name, a group's description). Cleared by each fill.
  bool fillRepaintsAll_ = false;
  // Set while a requested fill runs: its layout is applied cell by cell, not by a reset.
  bool requestedFill_ = false;
  // The parity of the second the flashing cells were last painted for; -1 before.
  int flashParity_ = -1;

  // The parts of the window, built by the constructor in this order (the grid after the top
  // panel, the order entry after the commands are connected).
  void CreateTopPanel();
  void CreateTabBar();
  void CreateDetailPanel();
  void LayOutPanels();
  void CreatePopupMenus();
  void ConnectCommands();
  void ConnectEntry();
  void FirstFill();
  // Makes the grid, its model and the look it starts with (called once by the constructor).
  void CreateGrid();
  void AttachObservers();
  // Asks for FillGrid(true) at the next pass of the event loop, or a frame after the last fill
  // ended; several asks make one fill. With cellsRepainted the caller has asked the cells of the
  // record it changed to repaint, so the fill repaints only the cells whose contents it moves.
  void RequestFill(bool cellsRepainted = false);
  void RunRequestedFill();
  // The rows of the grid's window at the current row height.
  int WindowRows() const;
  void ApplyLayout(TGridLayout layout);
  void SetColumnWidths();
  int FirstVisibleColumn() const;
  void SetFirstVisibleColumn(int col);
  TGridCellPos CurrentCell() const;
  void SetCurrentCell(TGridCellPos pos);
  // The records a descriptor names, looked up now; during a paint of the grid, once per row of
  // a block (its cells name the same records, and no list changes while the grid paints).
  TCellRecords RecordsOf(const TGridCellDescriptor& d);
  TCellRecords LookUpRecords(const TGridCellDescriptor& d, uint32_t account);
  // Set while the grid paints; the records of the row painted last and the kinds of cell they
  // were looked up for.
  bool painting_ = false;
  struct TPaintedRow {
    TGridRowKind RowKind = rkNone;
    uint32_t Id = 0;
    bool BidLooked = false;
    bool OfferLooked = false;
    TCellRecords Records;
  };
  std::optional<TPaintedRow> paintedRow_;
  // The active account and whether the local user may trade, read when the paint began.
  uint32_t paintAccount_ = 0;
  bool paintCanTrade_ = false;
  // Whether the local user may execute trades.
  bool CanTrade();
  TMyOrderIndex* OrderIndex();
  // The look of a style code, cached.
  const TGridLook& LookOf(const std::string& code);

  // ---- Detail area and clock --------------------------------------------------------------------
  // The stack and history lists (lbStack, lbHistory): a trader window's rules for them.
  TStackAndHistory* stackLists_ = nullptr;
  // The refresh of the detail area asked for by deletions, run once control is back in the event
  // loop.
  TCoalescedCall* detailRefresh_ = nullptr;
  // Asks for RefreshDetailArea at the next pass of the event loop, once the deleted element has
  // left its list.
  void RequestDetailRefresh();
  // Labels, stack, history and trades of the selected security as the lists stand now.
  void RefreshDetailArea();
  void ShowDetailLabels(uint32_t securityId);

  // Whether a change of view leaves the tab's filter taking the same securities as the last fill,
  // so that repainting its cells shows what a refill would: with Filter 1 its security still has
  // (or still lacks) a market, with Filter 2 always (orders decide). Deletions refill on their own.
  bool FilterUnchangedBy(const TSecurityMarketView* view) const;
  // The securities the last fill collected, and whether it collected every group.
  std::unordered_set<uint32_t> collected_;
  bool collectedComplete_ = false;
  // The bad GroupIDString entries last logged, so that each refill does not log them again.
  std::string badGroupsLogged_;

  // ---- Accounts and traders ---------------------------------------------------------------------
  void FillAccountBoxes();
};

// "###.00"-style picture of a number text, six characters: blanks in front, cut to the first six;
// six blanks when text is no number.
std::string FormatPrice6(const std::string& text, const std::string& format);
