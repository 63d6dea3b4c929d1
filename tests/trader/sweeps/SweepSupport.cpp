#include "tests/trader/sweeps/SweepSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTextEdit>
#include <QVariant>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "desktop/ShownText.h"
#include "platform/Paths.h"
#include "platform/WinText.h"

namespace {

const char* const kMachineFailures[] = {"the desktop did not open"};

// The hostile records' huge and tiny numbers as a formatter may write them; a shown text that is
// a part of one, cut at its start or at its end without an ellipsis, is a wrong value.
const char* const kHostileNumbers[] = {"1e308",    "-1e308",    "1e+308",   "-1e+308", "1E+308",
                                       "-1E+308",  "1e400",     "1e+400",   "1E+400",  "4.9e-324",
                                       "4.9E-324", "4.94e-324", "4.94E-324"};
// Items of a view read at most: enough for every window's first screens of rows.
constexpr int kMaxItemsRead = 20000;
// Characters of a shown text a finding quotes.
constexpr int kQuotedChars = 60;

bool HasLineBreak(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\v\\f\\x{85}\\x{2028}\\x{2029}]"));
  return text.contains(breaks);
}

// A value that is no finite number written as a figure ("nan", "-inf", "INF", "Infinity",
// "nan(8)"): a word of its own, as a cell, a box or "10 @ nan" shows it.
bool ShowsNonFinite(const QString& text) {
  static const QRegularExpression figure(
      QStringLiteral(
          "(^|[\\s@*(\\[=:])[-+]?(nan(\\([^)]*\\))?|inf|infinity|1\\.#(inf|ind|qnan|snan))"
          "($|[\\s)*\\],;.?])"),
      QRegularExpression::CaseInsensitiveOption);
  return text.contains(figure);
}

// A control character (other than the line breaks, told of on their own) in a text.
bool HasControlCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.category() == QChar::Other_Control && c != QLatin1Char('\r') &&
           c != QLatin1Char('\n') && c != QLatin1Char('\v') && c != QLatin1Char('\f') &&
           c.unicode() != 0x85;
  });
}

bool IsHostileNumber(const QString& text) {
  return std::any_of(std::begin(kHostileNumbers), std::end(kHostileNumbers),
                     [&](const char* number) { return text == QLatin1String(number); });
}

// Why text would be misread; empty when it would not. oneLine: shown as one line; values: a
// value rather than a header's caption or a row's number; whole: all of the value the control
// stands for, so that it is cut from nothing even where it reads as the start of a number.
std::string TextFault(const QString& text, bool oneLine, bool values = true, bool whole = false) {
  if (oneLine && HasLineBreak(text)) return "a line break in a one-line text";
  if (HasControlCharacter(text)) return "a control character, painted as an empty box";
  if (text.contains(QStringLiteral("1899"))) return "a zero date shown as 1899";
  const QString shown = text.trimmed();
  if (values && ShowsNonFinite(shown)) return "a value that is no finite number shown as a figure";
  if (!values || whole || shown.size() < 2 || IsHostileNumber(shown)) return {};
  for (const char* number : kHostileNumbers) {
    const QString whole = QString::fromLatin1(number);
    if (shown.size() >= whole.size()) continue;
    // The tail from the exponent on: "e308", "308", "-324" (not "08", a number of its own).
    const QChar before = whole[whole.size() - shown.size() - 1];
    if (whole.endsWith(shown) && (QStringLiteral("eE+-").contains(before) ||
                                  shown.startsWith(QLatin1Char('e'), Qt::CaseInsensitive))) {
      return "a number cut at its start";
    }
    if (whole.startsWith(shown) && shown.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
      return "a number cut at its end without an ellipsis";
    }
  }
  return {};
}

std::string QuotedShown(const QString& text) {
  return "\"" + CutTextToolTip(text.left(kQuotedChars)).toStdString() +
         (text.size() > kQuotedChars ? "...\"" : "\"");
}

// A text a view or control shows cut (U+2026 where it left something out; a tab's or an item's
// "..." too) whose whole text is nowhere to be read.
bool CutWithoutToolTip(const QString& shown, const QString& toolTip, bool dots = false) {
  const bool cut = shown.contains(QChar(0x2026)) || (dots && shown.endsWith(QStringLiteral("...")));
  return cut && toolTip.isEmpty();
}

void CheckToolTip(std::vector<std::string>& faults, const std::string& where, const QString& shown,
                  const QString& toolTip, bool dots = false) {
  if (CutWithoutToolTip(shown, toolTip, dots)) {
    faults.push_back(where + " shows " + QuotedShown(shown) + ": cut, without its tooltip");
  }
  if (HasControlCharacter(toolTip)) {
    faults.push_back(where + " has the tooltip " + QuotedShown(toolTip) +
                     ": a control character, painted as an empty box");
  }
}

std::string ControlName(const QWidget& control) {
  const std::string name = control.objectName().toStdString();
  return std::string(control.metaObject()->className()) + (name.empty() ? "" : " " + name);
}

void CheckText(std::vector<std::string>& faults, const std::string& where, const QString& text,
               bool oneLine, bool values = true, bool whole = false) {
  const std::string fault = TextFault(text, oneLine, values, whole);
  if (!fault.empty()) faults.push_back(where + " shows " + QuotedShown(text) + ": " + fault);
}

void CheckItems(std::vector<std::string>& faults, const QAbstractItemView& view) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const std::string where = ControlName(view);
  for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
    const int count = orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
    for (int section = 0; section < std::min(count, kMaxItemsRead); ++section) {
      CheckText(faults, where + " header " + std::to_string(section),
                model->headerData(section, orientation, Qt::DisplayRole).toString(), true, false);
    }
  }
  int read = 0;
  std::vector<QModelIndex> parents = {QModelIndex()};
  while (!parents.empty() && read < kMaxItemsRead) {
    const QModelIndex parent = parents.back();
    parents.pop_back();
    for (int row = 0; row < model->rowCount(parent) && read < kMaxItemsRead; ++row) {
      for (int column = 0; column < model->columnCount(parent) && read < kMaxItemsRead; ++column) {
        ++read;
        const QModelIndex index = model->index(row, column, parent);
        const std::string cell =
            where + " row " + std::to_string(row) + " column " + std::to_string(column);
        const QString shown = index.data(Qt::DisplayRole).toString();
        CheckText(faults, cell, shown, true);
        CheckToolTip(faults, cell, shown, index.data(Qt::ToolTipRole).toString());
        if (column == 0 && model->hasChildren(index)) parents.push_back(index);
      }
    }
  }
}

// What a view whose delegate paints its cells itself paints in them, as painted: each cell's line
// is a value shown on one line.
void CheckPainted(std::vector<std::string>& faults, const QAbstractItemView& view) {
  const auto* painted = dynamic_cast<const TPaintedCells*>(view.itemDelegate());
  const QAbstractItemModel* model = view.model();
  if (painted == nullptr || model == nullptr) return;
  const std::string where = ControlName(view);
  int read = 0;
  for (int row = 0; row < model->rowCount() && read < kMaxItemsRead; ++row) {
    for (int column = 0; column < model->columnCount() && read < kMaxItemsRead; ++column) {
      const QModelIndex index = model->index(row, column);
      const QRect cell = view.visualRect(index);
      if (cell.isEmpty()) continue;
      ++read;
      const std::string at =
          where + " row " + std::to_string(row) + " column " + std::to_string(column) + " painted";
      const QString shown = painted->PaintedText(index, cell);
      CheckText(faults, at, shown, true);
      CheckToolTip(faults, at, shown, painted->PaintedToolTip(index, cell));
    }
  }
}

void CheckTabs(std::vector<std::string>& faults, const QTabBar& tabs) {
  const std::string where = ControlName(tabs);
  for (int i = 0; i < tabs.count(); ++i) {
    const QString text = tabs.tabText(i);
    const std::string tab = where + " tab " + std::to_string(i);
    // A tab that keeps the value it stands for in its data (the curve matrix's family, a group
    // name less its currency) and shows all of it: "-1e", the family of "-1e-400 EUR", is whole.
    const QVariant data = tabs.tabData(i);
    const bool whole = data.typeId() == QMetaType::QByteArray &&
                       FromCp1252(data.toByteArray().toStdString()) == text;
    CheckText(faults, tab, text, true, true, whole);
    CheckToolTip(faults, tab, text, tabs.tabToolTip(i), true);
    // The room a tab gives its text: its width less the style's margins, never more than the bar.
    const int room = std::min(tabs.tabRect(i).width(), tabs.width()) -
                     tabs.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &tabs);
    if (tabs.elideMode() == Qt::ElideNone &&
        tabs.fontMetrics().horizontalAdvance(FirstLine(text)) > room) {
      faults.push_back(tab + " shows " + QuotedShown(text) +
                       " cut to its room without an ellipsis");
    }
  }
}

}  // namespace

std::string OffScreenFault(const QWidget& window) {
  if (!window.isWindow() || !window.isVisible()) return {};
  const QRect frame = window.frameGeometry();
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().contains(frame)) return {};
  }
  const QScreen* screen = window.screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  std::string fault = WindowName(window) + " of " + std::to_string(frame.width()) + "x" +
                      std::to_string(frame.height()) + " at " + std::to_string(frame.x()) + "," +
                      std::to_string(frame.y()) + " is not wholly on its screen's " +
                      std::to_string(area.width()) + "x" + std::to_string(area.height()) + " at " +
                      std::to_string(area.x()) + "," + std::to_string(area.y());
  // Where to look: the innermost control that alone asks for more than the screen.
  const QWidget* widest = nullptr;
  int depth = -1;
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisible()) continue;
    const QSize wanted = control->sizeHint().expandedTo(control->minimumSize());
    if (wanted.width() <= area.width() && wanted.height() <= area.height()) continue;
    int level = 0;
    for (const QWidget* up = control; up != &window; up = up->parentWidget()) ++level;
    if (level > depth) {
      widest = control;
      depth = level;
    }
  }
  if (widest != nullptr) {
    const QSize wanted = widest->sizeHint().expandedTo(widest->minimumSize());
    fault += "; " + ControlName(*widest) + " asks for " + std::to_string(wanted.width()) + "x" +
             std::to_string(wanted.height());
  }
  return fault;
}

std::vector<std::string> ShownTextFaults(const QWidget& window) {
  std::vector<std::string> faults;
  const std::string title = "window title of " + WindowName(window);
  CheckText(faults, title, window.windowTitle(), true);
  // What the window manager shows beside the title: the program's name.
  const QString program = QGuiApplication::applicationDisplayName();
  if (HasControlCharacter(program)) {
    faults.push_back(title + " shows " + QuotedShown(program) + ": a control character in a title");
  }
  if (window.windowTitle().size() > kMaxTitleChars + 3) {
    faults.push_back(title + " shows " + QuotedShown(window.windowTitle()) + ": " +
                     std::to_string(window.windowTitle().size()) +
                     " characters, more than a title bar shows");
  }
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisible()) continue;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(control)) {
      // A header is read with the view it belongs to.
      if (qobject_cast<const QHeaderView*>(view) == nullptr) {
        CheckItems(faults, *view);
        CheckPainted(faults, *view);
      }
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(control)) {
      CheckTabs(faults, *tabs);
    } else if (const auto* line = dynamic_cast<const TPaintedLine*>(control)) {
      CheckText(faults, ControlName(*control) + " painted", line->PaintedLine(), true);
      CheckToolTip(faults, ControlName(*control), line->PaintedLine(), control->toolTip());
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
      CheckText(faults, ControlName(*label), label->text(), !label->wordWrap());
      CheckToolTip(faults, ControlName(*label), label->text(), label->toolTip());
    } else if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
      CheckText(faults, ControlName(*box), box->text(), false);
      // A box shows "??" for a text it would not show truly, line breaks too.
      if (!IsDrawableLine(box->text())) {
        faults.push_back(ControlName(*box) + " shows " + QuotedShown(box->text()) +
                         ": a line break or a control character in a text box");
      }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
      CheckText(faults, ControlName(*button), button->text(), true);
      CheckToolTip(faults, ControlName(*button), button->text(), button->toolTip());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
      CheckText(faults, ControlName(*group), group->title(), true);
      CheckToolTip(faults, ControlName(*group), group->title(), group->toolTip());
    } else if (const auto* page = qobject_cast<const QPlainTextEdit*>(control);
               page != nullptr && page->isReadOnly()) {
      CheckText(faults, ControlName(*page), page->toPlainText(), false, false);
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(control);
               rich != nullptr && rich->isReadOnly()) {
      CheckText(faults, ControlName(*rich), rich->toPlainText(), false, false);
    } else if (const auto* list = qobject_cast<const QComboBox*>(control)) {
      for (int i = 0; i < std::min(list->count(), kMaxItemsRead); ++i) {
        const std::string item = ControlName(*list) + " item " + std::to_string(i);
        CheckText(faults, item, list->itemText(i), true);
        CheckToolTip(faults, item, list->itemText(i),
                     list->itemData(i, Qt::ToolTipRole).toString());
      }
      if (list->isEditable()) CheckText(faults, ControlName(*list), list->currentText(), false);
    }
  }
  return faults;
}

std::vector<std::string> PaintedTextFaults(const QWidget& window) {
  std::vector<std::string> faults;
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisible()) continue;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(control)) {
      CheckPainted(faults, *view);
    } else if (const auto* line = dynamic_cast<const TPaintedLine*>(control)) {
      CheckText(faults, ControlName(*control) + " painted", line->PaintedLine(), true);
    }
  }
  return faults;
}

std::string WindowName(const QWidget& window) {
  const std::string name = window.objectName().toStdString();
  return name.empty() ? window.metaObject()->className() : name;
}

std::vector<QAction*> MenuCommands(QMenuBar& bar) {
  std::vector<QAction*> commands;
  const std::function<void(QAction*)> walk = [&](QAction* action) {
    if (!action->isVisible() || action->isSeparator()) return;
    if (action->menu() == nullptr) {
      commands.push_back(action);
      return;
    }
    for (QAction* inner : action->menu()->actions()) walk(inner);
  };
  for (QAction* action : bar.actions()) walk(action);
  return commands;
}

std::vector<std::string> TExceptionLines::New() {
  std::vector<std::string> fresh;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(StateFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("BrokerAppClient.log", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    long long& done = read_[name];
    // A log started again from its beginning is read again.
    if (size < done) done = 0;
    in.seekg(done);
    std::string line;
    while (std::getline(in, line)) {
      // A line still being written is read once it is whole.
      if (in.eof()) break;
      done = in.tellg();
      if (line.find("Exception in") == std::string::npos) continue;
      const bool machine =
          std::any_of(std::begin(kMachineFailures), std::end(kMachineFailures),
                      [&](const char* text) { return line.find(text) != std::string::npos; });
      if (!machine && seen_.insert(line).second) fresh.push_back(line);
    }
  }
  return fresh;
}

std::string FindingsText(const std::vector<std::string>& findings) {
  std::string text;
  for (const std::string& finding : findings) text += "\n  " + finding.substr(0, 400);
  return text;
}
