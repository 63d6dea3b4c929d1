#pragma once

// The list files of the list server's data folder. Each list is one file named after its record
// class without the leading T ("DLSUserInfo.xml" for TDLSUserInfo records) and holding the
// records in their own XML form inside one LIST element, exactly as TSerializableList::ToXML
// writes a list:
//
//   <LIST><DLSUserInfo><DLSUserId>1</DLSUserId><UserName>alice</UserName>...</DLSUserInfo></LIST>
//
// The reader (ListStore.cpp) reads them back with the records' own XML reader. The writer is
// here, header-only, so that tests and tools write data folders without linking the server.
// Pure functions; callable from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/records/Serializable.h"

inline constexpr std::string_view kListFileExtension = ".xml";
// The root element of every list file.
inline constexpr std::string_view kListFileRoot = "LIST";

// The element name of a record of class cls in the XML form, which is also its list file's
// stem: the class name without its leading T.
inline std::string RecordTag(const TSerializableClass& cls) {
  std::string_view name = cls.ClassName;
  if (!name.empty() && name.front() == 'T') name.remove_prefix(1);
  return std::string(name);
}

inline std::string ListFileName(const TSerializableClass& cls) {
  return RecordTag(cls) + std::string(kListFileExtension);
}

// The text of the list file of class cls holding records, in their order. The records stay the
// caller's. Raises EInvalidParameter for a record of another class.
inline std::string ListFileText(const TSerializableClass& cls,
                                const std::vector<const TSerializable*>& records) {
  std::string text = "<" + std::string(kListFileRoot) + ">";
  std::string item;
  for (const TSerializable* record : records) {
    if (&record->Class() != &cls && record->ClassId() != cls.ClassId) {
      throw EInvalidParameter(std::string("A ") + record->ClassName() + " in a list file of " +
                              cls.ClassName);
    }
    record->ToXML(std::string(), item);
    text += item;
  }
  text += "</" + std::string(kListFileRoot) + ">";
  return text;
}
