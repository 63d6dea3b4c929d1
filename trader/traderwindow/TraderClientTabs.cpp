/*
 * Keeps a window's tab records and its tab bar in step while tabs are added, renamed, moved and
 * deleted, and switches the grid to the chosen tab. The records in tabs_ stand in the same order
 * as the tabs in TabControl1, so one index serves both, and TabSettings points at the record now
 * shown without owning it. Handlers that change both block the bar's signals meanwhile, and most
 * then call TabControl1Change themselves. That method saves the grid's position into the old
 * record before it turns to the new one.
 */
#include "trader/traderwindow/TraderClientFm.h"

// The tabs of a trader window: adding, renaming, deleting and moving them, a new window for one,
// the change of the shown tab, and each tab painted, marked a while after its prices change.

#include <QAction>
#include <QPainter>
#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/TraderServices.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// How long a tab stays marked after a change of a security it shows.
constexpr TDateTime kTabHighlight = 5.0 / (24 * 60 * 60);

}  // namespace

// ---- Tabs --------------------------------------------------------------------------------------

void TTraderClientForm::AddTab(std::unique_ptr<TClientTabSettings> settings) {
  LoggingToClient("AddTab", [&] {
    if (!settings) return;
    TClientTabSettings* record = settings.get();
    // The raw pointer taken before stays valid: moving a unique_ptr into the vector, or growing
    // the vector later, moves the owner and not the record.
    tabs_.push_back(std::move(settings));
    {
      // The blocker lives only in this inner scope. It keeps the bar from announcing a new current
      // tab while TabSettings still names the former one; the grid is filled explicitly below.
      const QSignalBlocker block(TabControl1);
      AddTabLine(*TabControl1, FromCp1252(record->Name));
      TabControl1->setCurrentIndex(TabControl1->count() - 1);
    }
    TabSettings = record;
    SizeTheGrid();
    FillGrid(true);
    EnableTabCommands();
  });
}

void TTraderClientForm::DeleteAllTabs() {
  LoggingToClient("DeleteAllTabs", [&] {
    // Cleared before the records are freed, as it would otherwise point at a destroyed record.
    TabSettings = nullptr;
    const QSignalBlocker block(TabControl1);
    while (TabControl1->count() > 0) TabControl1->removeTab(TabControl1->count() - 1);
    tabs_.clear();
  });
}

int TTraderClientForm::GetTabCount() { return static_cast<int>(tabs_.size()); }

// Returns nullptr for an index outside the records, including the -1 that QTabBar gives when it
// has no current tab. Callers use that result as their test for a selected tab, and the pointer
// holds only until the tab is deleted.
TClientTabSettings* TTraderClientForm::GetClientTabSettings(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<size_t>(index)].get();
}

// Has to run after each change of the number of tabs or of the current one. With three tabs and
// the first selected, Move Right is enabled (0 < 2) and Move Left is not; with a single tab,
// deleting, moving and opening a new window are all disabled.
void TTraderClientForm::EnableTabCommands() {
  const int count = TabControl1->count();
  const int index = TabControl1->currentIndex();
  DeleteTab1->setEnabled(count > 1);
  NewWindow1->setEnabled(count > 1);
  MoveLeft1->setEnabled(index > 0);
  MoveRight1->setEnabled(index >= 0 && index < count - 1);
}

// Appends copies of the given records and then drops the tab at index 0. For a window that starts
// with one tab A and is given B, the tabs become A, B and then B alone. If only one tab exists
// after the appending, DeleteTab1Click leaves it in place.
void TTraderClientForm::SetTabSettings(const std::vector<const TClientTabSettings*>& list) {
  LoggingToClient("SetTabSettings", [&] {
    if (list.empty()) return;
    {
      const QSignalBlocker block(TabControl1);
      for (const TClientTabSettings* record : list) {
        // The records are cloned because the given ones may belong to another window, which is
        // free to delete them after the call, as NewWindow1Click does.
        std::unique_ptr<TSerializable> copy = record->Clone();
        tabs_.emplace_back(static_cast<TClientTabSettings*>(copy.release()));
        AddTabLine(*TabControl1, FromCp1252(tabs_.back()->Name));
      }
    }
    TabSettings = tabs_.front().get();
    FillGrid(true);
    {
      const QSignalBlocker block(TabControl1);
      TabControl1->setCurrentIndex(0);
    }
    DeleteTab1Click();
  });
}

// The new tab takes over the look and filters of the selected one but shows all groups and both
// price sections. With groups 3 and 7 in the list its GroupIDString becomes "-3,-7", the minus
// sign marking each as expanded.
void TTraderClientForm::AddTab1Click() {
  LoggingToClient("AddTab1Click", [&] {
    const TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex());
    if (selected == nullptr) throw Exception("there is no selected tab to copy");
    auto record = std::make_unique<TClientTabSettings>();
    record->AssignFrom(*selected);
    record->Name.clear();
    record->ShowMarket = true;
    record->ShowBlotter = true;
    // Every group, expanded.
    std::string groups;
    if (TBrokerAppClient* bc = Client()) {
      TInstrumentGroupClientDList& list = *bc->GetInstrumentGroupDList();
      for (int i = 0; i < list.Count(); ++i) {
        if (!groups.empty()) groups += ",";
        groups += "-" + std::to_string(list.Item(i)->GroupId);
      }
    }
    record->GroupIDString = groups;
    // Set before the renaming, because RenameTab1Click works on TabSettings and not on the bar's
    // index. If the prompt gives no name, the tab stays with an empty one.
    TabSettings = record.get();
    tabs_.push_back(std::move(record));
    {
      const QSignalBlocker block(TabControl1);
      TabControl1->addTab(QString());
      TabControl1->setCurrentIndex(TabControl1->count() - 1);
    }
    RenameTab1Click();
    TabControl1Change();
    EnableTabCommands();
  });
}

void TTraderClientForm::RenameTab1Click() {
  LoggingToClient("RenameTab1Click", [&] {
    if (TabSettings != nullptr) {
      const std::optional<std::string> answer =
          PromptText("Rename Tab", "New Name", TabSettings->Name);
      if (answer && *answer != TabSettings->Name) {
        TabSettings->Name = *answer;
        // The record is found by its address, since TabSettings carries no index of its own.
        for (size_t i = 0; i < tabs_.size(); ++i) {
          if (tabs_[i].get() == TabSettings) {
            SetTabLine(*TabControl1, static_cast<int>(i), FromCp1252(*answer));
          }
        }
      }
    }
    TabControl1Change();
    EnableTabCommands();
  });
}

// The last tab is never removed, but the grid and the commands are refreshed even when nothing is
// deleted. SetTabSettings and NewWindow1Click both depend on this method acting on the bar's
// current tab.
void TTraderClientForm::DeleteTab1Click() {
  LoggingToClient("DeleteTab1Click", [&] {
    const int index = TabControl1->currentIndex();
    if (tabs_.size() > 1 && index >= 0 && index < static_cast<int>(tabs_.size())) {
      // No record is left shown: the grid's position belongs to the tab that goes, not to the
      // one selected next.
      TabSettings = nullptr;
      const QSignalBlocker block(TabControl1);
      TabControl1->removeTab(index);
      tabs_.erase(tabs_.begin() + index);
      TabControl1->setCurrentIndex(0);
    }
    TabControl1Change();
    EnableTabCommands();
  });
}

void TTraderClientForm::MoveLeft1Click() {
  LoggingToClient("MoveLeft1Click", [&] { MoveSelectedTab(-1); });
}

void TTraderClientForm::MoveRight1Click() {
  LoggingToClient("MoveRight1Click", [&] { MoveSelectedTab(1); });
}

// Swaps the owners in tabs_, not the records, so TabSettings still points at the same record after
// the move. The bar's tabs stay where they are and only exchange their texts, and the selection
// follows the moved record.
void TTraderClientForm::MoveSelectedTab(int by) {
  const int index = TabControl1->currentIndex();
  const int to = index + by;
  if (tabs_.size() >= 2 && index >= 0 && to >= 0 && to < static_cast<int>(tabs_.size())) {
    const QSignalBlocker block(TabControl1);
    std::swap(tabs_[static_cast<size_t>(index)], tabs_[static_cast<size_t>(to)]);
    SetTabLine(*TabControl1, index, FromCp1252(tabs_[static_cast<size_t>(index)]->Name));
    SetTabLine(*TabControl1, to, FromCp1252(tabs_[static_cast<size_t>(to)]->Name));
    TabControl1->setCurrentIndex(to);
  }
  TabControl1Change();
  EnableTabCommands();
}

void TTraderClientForm::NewWindow1Click() {
  LoggingToClient("NewWindow1Click", [&] {
    const TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex());
    // A single tab stays: the item is disabled then.
    if (selected == nullptr || tabs_.size() < 2) return;
    // A top-level window like those the main window opens, which owns it; without a main window
    // (a window shown alone) it has no owner and lives until the program ends.
    TTraderServices* trader = TraderServices();
    TTraderClientForm* window =
        trader != nullptr ? &trader->NewTraderClientFm() : new TTraderClientForm();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    if (trader != nullptr) trader->AddTraderWindow(*window);
    // The new window must take its copy before the tab is deleted here, because the deletion frees
    // the record that selected points to.
    window->SetTabSettings({selected});
    DeleteTab1Click();
  });
}

// ---- The shown tab ------------------------------------------------------------------------------

void TTraderClientForm::TabControl1Change() {
  LoggingToClient("TabControl1Change", [&] {
    // Saves where the grid stands in the record being left. After a deletion TabSettings is null
    // and nothing is saved. LayoutGrid later uses SelectedSecID to find the selected row again.
    if (TabSettings != nullptr) {
      TabSettings->LeftCell = static_cast<uint32_t>(FirstVisibleColumn());
      const TGridCellPos current = CurrentCell();
      TabSettings->SelectedSecID = layout_.At(current.Col, current.Row).SecurityId;
    }
    if (TabControl1->currentIndex() < 0 && TabControl1->count() > 0) {
      const QSignalBlocker block(TabControl1);
      TabControl1->setCurrentIndex(0);
    }
    if (TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex())) {
      TabSettings = selected;
    }
    // Tabs may carry different looks under the same style codes.
    ClearFontsList();
    SizeTheGrid();
    FillGrid(false);
    EnableTabCommands();
    if (TabSettings != nullptr) {
      SetTitleLine(*this, "Orvo Trader Client - " + FromCp1252(TabSettings->Name));
    }
  });
}

// Sets only a time on the matching tabs; TabControl1DrawTab compares it with the clock when it
// paints. A further change during the five seconds extends the mark from that moment.
void TTraderClientForm::HighlightTabs(const TSecurityMarketView* view) {
  LoggingToClient("HighlightTabs", [&] {
    TBrokerAppClient* bc = Client();
    if (view == nullptr || bc == nullptr) return;
    const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(view->SecurityId);
    if (def == nullptr) return;
    const std::string id = std::to_string(def->InstrumentGroupId);
    const uint32_t account = GetActiveAccountID();
    for (const std::unique_ptr<TClientTabSettings>& tab : tabs_) {
      // Under filter 2 a tab shows only securities with an own order, so without a bid or offer of
      // the active account the change does not concern it.
      if (tab->Filter == 2 && FindMyOrder(view->SecurityId, true, account) == nullptr &&
          FindMyOrder(view->SecurityId, false, account) == nullptr) {
        continue;
      }
      // The commas at both ends let whole entries be matched: group 7 is found in ",-12,7," and as
      // ",-7," when expanded, but not inside 17.
      const std::string groups = "," + tab->GroupIDString + ",";
      if (groups.find("," + id + ",") != std::string::npos ||
          groups.find(",-" + id + ",") != std::string::npos) {
        tab->HighlightTabUntil = Clock() + kTabHighlight;
      }
    }
  });
}

void TTraderClientForm::TabControl1DrawTab(QPainter& painter, int TabIndex, const QRect& Rect,
                                           bool Active) {
  LoggingToClient("TabControl1DrawTab", [&] {
    const QPalette& palette = TabControl1->palette();
    const TClientTabSettings* tab = GetClientTabSettings(TabIndex);
    // The active tab is never painted as marked, since its prices are already in view.
    const bool highlighted = tab != nullptr && Clock() < tab->HighlightTabUntil && !Active;
    QColor background = Active ? palette.color(QPalette::Base) : palette.color(QPalette::Button);
    QColor text = palette.color(QPalette::ButtonText);
    if (highlighted) {
      background = Qt::black;
      text = QColor(0xC0, 0xC0, 0xC0);
    }
    painter.fillRect(Rect, background);
    painter.setPen(palette.color(QPalette::Mid));
    // Qt draws the frame's right and bottom lines one pixel outside the given rectangle, so it is
    // shrunk by one to stay within the tab.
    painter.drawRect(Rect.adjusted(0, 0, -1, -1));
    painter.setPen(text);
    painter.setFont(TabControl1->font());
    const QFontMetrics metrics(TabControl1->font());
    // drawText takes the baseline, so the font's ascent is added to the top edge. The text begins
    // 4 pixels in and is shortened to the width less 8, leaving the same margin on both sides.
    painter.drawText(Rect.x() + 4, Rect.y() + 2 + metrics.ascent(),
                     ElidedLine(TabControl1->tabText(TabIndex), metrics, Rect.width() - 8));
  });
}
