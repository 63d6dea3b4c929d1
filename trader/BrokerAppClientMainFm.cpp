/*
 * Runs the trader's main window from start-up to exit. The constructor builds the menus, status
 * bar and event list and queues the start-up, which then makes the client, takes the disclaimer
 * and logon, downloads the lists, restores the saved windows and applies the user's rights. After
 * that, menu commands change records in the client's lists and hand them back to those lists,
 * while a view on the trade events refills the event rows. BC is null until the start-up has made
 * it, so handlers that can run earlier test it first. Code that opens a dialog looks its records
 * up again afterwards.
 */
#include "trader/BrokerAppClientMainFm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "backoffice/ChangePasswordFm.h"
#include "desktop/FormPositions.h"
#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "desktop/WaitForDListFm.h"
#include "framework/DateTime.h"
#include "framework/Exceptions.h"
#include "framework/NumberText.h"
#include "framework/TextConvert.h"
#include "framework/Wait.h"
#include "framework/XLogger.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"
#include "trader/AboutFm.h"
#include "trader/DisclaimerFm.h"
#include "trader/KeypadEditorFm.h"
#include "trader/EventFilterFm.h"
#include "trader/LogonFm.h"
#include "trader/PopUpFm.h"
#include "trader/TabEditorFm.h"
#include "trader/TraderClientFm.h"
#include "trader/UserSettingsFm.h"

// Set by the constructor and cleared by the destructor only while it still names the window being
// destroyed, so the end of an earlier window does not wipe out a later one.
TTraderScreen* TraderScreen = nullptr;

namespace {

// The registry names of the disclaimer's acceptance: a subkey and a value inside it.
constexpr const char* kDisclaimerShown = "DisclaimerShown";

// At most count characters of text from position start (0-based), fewer near its end.
std::string_view Slice(std::string_view text, size_t start, size_t count) {
  // substr throws when start lies past the end. With this test "/TOP" sliced from 5 gives an empty
  // text instead, so callers can cut off a prefix without checking the length first.
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

// The name of the system parameter that holds the About box's text, compared in exact case.
constexpr const char* kAboutTextName = "ABOUT TEXT";
// The palette whose cell formats a new market window takes, compared trimmed and upper-cased.
constexpr const char* kDefaultPaletteName = "DEFAULT";

// The keys of the version information in the order the About box lists them.
constexpr const char* kVersionKeys[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments",
};

// A key of kVersionKeys without an entry here gets no line in the About box.
constexpr TVersionEntry kProgramVersion[] = {
    {"CompanyName", "Vantric"},      {"FileDescription", "Vantric CDS trader"},
    {"FileVersion", "1.0.0.0"},      {"InternalName", "vantric"},
    {"OriginalFileName", "vantric"}, {"ProductName", "Vantric"},
    {"ProductVersion", "1.0"},       {"Comments", "Client of the broker's CDS market"},
};

// The local time the file (a Windows-1252 path) was last written; 0 when it cannot be read.
TDateTime FileDate(const std::string& path) {
  // A missing file gives an invalid time, which is answered as 0; AboutLines takes that 0 as "no
  // date" and prints none.
  const QDateTime time = QFileInfo(FromCp1252(path)).lastModified();
  if (!time.isValid()) return 0;
  const QDate date = time.date();
  const QTime clock = time.time();
  return EncodeDateTime({date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                         clock.second(), clock.msec()});
}

// Answers the list's own record rather than a copy, so a caller can change it and pass it to
// AddOrUpdateElem. The pointer must not be kept while a dialog is open, as the record may change
// or go meanwhile.
TSystemParameter* FindAboutText(TSystemParameterClientDList& parameters) {
  for (int i = 0; i < parameters.Count(); ++i) {
    TSystemParameter* parameter = parameters.Item(i);
    if (parameter->Name == kAboutTextName) return parameter;
  }
  return nullptr;
}

// The first match in list order wins; " Default " matches as well. nullptr leaves a new window's
// tab with the formats it was made with.
const TClientWindowPalette* FindDefaultPalette(TClientWindowPaletteClientDList& palettes) {
  for (int i = 0; i < palettes.Count(); ++i) {
    const TClientWindowPalette* palette = palettes.Item(i);
    if (UpperCase(Trim(palette->PaletteName)) == kDefaultPaletteName) return palette;
  }
  return nullptr;
}

// The member list expands to one assignment per cell format, so a format added to that list is
// copied here without further change. Both classes must have a member of the same name for it to
// compile.
void CopyCellFormats(const TClientWindowPalette& palette, TClientTabSettings& tab) {
#define VANTRIC_COPY_CELL_FORMAT(Kind_, Name_) tab.Name_ = palette.Name_;
  VANTRIC_CELL_FORMAT_MEMBERS(VANTRIC_COPY_CELL_FORMAT)
#undef VANTRIC_COPY_CELL_FORMAT
}

// A window's saved state: 0 normal, 1 minimized, 2 maximized.
int32_t SavedState(const QWidget& window) {
  // Minimized is tested first because Qt can hold both flags at once: a maximized window that was
  // then minimized is saved as 1.
  if (window.isMinimized()) return 1;
  if (window.isMaximized()) return 2;
  return 0;
}

// The window state of a saved state; nothing for a value that names none, which keeps the
// window's state.
std::optional<Qt::WindowState> StateOf(int32_t saved) {
  // The inverse of SavedState. The numbers stand in saved records, so a change to one function
  // needs the same change in the other and would still misread layouts saved before.
  switch (saved) {
    case 0:
      return Qt::WindowNoState;
    case 1:
      return Qt::WindowMinimized;
    case 2:
      return Qt::WindowMaximized;
    default:
      return std::nullopt;
  }
}

// Adds the saved record of one window to the list.
void AddWindowRecord(TClientDList& list, const QWidget& window, uint32_t owner, int32_t windowId,
                     bool isMainWindow) {
  // The position is read with x() and y() and the size with width() and height(), the counterparts
  // of the move() and resize() with which RestoreWindow puts them back.
  TClientWindowSettings record;
  record.DLSUserId = owner;
  record.WindowID = windowId;
  record.IsMainWindow = isMainWindow;
  record.Left = window.x();
  record.Top = window.y();
  record.Height = window.height();
  record.Width = window.width();
  record.State = SavedState(window);
  list.AddElem(record);
}

// The copy is released only after the cast has succeeded. Until then the first pointer owns it, so
// the exception for a wrong class frees it too.
std::unique_ptr<TClientTabSettings> CloneTab(const TClientTabSettings& tab) {
  std::unique_ptr<TSerializable> copy = tab.Clone();
  auto* typed = dynamic_cast<TClientTabSettings*>(copy.get());
  if (typed == nullptr) throw Exception("A tab record cloned into another class");
  copy.release();
  return std::unique_ptr<TClientTabSettings>(typed);
}

// The event tabs, each painted by the main window.
class TEventTabBar : public QTabBar {
 public:
  explicit TEventTabBar(TTraderScreen& screen) : QTabBar(&screen), screen_(screen) {}

 protected:
  // Replaces the base class's painting altogether. The save and restore around each tab keep the
  // pen and font set for one tab from reaching the next.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
      painter.save();
      screen_.TabControl1DrawTab(painter, i, tabRect(i), i == currentIndex());
      painter.restore();
    }
  }

 private:
  TTraderScreen& screen_;
};

// The event rows, 13 pixels high, each painted by the main window.
class TEventRowDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kRowHeight = 13;
  explicit TEventRowDelegate(TTraderScreen& screen)
      : QStyledItemDelegate(&screen), screen_(screen) {}
  // The base class is not called, so the row looks exactly as lbEventsDrawItem paints it, without
  // a selection highlight. The view shares the painter between rows, hence the save and restore.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    screen_.lbEventsDrawItem(*painter, index.row(), option.rect);
    painter->restore();
  }
  // The height must stay the same for all rows, since BuildEventList tells the view that item
  // sizes are uniform and the view then measures just one of them.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }

 private:
  TTraderScreen& screen_;
};

// How long a new event is drawn red.
constexpr TDateTime kFreshEvent = 5.0 / (24 * 60 * 60);

// The About box; true with the new text when the user changed it.
bool ShowAboutForm(const std::vector<std::string>& lines, bool mayChange, std::string& newText) {
  // An empty newText stands for "no change", so callers pass it in empty, and a text cannot be
  // changed to an empty one this way.
  TAboutForm::Execute(lines, mayChange, newText);
  return !newText.empty();
}

}  // namespace

// ---- Command line ------------------------------------------------------------------------------

bool ParameterIs(std::string_view parameter, std::string_view prefix) {
  // Only the beginning is compared: "/GENHTMLX" also counts as "/GENHTML", while a parameter
  // shorter than the prefix gives a shorter slice and does not match.
  return SameText(Slice(parameter, 0, prefix.size()), prefix);
}

// Expects a parameter that ParameterIs has already matched, as the prefix is skipped by its length
// alone. "/SERVER:desk:5000" leaves "desk:5000", which splits at the first colon into host "desk"
// and port "5000". Neither part is checked here; ApplyServerParameters does that before it stores
// them.
std::optional<TServerParameter> ParseServerParameter(std::string_view parameter) {
  constexpr std::string_view kPrefix = "/SERVER:";
  const std::string_view rest = Slice(parameter, kPrefix.size(), 99);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return TServerParameter{std::string(rest.substr(0, colon)),
                          std::string(Slice(rest, colon + 1, 99))};
}

// A user name with blanks arrives as several parameters, so everything from "/SETTINGS:" to the
// end is joined again: {"/SETTINGS:desk", "one", "/TOP:5"} gives "/SETTINGS:DESK ONE /TOP:5". The
// prefix and the later parameters stay in the text, and FirstNameIn looks for a name anywhere in
// it.
std::vector<std::string> SettingsTexts(const std::vector<std::string>& parameters) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!ParameterIs(parameters[i], "/SETTINGS:")) continue;
    std::string joined;
    for (size_t j = i; j < parameters.size(); ++j) joined += parameters[j] + " ";
    texts.push_back(UpperCase(Trim(joined)));
  }
  return texts;
}

// The text must be upper-cased already, as SettingsTexts returns it. The order of names decides,
// not the place of the match: with {"DESK", "DESK2"} the text "/SETTINGS:DESK2" gives 0. Blank
// names are skipped because an empty name is found in any text.
std::optional<size_t> FirstNameIn(std::string_view text, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = UpperCase(Trim(names[i]));
    if (!name.empty() && text.find(name) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// ---- About -------------------------------------------------------------------------------------

std::span<const TVersionEntry> ProgramVersionInfo() { return kProgramVersion; }

// The lines follow the order of kVersionKeys, whatever the order of versionInfo, and a key without
// an entry gets no line. A null aboutText leaves out both its separator and its line, while an
// empty one keeps them.
std::vector<std::string> AboutLines(const std::string& executablePath,
                                    std::span<const TVersionEntry> versionInfo,
                                    const std::string* aboutText, const std::string& lastError) {
  std::vector<std::string> lines{executablePath, " "};
  const TDateTime built = FileDate(executablePath);
  // In this format "nn" stands for minutes, because "mm" would be the month. A date of 0 leaves
  // the heading with nothing behind it.
  lines.push_back("Build Date: " + (built != 0 ? FormatDateTime("dd-mmm-yy hh:nn:ss", built) : ""));
  if (versionInfo.empty()) lines.push_back("No version information found");
  for (const char* key : kVersionKeys) {
    for (const TVersionEntry& entry : versionInfo) {
      // One side is turned into a string_view so that the characters are compared; two plain char
      // pointers would compare by address.
      if (std::string_view(entry.Key) == key) {
        lines.push_back(std::string(key) + " = " + entry.Value);
        break;
      }
    }
  }
  if (aboutText != nullptr) {
    lines.push_back(" ");
    lines.push_back(*aboutText);
  }
  lines.push_back(" ");
  if (!Trim(lastError).empty()) lines.push_back("Last Error: " + lastError);
  return lines;
}

// ---- Window ------------------------------------------------------------------------------------

TTraderScreen::TTraderScreen(std::vector<std::string> parameters, QWidget* parent)
    : QMainWindow(parent), Parameters(std::move(parameters)) {
  setObjectName("TraderScreen");
  setWindowTitle("Orvo Trader");
  resize(800, 500);
  // BuildEventList fetches this widget through centralWidget() and puts its layout on it, so it
  // has to be set before that call.
  setCentralWidget(new QWidget(this));

  // Entries whose windows come later are made hidden; whoever adds the window shows the entry.
  const auto entry = [](QMenu* menu, const char* caption, const char* name, bool shown) {
    // The menu owns the action it adds, so the member pointers stay good as long as the window's
    // menus do and are not freed by hand.
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setVisible(shown);
    return action;
  };
  const auto submenu = [](QMenu* menu, const char* caption, const char* name) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(name);
    return sub;
  };
  File1 = menuBar()->addMenu("&File");
  File1->setObjectName("File1");
  New1 = submenu(File1, "New", "New1");
  MarketWindow1 = entry(New1, "Market Window", "MarketWindow1", true);
  DealBlotter1 = entry(New1, "Deal Blotter", "DealBlotter1", true);
  E1 = entry(New1, "Excel Link...", "E1", true);
  U1 = entry(File1, "User Settings", "U1", true);
  SpeedKeys1 = entry(File1, "Speed Keys", "SpeedKeys1", true);
  SaveScreenSettings1 = entry(File1, "Save Screen Settings", "SaveScreenSettings1", true);
  ChangePassword1 = entry(File1, "Change Password...", "ChangePassword1", true);
  File1->addSeparator();
  Exit1 = entry(File1, "E&xit", "Exit1", true);
  // Hidden until the start-up has seen the user's rights.
  Edit1 = menuBar()->addMenu("&Edit");
  Edit1->setObjectName("Edit1");
  // A menu in the bar is hidden through its action. The entries keep their own visible flags
  // meanwhile, so ApplyRights need only show this one action to bring them back.
  Edit1->menuAction()->setVisible(false);
  Settings1 = entry(Edit1, "Settings", "Settings1", true);
  InstrumentEditor1 = entry(Edit1, "Instruments", "InstrumentEditor1", true);
  UserEditor = entry(Edit1, "Users", "UserEditor", true);
  ConfirmationSetup1 = entry(Edit1, "ConfirmationSetup", "ConfirmationSetup1", true);
  YieldCurves1 = submenu(Edit1, "Yield Curves", "YieldCurves1");
  Curve_USD = entry(YieldCurves1, "USD", "Curve_USD", true);
  Curve_EUR = entry(YieldCurves1, "EUR", "Curve_EUR", true);
  Curve_GBP = entry(YieldCurves1, "GBP", "Curve_GBP", true);
  HolidayEditor = entry(YieldCurves1, "Holiday Editor", "HolidayEditor", true);
  SessionInformation1 = entry(Edit1, "Session Information", "SessionInformation1", true);
  DListViewer1 = entry(Edit1, "DList Viewer", "DListViewer1", true);
  Data1 = submenu(Edit1, "Data", "Data1");
  CreateTestData1 = entry(Data1, "CreateTestData", "CreateTestData1", true);
  SaveLocally1 = entry(Data1, "Save Locally", "SaveLocally1", true);
  LoadFromLocal1 = entry(Data1, "Load From Local", "LoadFromLocal1", true);
  SyncToDatabase1 = entry(Data1, "Sync To Database", "SyncToDatabase1", true);
  LoadFromFile1 = entry(Data1, "Load From File", "LoadFromFile1", true);
  LookupAllAssets1 = entry(Data1, "Lookup All Assets", "LookupAllAssets1", true);
  A1 = menuBar()->addAction("About");
  A1->setObjectName("A1");
  // Made before the timer starts and the start-up is queued, because Timer1Timer repaints lbEvents
  // and the restoring of the screen adds tabs to TabControl1.
  BuildEventList();
  BuildCurveMatrix();
  // The lambdas drop the checked flag that triggered carries. Passing the window as context ends
  // each connection with the window, so no handler runs on a destroyed one.
  connect(MarketWindow1, &QAction::triggered, this, [this] { MarketWindow1Click(); });
  connect(SaveScreenSettings1, &QAction::triggered, this, [this] { SaveScreenSettings1Click(); });
  connect(ChangePassword1, &QAction::triggered, this, [this] { ChangePassword1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(A1, &QAction::triggered, this, [this] { A1Click(); });
  connect(U1, &QAction::triggered, this, [this] { U1Click(); });
  connect(SpeedKeys1, &QAction::triggered, this, [this] { SpeedKeys1Click(); });
  connect(DealBlotter1, &QAction::triggered, this, [this] { DealBlotter1Click(); });
  connect(UserEditor, &QAction::triggered, this, [this] { UserEditorClick(); });
  connect(Settings1, &QAction::triggered, this, [this] { Settings1Click(); });
  connect(ConfirmationSetup1, &QAction::triggered, this, [this] { ConfirmationSetup1Click(); });
  connect(InstrumentEditor1, &QAction::triggered, this, [this] { InstrumentEditor1Click(); });
  connect(Curve_USD, &QAction::triggered, this, [this] { Curve_USDClick(); });
  connect(Curve_EUR, &QAction::triggered, this, [this] { Curve_EURClick(); });
  connect(Curve_GBP, &QAction::triggered, this, [this] { Curve_GBPClick(); });
  connect(HolidayEditor, &QAction::triggered, this, [this] { HolidayEditorClick(); });
  connect(SessionInformation1, &QAction::triggered, this, [this] { SessionInformation1Click(); });
  connect(DListViewer1, &QAction::triggered, this, [this] { DListViewer1Click(); });
  connect(E1, &QAction::triggered, this, [this] { E1Click(); });
  connect(SaveLocally1, &QAction::triggered, this, [this] { SaveLocally1Click(); });
  // Their exceptions go where the program's unhandled ones go: an error box.
  connect(LoadFromFile1, &QAction::triggered, this,
          [this] { ShowingErrors([&] { LoadFromFile1Click(); }); });
  connect(LookupAllAssets1, &QAction::triggered, this,
          [this] { ShowingErrors([&] { LookupAllAssets1Click(); }); });
  connect(LoadFromLocal1, &QAction::triggered, this, [this] { LoadFromLocal1Click(); });
  connect(SyncToDatabase1, &QAction::triggered, this, [this] { SyncToDatabase1Click(); });

  // Panels of 100 and 150 pixels; the last takes the rest of the bar, its text to the right.
  const auto panel = [this](const char* name, int width, Qt::Alignment alignment) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    // A width of 0 marks the panel without a fixed width, which then gets stretch 1 below.
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    statusBar()->addWidget(label, width > 0 ? 0 : 1);
    return label;
  };
  statusBar()->setObjectName("StatusBar1");
  StatusPanel0 = panel("StatusPanel0", 100, Qt::AlignLeft);
  StatusPanel1 = panel("StatusPanel1", 150, Qt::AlignLeft);
  StatusPanel2 = panel("StatusPanel2", 0, Qt::AlignRight);

  // One tick a second drives the server clock in the status bar, the change of fresh events from
  // red to black and the writing of queued group pages. It starts before there is a client, which
  // Timer1Timer allows for.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  TraderScreen = this;
  SetMainServices(this);
  TWaitForDListForm::MainForm = this;
  // The start-up runs once the event loop is running and every window of the program exists.
  Timer1->start();
  QMetaObject::invokeMethod(
      this, [this] { QMWMInitialize(); }, Qt::QueuedConnection);
}

TTraderScreen::~TTraderScreen() {
  // The trader windows observe the client's lists, and the client's handlers point here: the
  // windows go first, then the client.
  eventView_.reset();
  flashView_.reset();
  matrixViews_.clear();
  // The plain pointers are dropped before the windows they point to, so that nothing can reach a
  // freed window through TraderWindows.
  TraderWindows.clear();
  ownedTraderWindows_.clear();
  BC.reset();
  if (TraderScreen == this) TraderScreen = nullptr;
  if (MainServices() == this) SetMainServices(nullptr);
}

// Called at the beginning of StartupStage1; the client gets the same command line that this window
// reads for its own parameters.
std::unique_ptr<TBrokerAppClient> TTraderScreen::CreateClient() {
  return std::make_unique<TBrokerAppClient>(ConfigParams(), Parameters);
}

// Adds this window's Log to the free function of the same name. The leading :: is needed because
// the member hides that function inside the class.
void TTraderScreen::Guarded(const char* name, const std::function<void()>& body) {
  ::Guarded(name, body, [this](std::string_view line) { Log(std::string(line)); });
}

// ---- Start-up ----------------------------------------------------------------------------------

void TTraderScreen::QMWMInitialize() {
  // The starting values matter when stage 1 throws: both stay true. If the window was already
  // visible, meaning the logon had succeeded, stage 2 still runs with what was set up so far; if
  // it was still hidden, the program ends below.
  bool goOn = true;
  bool failed = true;
  Guarded("QMWMInitialize", [&] {
    goOn = StartupStage1();
    failed = false;
  });
  // A failure before the logon succeeded leaves no window to end the program with: say so and
  // end it, rather than leave a process nobody can see.
  if (failed && !isVisible() && !ProgramTerminating()) {
    ShowErrorBox("The program could not start. See the log for the reason.");
    TerminateProgram();
    goOn = false;
  }
  if (!goOn) {
    StartupResult = TStartup::Refused;
    return;
  }
  Guarded("QMWMInitialize", [&] { StartupStage2(); });
  // Reached also when stage 2 failed, so Ran says that the start-up was carried through, not that
  // each step worked.
  StartupResult = TStartup::Ran;
}

// The steps build on each other: the client exists before its handlers are set, the logon precedes
// the download, and the downloaded lists feed everything after it. False means that the program is
// ending, because the disclaimer or the logon was declined or the user stopped the download.
bool TTraderScreen::StartupStage1() {
  // The window stays hidden until the logon is through. QMWMInitialize relies on this when it
  // reads isVisible() to tell an early failure from a late one.
  hide();
  BC = CreateClient();
  BC->DomainName = TBrokerAppClient::kDomainName;
  // Set before the logon, so that the status changes of the first connection already reach the
  // status bar.
  BC->OnConnectionStatus = [this](TClient* sender, TConnectionStatus status) {
    ConnectionStatusChanged(sender, status);
  };
  BC->OnQueryResults = [this](TQueryResultsFromDB& results) { OnQueryResults(results); };
  // Writes a host and port from the command line to the registry before the logon form opens.
  ApplyServerParameters();

  if (!ConfirmDisclaimer()) {
    TerminateProgram();
    return false;
  }
  if (!TLogonForm::Execute(*BC)) {
    TerminateProgram();
    return false;
  }
  show();
  raise();
  activateWindow();
  BC->StatusWindowEnabled = true;

  DownloadLists();
  // "Terminate Program" of the status window during the download ends the start-up here.
  if (ProgramTerminating()) return false;
  StatusPanel1->setText(FromCp1252(BC->UserName));
  // The queue exists only with "/GENHTML". It is filled here because the groups are known only
  // after the download, and Timer1Timer then calls for its pages to be written.
  if (HtmlQueue) {
    const TClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      HtmlQueue->push_back(groups.Items(i)->GetPrimaryKeyValue());
    }
  }
  // Without the parameter the built-in title stays rather than an empty caption.
  const std::string title =
      BC->ApplicationTitle.empty() ? std::string(kBuiltInTitle) : BC->ApplicationTitle;
  // Only the window's caption gets " Test" on a test system; the application's display name below
  // stays the plain title.
  setWindowTitle(FromCp1252(BC->TestSystem ? title + " Test" : title));
  QGuiApplication::setApplicationDisplayName(FromCp1252(title));
  update();

  AttachFlashView();
  AttachMatrixViews();
  // Comes before RestoreEventList, since it adds the event tabs and the first fill of the rows
  // depends on the selected tab.
  RestoreScreen();
  ApplyRights();
  RestoreEventList();
  LogMissingLists();
  // Runs after RestoreScreen so that "/TOP:" and "/LEFT:" win over the saved position of the main
  // window.
  ApplyPositionParameters();
  Log("Window Position (Top/Left): " + std::to_string(y()) + "/" + std::to_string(x()));
  return true;
}

// The main window shows one of two screens. BuildEventList left the event list and its tabs
// hidden, so they need showing here only when the curve matrix is not wanted.
void TTraderScreen::StartupStage2() {
  if (BC->ShowCurveOnMainScreen) {
    LayOutCurveMatrix();
    return;
  }
  TabControl1->show();
  lbEvents->show();
}

void TTraderScreen::ApplyServerParameters() {
  for (const std::string& parameter : Parameters) {
    if (ParameterIs(parameter, "/SERVER:")) {
      const std::optional<TServerParameter> server = ParseServerParameter(parameter);
      // A bad port or a blank host is reported and nothing is written, so the registry keeps the
      // host and port it had and the start-up goes on. With several good "/SERVER:" parameters the
      // last one stays, as each overwrites the one before.
      if (server && !IsValidPort(server->Port)) {
        ShowErrorBox("The port in " + parameter + " is not a number from 1 to 65535.");
      } else if (server && server->Host.find_first_not_of(" \t") == std::string::npos) {
        ShowErrorBox("The host in " + parameter + " is empty.");
      } else if (server) {
        BC->WriteRegistryString(kPrimaryHostName, server->Host);
        BC->WriteRegistryString(kPrimaryHostPort, server->Port);
      }
    }
    // The queue is only created here, still empty; StartupStage1 fills it once the groups have
    // been downloaded.
    if (ParameterIs(parameter, "/GENHTML")) HtmlQueue.emplace();
    if (ParameterIs(parameter, "/MACROS")) TTraderClientForm::ShowMacroButton = true;
  }
}

// Asks only while the acceptance is not recorded under the client's registry key. A refusal writes
// nothing, so the next start asks again.
bool TTraderScreen::ConfirmDisclaimer() {
  BC->GetRegistry();
  const std::string key = BC->RegistryKey + "\\" + kDisclaimerShown;
  TRegistry registry;
  // Opened without creating the key. A missing key, a missing acceptance and a stored false all
  // lead to the form.
  if (registry.OpenKey(key, false) && registry.ReadBool(kDisclaimerShown)) {
    return true;
  }
  if (!TDisclaimerForm::Execute()) return false;
  // Here the key may be created. A failure throws while the window is still hidden, so
  // QMWMInitialize reports it and ends the program.
  if (!registry.OpenKey(key, true)) throw Exception("Unable to open registry key: " + key);
  registry.WriteBool(kDisclaimerShown, true);
  return true;
}

// All lists are waited for together in one form. The user can end the program from there, which is
// why StartupStage1 tests ProgramTerminating right after this call.
void TTraderScreen::DownloadLists() {
  std::vector<std::pair<std::string, TClientDList*>> lists;
  for (int i = 0; i < BC->GetDListCount(false); ++i) {
    lists.emplace_back(std::string(), BC->GetBrokerDList(i));
  }
  TWaitForDListForm::Execute(lists);
}

void TTraderScreen::ApplyRights() {
  const TUserInfo* user = BC->LocalUserInfo();
  if (user == nullptr) {
    Edit1->menuAction()->setVisible(true);
    return;
  }
  StayOnTop(user->AlwaysOnTop);
  // Both rights are needed for the Edit menu. Its Data submenu is shown for a single user name on
  // top of that.
  if (user->IsBroker && user->CanPerformAdminFunctions) {
    Edit1->menuAction()->setVisible(true);
    Data1->menuAction()->setVisible(SameText(user->UserName, kDataMenuUserName));
  }
  // A "Password Expiration" of 0 or below means passwords do not expire: the change command
  // renews the expiry only when it is above 0, so anything else would ask at every start and
  // then end the program.
  if (BC->PasswordExpiration > 0 && Now() > user->PasswordExpiration) {
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Notice;
    box.Text = "Your password has expired.";
    ShowMessageBox(box);
    ChangePassword1Click();
    // The command ran a dialog and may have renewed the date, so the record is fetched anew. If
    // the date still lies in the past, because the user cancelled for instance, the program ends.
    user = BC->LocalUserInfo();
    if (user == nullptr || Now() > user->PasswordExpiration) TerminateProgram();
  }
}

// Leaves traces in the log for finding out why a screen is empty; the start-up goes on whatever is
// missing.
void TTraderScreen::LogMissingLists() {
  if (BC->LocalUserInfo() == nullptr) Log("BC.LocalUserInfo = nil");
  const std::pair<const char*, TClientDList*> lists[] = {
      {"BC.UserInfoDList.Count = 0", BC->GetUserInfoDList()},
      {"BC.TradingAccountDList.Count = 0", BC->GetTradingAccountDList()},
      {"BC.SecurityDefinitionDList.Count = 0", BC->GetSecurityDefinitionDList()},
      {"BC.InstrumentGroupDList.Count = 0", BC->GetInstrumentGroupDList()},
  };
  for (const auto& [text, list] : lists) {
    if (list->Count() == 0) Log(text);
  }
}

void TTraderScreen::ApplyPositionParameters() {
  for (const std::string& parameter : Parameters) {
    constexpr std::string_view kTop = "/TOP:";
    constexpr std::string_view kLeft = "/LEFT:";
    // The leading decimal digits with an optional sign ("12x" gives 12); 0 without them or beyond
    // the 32-bit range.
    const auto leading = [&](std::string_view prefix) {
      return static_cast<int>(
          ReadInteger(Slice(parameter, prefix.size(), 99)).Leading().value_or(0));
    };
    if (ParameterIs(parameter, kTop)) {
      // Each parameter keeps the other coordinate, so the two combine in either order: "/TOP:40"
      // and "/LEFT:12x" together move the window to x 12, y 40.
      move(x(), leading(kTop));
    } else if (ParameterIs(parameter, kLeft)) {
      move(leading(kLeft), y());
    }
  }
}

// ---- The user's saved screen -------------------------------------------------------------------

void TTraderScreen::RestoreScreen() {
  TraderWindows.clear();
  const uint32_t owner = LayoutOwner();
  // Nothing here runs the event loop, so the list stays as it is while it is walked.
  TClientWindowSettingsClientDList& windows = *BC->GetClientWindowSettingsDList();
  for (int i = 0; i < windows.Count(); ++i) {
    const TClientWindowSettings& window = *windows.Item(i);
    // Deleted records can remain in the list with their flag set, and the list also holds other
    // users' layouts, so both are passed over.
    if (!window.IsDeleted && window.DLSUserId == owner) RestoreWindow(window, owner);
  }
}

// The user's own id unless a "/SETTINGS:" parameter names a user in the list; with several such
// parameters the last one found wins. This affects restoring only: SaveScreenSettings1Click writes
// the layout under the user's own id.
uint32_t TTraderScreen::LayoutOwner() {
  uint32_t owner = BC->DLSUserId;
  for (const std::string& text : SettingsTexts(Parameters)) {
    TUserInfoClientDList& users = *BC->GetUserInfoDList();
    std::vector<std::string> names;
    // names has one entry per user in list order, blank ones included, so that the index from
    // FirstNameIn is also the index into users.
    for (int i = 0; i < users.Count(); ++i) names.push_back(users.Item(i)->UserName);
    const std::optional<size_t> found = FirstNameIn(text, names);
    if (!found) continue;
    // Taken before the message box opens, while the index still fits the list.
    owner = users.Item(static_cast<int>(*found))->DLSUserId;
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Notice;
    box.Text = "Using screen configuration of: " + names[*found];
    ShowMessageBox(box);
  }
  return owner;
}

void TTraderScreen::RestoreWindow(const TClientWindowSettings& saved, uint32_t owner) {
  TTraderClientForm* trader = nullptr;
  QWidget* target = this;
  // The window joins TraderWindows in the order of the records, and that position gives it its
  // WindowID at the next save.
  if (!saved.IsMainWindow) {
    trader = &NewTraderClientFm();
    TraderWindows.push_back(trader);
    target = trader;
  }
  // Moving a maximized window makes it normal on some platforms: a state the record does not
  // name is the one the window had before.
  const Qt::WindowStates before = target->windowState();
  target->move(saved.Left, saved.Top);
  target->resize(saved.Width, saved.Height);
  if (const std::optional<Qt::WindowState> state = StateOf(saved.State)) {
    constexpr Qt::WindowStates kSized =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    // Only the bits for minimized, maximized and full screen are replaced; others, such as the
    // active flag, are kept. A saved 0 is Qt::WindowNoState and adds no bit, so the window becomes
    // normal.
    target->setWindowState((before & ~kSized) | *state);
  } else {
    target->setWindowState(before);
  }

  if (trader != nullptr) trader->DeleteAllTabs();
  TClientTabSettingsClientDList& tabs = *BC->GetClientTabSettingsDList();
  // A negative WindowID gets no tabs. The comparison below is unsigned, where -1 would become
  // 4294967295 and could match a tab by accident.
  for (int i = 0; saved.WindowID >= 0 && i < tabs.Count(); ++i) {
    const TClientTabSettings& tab = *tabs.Item(i);
    if (tab.IsDeleted || tab.DLSUserId != owner ||
        tab.WindowID != static_cast<uint32_t>(saved.WindowID)) {
      continue;
    }
    if (trader == nullptr) {
      // The first tab added to an empty bar becomes current and would signal a change, filling the
      // rows too early. RestoreEventList fills them once, later.
      const QSignalBlocker block(TabControl1);
      TabControl1->addTab(FromCp1252(tab.Name));
    } else {
      // The window gets a copy because it owns its tabs, while the record belongs to the client's
      // list.
      trader->AddTab(CloneTab(tab));
    }
  }
  if (trader == nullptr) return;
  {
    // setCurrentIndex signals nothing when the first tab is current already. Blocking it and
    // calling TabControl1Change below loads the tab exactly once in either case.
    const QSignalBlocker block(trader->TabControl1);
    trader->TabControl1->setCurrentIndex(0);
  }
  trader->TabControl1Change();
  trader->show();
}

bool TTraderScreen::EditMenuShown() const { return Edit1->menuAction()->isVisible(); }
bool TTraderScreen::DataMenuShown() const {
  // The Data submenu's own flag can be set while the Edit menu around it is hidden, so both are
  // asked.
  return EditMenuShown() && Data1->menuAction()->isVisible();
}

// ---- Frame -------------------------------------------------------------------------------------

void TTraderScreen::ConnectionStatusChanged(TClient*, TConnectionStatus status) {
  switch (status) {
    case csConnectedLive:
      StatusPanel0->setText("Connected");
      break;
    case csConnectedStale:
      StatusPanel0->setText("Stale");
      break;
    case csDisconnected:
      StatusPanel0->setText("Disconnected");
      break;
    // Any other status leaves the panel's text as it was.
    default:
      break;
  }
}

void TTraderScreen::Timer1Timer() {
  Guarded("Timer1Timer", [&] {
    // Without a client or a server time the panel is emptied, so no stale clock stays on screen. A
    // MarketState of 1 reads "Open", any other value "Closed".
    if (BC && BC->ServerTime > 0) {
      const std::string state = BC->MarketState == 1 ? "Open " : "Closed ";
      StatusPanel2->setText(
          QString::fromStdString(state + FormatDateTime("hh:nn:ss", BC->ServerTime) + "     "));
    } else {
      StatusPanel2->clear();
    }
    // Events drawn red turn black once they are 5 seconds old.
    lbEvents->viewport()->update();
    WriteQueuedGroupPages();
  });
}

void TTraderScreen::SetFormPos(QWidget& form, const std::string& name) {
  Guarded("SetFormPos", [&] {
    // Without a client there is no stored position to read, and the form stays where it is.
    if (BC) RestoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::SaveFormPos(QWidget& form, const std::string& name) {
  Guarded("SaveFormPos", [&] {
    if (BC) StoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::Log(const std::string& text) {
  // Kept before the client is tested, so the About box can show the last line even when the client
  // was never made.
  LastError = text;
  if (!BC) return;
  try {
    BC->Log(text);
  } catch (const std::exception&) {
    // The log is the last resort of every handler; a failing one must not end them.
  }
}

uint32_t TTraderScreen::AccountIDFromUserID(uint32_t userId) {
  // 0 is the answer for an unknown user, a missing client and a failure alike; callers cannot tell
  // them apart.
  uint32_t account = 0;
  Guarded("AccountIDFromUserID", [&] {
    if (!BC) return;
    if (const TUserInfo* user = BC->GetUserInfoDList()->FindElem(userId)) {
      account = user->DefaultAccountId;
    }
  });
  return account;
}

void TTraderScreen::ChangePassword1Click() {
  Guarded("ChangePassword1Click", [&] {
    if (!BC) return;
    TDLSUserInfoClientDList& users = *BC->GetDLSUserInfoDList();
    const TDLSUserInfo* own = users.FindElem(BC->DLSUserId);
    if (own == nullptr) return;
    const uint32_t digest = TChangePasswordForm::Execute(own->Password, this);
    // A digest of 0 means that the dialog gave no new password, and nothing is changed.
    if (digest == 0) return;
    // The dialog ran the event loop: the record may have changed or gone meanwhile.
    TDLSUserInfo* record = users.FindElem(BC->DLSUserId);
    if (record == nullptr) return;
    record->Password = digest;
    users.AddOrUpdateElem(*record);
    // A logon after a reconnect must send the password the user has now.
    BC->Password = digest;
    if (BC->PasswordExpiration > 0) {
      if (TUserInfo* user = BC->LocalUserInfo()) {
        // Dropping the time of day makes the password run out at midnight: with 30 days, 45000.6
        // becomes 45000 + 30 = 45030.0.
        user->PasswordExpiration = std::floor(Now()) + BC->PasswordExpiration;
        BC->GetUserInfoDList()->AddOrUpdateElem(*user);
      }
    }
  });
}

void TTraderScreen::RemoveTraderClientFm(TTraderClientForm* window) {
  // Takes away only the plain pointer, so the window is left out of the next saved layout. The
  // object stays in ownedTraderWindows_ and is not freed here, which lets a window call this about
  // itself.
  std::erase(TraderWindows, window);
}

// The reference stays good when the vector grows, since each window lives in its own allocation.
// The window is not yet in TraderWindows: callers add it themselves.
TTraderClientForm& TTraderScreen::NewTraderClientFm() {
  ownedTraderWindows_.push_back(std::make_unique<TTraderClientForm>());
  return *ownedTraderWindows_.back();
}

// ---- Commands ----------------------------------------------------------------------------------

bool TTraderScreen::RequireLogon(const std::string& what) {
  // The text in what completes the sentence in the box, so callers pass a whole clause with its
  // full stop. They must give up when the answer is false.
  if (BC && BC->IsLoggedOn) return true;
  // Requests made now would be dropped unsent, while the local records already showed them.
  ShowErrorBox("Not connected to the server: " + what);
  return false;
}

void TTraderScreen::MarketWindow1Click() {
  Guarded("MarketWindow1Click", [&] {
    if (!BC || BC->GetUserInfoDList()->FindElem(BC->DLSUserId) == nullptr) return;
    TTraderClientForm& window = NewTraderClientFm();
    auto tab = std::make_unique<TClientTabSettings>();
    // Every group, expanded (a negative id).
    TInstrumentGroupClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      // Groups 3 and 7 give "-3,-7," and the last comma is removed below. Without groups the text
      // stays empty, and pop_back on an empty string is not allowed, hence the test.
      tab->GroupIDString += "-" + std::to_string(groups.Item(i)->GroupId) + ",";
    }
    if (!tab->GroupIDString.empty()) tab->GroupIDString.pop_back();
    tab->ShowMarket = true;
    tab->ShowBlotter = true;
    tab->ShowHeaders = true;
    if (const TClientWindowPalette* palette =
            FindDefaultPalette(*BC->GetClientWindowPaletteDList())) {
      CopyCellFormats(*palette, *tab);
    }
    tab->Name = "New";
    window.AddTab(std::move(tab));
    window.show();
    // Listed only once it is complete and shown: if an earlier step throws, no half-made window
    // gets into the saved layout.
    TraderWindows.push_back(&window);
  });
}

void TTraderScreen::SaveScreenSettings1Click() {
  Guarded("SaveScreenSettings1Click", [&] {
    if (!RequireLogon("the screen settings were not saved.")) return;
    const uint32_t own = BC->DLSUserId;
    const TDateTime now = Now();
    // The whole saved layout goes, deletions before any addition.
    const auto deleteOwn = [&](auto& list, const auto& logDeletion) {
      // Walked from the end, so that a record leaving the list does not shift those still to be
      // visited.
      for (int i = list.Count() - 1; i >= 0; --i) {
        auto& record = *list.Item(i);
        if (record.IsDeleted || record.DLSUserId != own) continue;
        // Marked before DeleteElem so that the record handed over carries its deletion and time.
        // It is logged before that call as well and not touched afterwards.
        record.IsDeleted = true;
        record.DeletedDateTime = now;
        logDeletion(record);
        list.DeleteElem(record);
      }
    };
    TClientTabSettingsClientDList& tabs = *BC->GetClientTabSettingsDList();
    deleteOwn(tabs, [&](const TClientTabSettings& tab) {
      Log("Deleting tab \"" + tab.Name + "\"  ID(" + std::to_string(tab.ID) + ")");
    });
    TClientWindowSettingsClientDList& windows = *BC->GetClientWindowSettingsDList();
    deleteOwn(windows, [](const TClientWindowSettings&) {});

    // The main window has WindowID 0 and the trader windows count from 1, so two of them get 1 and
    // 2. Tabs carry the same number, by which RestoreWindow finds them again.
    AddWindowRecord(windows, *this, own, 0, true);
    for (const std::string& name : EventTabNames()) {
      // An event tab consists of its name alone; what appears under it is decided by the event
      // filters.
      TClientTabSettings tab;
      tab.DLSUserId = own;
      tab.WindowID = 0;
      tab.Name = name;
      tabs.AddElem(tab);
    }
    for (size_t k = 0; k < TraderWindows.size(); ++k) {
      TTraderClientForm& trader = *TraderWindows[k];
      const auto windowId = static_cast<int32_t>(k + 1);
      AddWindowRecord(windows, trader, own, windowId, false);
      for (int t = 0; t < trader.GetTabCount(); ++t) {
        TClientTabSettings& tab = *trader.GetClientTabSettings(t);
        tab.DLSUserId = own;
        tab.WindowID = static_cast<uint32_t>(windowId);
        // This is the window's own tab, which may be a clone of a record deleted above. Its ID and
        // deletion marks are cleared so that it goes in as a new record; RestoreWindow would skip
        // a tab still marked deleted.
        tab.DeletedDateTime = 0;
        tab.ID = 0;
        tab.IsDeleted = false;
        Log("Saving tab \"" + tab.Name + "\"");
        tabs.AddElem(tab);
      }
    }
  });
}

// The log writes "Exception in A1Click  " and the message: two blanks.
void TTraderScreen::A1Click() {
  Guarded("A1Click ", [&] {
    // Copied out of the record, which may change or go while the box is open.
    std::optional<std::string> aboutText;
    bool mayChange = false;
    if (BC) {
      if (const TSystemParameter* parameter = FindAboutText(*BC->GetSystemParameterDList())) {
        aboutText = parameter->Value;
      }
      const TUserInfo* user = BC->LocalUserInfo();
      mayChange = user != nullptr && user->CanPerformAdminFunctions && user->IsBroker;
    }
    const std::vector<std::string> lines =
        AboutLines(ToCp1252(QCoreApplication::applicationFilePath()), ProgramVersionInfo(),
                   aboutText ? &*aboutText : nullptr, LastError);
    std::string newText;
    // A function set in AboutBox takes the place of the form. Either way newText alone tells
    // whether the user changed the text.
    if (AboutBox) {
      AboutBox(lines, mayChange, newText);
    } else {
      ShowAboutForm(lines, mayChange, newText);
    }
    if (!mayChange || newText.empty()) return;
    if (!RequireLogon("the about text was not changed.")) return;
    // The box ran the event loop: the parameter is found again.
    TSystemParameterClientDList& parameters = *BC->GetSystemParameterDList();
    if (TSystemParameter* found = FindAboutText(parameters)) {
      found->Value = newText;
      parameters.AddOrUpdateElem(*found);
      return;
    }
    // No such parameter exists yet, so a full record is made and added rather than updated.
    TSystemParameter parameter;
    parameter.Name = kAboutTextName;
    parameter.Value = newText;
    parameter.IsBoolean = false;
    parameter.IsNumber = false;
    parameter.Description = "Text that appears in the \"About Box\"";
    parameters.AddElem(parameter);
  });
}

// ---- User settings and speed keys --------------------------------------------------------------

void TTraderScreen::StayOnTop(bool onTop) {
  // Leaving early when the flag already fits saves the window from being hidden and shown again
  // for nothing.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a window flag hides the window.
  if (wasVisible && !isVisible()) show();
}

void TTraderScreen::U1Click() {
  Guarded("U1Click", [&] {
    const bool onTop = TUserSettingsForm::Execute(this);
    StayOnTop(onTop);
  });
}

// A newly added set is answered from a private copy until the list holds a record for the user;
// from then on the list's record counts and the copy is dropped. The pointer is good only until
// the next change or call, so SpeedKeys1Click copies from it at once.
const TSpeedKeys* TTraderScreen::SpeedKeys() {
  if (!BC) return nullptr;
  if (const TSpeedKeys* listed = BC->GetSpeedKeysDList()->FindElem(BC->DLSUserId)) {
    addedSpeedKeys_.reset();
    return listed;
  }
  return addedSpeedKeys_.get();
}

void TTraderScreen::SpeedKeys1Click() {
  ShowingErrors([&] {
    if (!BC) return;
    // The editor works on a copy: the list's record may change or go while it is open.
    TSpeedKeys keys;
    // A user without speed keys starts from a freshly made record.
    if (const TSpeedKeys* own = SpeedKeys()) keys.AssignFrom(*own);
    if (!TKeypadEditorForm::Execute(keys, this)) return;
    if (!RequireLogon("the speed keys were not saved.")) return;
    const uint32_t ownId = BC->DLSUserId;
    TSpeedKeysClientDList& list = *BC->GetSpeedKeysDList();
    if (TSpeedKeys* listed = list.FindElem(ownId)) {
      CopySpeedKeys(keys, *listed);
      list.AddOrUpdateElem(*listed);
      addedSpeedKeys_.reset();
      return;
    }
    keys.DLSUserID = ownId;
    list.AddElem(keys);
    // Keeps the new keys usable at once, before FindElem can find the added record in the list.
    addedSpeedKeys_ = std::make_unique<TSpeedKeys>();
    addedSpeedKeys_->AssignFrom(keys);
  });
}

void TTraderScreen::Exit1Click() { TerminateProgram(); }

void TTraderScreen::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the whole program, even while trader windows are open.
  TerminateProgram();
  event->accept();
}

// ---- Event list --------------------------------------------------------------------------------

void TTraderScreen::BuildEventList() {
  QWidget* panel = centralWidget();
  // Gathers the requests of RequestFillEventLB, so that a burst of events leads to one refill
  // instead of one per event.
  eventRefill_ = new TCoalescedCall([this] { FillEventLB(); }, this);
  lbEvents = new QListView(panel);
  lbEvents->setObjectName("lbEvents");
  EventRows = new TEventRows(this);
  EventRows->setObjectName("EventRows");
  lbEvents->setModel(EventRows);
  // A view does not take ownership of its delegate; the window given as parent frees it.
  lbEvents->setItemDelegate(new TEventRowDelegate(*this));
  lbEvents->setUniformItemSizes(true);
  lbEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  lbEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont font = lbEvents->font();
  font.setPixelSize(11);
  lbEvents->setFont(font);
  lbEvents->setContextMenuPolicy(Qt::CustomContextMenu);

  TabControl1 = new TEventTabBar(*this);
  TabControl1->setParent(panel);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setShape(QTabBar::RoundedSouth);
  TabControl1->setExpanding(false);
  TabControl1->setDrawBase(false);

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lbEvents, 1);
  layout->addWidget(TabControl1);
  // Shown by the start-up once it knows the main screen is the event list.
  lbEvents->hide();
  TabControl1->hide();

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Copy1 = PopupMenu1->addAction("Copy");
  Copy1->setObjectName("Copy1");
  EditTabs = PopupMenu1->addAction("Edit Tabs");
  EditTabs->setObjectName("EditTabs");
  EditEventRules1 = PopupMenu1->addAction("Edit Event Rules");
  EditEventRules1->setObjectName("EditEventRules1");
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(EditTabs, &QAction::triggered, this, [this] { EditTabsClick(); });
  connect(EditEventRules1, &QAction::triggered, this, [this] { EditEventRules1Click(); });
  // A scroll area reports this position relative to its viewport, so the mapping to the screen
  // goes through the viewport too.
  connect(lbEvents, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lbEvents->viewport()->mapToGlobal(at)); });
  // Also fires when code changes the selection, which is why the places that rebuild or select
  // tabs block the bar's signals and ask for the refill themselves.
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
}

void TTraderScreen::RestoreEventList() {
  // Updates and deletions share one handler, as either can take an event out of the rows; only a
  // new event can open a pop-up. An element of another class fails the cast and is ignored. The
  // fill at the end shows the events that were downloaded before the view existed.
  eventView_ = BC->GetTradeEventDList()->CreateView();
  const auto asEvent = [](TSerializable* elem) { return dynamic_cast<TTradeEvent*>(elem); };
  eventView_->OnElemAdded = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnNewEvent(*event);
  };
  eventView_->OnElemUpdated = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnDeletedEvent(*event);
  };
  eventView_->OnElemDeleted = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnDeletedEvent(*event);
  };
  FillEventLB();
}

std::vector<std::string> TTraderScreen::EventTabNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < TabControl1->count(); ++i) names.push_back(ToCp1252(TabControl1->tabText(i)));
  return names;
}

std::string TTraderScreen::SelectedEventTab() const {
  const int index = TabControl1->currentIndex();
  // An index of -1 means that there is no tab, and the name is then empty.
  return index < 0 ? std::string() : ToCp1252(TabControl1->tabText(index));
}

void TTraderScreen::SelectEventTab(int index) {
  // The change is silent, so the caller has to refill the rows itself.
  const QSignalBlocker block(TabControl1);
  TabControl1->setCurrentIndex(index);
}

TEventContext TTraderScreen::EventContext() {
  // Made anew for each piece of work because it holds the current time. It throws without a
  // client, so callers test BC first.
  if (!BC) throw Exception("The event list has no client");
  return TEventContext{*BC, BC->DLSUserId, Now(), [this](const std::string& line) { Log(line); }};
}

void TTraderScreen::FillEventLB() {
  // A pending request would only repeat this fill, so it is dropped.
  eventRefill_->Cancel();
  ++EventRefills;
  Guarded("FillEventLB", [&] {
    // The vector is a member so that its memory is reused from one fill to the next. If filling
    // throws, SetKeys is not reached and the rows shown before stay.
    std::vector<uint32_t>& rows = eventRowsScratch_;
    rows.clear();
    if (BC) {
      TEventContext context = EventContext();
      FillEventRows(context, SelectedEventTab(), rows);
    }
    EventRows->SetKeys(rows);
  });
}

void TTraderScreen::RequestFillEventLB() { eventRefill_->Request(); }

// Runs the event through all of the user's filters, adds the tabs they name and asks for a refill
// when the selected tab is concerned. The answer is true when at least one passing filter wants a
// pop-up.
bool TTraderScreen::TakeEvent(const TTradeEvent& event) {
  if (!BC || BC->LocalUserInfo() == nullptr) return false;
  TEventContext context = EventContext();
  bool refill = false;
  bool popUp = false;
  TEventFilterClientDList& filters = *BC->GetEventFilterDList();
  for (int i = 0; i < filters.Count(); ++i) {
    const TEventFilter& filter = *filters.Item(i);
    if (!IsOwnFilter(filter, context.Me) || !PassesFilter(filter, event, context)) continue;
    const QString tab = FromCp1252(filter.TabDisplay);
    if (!Trim(filter.TabDisplay).empty()) {
      bool known = false;
      for (int t = 0; t < TabControl1->count() && !known; ++t)
        known = TabControl1->tabText(t) == tab;
      if (!known) {
        const QSignalBlocker block(TabControl1);
        // A new tab is selected at once without a signal. The test below then finds it current and
        // asks for the refill, so the new event comes into view.
        TabControl1->setCurrentIndex(TabControl1->addTab(tab));
      }
    }
    if (TabControl1->currentIndex() >= 0 &&
        TabControl1->tabText(TabControl1->currentIndex()) == tab) {
      refill = true;
    }
    popUp = popUp || filter.PopUp;
  }
  // Asked once after the loop, however many filters matched.
  if (refill) RequestFillEventLB();
  return popUp;
}

void TTraderScreen::OnNewEvent(const TTradeEvent& event) {
  Guarded("OnNewEvent", [&] {
    // Comes first so that tabs and rows follow the event even when no pop-up is shown.
    const bool popUp = TakeEvent(event);
    // The start of a trade never pops up: its completion does.
    if (!popUp || (event.BuySell && event.IsNew)) return;
    TEventContext context = EventContext();
    const std::string text = TradeEventText(event, false, context);
    if (PopUpEvent) {
      PopUpEvent(event.Description, text, event.EventTime);
    } else {
      TPopUpForm::AddEvent(event.Description, text, event.EventTime);
    }
  });
}

void TTraderScreen::OnDeletedEvent(const TTradeEvent& event) {
  Guarded("OnDeletedEvent", [&] {
    // The answer is ignored: a changed or deleted event does not pop up.
    TakeEvent(event);
    // A listed event struck out, or changed so that it no longer passes, passes no filter of
    // the tab any more: its row would stay behind without a refill.
    const std::vector<uint32_t>& rows = EventRows->Keys();
    if (std::find(rows.begin(), rows.end(), event.EventID) != rows.end()) RequestFillEventLB();
  });
}

void TTraderScreen::TabControl1Change() { FillEventLB(); }

void TTraderScreen::TabControl1DrawTab(QPainter& painter, int index, const QRect& rect,
                                       bool active) {
  Guarded("TabControl1DrawTab", [&] {
    const QPalette& palette = TabControl1->palette();
    painter.fillRect(rect,
                     active ? palette.color(QPalette::Base) : palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    // With a one pixel pen the outline reaches one pixel past the given size, so a tab of 60 by 20
    // is drawn as 59 by 19 to stay inside its own area.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.setFont(TabControl1->font());
    const QFontMetrics metrics(TabControl1->font());
    // drawText places the baseline, not the top, so the ascent is added to start the text 2 pixels
    // below the tab's upper edge.
    painter.drawText(rect.x() + 4, rect.y() + 2 + metrics.ascent(), TabControl1->tabText(index));
  });
}

void TTraderScreen::lbEventsDrawItem(QPainter& painter, int index, const QRect& rect) {
  Guarded("lbEventsDrawItem", [&] {
    if (!BC) return;
    // A row holds only the event's key, so the values drawn are the current ones, and an event
    // that has gone leaves its row unpainted until the next refill.
    const TTradeEvent* event = BC->GetTradeEventDList()->FindElem(EventRows->KeyOfRow(index));
    if (event == nullptr) return;
    painter.fillRect(rect, index % 2 == 1 ? QColor(255, 251, 240) : QColor(Qt::white));
    const TDateTime now = Now();
    // Times count in days, so the limit is 5/86400: an event 4 seconds old is red, one 6 seconds
    // old black. An event time ahead of the local clock gives a negative age and is red as well.
    painter.setPen(now - event->EventTime <= kFreshEvent ? QColor(Qt::red) : QColor(Qt::black));
    painter.setFont(lbEvents->font());
    const QFontMetrics metrics(lbEvents->font());
    // Centres the text in the row: at top 26, with height 13 and a font height of 12, this is 26 +
    // 6 - 6 = 26 in whole pixels.
    const int top = rect.top() + rect.height() / 2 - metrics.height() / 2;
    TEventContext context = EventContext();
    painter.drawText(rect.left(), top + metrics.ascent(),
                     FromCp1252(TradeEventText(*event, false, context)));
  });
}

void TTraderScreen::Copy1Click() {
  Guarded("Copy1Click", [&] {
    std::string text;
    if (BC) {
      TEventContext context = EventContext();
      // Copies all rows of the list, not just the selected one. Without a client the clipboard
      // ends up with an empty text.
      text = EventRowsCopyText(EventRows->Keys(), context);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

void TTraderScreen::EditTabsClick() {
  Guarded("EditTabsClick", [&] {
    std::vector<std::string> names = EventTabNames();
    const std::string selected = SelectedEventTab();
    TTabEditorForm::Execute(names, this);
    {
      // Each removal or addition could change the current tab and refill the rows; blocked, the
      // whole rebuild costs the one fill below.
      const QSignalBlocker block(TabControl1);
      while (TabControl1->count() > 0) TabControl1->removeTab(TabControl1->count() - 1);
      for (const std::string& name : names) TabControl1->addTab(FromCp1252(name));
    }
    // The selected name stays selected while it is there, else the first tab is.
    const auto found = std::find(names.begin(), names.end(), selected);
    // With "B" selected and "C", "B" coming back from the editor, the index is 1. If "B" has gone
    // it is 0, and without any tab it is -1.
    SelectEventTab(found != names.end() ? static_cast<int>(found - names.begin())
                                        : (names.empty() ? -1 : 0));
    FillEventLB();
  });
}

void TTraderScreen::EditEventRules1Click() {
  Guarded("EditEventRules1Click", [&] {
    TEventFilterForm::Execute(this, EventTabNames());
    // Changed filters can alter which events belong to the selected tab, so the rows are built
    // again as soon as the form closes.
    FillEventLB();
  });
}
