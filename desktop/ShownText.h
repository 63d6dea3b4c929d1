#pragma once

// Texts of records as controls show them on one line, and windows kept to the screens present.
// A record's text may be anything the server sends (64 KiB, line breaks, control bytes); a cell,
// label, caption, window title or list item shows its first line without what no font draws,
// elided at its end to the room it has, with the whole text as tooltip when cut. No window or
// column takes its size from such a text, and a window's stored place is held to the screens there
// are now. GUI thread only (fonts and screens belong to the QGuiApplication); the functions taking
// their screens as rectangles are pure.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

#include "desktop/ItemKeys.h"

class QComboBox;
class QFont;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QModelIndex;
class QTabBar;
class QVariant;
class QTableWidgetItem;
class QTreeWidgetItem;
class QWidget;

// A line is cut after this many characters before it is measured: far more than any screen shows,
// and it keeps measuring a 64 KiB text cheap.
inline constexpr int kMaxLineChars = 1000;
// A tooltip shows at most this many characters of the whole text.
inline constexpr int kMaxToolTipChars = 4000;
// Window titles and list items are cut after this many characters ("..." marks the cut).
inline constexpr int kMaxTitleChars = 200;
// Tabs and captions naming records are cut after this many characters.
inline constexpr int kMaxTabChars = 60;

// The one rule by which every text of a record reaches a control that shows it (a cell, an item,
// a tab, a label, a button, a title, a page): its first line, up to its first line break (CR, LF,
// VT, FF, U+0085, U+2028, U+2029) and at most kMaxLineChars characters, without the characters no
// font draws (control characters; the bytes Windows-1252 leaves undefined read as C1 codes), so
// nothing is painted as an empty box. Where anything was left out a mark says so, and the whole
// text, escaped, is the tooltip (CutTextToolTip). A box that edits a text shows "??" for one it
// cannot show truly instead (desktop/KeptValues.h).
//
// Whether text is one line of characters every font draws: a shown text leaves out nothing of it
// but what is past kMaxLineChars.
bool IsDrawableLine(const QString& text);
// FirstLine is that line, with U+2026 where a run of undrawable characters was left out inside it.
QString FirstLine(const QString& text);
// FirstLine(text), cut after maxChars characters with "..." in place of the rest; a line that
// leaves out its end (a break, the rest past the limit, undrawable characters) ends in "..." too.
QString ShortLine(const QString& text, int maxChars = kMaxTitleChars);
// FirstLine(text), with U+2026 after it when it leaves out its end (the mark views show at a cut).
QString MarkedLine(const QString& text);
// A window's title: ShortLine(text).
QString TitleLine(const QString& text);
// MarkedLine(text) elided at its end to width pixels of metrics; never cut at its start.
QString ElidedLine(const QString& text, const QFontMetrics& metrics, int width);
// Whether ElidedLine(text, metrics, width) shows less than the whole text.
bool LineIsCut(const QString& text, const QFontMetrics& metrics, int width);
// The tooltip of a cut text: at most kMaxToolTipChars characters of it (U+2026 after a cut), each
// control character escaped as the record carries it ("\r", "\n", "\t", "\0", "\x81"), never
// read as markup.
QString CutTextToolTip(const QString& text);
// A text shown as a page of several lines (a read-only memo): each of its lines as FirstLine shows
// it, whatever its length, one line break between them (CR LF is one break).
QString PageLines(const QString& text);
// The same text as plain text, for a page that escapes it itself.
QString EscapedText(const QString& text);

// A record's text wrapped into a room of several lines (a key button's caption): MarkedLine(text)
// broken at its words (inside a word longer than the room is wide), as many lines as room's height
// holds, the last cut with U+2026 where anything was left out. Lines are joined by "\n". cut,
// when given, says whether anything was left out.
QString WrappedLines(const QString& text, const QFont& font, const QSize& room,
                     bool* cut = nullptr);
// A label showing WrappedLines(text) in room, with the whole text as tooltip when cut.
void ShowWrappedInRoom(QLabel& label, const QString& text, const QSize& room);

// Labels that show a record's text on one line, with the whole text as tooltip when cut.
// ShowOneLine elides it to maxWidth pixels: the label grows with short texts up to that width.
inline constexpr int kMaxLabelWidth = 400;
void ShowOneLine(QLabel& label, const QString& text, int maxWidth = kMaxLabelWidth);
// ShowOneLineInRoom elides it to the width the label's layout gives it, again whenever the label
// is resized; the label asks for no width of its own, so the text never widens its window.
void ShowOneLineInRoom(QLabel& label, const QString& text);
// A list, tree or table item showing text as one line (MarkedLine; the view elides it to its
// column), with the whole text as tooltip when cut.
void SetItemLine(QTableWidgetItem& item, const QString& text);
void SetItemLine(QTreeWidgetItem& item, const QString& text);

void SetItemLine(QListWidgetItem& item, const QString& text);
// A list item whose whole text is read back (a name edited or saved): it shows text as
// SetItemLine does and keeps it whole in the role kWholeTextRole (desktop/ItemKeys.h), which
// ItemWholeText reads.
void SetWholeItemText(QListWidgetItem& item, const QString& text);
QString ItemWholeText(const QListWidgetItem& item);

// Combo boxes of records' texts: each item one line (ShortLine), with data and the whole text as
// tooltip when cut. HoldComboWidth makes box ask for the room of chars characters whatever its
// items hold (its layout may give it more), so no item widens its window; the list it pops up
// elides each item to the box's width.
void AddItemLine(QComboBox& box, const QString& text, const QVariant& data);
void HoldComboWidth(QComboBox& box, int chars);

// A button's or a menu command's caption naming a record: ShortLine(text, maxChars), its "&"
// doubled so that none is taken for a mnemonic.
QString CaptionLine(const QString& text, int maxChars = kMaxTabChars);

// Tabs named by records: a tab shows at most kMaxTabChars characters of the name's first line
// ("..." marks the cut), with the whole name as tooltip when cut; tabs tells its tabs' texts
// elided at their end whenever they do not fit (SetTabLine sets that).
void SetTabLine(QTabBar& tabs, int index, const QString& text);
// Adds a tab named text (SetTabLine); its index.
int AddTabLine(QTabBar& tabs, const QString& text);

// Puts text in box, showing it from its start (a long name reads "Ambleway Retail Gr", not its
// end), the cursor before it. The text is kept whole for editing.
void SetEditText(QLineEdit& box, const QString& text);
// A box that only shows a record's text (read-only or disabled) shows it as a label does:
// MarkedLine(text) from its start, with the whole text as tooltip when cut. A box that edits a
// text shows "??" for one it cannot show truly instead (ShowKeptText, desktop/KeptValues.h).
void ShowBoxLine(QLineEdit& box, const QString& text);

// A view whose delegate paints its cells' texts itself, rather than their display texts, tells
// through its delegate what each cell paints: the delegate derives from this and answers the line
// it draws in the cell index within rect (the cell's first line elided at its end, "??" for a
// value that cannot be shown; empty for none), from the same accessor its paint draws.
class TPaintedCells {
 public:
  virtual ~TPaintedCells() = default;
  virtual QString PaintedText(const QModelIndex& index, const QRect& rect) const = 0;
  // The tooltip of the cell index within rect: the whole text of a cut one. The model's tooltip
  // unless the delegate tells it itself (and shows it on a tooltip event).
  virtual QString PaintedToolTip(const QModelIndex& index, const QRect& rect) const;
};

// A label that keeps a whole text but paints one line of it (elided to its room, say) tells the
// line it paints.
class TPaintedLine {
 public:
  virtual ~TPaintedLine() = default;
  virtual QString PaintedLine() const = 0;
};

// Sets window's title to TitleLine(title).
void SetTitleLine(QWidget& window, const QString& title);

// A window of width x height wanted at left, top, held to one of screens (their available
// rectangles, the primary first): the screen it overlaps most, else the primary. The size is at
// least minimum (and at least 1 x 1) and at most the screen's; the window is then moved to lie
// wholly on that screen. The wanted values may be any integers (a stored -2147483648 too). No
// screens: the wanted rectangle, its size at least minimum.
QRect ClampToScreens(int left, int top, int width, int height, const QList<QRect>& screens,
                     QSize minimum = QSize());
// The available rectangles of the screens present, the primary first.
QList<QRect> AvailableScreens();
// Moves window to left, top (its frame's place, as pos() reads) and resizes it to width x height
// (its client area, as size() reads), held to the screens present with its frame: ClampToScreens
// over the frame's rectangle, at least the window's minimum size (its layout's too).
void PlaceOnScreens(QWidget& window, int left, int top, int width, int height);
