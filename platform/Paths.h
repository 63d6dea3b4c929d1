#pragma once

// Where the program keeps its files on Linux. The system kept its configuration texts, logs and
// data files beside the executable or at Windows paths; here they live in the user's folders:
//   ConfigFolder(): $XDG_CONFIG_HOME/vantric (default ~/.config/vantric): "Config.Ini",
//                   "ISlog.props".
//   StateFolder():  $XDG_STATE_HOME/vantric (default ~/.local/state/vantric): log files.
//   DataFolder():   $XDG_DATA_HOME/vantric (default ~/.local/share/vantric): files the system
//                   named by Windows paths, through MapWindowsPath.
// An XDG variable that is unset, empty or not an absolute path is ignored, as the XDG base
// directory rules ask. The home folder is $HOME, else the password database's entry.
//
// The environment is read on every call (tests point the folders at temporary ones); nothing is
// created here: a writer creates the folder it needs. Callable from any thread as long as no
// thread changes the environment at the same time.

#include <filesystem>
#include <string_view>

std::filesystem::path ConfigFolder();
std::filesystem::path StateFolder();
std::filesystem::path DataFolder();

// Maps a Windows path ("c:\foo\bar.txt", ".\Logs\x", "\\server\share\f") to a path inside
// DataFolder(): a leading drive letter is dropped, "\" and "/" both separate, empty and "."
// parts are skipped, ".." climbs at most back to DataFolder() itself, and the text ends at the
// first NUL as a Windows path does. The result never names anything outside DataFolder().
std::filesystem::path MapWindowsPath(std::string_view windowsPath);
