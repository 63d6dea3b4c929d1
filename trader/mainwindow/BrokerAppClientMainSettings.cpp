// The user's saved screen and own settings: the layout the start-up gives back and File > Save
// Screen Settings replaces, the user settings and the speed keys.
#include <QSignalBlocker>
#include <optional>
#include <utility>

#include "desktop/FormPositions.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/preferences/KeypadEditorFm.h"
#include "trader/preferences/UserSettingsFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// A window's saved state: 0 normal, 1 minimized, 2 maximized.
int32_t SavedState(const QWidget& window) {
  if (window.isMinimized()) return 1;
  if (window.isMaximized()) return 2;
  return 0;
}

// The window state of a saved state; nothing for a value that names none, which keeps the
// window's state.
std::optional<Qt::WindowState> StateOf(int32_t saved) {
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
  TClientWindowSettings record;
  record.DLSUserId = owner;
  record.WindowID = windowId;
  record.IsMainWindow = isMainWindow;
  record.Left = window.x();
  record.Top = window.y();
  record.Height = window.height();
  record.Width = window.width();
  record.State = SavedState(window);
  SendAdd(list, record,
          isMainWindow ? std::string("the main window's settings")
                       : "the settings of window " + std::to_string(windowId));
}

std::unique_ptr<TClientTabSettings> CloneTab(const TClientTabSettings& tab) {
  std::unique_ptr<TSerializable> copy = tab.Clone();
  auto* typed = dynamic_cast<TClientTabSettings*>(copy.get());
  if (typed == nullptr) throw Exception("A tab record cloned into another class");
  copy.release();
  return std::unique_ptr<TClientTabSettings>(typed);
}

}  // namespace

// ---- The user's saved screen -------------------------------------------------------------------

void TTraderScreen::RestoreScreen() {
  TraderWindows.clear();
  const uint32_t owner = LayoutOwner();
  // Nothing here runs the event loop, so the list stays as it is while it is walked.
  TClientWindowSettingsClientDList& windows = *BC->GetClientWindowSettingsDList();
  for (int i = 0; i < windows.Count(); ++i) {
    const TClientWindowSettings& window = *windows.Item(i);
    if (!window.IsDeleted && window.DLSUserId == owner) RestoreWindow(window, owner);
  }
}

uint32_t TTraderScreen::LayoutOwner() {
  uint32_t owner = BC->DLSUserId;
  for (const std::string& text : SettingsTexts(Parameters)) {
    TUserInfoClientDList& users = *BC->GetUserInfoDList();
    std::vector<std::string> names;
    for (int i = 0; i < users.Count(); ++i) names.push_back(users.Item(i)->UserName);
    const std::optional<size_t> found = FirstNameIn(text, names);
    if (!found) continue;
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
  if (!saved.IsMainWindow) {
    trader = &NewTraderClientFm();
    TraderWindows.push_back(trader);
    target = trader;
  }
  // Moving a maximized window makes it normal on some platforms: a state the record does not
  // name is the one the window had before.
  const Qt::WindowStates before = target->windowState();
  // Held to the screens there are now: a record written on a larger desktop, or a hostile one,
  // never puts the window out of reach.
  PlaceOnScreens(*target, saved.Left, saved.Top, saved.Width, saved.Height);
  // Read at the end of the start-up, once the window is laid out.
  target->setProperty("placeRestored", true);
  if (const std::optional<Qt::WindowState> state = StateOf(saved.State)) {
    constexpr Qt::WindowStates kSized =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    target->setWindowState((before & ~kSized) | *state);
  } else {
    target->setWindowState(before);
  }

  if (trader != nullptr) trader->DeleteAllTabs();
  TClientTabSettingsClientDList& tabs = *BC->GetClientTabSettingsDList();
  for (int i = 0; saved.WindowID >= 0 && i < tabs.Count(); ++i) {
    const TClientTabSettings& tab = *tabs.Item(i);
    if (tab.IsDeleted || tab.DLSUserId != owner ||
        tab.WindowID != static_cast<uint32_t>(saved.WindowID)) {
      continue;
    }
    if (trader == nullptr) {
      const QSignalBlocker block(TabControl1);
      AddEventTab(FromCp1252(tab.Name));
    } else {
      trader->AddTab(CloneTab(tab));
    }
  }
  if (trader == nullptr) return;
  {
    const QSignalBlocker block(trader->TabControl1);
    trader->TabControl1->setCurrentIndex(0);
  }
  trader->TabControl1Change();
  trader->show();
  // Its frame is known once shown: the whole window, frame and all, stays within reach.
  KeepOnScreen(*trader);
}

// ---- Save Screen Settings ----------------------------------------------------------------------

void TTraderScreen::SaveScreenSettings1Click() {
  LoggingToClient("SaveScreenSettings1Click", [&] {
    if (!RequireLogon("the screen settings were not saved.")) return;
    const uint32_t own = BC->DLSUserId;
    const TDateTime now = Now();
    // The whole saved layout goes, deletions before any addition.
    const auto deleteOwn = [&](auto& list, const auto& logDeletion) {
      for (int i = list.Count() - 1; i >= 0; --i) {
        auto& record = *list.Item(i);
        if (record.IsDeleted || record.DLSUserId != own) continue;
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

    AddWindowRecord(windows, *this, own, 0, true);
    for (const std::string& name : EventTabNames()) {
      TClientTabSettings tab;
      tab.DLSUserId = own;
      tab.WindowID = 0;
      tab.Name = name;
      SendAdd(tabs, tab, "the tab " + name);
    }
    for (size_t k = 0; k < TraderWindows.size(); ++k) {
      TTraderClientForm& trader = *TraderWindows[k];
      const auto windowId = static_cast<int32_t>(k + 1);
      AddWindowRecord(windows, trader, own, windowId, false);
      for (int t = 0; t < trader.GetTabCount(); ++t) {
        TClientTabSettings& tab = *trader.GetClientTabSettings(t);
        tab.DLSUserId = own;
        tab.WindowID = static_cast<uint32_t>(windowId);
        tab.DeletedDateTime = 0;
        tab.ID = 0;
        tab.IsDeleted = false;
        Log("Saving tab \"" + tab.Name + "\"");
        SendAdd(tabs, tab, "the tab " + tab.Name);
      }
    }
  });
}

// ---- User settings and speed keys --------------------------------------------------------------

void TTraderScreen::StayOnTop(bool onTop) {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a window flag hides the window.
  if (wasVisible && !isVisible()) show();
}

void TTraderScreen::U1Click() {
  LoggingToClient("U1Click", [&] {
    const bool onTop = TUserSettingsForm::Execute(this);
    StayOnTop(onTop);
  });
}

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
    if (const TSpeedKeys* own = SpeedKeys()) keys.AssignFrom(*own);
    if (!TKeypadEditorForm::Execute(keys, this)) return;
    if (!RequireLogon("the speed keys were not saved.")) return;
    const uint32_t ownId = BC->DLSUserId;
    TSpeedKeysClientDList& list = *BC->GetSpeedKeysDList();
    if (const TSpeedKeys* listed = list.FindElem(ownId)) {
      // The list's record, and so the keypad, changes with the server's notice.
      const std::unique_ptr<TSpeedKeys> edited = EditCopy(*listed);
      CopySpeedKeys(keys, *edited);
      SendEdit(list, *edited, "the speed keys");
      addedSpeedKeys_.reset();
      return;
    }
    keys.DLSUserID = ownId;
    SendAdd(list, keys, "the speed keys");
    addedSpeedKeys_ = std::make_unique<TSpeedKeys>();
    addedSpeedKeys_->AssignFrom(keys);
  });
}
