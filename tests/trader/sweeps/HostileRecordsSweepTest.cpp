// Every window over records a faulty or hostile server could send
// (tests/trader/sweeps/HostileRecords.h): a trader and a broker administrator log on against the
// list server, open every window the menus reach, every window a double click in a grid or list
// reaches (a tree's first children too: a security's Edit Asset) and what the deal blotter opens
// (the trade and CDS editors of its documents' lines too), select cells and rows, run the pop-up
// menus' commands, switch tabs and repaint. The program must run on, each window must open, and no
// handler may raise: an exception, caught or not, is a fault of a formatter, a reader or a lookup,
// and the failure names the window and the handler it came from. Every window shown must lie wholly
// on its screen, and nothing it shows may be a text a user would misread
// (tests/trader/sweeps/SweepSupport.h, ShownTextFaults).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <set>
#include <string>
#include <vector>

#include "backoffice/deals/DealBlotterFm.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/sweeps/HostileRecords.h"
#include "tests/trader/sweeps/SweepSupport.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

namespace {

// Rows and columns of each grid or list that are selected and double clicked.
constexpr int kRows = 6;
constexpr int kColumns = 10;
// Deals of the blotter whose document lines are double clicked, each opening its editor.
constexpr int kEditedDocuments = 4;

class HostileRecordsSweep : public TraderScreenTest {
 protected:
  // Modal windows are looked at and closed by CloseModal, however long the look takes.
  TModalDriverScope modalDriver_;

  void SetUp() override {
    TraderScreenTest::SetUp();
    sweep_ = this;
    previousHandler_ = qInstallMessageHandler(&HostileRecordsSweep::OnQtMessage);
  }
  void TearDown() override {
    qInstallMessageHandler(previousHandler_);
    sweep_ = nullptr;
    TraderScreenTest::TearDown();
  }

  // Logs user on against the hostile folder and sweeps every window; the windows that opened.
  std::set<std::string> Sweep(const char* user) {
    WriteHostileRecords(DataFolder());
    StartServerOnData();
    TMessageBoxScript boxes;
    boxes_ = &boxes;
    where_ = "start-up";
    AgreeAndLogOn(user, kSweepPassword);
    TTraderScreen& screen = RunStartup({ServerParameter(), "/LOG"});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    if (screen.StartupResult != TTraderScreen::TStartup::Ran) return {};
    Collect();

    // Any modal window that opens is looked at and closed.
    QTimer watchdog;
    watchdog.setInterval(20);
    QObject::connect(&watchdog, &QTimer::timeout, [this] { CloseModal(); });
    watchdog.start();

    where_ = "main window";
    Visit(screen, true);
    for (QAction* entry : MenuCommands(*screen.menuBar())) {
      const std::string name = entry->objectName().toStdString();
      if (kCommandsNotWindows.count(name) != 0 || !entry->isEnabled()) continue;
      where_ = "menu " + name;
      const QWidgetList before = QApplication::topLevelWidgets();
      entry->trigger();
      Settle();
      Collect();
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (before.contains(window) || !window->isVisible() || window == &screen) continue;
        QPointer<QWidget> opened(window);
        where_ = "menu " + name + " > " + WindowName(*window);
        opened_.insert(WindowName(*window));
        Visit(*window, true);
        if (opened) opened->close();
        Settle();
        Collect();
      }
    }
    watchdog.stop();
    where_ = "end";
    CloseModal();
    Collect();
    EXPECT_TRUE(screen.isVisible()) << "the main window is gone";
    for (const TMessageBoxRequest& box : boxes.Shown()) {
      std::printf("[ box ] %s: %s\n", CaptionOf(box).c_str(), box.Text.substr(0, 200).c_str());
    }
    boxes_ = nullptr;
    std::string opened;
    for (const std::string& window : opened_) opened += window + " ";
    std::printf("[ windows ] %s\n", opened.c_str());
    return opened_;
  }

  // Repaints window, selects and double clicks the first rows and columns of its grids and
  // lists, and switches through its tabs.
  void Visit(QWidget& window, bool doubleClick) {
    QPointer<QWidget> alive(&window);
    window.repaint();
    CheckOnScreen(window);
    CheckTexts(window);
    SavePicture(window, where_);
    Collect();
    if (auto* blotter = qobject_cast<TDealBlotterForm*>(&window)) ReadDocuments(*blotter);
    if (!alive) return;
    for (QTabBar* tabs : window.findChildren<QTabBar*>()) {
      for (int i = 0; alive && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        Collect();
        if (alive) CheckTexts(window);
      }
    }
    if (!alive) return;
    for (QPointer<QAbstractItemView> view : window.findChildren<QAbstractItemView*>()) {
      for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
          if (!alive || !view || view->model() == nullptr) return;
          const QModelIndex index = view->model()->index(row, col);
          if (!index.isValid()) continue;
          view->setCurrentIndex(index);
          view->viewport()->repaint();
          const QRect cell = view->visualRect(index);
          if (doubleClick && view->isVisible() && cell.isValid() &&
              view->viewport()->rect().contains(cell.center())) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            Settle();
          }
          Collect();
        }
      }
    }
    // The first children of a tree's first rows that have any (a group's securities, whose
    // editor a double click opens), expanded.
    for (QPointer<QTreeView> tree : window.findChildren<QTreeView*>()) {
      int parents = 0;
      for (int row = 0; doubleClick && parents < kRows; ++row) {
        if (!alive || !tree || tree->model() == nullptr) return;
        const QModelIndex parent = tree->model()->index(row, 0);
        if (!parent.isValid()) break;
        if (!tree->model()->hasChildren(parent)) continue;
        ++parents;
        tree->expand(parent);
        for (int child = 0; child < kRows; ++child) {
          if (!alive || !tree || tree->model() == nullptr) return;
          const QModelIndex index = tree->model()->index(child, 0, parent);
          if (!index.isValid()) break;
          tree->scrollTo(index);
          tree->setCurrentIndex(index);
          const QRect cell = tree->visualRect(index);
          if (tree->isVisible() && cell.isValid() &&
              tree->viewport()->rect().contains(cell.center())) {
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
            Settle();
          }
          Collect();
        }
      }
    }
    if (!alive) return;
    // The pop-up menus' commands, on the cell selected last.
    if (doubleClick) {
      for (QPointer<QAction> action : window.findChildren<QAction*>()) {
        if (!alive) return;
        if (!action || !InPopUpMenu(*action) || !action->isEnabled() ||
            kCommandsNotWindows.count(action->objectName().toStdString()) != 0) {
          continue;
        }
        const std::string outer = where_;
        where_ = outer + " > pop-up " + action->objectName().toStdString();
        action->trigger();
        Settle();
        Collect();
        where_ = outer;
      }
    }
    if (alive) (void)window.grab();
    Collect();
  }

  // For a person to look at the windows over hostile records: VANTRIC_SWEEP_PICTURES=1.
  static void SavePicture(QWidget& window, const std::string& what) {
    if (qEnvironmentVariableIsEmpty("VANTRIC_SWEEP_PICTURES")) return;
    QString name = QString::fromStdString("Hostile " + what);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    SaveScreenshot(window.grab().toImage(), name.left(120));
  }

  // The deal blotter's document of each deal in its list, on each side: rendered as the refresh
  // timer's tick renders it, and read as painted.
  void ReadDocuments(TDealBlotterForm& blotter) {
    QPointer<TDealBlotterForm> alive(&blotter);
    const std::string outer = where_;
    for (int row = 0; alive && row < blotter.sg->rowCount(); ++row) {
      where_ = outer + " > document of row " + std::to_string(row);
      blotter.sg->setCurrentCell(row, 0);
      blotter.TmrRefreshConfTimer();
      Collect();
      for (int side = 0; alive && side < blotter.tcConfirm->count(); ++side) {
        blotter.tcConfirm->setCurrentIndex(side);
        Collect();
        if (!alive) break;
        CheckOnScreen(blotter);
        CheckTexts(blotter);
        if (side == 0) SavePicture(blotter, where_);
      }
      // The editors a double click on a line of the first documents opens (a broker's): each
      // is looked at by the modal watch and closed.
      for (int line = 1; alive && row < kEditedDocuments && line < blotter.sgConf->rowCount();
           ++line) {
        where_ =
            outer + " > document of row " + std::to_string(row) + " line " + std::to_string(line);
        blotter.sgConfDblClick(1, line);
        Settle();
        Collect();
      }
    }
    where_ = outer;
  }

  // A window larger than its screen or off it.
  void CheckOnScreen(const QWidget& window) {
    const std::string fault = OffScreenFault(window);
    if (!fault.empty()) Note(offScreen_, fault);
  }

  // What the window shows that a user would misread.
  void CheckTexts(const QWidget& window) {
    for (const std::string& fault : ShownTextFaults(window)) Note(misread_, fault);
  }

  // A fault of the window visited, told once (a window is visited from several places).
  void Note(std::vector<std::string>& faults, const std::string& fault) {
    if (noted_.insert(fault).second) faults.push_back(where_ + ": " + fault);
  }

  // A command of a pop-up menu rather than of the menu bar (which the sweep walks itself).
  static bool InPopUpMenu(const QAction& action) {
    if (action.menu() != nullptr || action.isSeparator()) return false;
    QWidget* parent = qobject_cast<QMenu*>(action.parent());
    if (parent == nullptr) return false;
    while (qobject_cast<QMenu*>(parent) != nullptr) parent = parent->parentWidget();
    return qobject_cast<QMenuBar*>(parent) == nullptr;
  }

  // Runs what a command queued (a window shown from a zero timer, a repaint) instead of waiting a
  // set time for it; a few passes, as handling one event may queue the next.
  static void Settle() {
    for (int pass = 0; pass < 3; ++pass) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  // Looks at the modal window that is open, if any, and closes it.
  void CloseModal() {
    if (closing_) return;
    closing_ = true;
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (QWidget* modal = QApplication::activeModalWidget()) {
      const std::string outer = where_;
      where_ = outer + " > " + WindowName(*modal);
      opened_.insert(WindowName(*modal));
      QPointer<QWidget> alive(modal);
      Visit(*modal, false);
      if (auto* dialog = qobject_cast<QDialog*>(alive.data())) {
        dialog->reject();
      } else if (alive) {
        alive->close();
      }
      where_ = outer;
    }
    closing_ = false;
  }

  // Every new line of the client's log that tells of an exception is a finding of where_.
  void Collect() {
    for (const std::string& found : exceptions_.New()) findings_.push_back(where_ + ": " + found);
  }

  static void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (sweep_ != nullptr && (text.contains("exception", Qt::CaseInsensitive))) {
      sweep_->findings_.push_back(sweep_->where_ + ": Qt: " + text.toStdString());
    }
    if (sweep_ != nullptr && sweep_->previousHandler_ != nullptr) {
      sweep_->previousHandler_(type, context, text);
    }
  }

  std::string Findings() const { return FindingsText(findings_); }

  static inline HostileRecordsSweep* sweep_ = nullptr;
  QtMessageHandler previousHandler_ = nullptr;
  TMessageBoxScript* boxes_ = nullptr;
  std::string where_;
  bool closing_ = false;
  std::set<std::string> opened_;
  std::set<std::string> noted_;
  std::vector<std::string> offScreen_;
  std::vector<std::string> misread_;
  TExceptionLines exceptions_;
  std::vector<std::string> findings_;
};

// The windows a trader reaches; a broker administrator reaches these and the back office's.
const std::set<std::string> kTraderWindows = {
    "AboutForm",         "ChangePasswordForm", "CusomizeViewForm", "DDELinkGridForm",
    "DealBlotterForm",   "EventFilterForm",    "ExcelLink",        "KeypadEditorForm",
    "MultiLineEditForm", "TabEditorForm",      "TraderClientForm", "UserSettingsForm"};
const std::set<std::string> kBackOfficeWindows = {
    "AddInstrumentAsset",   "ConfigurationForm",      "ConfirmSetupForm",
    "CurveEditForm",        "DListViewForm",          "HolidayEditorForm",
    "InstrumentEditorForm", "SessionInformationForm", "UserEditorForm"};

std::string Missing(const std::set<std::string>& expected, const std::set<std::string>& opened) {
  std::string missing;
  for (const std::string& window : expected) {
    if (opened.count(window) == 0) missing += " " + window;
  }
  return missing;
}

// One suite each, so that each runs in a process of its own, beside the other.
using HostileRecordsSweepOfATrader = HostileRecordsSweep;
using HostileRecordsSweepOfABroker = HostileRecordsSweep;

TEST_F(HostileRecordsSweepOfATrader, OpensEveryWindowAndNothingRaises) {
  const std::set<std::string> opened = Sweep(kSweepTrader);
  EXPECT_TRUE(findings_.empty()) << "exceptions in handlers (window: log line):" << Findings();
  EXPECT_TRUE(offScreen_.empty()) << "windows not on their screen:" << FindingsText(offScreen_);
  EXPECT_TRUE(misread_.empty()) << "texts a user would misread:" << FindingsText(misread_);
  EXPECT_EQ(Missing(kTraderWindows, opened), "");
  EXPECT_EQ(opened.count("UserEditorForm"), 0u) << "a trader reached the back office";
}

TEST_F(HostileRecordsSweepOfABroker, OpensEveryWindowAndNothingRaises) {
  const std::set<std::string> opened = Sweep(kSweepBroker);
  EXPECT_TRUE(findings_.empty()) << "exceptions in handlers (window: log line):" << Findings();
  EXPECT_TRUE(offScreen_.empty()) << "windows not on their screen:" << FindingsText(offScreen_);
  EXPECT_TRUE(misread_.empty()) << "texts a user would misread:" << FindingsText(misread_);
  EXPECT_EQ(Missing(kTraderWindows, opened), "");
  EXPECT_EQ(Missing(kBackOfficeWindows, opened), "");
}

}  // namespace
