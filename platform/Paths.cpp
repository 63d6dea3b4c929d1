#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kAppFolder = "vantric";

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  // getpwuid_r rather than getpwuid: the latter's static buffer is not safe across threads.
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  // No home at all (a stripped-down service account): the root folder still gives a path that
  // the callers' create/open calls report clearly when it is not writable.
  return "/";
}

// The XDG folder named by `variable`, or HOME/`fallback` when the variable does not hold an
// absolute path.
std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return std::filesystem::path(value) / kAppFolder;
  return HomeFolder() / fallback / kAppFolder;
}

}  // namespace

std::filesystem::path ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path MapWindowsPath(std::string_view windowsPath) {
  const size_t nul = windowsPath.find('\0');
  if (nul != std::string_view::npos) windowsPath = windowsPath.substr(0, nul);
  if (windowsPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(windowsPath[0])) &&
      windowsPath[1] == ':') {
    windowsPath.remove_prefix(2);
  }

  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= windowsPath.size()) {
    size_t end = windowsPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = windowsPath.size();
    const std::string_view part = windowsPath.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }

  std::filesystem::path result = DataFolder();
  for (const std::string_view part : parts) result /= std::string(part);
  return result;
}
