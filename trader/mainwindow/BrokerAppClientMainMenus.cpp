// The main window's menu bar and its commands: a new market window, the password change and the
// About box, and the back office's windows it opens (the deal blotter, the administration, the
// instrument, curve and holiday editors, the data-set tools).
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMenuBar>

#include "backoffice/datasets/SessionInformationFm.h"
#include "backoffice/datasets/dlistviewfm.h"
#include "backoffice/deals/ConfirmSetupFm.h"
#include "backoffice/deals/DealBlotterFm.h"
#include "backoffice/instruments/CurveEditFm.h"
#include "backoffice/instruments/HolidayEditorFm.h"
#include "backoffice/instruments/InstrumentEditorFm.h"
#include "backoffice/users/ChangePasswordFm.h"
#include "backoffice/users/ConfigurationFm.h"
#include "backoffice/users/UserEditorFm.h"
#include "desktop/RecordEdits.h"
#include "desktop/SlotGuards.h"
#include "framework/text/DateTime.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/mainwindow/AboutFm.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The name of the system parameter that holds the About box's text, compared in exact case.
constexpr const char* kAboutTextName = "ABOUT TEXT";
// The palette whose cell formats a new market window takes, compared trimmed and upper-cased.
constexpr const char* kDefaultPaletteName = "DEFAULT";

// The keys of the version information in the order the About box lists them.
constexpr const char* kVersionKeys[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments",
};

// Looked up by key in AboutLines, so the order here has no effect on the box. A key listed in
// kVersionKeys but absent here, such as LegalCopyright, simply gets no line.
constexpr TVersionEntry kProgramVersion[] = {
    {"CompanyName", "Vantric"},      {"FileDescription", "Vantric CDS trader"},
    {"FileVersion", "1.0.0.0"},      {"InternalName", "vantric"},
    {"OriginalFileName", "vantric"}, {"ProductName", "Vantric"},
    {"ProductVersion", "1.0"},       {"Comments", "Client of the broker's CDS market"},
};

// The local time the file (a Windows-1252 path) was last written; 0 when it cannot be read.
TDateTime FileDate(const std::string& path) {
  // For a file that does not exist or cannot be examined, Qt returns an invalid time rather than
  // throwing; the next test turns that into the 0 that AboutLines takes as "no date".
  const QDateTime time = QFileInfo(FromCp1252(path)).lastModified();
  if (!time.isValid()) return 0;
  const QDate date = time.date();
  const QTime clock = time.time();
  return EncodeDateTime({date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                         clock.second(), clock.msec()});
}

// Scans in list order and returns the first match, or null when the parameter has not been stored.
// The pointer refers to the list's own record, so A1Click calls this once before the box and again
// after it instead of holding the pointer while events run.
TSystemParameter* FindAboutText(TSystemParameterClientDList& parameters) {
  for (int i = 0; i < parameters.Count(); ++i) {
    TSystemParameter* parameter = parameters.Item(i);
    if (parameter->Name == kAboutTextName) return parameter;
  }
  return nullptr;
}

// The first match in list order wins, so with both " Default" and "DEFAULT" stored, the earlier
// one decides. Null means no such palette, and the new tab then keeps the cell formats it was
// created with.
const TClientWindowPalette* FindDefaultPalette(TClientWindowPaletteClientDList& palettes) {
  for (int i = 0; i < palettes.Count(); ++i) {
    const TClientWindowPalette* palette = palettes.Item(i);
    if (SameText(Trim(palette->PaletteName), kDefaultPaletteName)) return palette;
  }
  return nullptr;
}

void CopyCellFormats(const TClientWindowPalette& palette, TClientTabSettings& tab) {
// The member list expands this macro once per cell format, giving one assignment each. Both types
// must therefore have a member of every listed name, and a format added to the list is copied
// without a change here. The kind is part of the list's entries but plays no role in the copy.
#define VANTRIC_COPY_CELL_FORMAT(Kind_, Name_) tab.Name_ = palette.Name_;
  VANTRIC_CELL_FORMAT_MEMBERS(VANTRIC_COPY_CELL_FORMAT)
#undef VANTRIC_COPY_CELL_FORMAT
}

// The About box; true with the new text when the user changed it.
bool ShowAboutForm(const std::vector<std::string>& lines, bool mayChange, std::string& newText) {
  // An empty newText is the only sign of "no change", so the caller has to pass in an empty
  // string, and a text cleared to nothing counts as unchanged.
  TAboutForm::Execute(lines, mayChange, newText);
  return !newText.empty();
}

}  // namespace

// ---- About -------------------------------------------------------------------------------------

std::span<const TVersionEntry> ProgramVersionInfo() { return kProgramVersion; }

// Builds the box's text from its arguments and the file's date alone, so it needs no window or
// connection. The blocks come in a fixed order: path, build date, version entries, stored text,
// last error. A line holding a single blank separates them.
std::vector<std::string> AboutLines(const std::string& executablePath,
                                    std::span<const TVersionEntry> versionInfo,
                                    const std::string* aboutText, const std::string& lastError) {
  std::vector<std::string> lines{executablePath, " "};
  const TDateTime built = FileDate(executablePath);
  // With a date of 0 the label stays with nothing after it, instead of showing the calendar's day
  // zero as if it were a build date.
  lines.push_back("Build Date: " + (built != 0 ? FormatDateTime("dd-mmm-yy hh:nn:ss", built) : ""));
  if (versionInfo.empty()) lines.push_back("No version information found");
  // The outer loop runs over the wanted keys, which gives the lines their order whatever the order
  // of versionInfo. The break takes the first entry of a repeated key. With the program's own
  // table, 8 of the 10 keys find an entry and give 8 lines.
  for (const char* key : kVersionKeys) {
    for (const TVersionEntry& entry : versionInfo) {
      // The string_view makes this compare characters; two plain char pointers would be compared
      // by address.
      if (std::string_view(entry.Key) == key) {
        lines.push_back(std::string(key) + " = " + entry.Value);
        break;
      }
    }
  }
  // Null and empty differ here: a null pointer drops both the spacer and the text, while a stored
  // but empty text still adds both lines.
  if (aboutText != nullptr) {
    lines.push_back(" ");
    lines.push_back(*aboutText);
  }
  lines.push_back(" ");
  // Trim serves the test only, so a blank error is left out but a real one is shown exactly as it
  // was recorded.
  if (!Trim(lastError).empty()) lines.push_back("Last Error: " + lastError);
  return lines;
}

// ---- Menu bar ----------------------------------------------------------------------------------

void TTraderScreen::BuildMenus() {
  // Entries whose windows come later are made hidden; whoever adds the window shows the entry.
  const auto entry = [](QMenu* menu, const char* caption, const char* name, bool shown) {
    // The menu owns the action it creates; the members of this window only point to it. The object
    // name is the member's name, so an entry can be found by name through Qt.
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
  // The calls below run in screen order: each entry is appended to its menu, so moving a line
  // moves the entry.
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
  // Visibility is set on the menu's action, which is its title in the bar. Calling setVisible on
  // the QMenu itself would open or close the popup instead.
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
  // An action placed directly on the bar, without a menu, so a click on the title triggers the
  // command at once.
  A1 = menuBar()->addAction("About");
  A1->setObjectName("A1");
  // Passing this as the context object makes Qt drop each connection when the window is destroyed,
  // so a lambda cannot run on a window that is gone.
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
}

// Asks whether the menu is offered in the bar, not whether it is open at the moment.
bool TTraderScreen::EditMenuShown() const { return Edit1->menuAction()->isVisible(); }
bool TTraderScreen::DataMenuShown() const {
  // A submenu's action keeps its own flag when its parent is hidden. Right after BuildMenus, Edit1
  // is hidden while Data1's action still reports visible, so both must be tested.
  return EditMenuShown() && Data1->menuAction()->isVisible();
}

// ---- Commands ----------------------------------------------------------------------------------

bool TTraderScreen::RequireLogon(const std::string& what) {
  // The caller passes the end of the sentence, for example "the about text was not changed.", and
  // has only to return on false, since the user has been told by then.
  if (BC && BC->IsLoggedOn) return true;
  // Requests made now would be dropped unsent, while the local records already showed them.
  ShowErrorBox("Not connected to the server: " + what);
  return false;
}

void TTraderScreen::MarketWindow1Click() {
  LoggingToClient("MarketWindow1Click", [&] {
    // Without a client, or without a user record for the own id, the click ends before a window is
    // created.
    if (!BC || BC->GetUserInfoDList()->FindElem(BC->DLSUserId) == nullptr) return;
    TTraderClientForm& window = NewTraderClientFm();
    // The tab is filled completely before AddTab, because the move hands it over and leaves this
    // pointer null; a setting made after that call would have no tab to go to.
    auto tab = std::make_unique<TClientTabSettings>();
    // Every group, expanded (a negative id).
    TInstrumentGroupClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      // Groups 3, 7 and 12 give "-3,-7,-12,", and the step after the loop removes the last comma
      // to leave "-3,-7,-12".
      tab->GroupIDString += "-" + std::to_string(groups.Item(i)->GroupId) + ",";
    }
    // With no groups the string is empty, and pop_back on an empty string is undefined behaviour.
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
    // Reached only after the tab was added and the window shown; an exception on the way leaves
    // the window out of this list.
    TraderWindows.push_back(&window);
  });
}

void TTraderScreen::ChangePassword1Click() {
  LoggingToClient("ChangePassword1Click", [&] {
    if (!BC) return;
    TDLSUserInfoClientDList& users = *BC->GetDLSUserInfoDList();
    const TDLSUserInfo* own = users.FindElem(BC->DLSUserId);
    if (own == nullptr) return;
    // A digest of 0 is the dialog's answer for nothing to send, and the command then ends without
    // touching the record.
    const uint32_t digest = TChangePasswordForm::Execute(own->Password, this);
    if (digest == 0) return;
    // The dialog ran the event loop: the record may have changed or gone meanwhile.
    const TDLSUserInfo* record = users.FindElem(BC->DLSUserId);
    if (record == nullptr) return;
    SendNewPassword(*BC, *record, digest, "your password");
  });
}

// The log writes "Exception in A1Click  " and the message: two blanks.
void TTraderScreen::A1Click() {
  LoggingToClient("A1Click ", [&] {
    // A copy of the text, not a pointer into the list. The optional also keeps "no parameter
    // stored" apart from "stored but empty", which AboutLines treats differently.
    std::optional<std::string> aboutText;
    bool mayChange = false;
    if (BC) {
      if (const TSystemParameter* parameter = FindAboutText(*BC->GetSystemParameterDList())) {
        aboutText = parameter->Value;
      }
      const TUserInfo* user = BC->LocalUserInfo();
      // Both rights are needed, and a missing user record counts as having neither, so the text is
      // then read-only.
      mayChange = user != nullptr && user->CanPerformAdminFunctions && user->IsBroker;
    }
    const std::vector<std::string> lines =
        AboutLines(ToCp1252(QCoreApplication::applicationFilePath()), ProgramVersionInfo(),
                   aboutText ? &*aboutText : nullptr, LastError);
    std::string newText;
    // When AboutBox is set it takes the place of the form, with the same arguments and the same
    // way of answering through newText.
    if (AboutBox) {
      AboutBox(lines, mayChange, newText);
    } else {
      ShowAboutForm(lines, mayChange, newText);
    }
    // The right is tested again here, so a text returned for a user who may not change it is
    // dropped.
    if (!mayChange || newText.empty()) return;
    // Asked after the box has closed, since the connection can be lost while it is open, and only
    // when there is a change to send.
    if (!RequireLogon("the about text was not changed.")) return;
    // The box ran the event loop: the parameter is found again.
    TSystemParameterClientDList& parameters = *BC->GetSystemParameterDList();
    // The first function fills the fixed fields of a new record, for the case where the search
    // found none; the second sets the text itself. The new record takes the same name constant the
    // search uses, so the next search finds it and no second one is added.
    UpdateOrAdd(
        parameters, FindAboutText(parameters),
        [](TSystemParameter& added) {
          added.Name = kAboutTextName;
          added.IsBoolean = false;
          added.IsNumber = false;
          added.Description = "Text that appears in the \"About Box\"";
        },
        [&newText](TSystemParameter& parameter) { parameter.Value = newText; }, "the about text");
  });
}

// ---- Deal blotter ------------------------------------------------------------------------------

void TTraderScreen::DealBlotter1Click() {
  ShowingErrors([&] { TDealBlotterForm::Create(this, 0); });
}

// ---- Administration: users and accounts, confirmation set-up, system parameters ----------------

void TTraderScreen::UserEditorClick() {
  // A failure goes to the log under the command's name, as for the settings below, whereas the
  // deal blotter and confirmation commands show theirs to the user.
  LoggingToClient("UserEditorClick", [] { TUserEditorForm::Execute(); });
}

void TTraderScreen::Settings1Click() {
  LoggingToClient("Settings1Click", [] { TConfigurationForm::Execute(); });
}

void TTraderScreen::ConfirmationSetup1Click() {
  // Not guarded: a failure is shown to the user.
  ShowingErrors([] { TConfirmSetupForm::Execute(0, 0); });
}

// ---- Instruments, curves and holidays ----------------------------------------------------------

void TTraderScreen::InstrumentEditor1Click() {
  LoggingToClient("InstrumentEditor1Click", [] { TInstrumentEditorForm::Execute(nullptr); });
}

// The curve and holiday editors show their errors rather than log them.
void TTraderScreen::Curve_USDClick() {
  // This curve is opened as "US" although its menu entry reads "USD"; the other two commands pass
  // the same text as their captions.
  ShowingErrors([] { TCurveEditForm::Execute("US"); });
}

void TTraderScreen::Curve_EURClick() {
  ShowingErrors([] { TCurveEditForm::Execute("EUR"); });
}

void TTraderScreen::Curve_GBPClick() {
  ShowingErrors([] { TCurveEditForm::Execute("GBP"); });
}

void TTraderScreen::HolidayEditorClick() {
  ShowingErrors([] { THolidayEditorForm::Execute(); });
}

// ---- Data-set tools: the list viewer and the session information -------------------------------

void TTraderScreen::SessionInformation1Click() {
  LoggingToClient("SessionInformation1Click", [&] { TSessionInformationForm::Execute(this); });
}

void TTraderScreen::DListViewer1Click() {
  LoggingToClient("DListViewer1Click", [&] {
    // A new viewer per click, owned by this window and only hidden when closed.
    auto* viewer = new TDListViewForm(this);
    // show returns at once, so the command ends while the viewer stays open, and viewers from
    // several clicks can stand side by side.
    viewer->show();
  });
}
