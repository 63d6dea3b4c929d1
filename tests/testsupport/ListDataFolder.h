#pragma once

// Writing the list server's data folder from a test: each call writes one list file (the
// records' own XML form inside <LIST>, named after the record class: DLSUserInfo.xml for
// TDLSUserInfo records), replacing the file that was there. The format and its rules are in
// tools/listserver/data/ListFileFormat.h and tools/listserver/README.md.
//
//   TDLSUserInfo alice;
//   alice.DLSUserId = 1;
//   alice.UserName = "alice";
//   alice.Password = PasswordDigest("secret");
//   WriteListFile(folder, {&alice});
//
// Records of any other registered record class go to its wrapped list in the server's domain;
// TDListElemWrapper records (DListElemWrapper.xml) reach the wrapped lists of any domain.
// Raises Exception when the file cannot be written.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/records/Serializable.h"

// The records stay the caller's; every one must be of class cls.
void WriteListFile(const std::string& folder, const TSerializableClass& cls,
                   const std::vector<const TSerializable*>& records);

// The class is T's; an empty list needs it spelled: WriteListFile<TDLSUserInfo>(folder, {}).
template <class T>
void WriteListFile(const std::string& folder, std::initializer_list<const T*> records) {
  WriteListFile(folder, T::StaticClass(),
                std::vector<const TSerializable*>(records.begin(), records.end()));
}

// A user who may log on: the TDLSUserInfo record of id and name that keeps password's digest.
struct TLogon {
  uint32_t id;
  std::string name;
  std::string password;
};
// Writes DLSUserInfo.xml holding one record a logon.
void WriteLogons(const std::string& folder, const std::vector<TLogon>& logons);

template <class T>
void WriteListFile(const std::string& folder, const std::vector<std::unique_ptr<T>>& records) {
  std::vector<const TSerializable*> borrowed;
  borrowed.reserve(records.size());
  for (const auto& record : records) borrowed.push_back(record.get());
  WriteListFile(folder, T::StaticClass(), borrowed);
}
