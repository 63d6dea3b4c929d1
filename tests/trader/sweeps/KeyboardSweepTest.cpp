// Every key on every window that takes keys: a trader and a broker administrator log on against
// the list server over the demo's records, open every window the menus reach (and the windows the
// trader window's buttons and menu open), and on each press every key: letters, digits, every
// modifier alone and each with a representative set of keys, F1 to F12, the keypad, Tab,
// Escape, Enter, the arrows, the page keys, Insert and Delete. The trader window's grid gets them
// on every kind of cell, with its editor closed and open. The program must run on (a crash says
// the window, the target and the key on its way out), no handler may raise (an "Exception in"
// line in the client's log), and no key may leave a window in an edit state that Escape cannot
// leave. Modal windows a key opens are closed at once; message boxes go through the scripted
// entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/sweeps/HostileRecords.h"
#include "tests/trader/sweeps/SweepSupport.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/traderwindow/TraderClientFm.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTRIC_KEYS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTRIC_KEYS_SANITIZED 1
#endif
#endif
#ifdef VANTRIC_KEYS_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// ---- The keys ----------------------------------------------------------------------------------

struct TSweptKey {
  std::string Name;
  Qt::Key Code;
  QString Text;
  Qt::KeyboardModifiers Modifiers;
};

std::string ModifierNames(Qt::KeyboardModifiers modifiers) {
  std::string name;
  if (modifiers & Qt::ControlModifier) name += "Ctrl+";
  if (modifiers & Qt::AltModifier) name += "Alt+";
  if (modifiers & Qt::MetaModifier) name += "Meta+";
  if (modifiers & Qt::ShiftModifier) name += "Shift+";
  return name;
}

// The text a key types with modifiers, as an X keyboard with a US layout gives it.
QString TypedText(const QString& plain, Qt::KeyboardModifiers modifiers) {
  if (plain.size() != 1 || !plain.at(0).isLetter()) return plain;
  const QChar letter = plain.at(0);
  if (modifiers & Qt::ControlModifier) return QChar(letter.toUpper().unicode() - 'A' + 1);
  return (modifiers & Qt::ShiftModifier) ? QString(letter.toUpper()) : plain;
}

std::vector<TSweptKey> SweptKeys() {
  std::vector<TSweptKey> keys;
  const auto add = [&](const std::string& name, Qt::Key code, const QString& text = {},
                       Qt::KeyboardModifiers modifiers = {}) {
    keys.push_back({name, code, text, modifiers});
  };
  for (int i = 0; i < 26; ++i) {
    add(std::string(1, static_cast<char>('A' + i)), static_cast<Qt::Key>(Qt::Key_A + i),
        QString(QChar('a' + i)));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string digit(1, static_cast<char>('0' + i));
    add(digit, static_cast<Qt::Key>(Qt::Key_0 + i), QString::fromStdString(digit));
    add("keypad " + digit, static_cast<Qt::Key>(Qt::Key_0 + i), QString::fromStdString(digit),
        Qt::KeypadModifier);
  }
  // Each modifier alone, as its own key goes down.
  const std::pair<const char*, Qt::Key> alone[] = {
      {"Shift", Qt::Key_Shift},      {"Ctrl", Qt::Key_Control},
      {"Alt", Qt::Key_Alt},          {"Meta", Qt::Key_Meta},
      {"AltGr", Qt::Key_AltGr},      {"Caps Lock", Qt::Key_CapsLock},
      {"Num Lock", Qt::Key_NumLock}, {"Super", Qt::Key_Super_L},
      {"Menu", Qt::Key_Menu},        {"Scroll Lock", Qt::Key_ScrollLock},
  };
  for (const auto& [name, code] : alone) add(name, code);
  for (int i = 0; i < 12; ++i) {
    add("F" + std::to_string(i + 1), static_cast<Qt::Key>(Qt::Key_F1 + i));
  }
  const struct {
    const char* name;
    Qt::Key code;
    const char* text;
  } keypad[] = {{"/", Qt::Key_Slash, "/"},  {"*", Qt::Key_Asterisk, "*"},
                {"-", Qt::Key_Minus, "-"},  {"+", Qt::Key_Plus, "+"},
                {".", Qt::Key_Period, "."}, {"Enter", Qt::Key_Enter, "\r"}};
  for (const auto& key : keypad) {
    add(std::string("keypad ") + key.name, key.code, key.text, Qt::KeypadModifier);
  }
  // Signs typed on the main block, some with Shift.
  add("Shift+8 (*)", Qt::Key_Asterisk, "*", Qt::ShiftModifier);
  add("Shift+= (+)", Qt::Key_Plus, "+", Qt::ShiftModifier);
  add("Shift+/ (?)", Qt::Key_Question, "?", Qt::ShiftModifier);
  add("-", Qt::Key_Minus, "-");
  add("/", Qt::Key_Slash, "/");
  add(".", Qt::Key_Period, ".");
  add(",", Qt::Key_Comma, ",");
  add("Space", Qt::Key_Space, " ");
  const struct {
    const char* name;
    Qt::Key code;
    const char* text;
  } moves[] = {{"Tab", Qt::Key_Tab, "\t"},       {"Escape", Qt::Key_Escape, "\x1b"},
               {"Return", Qt::Key_Return, "\r"}, {"Backspace", Qt::Key_Backspace, "\b"},
               {"Insert", Qt::Key_Insert, ""},   {"Delete", Qt::Key_Delete, "\x7f"},
               {"Home", Qt::Key_Home, ""},       {"End", Qt::Key_End, ""},
               {"Left", Qt::Key_Left, ""},       {"Right", Qt::Key_Right, ""},
               {"Up", Qt::Key_Up, ""},           {"Down", Qt::Key_Down, ""},
               {"Page Up", Qt::Key_PageUp, ""},  {"Page Down", Qt::Key_PageDown, ""}};
  for (const auto& key : moves) add(key.name, key.code, key.text);
  add("Shift+Tab", Qt::Key_Backtab, "", Qt::ShiftModifier);

  // Each modifier and pair of modifiers with a representative set: speed-key and command
  // letters, a digit, function keys, the moves and the keypad's star.
  const Qt::KeyboardModifiers combinations[] = {Qt::ShiftModifier,
                                                Qt::ControlModifier,
                                                Qt::AltModifier,
                                                Qt::MetaModifier,
                                                Qt::ControlModifier | Qt::ShiftModifier,
                                                Qt::ControlModifier | Qt::AltModifier,
                                                Qt::AltModifier | Qt::ShiftModifier};
  const struct {
    const char* name;
    Qt::Key code;
    const char* text;
  } representative[] = {{"A", Qt::Key_A, "a"},
                        {"Q", Qt::Key_Q, "q"},
                        {"S", Qt::Key_S, "s"},
                        {"X", Qt::Key_X, "x"},
                        {"C", Qt::Key_C, "c"},
                        {"V", Qt::Key_V, "v"},
                        {"3", Qt::Key_3, "3"},
                        {"F4", Qt::Key_F4, ""},
                        {"F11", Qt::Key_F11, ""},
                        {"Tab", Qt::Key_Tab, "\t"},
                        {"Return", Qt::Key_Return, "\r"},
                        {"Delete", Qt::Key_Delete, ""},
                        {"Left", Qt::Key_Left, ""},
                        {"Page Down", Qt::Key_PageDown, ""},
                        {"Escape", Qt::Key_Escape, "\x1b"}};
  for (const Qt::KeyboardModifiers modifiers : combinations) {
    for (const auto& key : representative) {
      add(ModifierNames(modifiers) + key.name, key.code, TypedText(key.text, modifiers), modifiers);
    }
    add(ModifierNames(modifiers) + "keypad *", Qt::Key_Asterisk, "*",
        modifiers | Qt::KeypadModifier);
  }
  return keys;
}

// ---- A crash names where it happened -----------------------------------------------------------

char gWhere[600] = "";

void SayWhere() {
  const char intro[] = "\nThe keyboard sweep died at: ";
  (void)!write(STDERR_FILENO, intro, sizeof intro - 1);
  (void)!write(STDERR_FILENO, gWhere, std::strlen(gWhere));
  (void)!write(STDERR_FILENO, "\n", 1);
}

#ifndef VANTRIC_KEYS_SANITIZED
void OnFatalSignal(int) { SayWhere(); }
#endif

// While it lives, the death of the process (a sanitizer's report, or a fatal signal of a plain
// build, on a stack of its own so that an overflow can be told) first writes the place last set.
class TDeathNote {
 public:
  TDeathNote() {
#ifdef VANTRIC_KEYS_SANITIZED
    __sanitizer_set_death_callback(&SayWhere);
#else
    static std::vector<char> stack(1 << 16);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
      sigaction(signal, &action, nullptr);
    }
#endif
  }
  ~TDeathNote() {
#ifdef VANTRIC_KEYS_SANITIZED
    __sanitizer_set_death_callback(nullptr);
#else
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
      std::signal(signal, SIG_DFL);
#endif
  }
  TDeathNote(const TDeathNote&) = delete;
  TDeathNote& operator=(const TDeathNote&) = delete;

  static void Set(const std::string& where) {
    const size_t length = std::min(where.size(), sizeof gWhere - 1);
    std::memcpy(gWhere, where.data(), length);
    gWhere[length] = '\0';
  }
};

// ---- The sweep ---------------------------------------------------------------------------------

// How often one window may be opened again after a key closed it.
constexpr int kMaxOpenings = 60;

std::string CellName(const TGridCellDescriptor& d) {
  static const std::pair<TGridCellKind, const char*> kinds[] = {
      {ckName, "name"},
      {ckMktBidAmt, "market bid amount"},
      {ckMktBidPrc, "market bid"},
      {ckMktOfrPrc, "market offer"},
      {ckMktOfrAmt, "market offer amount"},
      {ckBltBidAmt, "own bid amount"},
      {ckBltBidPrc, "own bid"},
      {ckBltOfrPrc, "own offer"},
      {ckBltOfrAmt, "own offer amount"},
      {ckBltBidCancel, "own bid's cancel square"},
      {ckBltOfrCancel, "own offer's cancel square"}};
  std::string kind = "kind " + std::to_string(static_cast<int>(d.CellKind));
  for (const auto& [value, name] : kinds) {
    if (value == d.CellKind) kind = name;
  }
  switch (d.RowKind) {
    case rkHeader:
      return "header " + kind;
    case rkGroup:
      return d.IsOffCell ? "group's Off button" : "group row " + kind;
    case rkSecurity:
      return "security " + std::to_string(d.SecurityId) + " " + kind;
    default:
      return "empty cell";
  }
}

std::string TargetName(const QWidget& widget) {
  const std::string name = widget.objectName().toStdString();
  return std::string(widget.metaObject()->className()) + (name.empty() ? "" : " " + name);
}

class KeyboardSweep : public TraderScreenTest {
 protected:
  // Modal windows are swept or closed by CloseStrays, however long a sweep takes.
  TModalDriverScope modalDriver_;

  // One thing keys are pressed on: a widget of a window, or a cell of the trader grid with its
  // editor closed or open.
  struct TTarget {
    std::string Name;
    QPointer<QWidget> Widget;
    std::optional<TGridCellDescriptor> Cell;
    bool Editing = false;
  };
  // How far the sweep of one window has come; a key that closes the window ends a pass.
  struct TProgress {
    size_t Target = 0;
    size_t Key = 0;
    bool Done = false;
  };

  void SetUp() override {
    TraderScreenTest::SetUp();
    keys_ = SweptKeys();
    sweep_ = this;
    previousHandler_ = qInstallMessageHandler(&KeyboardSweep::OnQtMessage);
  }
  void TearDown() override {
    qInstallMessageHandler(previousHandler_);
    sweep_ = nullptr;
    TraderScreenTest::TearDown();
  }

  // Logs user on, the demo's system parameters changed by parameters, and sweeps every window,
  // or only the main window.
  void Sweep(const char* user, const std::map<std::string, std::string>& parameters = {},
             bool mainWindowOnly = false) {
    WriteSweepDemoRecords(DataFolder(), parameters);
    StartServerOnData();
    TMessageBoxScript boxes;
    AgreeAndLogOn(user, kSweepPassword);
    TTraderScreen& screen = RunStartup({ServerParameter(), "/LOG"});
    ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    user_ = user;
    TDeathNote death;
    QElapsedTimer clock;
    clock.start();

    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [this] { CloseStrays(); });
    closer.start();

    screen.activateWindow();
    SweepUntilDone("main window", [&] { return &screen; });
    if (!mainWindowOnly) SweepOtherWindows(screen);
    closer.stop();
    CloseStrays();
    Collect();
    EXPECT_TRUE(screen.isVisible()) << "the main window is gone";
    EXPECT_GT(exceptions_.FilesRead(), 0u) << "no client log was read";
    std::string windows;
    for (const std::string& window : swept_) windows += window + " ";
    std::printf("[ keys ] %zu keys pressed in %lld ms on: %s\n", pressed_,
                static_cast<long long>(clock.elapsed()), windows.c_str());
  }

  // The trader window, what it opens, and every window the menus open.
  void SweepOtherWindows(TTraderScreen& screen) {
    const TMainWindowControls controls = MainWindow(screen);
    // The trader window, on a tab showing every column.
    controls.MarketWindow1->trigger();
    QPointer<TTraderClientForm> trader =
        screen.TraderWindows.empty() ? nullptr : screen.TraderWindows.back();
    ASSERT_TRUE(trader != nullptr);
    if (!trader->cbShowAmount->isChecked()) trader->cbShowAmount->click();
    // Small, so that each key's repaint is quick: one block of columns and a few rows hold every
    // kind of cell.
    trader->resize(900, 360);
    trader->activateWindow();
    QCoreApplication::processEvents();
    SweepUntilDone("trader window", [&] { return trader.data(); });
    // What its buttons and its grid's menu open.
    const std::pair<const char*, std::function<void()>> fromTrader[] = {
        {"trader window > Resubmit", [&] { trader->btnResubmit->click(); }},
        {"trader window > Customize View", [&] { trader->CustomizeView1->trigger(); }},
        {"trader window > History",
         [&] {
           // On a security's cell.
           const TGridCellPos name = trader->Layout().FindSecurityRow(1);
           trader->sg->setCurrentIndex(trader->sg->model()->index(name.Row, name.Col));
           trader->History1->trigger();
         }},
    };
    for (const auto& [name, open] : fromTrader) {
      if (trader) SweepOpened(name, open);
    }

    for (QAction* command : MenuCommands(*screen.menuBar())) {
      const std::string name = command->objectName().toStdString();
      if (kCommandsNotWindows.count(name) != 0 || command == controls.MarketWindow1 ||
          !command->isEnabled()) {
        continue;
      }
      SweepOpened("menu " + name, [command] { command->trigger(); });
    }
  }

  // Opens a window with open and sweeps it, opening it again after a key closed it. A modal
  // window is swept from inside its own event loop.
  void SweepOpened(const std::string& name, const std::function<void()>& open) {
    TProgress progress;
    for (int openings = 0; !progress.Done && openings < kMaxOpenings; ++openings) {
      where_ = name;
      const QWidgetList before = QApplication::topLevelWidgets();
      claim_ = [this, name, &progress](QWidget& modal) { SweepWindow(name, modal, progress); };
      open();
      QCoreApplication::processEvents();
      if (!claim_) continue;  // a modal window, swept and closed
      claim_ = nullptr;
      QWidget* opened = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!before.contains(window) && window->isVisible()) opened = window;
      }
      if (opened == nullptr) return;  // no window, or one that could not open
      QPointer<QWidget> alive(opened);
      opened->activateWindow();
      SweepWindow(name, *opened, progress);
      if (alive) alive->close();
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(progress.Done) << name << " closed by too many keys";
  }

  // Sweeps a window that stays open (the main and the trader window).
  void SweepUntilDone(const std::string& name, const std::function<QWidget*()> window) {
    TProgress progress;
    for (int openings = 0; !progress.Done && openings < kMaxOpenings; ++openings) {
      QWidget* w = window();
      if (w == nullptr) break;
      w->show();
      w->activateWindow();
      SweepWindow(name, *w, progress);
    }
    EXPECT_TRUE(progress.Done) << name << " closed by too many keys";
  }

  // Presses every key on every target of window, from progress on, until the window closes.
  void SweepWindow(const std::string& name, QWidget& window, TProgress& progress) {
    QPointer<QWidget> alive(&window);
    swept_.insert(WindowName(window));
    const std::vector<TTarget> targets = Targets(window);
    const QWidgetList before = QApplication::topLevelWidgets();
    for (; progress.Target < targets.size(); ++progress.Target, progress.Key = 0) {
      const TTarget& target = targets[progress.Target];
      for (; progress.Key < keys_.size(); ++progress.Key) {
        if (!alive || !alive->isVisible()) return;
        const TSweptKey& key = keys_[progress.Key];
        where_ = user_ + ": " + name + " (" + WindowName(window) + "), " + target.Name + ", key " +
                 key.Name;
        TDeathNote::Set(where_);
        QWidget* to = Prepare(window, target);
        if (to == nullptr) break;
        QTest::sendKeyEvent(QTest::Click, to, key.Code, key.Text, key.Modifiers);
        ++pressed_;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (!alive || !alive->isVisible()) {
          ++progress.Key;
          return;
        }
        CheckEditStates(window);
        Collect();
        CloseNewWindows(before, window);
      }
    }
    progress.Done = true;
  }

  // The main widget of each kind a window has: the one with the focus, and every item view; the
  // trader window's grid on one cell of each kind, its editor closed and open.
  std::vector<TTarget> Targets(QWidget& window) {
    std::vector<TTarget> targets;
    if (auto* trader = qobject_cast<TTraderClientForm*>(&window)) {
      const TGridLayout& layout = trader->Layout();
      std::set<std::tuple<int, int, bool>> seen;
      for (int col = 0; col < layout.ColCount; ++col) {
        for (int row = 0; row < layout.RowCount; ++row) {
          const TGridCellDescriptor d = layout.At(col, row);
          // One header cell stands for all: keys read no header.
          const int kind = d.RowKind == rkHeader ? 0 : static_cast<int>(d.CellKind);
          if (!seen.insert({static_cast<int>(d.RowKind), kind, d.IsOffCell}).second) continue;
          targets.push_back({"grid cell: " + CellName(d), trader->sg, d, false});
          if (d.RowKind == rkSecurity && (d.CellKind == ckBltBidPrc || d.CellKind == ckBltOfrPrc)) {
            targets.push_back(
                {"grid cell: " + CellName(d) + ", editor open with \"39\"", trader->sg, d, true});
          }
        }
      }
      EXPECT_GE(targets.size(), 14u) << "the trader grid lacks cell kinds";
      return targets;
    }
    std::set<QWidget*> seen;
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != &window) focus = window.focusWidget();
    if (focus == nullptr) focus = &window;
    seen.insert(focus);
    targets.push_back({TargetName(*focus) + " (focused)", focus, std::nullopt, false});
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QHeaderView*>(view) != nullptr || !view->isVisibleTo(&window) ||
          !seen.insert(view).second) {
        continue;
      }
      targets.push_back({TargetName(*view), view, std::nullopt, false});
      if (EditableCell(*view).isValid()) {
        targets.push_back({TargetName(*view) + ", editor open", view, std::nullopt, true});
      }
    }
    // The main window's order entry under the matrix.
    if (qobject_cast<TTraderScreen*>(&window) != nullptr) {
      for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (edit->isVisibleTo(&window) && edit->isEnabled() && seen.insert(edit).second) {
          targets.push_back({TargetName(*edit), edit, std::nullopt, false});
        }
      }
    }
    return targets;
  }

  // Puts target in the state its keys are pressed in; the widget that takes the key, or nullptr
  // when the target is gone.
  QWidget* Prepare(QWidget& window, const TTarget& target) {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (!target.Widget) return nullptr;
    if (auto* trader = qobject_cast<TTraderClientForm*>(&window)) {
      trader->CancelEdit();
      const TGridLayout& layout = trader->Layout();
      std::optional<TGridCellPos> at;
      for (int col = 0; col < layout.ColCount && !at; ++col) {
        for (int row = 0; row < layout.RowCount && !at; ++row) {
          if (layout.At(col, row) == *target.Cell) at = TGridCellPos{col, row};
        }
      }
      if (!at) return nullptr;  // gone with a refill
      trader->sg->setFocus(Qt::OtherFocusReason);
      const QModelIndex cell = trader->sg->model()->index(at->Row, at->Col);
      if (trader->sg->currentIndex() != cell) {
        trader->sg->setCurrentIndex(cell);
        QCoreApplication::processEvents();
      }
      if (!target.Editing) return trader->sg;
      QTest::keyClicks(trader->sg, "39");
      // A user who may not trade has no editor.
      if (!trader->sgEditor->isVisible()) return nullptr;
      ++editorKeys_;
      return trader->sgEditor;
    }
    QWidget* widget = target.Widget;
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      if (target.Editing) {
        const QModelIndex cell = EditableCell(*view);
        if (!cell.isValid()) return nullptr;
        view->setFocus(Qt::OtherFocusReason);
        view->setCurrentIndex(cell);
        view->edit(cell);
        QCoreApplication::processEvents();
        QWidget* editor = QApplication::focusWidget();
        return Editing(*view) && editor != nullptr ? editor : nullptr;
      }
      if (!view->currentIndex().isValid() && view->model() != nullptr) {
        view->setCurrentIndex(view->model()->index(0, 0));
      }
    }
    if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->window() == &window ? focus : widget;
  }

  // A window left editing must leave it on Escape.
  void CheckEditStates(QWidget& window) {
    if (auto* trader = qobject_cast<TTraderClientForm*>(&window)) {
      if (!trader->sgEditor->isVisible()) return;
      QTest::keyClick(trader->sgEditor, Qt::Key_Escape);
      QCoreApplication::processEvents();
      if (trader->sgEditor->isVisible()) {
        findings_.push_back(where_ + ": the grid's editor stays open after Escape");
        trader->CancelEdit();
      }
      return;
    }
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
      if (!Editing(*view)) continue;
      QWidget* editor = QApplication::focusWidget();
      QTest::keyClick(editor != nullptr ? editor : view, Qt::Key_Escape);
      QCoreApplication::processEvents();
      if (Editing(*view)) {
        findings_.push_back(where_ + ": " + TargetName(*view) + " stays editing after Escape");
      }
    }
  }

  // The first cell of the first rows and columns that an editor may open on; none when none may.
  static QModelIndex EditableCell(QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (model == nullptr || view.editTriggers() == QAbstractItemView::NoEditTriggers) return {};
    for (int row = 0; row < std::min(model->rowCount(), 6); ++row) {
      for (int col = 0; col < std::min(model->columnCount(), 12); ++col) {
        const QModelIndex cell = model->index(row, col);
        if (model->flags(cell) & Qt::ItemIsEditable) return cell;
      }
    }
    return {};
  }

  // An item view edits while an editor is shown over its cells.
  static bool Editing(QAbstractItemView& view) {
    for (QWidget* child : view.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) return true;
    }
    return false;
  }

  // Windows a key opened beside the one swept are looked at no further.
  void CloseNewWindows(const QWidgetList& before, QWidget& swept) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (before.contains(window) || window == &swept || !window->isVisible()) continue;
      if (qobject_cast<QMenu*>(window) != nullptr) continue;
      window->close();
    }
  }

  // Closes the open pop-up and a modal window no sweep is on; the modal window a sweep waits for
  // is swept from a timer of its own, inside its event loop.
  void CloseStrays() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || sweeping_.count(modal) != 0) return;
    if (claim_) {
      sweeping_.insert(modal);
      QTimer::singleShot(0, modal, [this, modal, claim = std::move(claim_)] {
        QPointer<QWidget> alive(modal);
        claim(*modal);
        sweeping_.erase(modal);
        if (auto* dialog = qobject_cast<QDialog*>(alive.data())) {
          dialog->reject();
        } else if (alive) {
          alive->close();
        }
      });
      claim_ = nullptr;
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }

  void Collect() {
    for (const std::string& found : exceptions_.New()) findings_.push_back(where_ + ": " + found);
  }

  static void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Keys no widget takes are the rule here.
    if (text.contains("Keyboard event not accepted")) return;
    if (sweep_ != nullptr && text.contains("exception", Qt::CaseInsensitive)) {
      sweep_->findings_.push_back(sweep_->where_ + ": Qt: " + text.toStdString());
    }
    if (sweep_ != nullptr && sweep_->previousHandler_ != nullptr) {
      sweep_->previousHandler_(type, context, text);
    }
  }

  std::string Findings() const { return FindingsText(findings_); }

  static inline KeyboardSweep* sweep_ = nullptr;
  QtMessageHandler previousHandler_ = nullptr;
  std::vector<TSweptKey> keys_;
  std::string user_;
  std::string where_;
  std::function<void(QWidget&)> claim_;
  std::set<QWidget*> sweeping_;
  std::set<std::string> swept_;
  size_t pressed_ = 0;
  // Keys pressed into the grid's open editor.
  size_t editorKeys_ = 0;
  TExceptionLines exceptions_;
  std::vector<std::string> findings_;
};

// Each sweep is a suite of its own, so that they run side by side.
class KeyboardSweepOfATrader : public KeyboardSweep {};
class KeyboardSweepOfABrokerAdministrator : public KeyboardSweep {};
class KeyboardSweepOfTheCurveMatrix : public KeyboardSweep {};

TEST_F(KeyboardSweepOfATrader, NoKeyEndsTheProgramRaisesOrLeavesAWindowEditing) {
  Sweep(kSweepTrader);
  EXPECT_TRUE(findings_.empty()) << "findings (user: window, target, key: what):" << Findings();
  for (const char* window :
       {"TraderScreen", "TraderClientForm", "ResubmitOrdersForm", "CusomizeViewForm",
        "DealBlotterForm", "ExcelLink", "KeypadEditorForm", "UserSettingsForm"}) {
    EXPECT_EQ(swept_.count(window), 1u) << window << " was not swept";
  }
  EXPECT_GT(editorKeys_, 0u) << "no key reached the grid's open editor";
}

TEST_F(KeyboardSweepOfABrokerAdministrator, NoKeyEndsTheProgramRaisesOrLeavesAWindowEditing) {
  Sweep(kSweepBroker);
  EXPECT_TRUE(findings_.empty()) << "findings (user: window, target, key: what):" << Findings();
  for (const char* window :
       {"TraderClientForm", "InstrumentEditorForm", "UserEditorForm", "ConfirmSetupForm",
        "CurveEditForm", "HolidayEditorForm", "SessionInformationForm", "DListViewForm"}) {
    EXPECT_EQ(swept_.count(window), 1u) << window << " was not swept";
  }
}

// The main window showing the curve matrix and its order entry instead of the event list.
TEST_F(KeyboardSweepOfTheCurveMatrix, NoKeyEndsTheProgramRaisesOrLeavesAWindowEditing) {
  Sweep(kSweepBroker, {{"Show Curve On Main Screen", "TRUE"}}, true);
  EXPECT_TRUE(findings_.empty()) << "findings (user: window, target, key: what):" << Findings();
  EXPECT_EQ(swept_.count("TraderScreen"), 1u);
}

}  // namespace
