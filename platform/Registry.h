#pragma once

// TRegistry: the per-user key/value store that stands where the system kept its settings in the
// Windows registry. Keys are paths of names separated by "\" ("Quillmark\-usr-bin-vantric"),
// values are named strings, as the system's callers expect. They live in one INI file,
// ConfigFolder()/"Registry.ini", one section per key path, written through QSettings.
//
// Threads: the GUI thread only. Several TRegistry objects may be open at once; each write is on
// disk when the object is closed or destroyed.

#include <memory>
#include <string>
#include <string_view>

class QSettings;

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens key (creating it when canCreate); false when it does not exist and may not be made.
  bool OpenKey(std::string_view key, bool canCreate);
  void CloseKey();
  bool KeyExists(std::string_view key) const;
  const std::string& CurrentPath() const { return currentKey_; }

  // Values of the open key.
  bool ValueExists(std::string_view name) const;
  // The empty text when the value does not exist.
  std::string ReadString(std::string_view name) const;
  void WriteString(std::string_view name, std::string_view value);
  // "1"/"0" on disk; a value that is missing or not "1"/"0"/"true"/"false" reads as false.
  bool ReadBool(std::string_view name) const;
  void WriteBool(std::string_view name, bool value);
  void DeleteValue(std::string_view name);

 private:
  std::string KeyOf(std::string_view name) const;

  std::unique_ptr<QSettings> settings_;
  std::string currentKey_;
};

// The key part that names an executable: its full path with every character other than A to Z,
// a to z and 0 to 9 replaced by "-" ("/usr/bin/vantric" gives "-usr-bin-vantric").
std::string RegistryKeyFromExePath(std::string_view exePath);
