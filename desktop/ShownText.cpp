#include "desktop/ShownText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QModelIndex>
#include <QScreen>
#include <QTabBar>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTreeWidgetItem>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace {

const char* const kWholeTextProperty = "vantricWholeText";

bool IsLineBreak(QChar c) {
  switch (c.unicode()) {
    case '\r':
    case '\n':
    case '\v':
    case '\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// Elides the label's whole text to its width whenever it is resized.
class TLineLabelFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
      if (auto* label = qobject_cast<QLabel*>(watched)) Elide(*label);
    }
    return false;
  }
  static void Elide(QLabel& label) {
    const QString whole = label.property(kWholeTextProperty).toString();
    const int room = label.contentsRect().width() - 2 * label.margin() - label.indent();
    const QString shown = ElidedLine(whole, label.fontMetrics(), std::max(room, 0));
    if (label.text() != shown) label.setText(shown);
  }
};

int64_t Clamp64(int64_t value, int64_t low, int64_t high) {
  return std::max(low, std::min(value, high));
}

int64_t Overlap(int64_t start, int64_t length, int64_t otherStart, int64_t otherLength) {
  return std::max<int64_t>(
      0, std::min(start + length, otherStart + otherLength) - std::max(start, otherStart));
}

// A character no font draws: a control character (C0, DEL, C1; the bytes Windows-1252 leaves
// undefined read as C1 codes) would be painted as an empty box.
bool IsUndrawable(QChar c) { return c.category() == QChar::Other_Control; }

// The one rule by which a record's text is shown on one line: its first line, at most
// kMaxLineChars characters of it, without the characters no font draws; a U+2026 stands where
// such a run was left out inside the line, and more tells that something was left out at its end
// (a break and what follows, the rest past the limit, or undrawable characters last).
struct TCleanLine {
  QString line;
  bool more = false;
};

TCleanLine CleanLine(const QString& text) {
  TCleanLine clean;
  const int limit = std::min<int>(static_cast<int>(text.size()), kMaxLineChars);
  int end = 0;
  bool leftOut = false;
  while (end < limit && !IsLineBreak(text[end])) {
    const QChar c = text[end++];
    if (IsUndrawable(c)) {
      leftOut = true;
      continue;
    }
    if (leftOut) clean.line += QChar(0x2026);
    leftOut = false;
    clean.line += c;
  }
  clean.more = leftOut || end < text.size();
  return clean;
}

}  // namespace

QString FirstLine(const QString& text) { return CleanLine(text).line; }

bool IsDrawableLine(const QString& text) {
  return std::none_of(text.begin(), text.end(),
                      [](QChar c) { return IsLineBreak(c) || IsUndrawable(c); });
}

namespace {

// line, of a text that goes on after it when more is set, in at most maxChars characters: "..."
// marks a cut at a break as it marks a cut to maxChars.
QString CutLine(const QString& line, bool more, int maxChars) {
  if (line.size() <= maxChars && !more) return line;
  if (line.size() + 3 <= maxChars) return line + QStringLiteral("...");
  return line.left(std::max(maxChars - 3, 0)) + QStringLiteral("...");
}

}  // namespace

QString ShortLine(const QString& text, int maxChars) {
  const TCleanLine clean = CleanLine(text);
  return CutLine(clean.line, clean.more, maxChars);
}

QString TitleLine(const QString& text) { return ShortLine(text, kMaxTitleChars); }

QString ElidedLine(const QString& text, const QFontMetrics& metrics, int width) {
  // Cut at a break, the mark says that more follows even where the first line alone would fit.
  return metrics.elidedText(MarkedLine(text), Qt::ElideRight, width);
}

bool LineIsCut(const QString& text, const QFontMetrics& metrics, int width) {
  const QString line = MarkedLine(text);
  return line != text || metrics.horizontalAdvance(line) > width;
}

QString PageLines(const QString& text) {
  QString page;
  page.reserve(text.size());
  bool leftOut = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (IsLineBreak(c)) {
      // CR LF is one break.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      if (leftOut) page += QChar(0x2026);
      leftOut = false;
      page += u'\n';
    } else if (IsUndrawable(c)) {
      leftOut = true;
    } else {
      if (leftOut) page += QChar(0x2026);
      leftOut = false;
      page += c;
    }
  }
  if (leftOut) page += QChar(0x2026);
  return page;
}

QString EscapedText(const QString& text) {
  QString tip;
  const qsizetype shown = std::min<qsizetype>(text.size(), kMaxToolTipChars);
  tip.reserve(shown + 16);
  for (qsizetype i = 0; i < shown; ++i) {
    const QChar c = text[i];
    switch (c.unicode()) {
      case '\r':
        tip += QStringLiteral("\\r");
        break;
      case '\n':
        tip += QStringLiteral("\\n");
        break;
      case '\t':
        tip += QStringLiteral("\\t");
        break;
      case 0:
        tip += QStringLiteral("\\0");
        break;
      case 0x2028:
      case 0x2029:
        tip += QStringLiteral("\\u") + QString::number(c.unicode(), 16);
        break;
      default:
        if (IsUndrawable(c)) {
          // The byte as the record carries it: C0 codes, DEL and Windows-1252's undefined bytes.
          tip += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        } else {
          tip += c;
        }
    }
  }
  if (shown < text.size()) tip += QChar(0x2026);
  return tip;
}

QString CutTextToolTip(const QString& text) {
  const QString tip = EscapedText(text);
  // A tooltip that reads as markup ("<b>", "<img src=...>") would be drawn as rich text; the
  // record's text is shown as it stands.
  return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip;
}

void ShowOneLine(QLabel& label, const QString& text, int maxWidth) {
  label.setWordWrap(false);
  label.setTextFormat(Qt::PlainText);
  const QFontMetrics metrics = label.fontMetrics();
  label.setText(ElidedLine(text, metrics, maxWidth));
  label.setToolTip(LineIsCut(text, metrics, maxWidth) ? CutTextToolTip(text) : QString());
}

QString WrappedLines(const QString& text, const QFont& font, const QSize& room, bool* cut) {
  const TCleanLine clean = CleanLine(text);
  const QFontMetrics metrics(font);
  const int width = std::max(room.width(), 1);
  const int most = std::max(room.height() / std::max(metrics.lineSpacing(), 1), 1);
  QTextLayout layout(clean.line, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  int lastStart = 0;
  int shownEnd = 0;
  layout.beginLayout();
  while (lines.size() < most) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lastStart = line.textStart();
    shownEnd = line.textStart() + line.textLength();
    lines << clean.line.mid(lastStart, line.textLength()).trimmed();
  }
  layout.endLayout();
  const bool left = clean.more || shownEnd < clean.line.size();
  // Characters left out inside the line are marked where they were; the tooltip tells them too.
  if (cut != nullptr) *cut = left || clean.line != text;
  if (left) {
    // The last line shown takes what follows it, elided, and ends in the mark whatever fits.
    const QString rest = clean.line.mid(lastStart).trimmed() + QChar(0x2026);
    const QString last = metrics.elidedText(rest, Qt::ElideRight, width);
    if (lines.isEmpty()) {
      lines << last;
    } else {
      lines.last() = last;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void ShowWrappedInRoom(QLabel& label, const QString& text, const QSize& room) {
  // Its lines are broken already, each inside room: the label's own wrapping leaves them be.
  label.setWordWrap(true);
  label.setTextFormat(Qt::PlainText);
  bool cut = false;
  label.setText(WrappedLines(text, label.font(), room, &cut));
  label.setToolTip(cut ? CutTextToolTip(text) : QString());
}

void ShowOneLineInRoom(QLabel& label, const QString& text) {
  label.setWordWrap(false);
  label.setTextFormat(Qt::PlainText);
  label.setMinimumWidth(0);
  QSizePolicy policy = label.sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  label.setSizePolicy(policy);
  label.setProperty(kWholeTextProperty, text);
  if (label.findChild<TLineLabelFilter*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
    label.installEventFilter(new TLineLabelFilter(&label));
  }
  TLineLabelFilter::Elide(label);
  label.setToolTip(LineIsCut(text, label.fontMetrics(), label.contentsRect().width())
                       ? CutTextToolTip(text)
                       : QString());
}

QString MarkedLine(const QString& text) {
  const TCleanLine clean = CleanLine(text);
  return clean.more ? clean.line + QChar(0x2026) : clean.line;
}

void SetItemLine(QTableWidgetItem& item, const QString& text) {
  const QString line = MarkedLine(text);
  item.setText(line);
  item.setToolTip(line != text ? CutTextToolTip(text) : QString());
}

void SetItemLine(QTreeWidgetItem& item, const QString& text) {
  const QString line = MarkedLine(text);
  item.setText(0, line);
  item.setToolTip(0, line != text ? CutTextToolTip(text) : QString());
}

void SetItemLine(QListWidgetItem& item, const QString& text) {
  const QString line = MarkedLine(text);
  item.setText(line);
  item.setToolTip(line != text ? CutTextToolTip(text) : QString());
}

void SetWholeItemText(QListWidgetItem& item, const QString& text) {
  SetItemLine(item, text);
  item.setData(kWholeTextRole, text);
}

QString ItemWholeText(const QListWidgetItem& item) { return item.data(kWholeTextRole).toString(); }

void AddItemLine(QComboBox& box, const QString& text, const QVariant& data) {
  const QString line = ShortLine(text);
  box.addItem(line, data);
  if (line != text) box.setItemData(box.count() - 1, CutTextToolTip(text), Qt::ToolTipRole);
}

void HoldComboWidth(QComboBox& box, int chars) {
  box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box.setMinimumContentsLength(chars);
  box.view()->setTextElideMode(Qt::ElideRight);
}

QString CaptionLine(const QString& text, int maxChars) {
  return ShortLine(text, maxChars).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SetTabLine(QTabBar& tabs, int index, const QString& text) {
  const QString line = ShortLine(text, kMaxTabChars);
  tabs.setElideMode(Qt::ElideRight);
  tabs.setTabText(index, line);
  tabs.setTabToolTip(index, line != text ? CutTextToolTip(text) : QString());
}

int AddTabLine(QTabBar& tabs, const QString& text) {
  const int index = tabs.addTab(QString());
  SetTabLine(tabs, index, text);
  return index;
}

void SetEditText(QLineEdit& box, const QString& text) {
  box.setText(text);
  box.setCursorPosition(0);
}

void ShowBoxLine(QLineEdit& box, const QString& text) {
  const QString line = MarkedLine(text);
  SetEditText(box, line);
  box.setToolTip(line != text ? CutTextToolTip(text) : QString());
}

QString TPaintedCells::PaintedToolTip(const QModelIndex& index, const QRect&) const {
  return index.data(Qt::ToolTipRole).toString();
}

void SetTitleLine(QWidget& window, const QString& title) {
  window.setWindowTitle(TitleLine(title));
}

QRect ClampToScreens(int left, int top, int width, int height, const QList<QRect>& screens,
                     QSize minimum) {
  const int64_t minWidth = std::max(minimum.width(), 1);
  const int64_t minHeight = std::max(minimum.height(), 1);
  int64_t w = std::max<int64_t>(width, minWidth);
  int64_t h = std::max<int64_t>(height, minHeight);
  if (screens.isEmpty()) {
    return QRect(left, top, static_cast<int>(std::min<int64_t>(w, INT32_MAX / 2)),
                 static_cast<int>(std::min<int64_t>(h, INT32_MAX / 2)));
  }
  QRect screen = screens.front();
  int64_t best = 0;
  for (const QRect& candidate : screens) {
    const int64_t area = Overlap(left, w, candidate.x(), candidate.width()) *
                         Overlap(top, h, candidate.y(), candidate.height());
    if (area > best) {
      best = area;
      screen = candidate;
    }
  }
  w = std::min<int64_t>(w, screen.width());
  h = std::min<int64_t>(h, screen.height());
  const int64_t x = Clamp64(left, screen.x(), int64_t{screen.x()} + screen.width() - w);
  const int64_t y = Clamp64(top, screen.y(), int64_t{screen.y()} + screen.height() - h);
  return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

QList<QRect> AvailableScreens() {
  QList<QRect> rects;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) rects.push_back(primary->availableGeometry());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) rects.push_back(screen->availableGeometry());
  }
  return rects;
}

void PlaceOnScreens(QWidget& window, int left, int top, int width, int height) {
  // What the frame adds around the client area; nothing before the window is first shown.
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  const int frameWidth = std::max(frame.width() - client.width(), 0);
  const int frameHeight = std::max(frame.height() - client.height(), 0);
  const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
  const QRect held = ClampToScreens(
      left, top, static_cast<int>(std::clamp<int64_t>(int64_t{width} + frameWidth, 0, INT32_MAX)),
      static_cast<int>(std::clamp<int64_t>(int64_t{height} + frameHeight, 0, INT32_MAX)),
      AvailableScreens(), minimum + QSize(frameWidth, frameHeight));
  window.move(held.topLeft());
  window.resize(std::max(held.width() - frameWidth, 1), std::max(held.height() - frameHeight, 1));
}
