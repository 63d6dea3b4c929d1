#pragma once

// What the window sweeps share: a window's name for a finding, the menu bar's commands a user
// reaches, the client log's lines that tell of an exception, and what a shown window must not do
// whatever the records hold: lie off its screen or show a text a user would misread. GUI thread
// only.

#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenuBar;

// Menu commands that change or reload the server's data, or end the program: not windows.
inline const std::set<std::string> kCommandsNotWindows = {"Exit1",          "CreateTestData1",
                                                          "LoadFromFile1",  "LookupAllAssets1",
                                                          "LoadFromLocal1", "SyncToDatabase1"};

// The window's object name, or its class name when it has none.
std::string WindowName(const QWidget& window);

// Every command of the menu bar a user reaches, submenus walked; menus and commands hidden for
// this user are left out, as they are out of reach on screen.
std::vector<QAction*> MenuCommands(QMenuBar& bar);

// What is wrong with where window lies: empty when its frame lies wholly on the available area of
// one screen, else a text naming the window, its size and its place.
std::string OffScreenFault(const QWidget& window);

// What window shows that a user would misread, one text each, naming the control and the text:
// a line break in a one-line text (an item of a view, list, tree or combo box, a header, a tab, a
// window title); a control character in any text shown (an item, a label, a button, a group box's
// title, a tooltip, a read-only page), which a font paints as an empty box, and a line break or
// control character in a text box (it shows "??" for a text it cannot show truly); a text shown
// cut (U+2026, a tab's "...") without its tooltip; a zero date shown as the day it counts from
// ("1899"); a number cut at its start or at its end without an ellipsis (1e308 shown as "308",
// "e308" or "1e3"); a window title longer than a title bar shows; a tab whose text is wider than
// its tab without being elided. A view whose delegate paints its cells (TPaintedCells,
// desktop/ShownText.h) is read as painted too: each cell's line as its delegate draws it in the
// cell's rectangle; a control that paints one line of its text (TPaintedLine) is read as that line.
// Only the controls visible now are read; a multi-line box or a word-wrapped label may hold line
// breaks.
std::vector<std::string> ShownTextFaults(const QWidget& window);
// What ShownTextFaults finds in the texts that window's views and controls paint themselves
// (TPaintedCells, TPaintedLine) alone.
std::vector<std::string> PaintedTextFaults(const QWidget& window);

// A sweep's findings for its failure message: one indented line each, at most 400 characters.
std::string FindingsText(const std::vector<std::string>& findings);

// The lines of the client's logs that tell of an exception, each told once: a handler that raised,
// caught or not. Failures of the test machine (no desktop to open a written page with) are left
// out.
class TExceptionLines {
 public:
  // The lines written since the last call.
  std::vector<std::string> New();
  // How many log files have been found.
  size_t FilesRead() const { return read_.size(); }

 private:
  std::set<std::string> seen_;
  // How far each log file has been read.
  std::map<std::string, long long> read_;
};
