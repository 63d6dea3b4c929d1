/*
 * Menu sweeps collect the reachable actions by recursion, and log sweeps read on from a byte
 * offset kept per file name. Both results feed test messages, which FindingsText shortens. The
 * offsets and the lines already told live in the TExceptionLines object, so one object must serve
 * a whole sweep.
 */
#include "tests/trader/SweepSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/Paths.h"

namespace {

const char* const kMachineFailures[] = {"the desktop did not open"};

}  // namespace

std::string WindowName(const QWidget& window) {
  const std::string name = window.objectName().toStdString();
  return name.empty() ? window.metaObject()->className() : name;
}

std::vector<QAction*> MenuCommands(QMenuBar& bar) {
  std::vector<QAction*> commands;
  // A std::function lets the lambda call itself. A hidden menu returns here before its submenu is
  // walked, which drops its commands too.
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
  // With the error code, a folder that does not exist yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(StateFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("BrokerAppClient.log", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A reference into the map, so moving done moves the stored offset; a new name starts at 0.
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
