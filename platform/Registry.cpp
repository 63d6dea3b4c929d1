#include "platform/Registry.h"

#include <QSettings>
#include <QString>

#include "platform/Paths.h"

namespace {

// QSettings separates groups with "/"; the system's key paths use "\". Names keep every other
// character, which QSettings escapes in the file.
QString GroupOf(std::string_view key) {
  std::string path(key);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  while (!path.empty() && path.back() == '/') path.pop_back();
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// An INI file keeps no group without entries, but a registry key exists once it is created, with
// or without values. A created key therefore holds this entry, which no caller reads as a value.
const QString kKeyMarker = QStringLiteral(".key");

QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TRegistry::TRegistry() {
  const std::filesystem::path file = ConfigFolder() / "Registry.ini";
  settings_ =
      std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

TRegistry::~TRegistry() { settings_->sync(); }

bool TRegistry::KeyExists(std::string_view key) const {
  const QString group = GroupOf(key);
  // A key exists once a value or a subkey was written under it.
  for (const QString& k : settings_->allKeys()) {
    if (k.startsWith(group + "/")) return true;
  }
  return false;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const bool exists = KeyExists(key);
  if (!canCreate && !exists) return false;
  const QString group = GroupOf(key);
  if (!exists && !group.isEmpty()) settings_->setValue(group + "/" + kKeyMarker, QString());
  currentKey_ = group.toStdString();
  return true;
}

void TRegistry::CloseKey() {
  settings_->sync();
  currentKey_.clear();
}

std::string TRegistry::KeyOf(std::string_view name) const {
  return currentKey_.empty() ? std::string(name) : currentKey_ + "/" + std::string(name);
}

bool TRegistry::ValueExists(std::string_view name) const {
  return settings_->contains(Text(KeyOf(name)));
}

// Values are the system's 8-bit texts: each byte is kept as the character of the same number, so
// every byte comes back as it was written (ASCII reads as before).
std::string TRegistry::ReadString(std::string_view name) const {
  return settings_->value(Text(KeyOf(name))).toString().toLatin1().toStdString();
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  settings_->setValue(Text(KeyOf(name)),
                      QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
}

bool TRegistry::ReadBool(std::string_view name) const {
  const std::string v = ReadString(name);
  return v == "1" || v == "true" || v == "True";
}

void TRegistry::WriteBool(std::string_view name, bool value) {
  WriteString(name, value ? "1" : "0");
}

void TRegistry::DeleteValue(std::string_view name) { settings_->remove(Text(KeyOf(name))); }

std::string RegistryKeyFromExePath(std::string_view exePath) {
  std::string key(exePath);
  for (char& c : key) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) c = '-';
  }
  return key;
}
