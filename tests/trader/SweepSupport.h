#pragma once

// What the window sweeps share: a window's name for a finding, the menu bar's commands a user
// reaches, and the client log's lines that tell of an exception. GUI thread only.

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
