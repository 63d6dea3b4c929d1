#pragma once

// TTraderScreen: the main window. It owns the one broker client (BC) for the whole run and does
// the start-up in one handler, QMWMInitialize, posted to itself when the window is made so that
// it runs inside the event loop once every window exists: the client is made, the command line
// read, the disclaimer shown once per profile, the logon run, the broker lists downloaded, the
// caption set from the server's "Application Title", the user's rights applied and an expired
// password changed. Its frame: the status bar (connection, user, market state and server time),
// the one-second timer, the log with its last error, the window-position store every dialog uses
// (SetFormPos / SaveFormPos) and the change-password command.
//
// The one main window registers itself as the main services (desktop/MainServices.h), through
// which the other windows reach the client and its lists, and as the trader services
// (desktop/TraderServices.h), through which the trader windows reach it.
// Handlers of this window run inside a guard that logs "Exception in <handler> <message>" and shows
// nothing.
//
// The screen: the start-up gives back the layout the user saved (the main window's position,
// size, state and event tabs, and every trader window with its tabs), and File > Save Screen
// Settings replaces that layout on the server with the screen as it is. The main window owns every
// trader window it makes, closed (hidden) ones too, and frees them when it goes.
//
// GUI thread only.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/CoalescedCall.h"
#include "desktop/MainServices.h"
#include "desktop/TraderServices.h"
#include "platform/DataSet.h"
#include "trader/mainwindow/EventList.h"

// "/SERVER:host:port": the host and port as typed; nothing when the parameter has no ":" after
// the prefix. The text after the prefix is read up to 99 characters, the port up to 99 more.
struct TServerParameter {
  std::string Host;
  std::string Port;
};
std::optional<TServerParameter> ParseServerParameter(std::string_view parameter);
// Whether the upper-cased parameter begins with prefix (an upper-case text).
bool ParameterIs(std::string_view parameter, std::string_view prefix);

// "/SETTINGS:" lends another user's saved screen. For each parameter beginning with it, the text
// searched for that user: the parameter and every one after it, each followed by a blank, trimmed
// and upper-cased (so a name with a blank given as two parameters still matches).
std::vector<std::string> SettingsTexts(const std::vector<std::string>& parameters);
// The index of the first name that, trimmed and upper-cased, is not empty and occurs anywhere in
// text ("/SETTINGS:" itself included); nothing when none does.
std::optional<size_t> FirstNameIn(std::string_view text, const std::vector<std::string>& names);

// One entry of the program's version information, as the About box lists it.
struct TVersionEntry {
  const char* Key;
  const char* Value;
};
// The program's own version information.
std::span<const TVersionEntry> ProgramVersionInfo();
// The About box's lines: the executable's path, its build date (the file's time), the version
// entries in the box's fixed key order ("No version information found" without any), the about
// text when there is one, and the last error when it is not blank.
std::vector<std::string> AboutLines(const std::string& executablePath,
                                    std::span<const TVersionEntry> versionInfo,
                                    const std::string* aboutText, const std::string& lastError);

class TCurveMatrixPanel;
class TTraderClientForm;

class TTraderScreen : public QMainWindow, public TMainServices, public TTraderServices {
  Q_OBJECT

 public:
  // The user whose upper-cased name unlocks the Edit menu's Data submenu for a broker
  // administrator.
  static constexpr const char* kDataMenuUserName = "SYSADMIN";
  static constexpr const char* kBuiltInTitle = "Vantric";

  // parameters: the command line after the program's name. The start-up is posted at once; it
  // runs when control reaches the event loop.
  explicit TTraderScreen(
      std::vector<std::string> parameters = TBrokerAppClient::ProgramParameters(),
      QWidget* parent = nullptr);
  ~TTraderScreen() override;

  // The command line the start-up reads.
  const std::vector<std::string> Parameters;
  // The one client; made by the start-up, owned here.
  std::unique_ptr<TBrokerAppClient> BC;
  // Instrument groups (by key) waiting for their HTML page; exists only with "/GENHTML".
  std::optional<std::vector<uint32_t>> HtmlQueue;
  // The text most recently passed to Log.
  std::string LastError;
  // How far the last start-up came: it ended early (disclaimer refused, logon failed) or ran
  // through both stages.
  enum class TStartup { NotRun, Refused, Ran };
  TStartup StartupResult = TStartup::NotRun;

  // The open trader windows in opening order: the screen settings save them in this order. A
  // window closing takes itself off (RemoveTraderClientFm), which leaves it to this window.
  std::vector<TTraderClientForm*> TraderWindows;
  void RemoveTraderClientFm(TTraderClientForm* window) override;
  void AddTraderWindow(TTraderClientForm& window) override;
  // A new trader window (not shown) that this window owns and frees when it goes; the caller
  // appends it to TraderWindows when it should be saved with the screen.
  TTraderClientForm& NewTraderClientFm() override;
  // The names of the event tabs (TabControl1), in order: restored and saved with the screen.
  std::vector<std::string> EventTabNames() const;
  // Adds an event tab named name: it shows the name's first line, cut to its room, and keeps the
  // whole name, by which the filters find it. Its index.
  int AddEventTab(const QString& name);

  // The start-up; the early exits (disclaimer refused, logon failed) end the program.
  void QMWMInitialize();

  // Frame.
  void ConnectionStatusChanged(TClient* sender, TConnectionStatus status);
  void Timer1Timer();
  // The services of every other window. A saved position that is not four integers is ignored;
  // Log sets LastError, then writes to the client's log, whose own failures are swallowed.
  TBrokerAppClient* Client() override { return BC.get(); }
  QWidget* MainWindow() override { return this; }
  void SetFormPos(QWidget& form, const std::string& name = {}) override;
  void SaveFormPos(QWidget& form, const std::string& name = {}) override;
  void Log(const std::string& text) override;
  uint32_t AccountIDFromUserID(uint32_t userId) override;
  void ChangePassword1Click();
  void Exit1Click();

  // Commands.
  // File > New > Market Window: a shown trader window with one tab "New" of every group
  // expanded, in the "DEFAULT" palette's formats; nothing without the own user record.
  void MarketWindow1Click();
  // File > Save Screen Settings: the user's saved layout is replaced as a whole, every deletion
  // sent before the first addition. Not connected: an "Error" box, nothing marked or sent.
  void SaveScreenSettings1Click();
  // About: the About box; a broker administrator may change its text ("ABOUT TEXT").
  void A1Click() override;
  // Shows the About box with lines; mayChange offers changing the text. True with the new text
  // when the user changed it. Empty (as made): the About form.
  using TAboutBox = std::function<bool(const std::vector<std::string>& lines, bool mayChange,
                                       std::string& newText)>;
  TAboutBox AboutBox;

  // File > User Settings: the user's own settings; afterwards the window stays on top of the
  // others when the user has it so, else not.
  void U1Click();
  // File > Speed Keys: the user's own speed keys in the keypad editor. After OK the list's own
  // record (found again by the own id) is changed in place and sent; without one a new record
  // keyed by the own id is added. Not logged on: an "Error" box, nothing sent. Errors are shown,
  // not logged.
  void SpeedKeys1Click();
  // The user's own speed keys, looked up at every use: the list's record keyed by the own DLS user
  // id, else the record added here until the list holds one, else nothing. Borrowed: use it at
  // once.
  const TSpeedKeys* SpeedKeys() override;

  // Whether the Edit menu and its Data submenu would show in the menu bar.
  bool EditMenuShown() const;
  bool DataMenuShown() const;

  // ---- Event list: the day's trade events under the selected event tab ------------------------
  // A tab is a name the user's event filters point to with their TabDisplay; the list shows the
  // events passing one of the own filters of the selected tab (trader/mainwindow/EventList.h), the
  // last one on top, each drawn red for its first 5 seconds. Changes of the trade-event list refill
  // it, at most once per pass of the event loop; a filter marked PopUp raises a notification. Tabs
  // are added when an event passes a filter naming an unknown tab, never removed but by the
  // user (Tab Editor).
  // The rules read on the client's lists, now.
  TEventContext EventContext();
  // Refills the list for the selected tab now; nothing selected leaves it empty.
  void FillEventLB();
  // Refills once control is back in the event loop; requests until then share one refill.
  void RequestFillEventLB();
  // The views of the trade-event list.
  void OnNewEvent(const TTradeEvent& event);
  void OnDeletedEvent(const TTradeEvent& event);
  void TabControl1Change();
  void TabControl1DrawTab(QPainter& painter, int index, const QRect& rect, bool active);
  void lbEventsDrawItem(QPainter& painter, int index, const QRect& rect);
  // The whole text of event row index ("" for none), as the row shows it elided.
  QString EventRowText(int index);
  // "Copy": every row as a line of fields separated by TAB, each line ended by CR alone; the
  // clipboard is replaced also when the list is empty.
  void Copy1Click();
  void EditTabsClick();
  void EditEventRules1Click();
  // Shows a popped-up event. Empty (as made): the "Notification" window.
  using TPopUpEvent =
      std::function<void(const std::string& title, const std::string& text, TDateTime time)>;
  TPopUpEvent PopUpEvent;
  // How many refills have run (for the tests of their coalescing).
  int EventRefills = 0;

  // ---- Flash prompts: upsize windows and the work-the-balance prompt --------------------------
  // The flash list's view, attached by the start-up. A new flash in which the user operates a side
  // opens the upsize window; a finished flash that left the user's side short offers to enter
  // that side again ("work the balance"). Both only queue their prompt by FlashID and return, so
  // every view hears of the change before a prompt's modal loop starts; the queued call finds
  // the flash again and does nothing when it has gone. Each kind of prompt comes at most once per
  // FlashID in a run: a later update of an answered flash never asks again. Nothing is asked
  // while a trade script plays.
  void OnNewFlash(const TFlash& flash);
  void OnUpdateFlash(const TFlash& flash);
  // Asks whether to enter the short side again for 5 (missed below 10) or 10 at price; on Yes
  // cancels that side's first live order of the trader's default account and activates the new
  // one. A trader without a user record or default account is not asked (a log line says so);
  // the security, trader and account are found again after the answer, and nothing is sent when
  // one of them has gone meanwhile. Raises for an unknown security.
  void PromptNewOrder(uint32_t securityId, uint32_t traderId, bool isBid, std::string price,
                      std::string doneAmount, int missed);

  // ---- Order history: the server's historical orders for resubmission ------------------------
  // Every history answer of the run, appended (trader/orders/ResubmitOrders.h,
  // AppendHistoryAnswer): one text field per member of the first answer's first record, one row per
  // record. Never cleared, so a day once downloaded serves every later "Resubmit Orders" window.
  TDataSet HistoricalOrders;
  // The client's query answers: a successful one is appended to HistoricalOrders (an element
  // without a field is left out with one log line naming it), then the open "Resubmit Orders"
  // window refilters, whatever the answer's status. Nothing here yields to the event loop.
  void OnQueryResults(TQueryResultsFromDB& results) override;
  TDataSet& OrderHistory() override { return HistoricalOrders; }

  // ---- Deal blotter ---------------------------------------------------------------------------
  // File > New > Deal Blotter: a new blotter window over every deal the user may see, none
  // selected; this window owns it, closed (hidden) ones too. Errors are shown, not logged.
  void DealBlotter1Click();

  // ---- Administration: users and accounts, confirmation set-up, system parameters -------------
  void UserEditorClick();
  void Settings1Click();
  void ConfirmationSetup1Click();

  // ---- Instruments, curves and holidays -------------------------------------------------------
  void InstrumentEditor1Click();
  void Curve_USDClick();
  void Curve_EURClick();
  void Curve_GBPClick();
  void HolidayEditorClick();

  // ---- Data-set tools: list viewer and session information ------------------------------------
  void SessionInformation1Click();
  void DListViewer1Click();

  // ---- Spreadsheet links and local snapshots --------------------------------------------------
  void E1Click();
  void SaveLocally1Click();
  void LoadFromLocal1Click();
  void SyncToDatabase1Click();

  // Group pages ("/GENHTML"): a group touched by a list change is queued once; the timer writes
  // the queued groups' pages into the working directory, named after their Description.
  void QueueHtmlGroup(uint32_t groupId);
  void WriteQueuedGroupPages();
  void WriteGroupHtml(const TInstrumentGroup& group);

  // Data commands: "Load From File" adds the 50 swaption and cap/floor groups with their
  // extended groups, a family at a time; "Lookup All Assets" gives every security the curve of
  // its group. Each disables its entry while it runs and pauses between steps (settable for tests).
  void LoadFromFile1Click();
  void LookupAllAssets1Click();
  int SeedPauseMs = 1000;
  int LookupPauseMs = 3000;

 protected:
  // Makes the client; tests point it at their server here.
  virtual std::unique_ptr<TBrokerAppClient> CreateClient();
  void closeEvent(QCloseEvent* event) override;

 private:
  // Controls; tests find them by their object names, which are these names. Menu entries whose
  // windows this program does not have yet exist hidden.
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QLabel* StatusPanel2;
  QTimer* Timer1;
  QMenu* File1;
  QMenu* New1;
  QAction* MarketWindow1;
  QAction* DealBlotter1;
  QAction* E1;  // "Excel Link..."
  QAction* U1;  // "User Settings"
  QAction* SpeedKeys1;
  QAction* SaveScreenSettings1;
  QAction* ChangePassword1;
  QAction* Exit1;
  QMenu* Edit1;
  QAction* Settings1;
  QAction* InstrumentEditor1;
  QAction* UserEditor;
  QAction* ConfirmationSetup1;
  QMenu* YieldCurves1;
  QAction* Curve_USD;
  QAction* Curve_EUR;
  QAction* Curve_GBP;
  QAction* HolidayEditor;
  QAction* SessionInformation1;
  QAction* DListViewer1;
  QMenu* Data1;
  QAction* CreateTestData1;  // does nothing
  QAction* SaveLocally1;
  QAction* LoadFromLocal1;
  QAction* SyncToDatabase1;
  QAction* LoadFromFile1;
  QAction* LookupAllAssets1;
  QAction* A1;  // "About", on the menu bar
  // The event list: its tabs, its rows and its context menu.
  QTabBar* TabControl1;
  QListView* lbEvents;
  TEventRows* EventRows;
  QMenu* PopupMenu1;
  QAction* Copy1;
  QAction* EditTabs;
  QAction* EditEventRules1;

  // Stage 1 of the start-up; false at an early exit.
  bool StartupStage1();
  // Stage 2: the layout of the main screen.
  void StartupStage2();
  void ApplyServerParameters();
  bool ConfirmDisclaimer();
  void DownloadLists();
  void ApplyRights();
  void LogMissingLists();
  void ApplyPositionParameters();
  // The saved screen: the layout owner, then its windows with their tabs.
  void RestoreScreen();
  uint32_t LayoutOwner();
  void RestoreWindow(const TClientWindowSettings& window, uint32_t owner);
  // Whether the client is logged on; otherwise an "Error" box saying "Not connected to the
  // server: " + what.
  bool RequireLogon(const std::string& what);
  // Keeps the window on top of the others, or not.
  void StayOnTop(bool onTop);
  // The menu bar with every entry connected to its command.
  void BuildMenus();

  // Every trader window made here, in making order.
  std::vector<std::unique_ptr<TTraderClientForm>> ownedTraderWindows_;
  // The own speed keys added by SpeedKeys1Click while the list holds none; dropped once it does.
  std::unique_ptr<TSpeedKeys> addedSpeedKeys_;

  // Event list.
  void BuildEventList();
  // Attaches the trade-event view and fills the list once.
  void RestoreEventList();
  // Steps of OnNewEvent and OnDeletedEvent: adds the unknown tabs the event's filters name and
  // refills when one of them is the selected tab; true when a passing filter pops up.
  bool TakeEvent(const TTradeEvent& event);
  // The selected tab's name; empty without a selection.
  std::string SelectedEventTab() const;
  // Selects index without running TabControl1Change.
  void SelectEventTab(int index);
  std::unique_ptr<TDListView> eventView_;
  TCoalescedCall* eventRefill_;
  // The room of the last refill's rows, kept between refills.
  std::vector<uint32_t> eventRowsScratch_;

  // ---- Flash prompts (private) ----------------------------------------------------------------
  enum class TFlashPrompt { Upsize, Balance };
  void AttachFlashView();
  void QueueFlashPrompt(TFlashPrompt kind, uint32_t flashId);
  // The queued call: the prompt of kind for the flash as the list holds it now.
  void RunFlashPrompt(TFlashPrompt kind, uint32_t flashId);
  void AskUpsize(const TFlash& flash);
  void CheckBalance(const TFlash& flash);
  std::unique_ptr<TDListView> flashView_;
  // Prompts waiting for their queued call, by kind and FlashID.
  std::set<std::pair<TFlashPrompt, uint32_t>> flashPromptsQueued_;
  // Prompts shown this run, by kind, FlashID and the flash's StartFlash. A restarted server
  // numbers its flashes from 1 again: its flash 29 is not the earlier server's flash 29 and has
  // its own prompt, while the same flash sent again after a reconnect has none.
  using TShownFlashPrompt = std::tuple<TFlashPrompt, uint32_t, TDateTime>;
  std::set<TShownFlashPrompt> flashPromptsShown_;
  static TShownFlashPrompt ShownKey(TFlashPrompt kind, const TFlash& flash);

  // ---- Curve matrix (private): with "Show Curve On Main Screen" the main window shows it in place
  // of the event list (trader/matrix/CurveMatrixPanel.h, object name "pnlShowGird"); a list
  // change it sees queues its group's page.
  TCurveMatrixPanel* CurveMatrixPanel;
  void BuildCurveMatrix();
  // Hides what the curve matrix stands in for and shows it.
  void LayOutCurveMatrix();
};
