/*
 * Runs a trader window's tab commands and turns its securities into text for the clipboard, the
 * line editor and an HTML report. A tab is a record in tabs_ and an entry of TabControl1 at the
 * same index, while TabSettings points at the record shown. Commands edit both with the bar's
 * signals blocked; renaming, deleting and moving then call TabControl1Change and
 * EnableTabCommands. Copy and report walk the tab's group entries and list the securities of
 * expanded groups. The resubmit entries work only for a user who may execute trades.
 */
#include "trader/TraderClientFm.h"

// The tab commands of a trader window, its copy and its report.

#include <QAbstractItemModel>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "framework/DateTime.h"
#include "framework/Exceptions.h"
#include "framework/FormatFloat.h"
#include "framework/NumberText.h"
#include "framework/ShownDateTime.h"
#include "framework/TextConvert.h"
#include "framework/XMLParser.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/WinText.h"
#include "platform/gui/OpenDocument.h"
#include "trader/BrokerAppClientMainFm.h"
#include "trader/MultiLineEditFm.h"
#include "trader/ResubmitOrdersFm.h"

namespace {

// The report's file, in the data folder; a viewer opens it after it is written.
constexpr const char* kReportFile = "tmp.html";
// A last bid or offer this recent is shown bold in the report.
constexpr double kRecentDays = 3;

// The group of a GroupIDString entry (negative: expanded), or nullptr when the list lacks it.
const TInstrumentGroup* GroupOf(TBrokerAppClient& bc, int32_t entry) {
  // Widened to 64 bits before the sign is turned, since the lowest int32_t has no positive
  // counterpart. An entry of -7 looks up group 7.
  const int64_t id = entry < 0 ? -static_cast<int64_t>(entry) : entry;
  return id > UINT32_MAX ? nullptr
                         : bc.GetInstrumentGroupDList()->FindElem(static_cast<uint32_t>(id));
}

// A report cell of the last bid or offer: its price and yield, bold when recent.
std::string LastPriceCell(TDateTime date, const std::string& price, const std::string& yield) {
  // The difference is in days: 2.9 days ago is recent, exactly 3 is not, and a date in the future
  // is recent because the difference is negative.
  const bool recent = Now() - date < kRecentDays;
  std::string cell = "<td nowrap align=\"right\">";
  if (recent) cell += "<b>";
  const std::string p = Trim(price);
  const std::string y = Trim(yield);
  // A yield of 4.25 without a price still gives "  (4.25)". Only when both are blank does the cell
  // get a non-breaking space.
  if (!p.empty() || !y.empty()) {
    cell += XMLEscape(p);
    if (!y.empty()) cell += "  (" + XMLEscape(y) + ")";
  } else {
    cell += "&nbsp;";
  }
  if (recent) cell += "</b>";
  return cell + "</td>";
}

// A report cell of the account of the best bid or offer and the date of its last one.
std::string AccountCell(TBrokerAppClient& bc, uint32_t accountId, TDateTime date) {
  const TTradingAccount* account = bc.GetTradingAccountDList()->FindElem(accountId);
  // Without a known account the date is left out as well, even if there is one.
  if (account == nullptr) return "<td nowrap>&nbsp;</td>";
  return "<td nowrap>" + XMLEscape(account->ShortName) + "  " +
         FormatDateTimeOr("yyyy-mm-dd", date, "??") + "</td>";
}

// Calls the window's Image1MouseUp when the logo is clicked: a label has no click signal.
class TLogoClick : public QObject {
 public:
  // The form is passed as QObject parent and deletes this filter with itself, so InstallLogoClick
  // need not keep the pointer.
  TLogoClick(TTraderClientForm& form) : QObject(&form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Any mouse button counts. The event is not swallowed: the base class returns false and the
    // label still receives it.
    if (event->type() == QEvent::MouseButtonRelease) form_.Image1MouseUp();
    return QObject::eventFilter(watched, event);
  }

 private:
  TTraderClientForm& form_;
};

}  // namespace

// ---- Tabs --------------------------------------------------------------------------------------

void TTraderClientForm::AddTab(std::unique_ptr<TClientTabSettings> settings) {
  Guarded("AddTab", [&] {
    if (!settings) return;
    // Taken before the move empties settings. The vector holds pointers, so the record stays at
    // its address when tabs_ grows and TabSettings remains valid.
    TClientTabSettings* record = settings.get();
    tabs_.push_back(std::move(settings));
    {
      // Without the block, adding and selecting the tab could run TabControl1Change from in here;
      // the grid is instead refreshed once, below, with FillGrid(true).
      const QSignalBlocker block(TabControl1);
      TabControl1->addTab(FromCp1252(record->Name));
      TabControl1->setCurrentIndex(TabControl1->count() - 1);
    }
    TabSettings = record;
    SizeTheGrid();
    FillGrid(true);
    EnableTabCommands();
  });
}

void TTraderClientForm::DeleteAllTabs() {
  Guarded("DeleteAllTabs", [&] {
    // Cleared before the records are destroyed, so it never points at a deleted one.
    TabSettings = nullptr;
    // Each removal could otherwise select a neighbour and run TabControl1Change on a tab that is
    // about to go too.
    const QSignalBlocker block(TabControl1);
    while (TabControl1->count() > 0) TabControl1->removeTab(TabControl1->count() - 1);
    tabs_.clear();
  });
}

int TTraderClientForm::GetTabCount() { return static_cast<int>(tabs_.size()); }

TClientTabSettings* TTraderClientForm::GetClientTabSettings(int index) {
  // Also covers -1, the index QTabBar gives when no tab is selected.
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<size_t>(index)].get();
}

void TTraderClientForm::InstallLogoClick() { Image1->installEventFilter(new TLogoClick(*this)); }

// History1 and btnResubmit must exist by now. Call it once per window: a second call would connect
// the signals again and a single click would run its handler twice.
void TTraderClientForm::InstallHistoryEntries() {
  // The handlers below test this member before they call it, so until it is set they do nothing.
  ExecuteResubmit = [](int64_t securityId, QWidget* parent) {
    TResubmitOrdersForm::Execute(securityId, parent);
  };
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
  connect(History1, &QAction::triggered, this, [this] { History1Click(); });
  connect(btnResubmit, &QPushButton::clicked, this, [this] { btnResubmitClick(); });
}

namespace {

// The own user may execute trades.
bool MayExecuteTrades(TBrokerAppClient* bc) {
  // No client and no user both count as no permission.
  const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
  return user != nullptr && user->CanExecuteTrades;
}

}  // namespace

void TTraderClientForm::PopupMenu1Popup() {
  // Hidden first, so that each early return below leaves it hidden.
  History1->setVisible(false);
  TBrokerAppClient* bc = Client();
  // This also deals with a null bc, for which MayExecuteTrades is false; the code below uses bc
  // without another test.
  if (!MayExecuteTrades(bc)) return;
  const QModelIndex current = sg->currentIndex();
  const uint32_t securityId =
      current.isValid() ? Descriptor(current.column(), current.row()).SecurityId : 0;
  const TSecurityDefinition* definition =
      securityId != 0 ? bc->GetSecurityDefinitionDList()->FindElem(securityId) : nullptr;
  if (definition == nullptr) return;
  History1->setText(FromCp1252(definition->BoardLabel + " History..."));
  History1->setVisible(true);
}

void TTraderClientForm::History1Click() {
  Guarded("History1Click", [&] {
    const QModelIndex current = sg->currentIndex();
    const uint32_t securityId =
        current.isValid() ? Descriptor(current.column(), current.row()).SecurityId : 0;
    // Tested afresh instead of trusting the menu's state, so the action obeys the same conditions
    // however it is triggered.
    if (securityId != 0 && MayExecuteTrades(Client()) && ExecuteResubmit) {
      ExecuteResubmit(securityId, this);
    }
  });
}

void TTraderClientForm::btnResubmitClick() {
  Guarded("btnResubmitClick", [&] {
    if (MayExecuteTrades(Client()) && ExecuteResubmit) {
      // kResubmitMode travels in the place of a security id, so the first argument of
      // ExecuteResubmit is not always a security.
      ExecuteResubmit(TResubmitOrdersForm::kResubmitMode, this);
    }
  });
}

// With 3 tabs and the first selected, everything but MoveLeft1 is enabled. It has to be called
// after each change of the tab count or the selected index, since it reads both from the bar.
void TTraderClientForm::EnableTabCommands() {
  const int count = TabControl1->count();
  const int index = TabControl1->currentIndex();
  DeleteTab1->setEnabled(count > 1);
  NewWindow1->setEnabled(count > 1);
  MoveLeft1->setEnabled(index > 0);
  MoveRight1->setEnabled(index >= 0 && index < count - 1);
}

// The copies go behind the tabs already there; then index 0 is selected and given to
// DeleteTab1Click. A window with one tab that receives one record ends up with just the copy. A
// window without tabs that receives one record keeps it, because a single tab is not deleted.
void TTraderClientForm::SetTabSettings(const std::vector<const TClientTabSettings*>& list) {
  Guarded("SetTabSettings", [&] {
    if (list.empty()) return;
    {
      const QSignalBlocker block(TabControl1);
      for (const TClientTabSettings* record : list) {
        // The window needs its own copy: NewWindow1Click destroys the source record right after
        // this call. Clone returns the base type, so ownership is released, cast and taken up
        // again by tabs_.
        std::unique_ptr<TSerializable> copy = record->Clone();
        tabs_.emplace_back(static_cast<TClientTabSettings*>(copy.release()));
        TabControl1->addTab(FromCp1252(tabs_.back()->Name));
      }
    }
    // Set before FillGrid, which is not told the tab.
    TabSettings = tabs_.front().get();
    FillGrid(true);
    {
      const QSignalBlocker block(TabControl1);
      TabControl1->setCurrentIndex(0);
    }
    DeleteTab1Click();
  });
}

void TTraderClientForm::AddTab1Click() {
  Guarded("AddTab1Click", [&] {
    const TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex());
    // Nothing has been changed up to here, so the tabs stay as they were.
    if (selected == nullptr) throw Exception("there is no selected tab to copy");
    auto record = std::make_unique<TClientTabSettings>();
    // Settings not overridden below carry over from the selected tab.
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
        // Groups 3 and 8 give "-3,-8"; GroupIDString marks an expanded group by the minus sign.
        groups += "-" + std::to_string(list.Item(i)->GroupId);
      }
    }
    // Without a client this replaces the copied groups with an empty list.
    record->GroupIDString = groups;
    // RenameTab1Click renames whatever TabSettings points at, so it must be the new record before
    // the prompt opens.
    TabSettings = record.get();
    tabs_.push_back(std::move(record));
    {
      const QSignalBlocker block(TabControl1);
      TabControl1->addTab(QString());
      TabControl1->setCurrentIndex(TabControl1->count() - 1);
    }
    // If the prompt gives no answer, the new tab stays, with an empty name.
    RenameTab1Click();
    TabControl1Change();
    EnableTabCommands();
  });
}

void TTraderClientForm::RenameTab1Click() {
  Guarded("RenameTab1Click", [&] {
    if (TabSettings != nullptr) {
      const std::optional<std::string> answer =
          PromptText("Rename Tab", "New Name", TabSettings->Name);
      if (answer && *answer != TabSettings->Name) {
        TabSettings->Name = *answer;
        // The tab is found by its record, not by the bar's selection; the index then serves for
        // both, since tabs_ and the bar run in step.
        for (size_t i = 0; i < tabs_.size(); ++i) {
          if (tabs_[i].get() == TabSettings) {
            TabControl1->setTabText(static_cast<int>(i), FromCp1252(*answer));
          }
        }
      }
    }
    TabControl1Change();
    EnableTabCommands();
  });
}

void TTraderClientForm::DeleteTab1Click() {
  Guarded("DeleteTab1Click", [&] {
    const int index = TabControl1->currentIndex();
    // The last tab is never removed, but the refresh below runs in that case too.
    if (tabs_.size() > 1 && index >= 0 && index < static_cast<int>(tabs_.size())) {
      // No record is left shown: the grid's position belongs to the tab that goes, not to the
      // one selected next.
      TabSettings = nullptr;
      // Between removeTab and erase the bar is one entry shorter than tabs_. A signal in that gap
      // would make TabControl1Change pick a record by a shifted index.
      const QSignalBlocker block(TabControl1);
      TabControl1->removeTab(index);
      tabs_.erase(tabs_.begin() + index);
      // The first tab is selected whichever one was deleted; TabControl1Change then sets
      // TabSettings from it.
      TabControl1->setCurrentIndex(0);
    }
    TabControl1Change();
    EnableTabCommands();
  });
}

void TTraderClientForm::MoveLeft1Click() {
  Guarded("MoveLeft1Click", [&] { MoveSelectedTab(-1); });
}

void TTraderClientForm::MoveRight1Click() {
  Guarded("MoveRight1Click", [&] { MoveSelectedTab(1); });
}

// A move past either end changes nothing and only refreshes: index 0 with by -1 gives to = -1,
// which fails the test.
void TTraderClientForm::MoveSelectedTab(int by) {
  const int index = TabControl1->currentIndex();
  const int to = index + by;
  if (tabs_.size() >= 2 && index >= 0 && to >= 0 && to < static_cast<int>(tabs_.size())) {
    const QSignalBlocker block(TabControl1);
    // Only the owning pointers change places, so TabSettings still points at the record being
    // moved. The bar's texts are swapped to match, and the selection follows the record to its new
    // index.
    std::swap(tabs_[static_cast<size_t>(index)], tabs_[static_cast<size_t>(to)]);
    const QString text = TabControl1->tabText(index);
    TabControl1->setTabText(index, TabControl1->tabText(to));
    TabControl1->setTabText(to, text);
    TabControl1->setCurrentIndex(to);
  }
  TabControl1Change();
  EnableTabCommands();
}

void TTraderClientForm::NewWindow1Click() {
  Guarded("NewWindow1Click", [&] {
    const TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex());
    // A single tab stays: the item is disabled then.
    if (selected == nullptr || tabs_.size() < 2) return;
    // A top-level window like those the main window opens, which owns it; without a main window
    // (a window shown alone) it has no owner and lives until the program ends.
    TTraderClientForm* window =
        TraderScreen != nullptr ? &TraderScreen->NewTraderClientFm() : new TTraderClientForm();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    if (TraderScreen != nullptr) TraderScreen->TraderWindows.push_back(window);
    // Has to come before the delete, which destroys the record selected points at. Since this
    // window has at least two tabs, the delete goes through and the tab is moved, not duplicated.
    window->SetTabSettings({selected});
    DeleteTab1Click();
  });
}

// ---- Copy and report ---------------------------------------------------------------------------

std::string TTraderClientForm::CopyText(bool all, uint32_t accountId) {
  TBrokerAppClient* bc = Client();
  if (TabSettings == nullptr || bc == nullptr) return {};
  const TClientTabSettings& tab = *TabSettings;
  // Market columns need both all and the tab's ShowMarket, while the blotter columns depend on the
  // tab alone.
  const bool market = all && tab.ShowMarket;
  const bool amounts = tab.ShowAmounts;
  const bool blotter = tab.ShowBlotter;
  std::string text;
  for (const int32_t entry : GroupIdEntries(tab.GroupIDString)) {
    const TInstrumentGroup* group = GroupOf(*bc, entry);
    // Only an expanded group has lines; an empty one has none either way.
    if (group == nullptr || entry >= 0) continue;
    for (const TSecurityDefinition* def :
         CollectSecurities(*bc, tab, *group, accountId, /*checkTerms=*/false)) {
      const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(def->SecurityId);
      if (view == nullptr) continue;
      // With all columns on, a line has 10 cells: group, security, market bid size, bid, offer and
      // offer size, then the account's own orders in that same order.
      std::vector<std::string> items = {group->Description, def->Description};
      if (market && amounts) items.push_back(view->BidSizeStr);
      if (market) {
        items.push_back(view->BidPriceStr);
        items.push_back(view->OfrPriceStr);
      }
      if (market && amounts) items.push_back(view->OfrSizeStr);
      const TOrder* bid = FindMyOrder(def->SecurityId, true, accountId);
      const TOrder* offer = FindMyOrder(def->SecurityId, false, accountId);
      // An asterisk marks an order whose amount is not the security's default: a price of 101.5
      // becomes "101.5*".
      const auto price = [&](const TOrder* order) {
        if (order == nullptr) return std::string();
        return order->OrderPrice +
               (order->OrderCurrentAmount != EffectiveDefaultAmount(*def) ? "*" : "");
      };
      // A missing order still adds an empty cell, which keeps the later columns in their places.
      if (blotter && amounts) items.push_back(bid != nullptr ? bid->OrderCurrentAmount : "");
      if (blotter) {
        items.push_back(price(bid));
        items.push_back(price(offer));
      }
      if (blotter && amounts) items.push_back(offer != nullptr ? offer->OrderCurrentAmount : "");
      // A tab follows each cell, the last included, and the line ends in a lone carriage return.
      for (const std::string& item : items) text += item + "\t";
      text += "\r";
    }
  }
  return text;
}

void TTraderClientForm::Copy1Click(bool all) {
  Guarded("Copy1Click", [&] {
    if (TabSettings == nullptr) return;
    // The text is built before the clipboard is cleared. Without a client it is empty, and the
    // clipboard ends up with no text.
    const std::string text = CopyText(all, GetActiveAccountID());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

// One security as a line of fixed widths: the label padded or cut to 20 characters, then bid and
// offer in 6 each, so 99.25 and 101.5 read " 99.25 / 101.50". Yields follow when at least one is
// there. Without any price the result is empty, even if there are yields.
std::string TTraderClientForm::EditLine(const TSecurityMarketView& view) {
  if (Trim(view.BidPriceStr).empty() && Trim(view.OfrPriceStr).empty()) return {};
  std::string label = view.BoardLabel;
  label.resize(20, ' ');
  std::string line = label + FormatPrice6(view.BidPriceStr, "###.00") + " / " +
                     FormatPrice6(view.OfrPriceStr, "###.00") + "  ";
  if (!Trim(view.BidYieldStr).empty() || !Trim(view.OfrYieldStr).empty()) {
    line += "  ( " + FormatPrice6(view.BidYieldStr, "##.000") + " / " +
            FormatPrice6(view.OfrYieldStr, "##.000") + " )";
  }
  return line;
}

void TTraderClientForm::EditandCopyAllClick() {
  Guarded("EditandCopyAllClick", [&] {
    TBrokerAppClient* bc = Client();
    const QAbstractItemModel* model = sg->model();
    // BlockWidth is the step of the loop below, which would not advance at 0.
    if (bc == nullptr || model == nullptr || BlockWidth <= 0) return;
    std::vector<std::string> lines;
    const int columns = model->columnCount();
    // Reads one block of columns from top to bottom before the next block to the right. A block
    // cut off by the right edge is skipped: 10 columns with a BlockWidth of 4 give starts 0 and 4.
    for (int start = 0; start + BlockWidth <= columns; start += BlockWidth) {
      for (int row = 0; row < model->rowCount(); ++row) {
        for (int col = start; col < start + BlockWidth; ++col) {
          const TGridCellDescriptor cell = Descriptor(col, row);
          // Only the name cell counts; otherwise a security would be listed again for its other
          // cells.
          if (cell.RowKind != rkSecurity || cell.CellKind != ckName) continue;
          if (const TSecurityMarketView* view =
                  bc->GetSecurityMarketViewDList()->FindElem(cell.SecurityId)) {
            if (std::string line = EditLine(*view); !line.empty()) lines.push_back(line);
          }
        }
      }
    }
    TMultiLineEditForm::Execute(lines);
  });
}

std::vector<std::string> TTraderClientForm::ReportLines() {
  TBrokerAppClient* bc = Client();
  if (TabSettings == nullptr || bc == nullptr) return {};
  const TClientTabSettings& tab = *TabSettings;
  const uint32_t accountId = GetActiveAccountID();
  std::vector<std::string> lines;
  // Numbers the rows across all groups, not afresh in each.
  int n = 0;
  for (const int32_t entry : GroupIdEntries(tab.GroupIDString)) {
    const TInstrumentGroup* group = GroupOf(*bc, entry);
    if (group == nullptr) continue;
    lines.push_back(
        "<html><table style=\"font-family:arial; font-size:12px\" BORDER=\"1\" cellspacing=0 "
        "BORDERCOLOR=\"lightgrey\">");
    lines.push_back("<tr><td colspan=\"10\"><b>" + XMLEscape(group->Description) +
                    "</b></td></tr>");
    lines.push_back(
        "<tr><td width=25>&nbsp;</td><td width=100><b>INSTRUMENT</b></td>"
        "<td width=300><b>bid</b></td><td width=300><b>offer</b></td>"
        "<td width=100><b>bid</b></td><td width=100><b>offer</b></td>"
        "<td width=100><b>last bid</b></td><td width=100><b>last offer</b></td></tr>");
    // A collapsed group keeps its heading and column titles but gets no rows, whereas CopyText
    // leaves it out altogether.
    if (entry >= 0) continue;
    for (const TSecurityDefinition* def :
         CollectSecurities(*bc, tab, *group, accountId, /*checkTerms=*/false)) {
      const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(def->SecurityId);
      if (view == nullptr) continue;
      // The first bid and offer columns stay blank. The next pair takes the last prices with their
      // yields, and the final pair the accounts with the dates.
      lines.push_back("<tr><td>" + std::to_string(++n) + "</td><td nowrap><b> " +
                      XMLEscape(view->BoardLabel) +
                      "</b></td><td nowrap>&nbsp;</td><td nowrap>&nbsp;</td>" +
                      LastPriceCell(view->LastBidDate, view->LastBidPrice, view->LastBidYield) +
                      LastPriceCell(view->LastOfrDate, view->LastOfrPrice, view->LastOfrYield) +
                      AccountCell(*bc, view->BidAcctID, view->LastBidDate) +
                      AccountCell(*bc, view->OfrAcctID, view->LastOfrDate));
    }
  }
  lines.push_back("</table></html>");
  return lines;
}

void TTraderClientForm::Report1Click() {
  Guarded("Report1Click", [&] {
    if (TabSettings == nullptr) return;
    // Built in full before the file is touched.
    const std::vector<std::string> lines = ReportLines();
    // Written whole or not at all: a viewer never opens half a report, nor an old one after a
    // failed write.
    const QString folder = QString::fromStdString(DataFolder().string());
    const QString path = QDir(folder).filePath(kReportFile);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) throw Exception("cannot make the folder " + folder.toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      throw Exception("cannot write " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    }
    for (const std::string& line : lines) {
      // The results of write need no test here: QSaveFile remembers an error and commit then
      // fails.
      file.write(line.data(), static_cast<qint64>(line.size()));
      file.write("\r\n", 2);
    }
    if (!file.commit()) {
      throw Exception("cannot write " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    }
    // The new report carries its final name only after commit, so opening it has to come last.
    if (!OpenDocument(path.toStdString())) {
      throw Exception("the desktop did not open " + path.toStdString());
    }
  });
}

void TTraderClientForm::Image1MouseUp() {
  Guarded("Image1MouseUp", [&] {
    // In a window without a main window the click does nothing.
    if (TraderScreen != nullptr) TraderScreen->A1Click();
  });
}

std::string FormatPrice6(const std::string& text, const std::string& format) {
  const std::optional<double> number = TryStrToFloat(text);
  std::string out = number ? FormatFloat(format, *number) : std::string(6, ' ');
  if (out.size() < 6) out.insert(0, 6 - out.size(), ' ');
  out.resize(6);
  return out;
}
