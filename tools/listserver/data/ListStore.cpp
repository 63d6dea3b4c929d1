/*
 * Turns a folder of XML list files into keyed lists in memory and then serves and changes those
 * lists. Load sorts the paths and finds each file's class from its stem; LoadFile parses the whole
 * text before it stores a record of it. Records enter the map through Put, which the loader
 * reaches by way of PutNew so that a repeated key is refused instead of replacing. Load adds to
 * what the store already holds and undoes nothing, so after an error the records stored so far
 * remain. Wrapper ids come from one counter for the whole store, assigned keys from a counter in
 * each list.
 */
#include "tools/listserver/data/ListStore.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "framework/protocol/DListDefs.h"
#include "framework/records/MemberAccess.h"
#include "framework/records/XMLParser.h"
#include "framework/text/TextConvert.h"
#include "tools/listserver/data/ListFileFormat.h"

namespace {

// A record class with a key: what a list can hold. Typed lists, memory streams and the base
// classes have no member table.
bool IsKeyedRecordClass(const TSerializableClass& cls) {
  // The member table is reached through an object, so a throwaway record is made. The null test
  // must come first; a negative KeyIndex means no key member.
  const std::unique_ptr<TSerializable> sample = cls.Create();
  return sample->Members() != nullptr && sample->Members()->KeyIndex() >= 0;
}

// The registered record class whose list file stem is stem, or nullptr.
const TSerializableClass* ClassOfStem(std::string_view stem) {
  // The comparison is exact, letter case included: "DLSUserInfo" finds TDLSUserInfo, "dlsuserinfo"
  // does not.
  for (const TSerializableClass* cls : SerializableClasses()) {
    if (RecordTag(*cls) == stem) return cls;
  }
  return nullptr;
}

// Checks one record element before it is read: its name, and that everything in it is a member
// element of cls.
void CheckRecordElement(const TEntity& element, const TSerializable& sample,
                        const std::string& tag) {
  if (element.Name != tag) {
    throw EDataFolderError("<" + element.Name + "> where <" + tag + "> belongs");
  }
  // Only the direct children are checked here; their values are left to FromXML. A misspelt member
  // stops the load with its name in the message, and a DontSerialize member is refused just like
  // an unknown one.
  for (const auto& child : element.Children) {
    if (child->IsAttribute) throw EDataFolderError("attributes are not part of a record");
    const TMemberRow* row = FindMember(sample, child->Name);
    if (row == nullptr || row->Kind == TMemberKind::DontSerialize) {
      throw EDataFolderError("<" + child->Name + "> is not a member of " + sample.ClassName());
    }
  }
  if (element.Children.empty() && !TrimBlanks(element.Value).empty()) {
    throw EDataFolderError("text where member elements belong");
  }
}

// The size is tested before the buffer is allocated. Binary mode keeps the bytes read equal to
// file_size; translated line ends would make the read fall short and fail. A file that cannot be
// opened fails at the same read, and an empty one yields an empty string, which ParseListText
// refuses.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw EDataFolderError("cannot be read: " + error.message());
  if (size > kMaxXMLTextLength) {
    throw EDataFolderError(std::to_string(size) + " bytes, more than the limit of " +
                           std::to_string(kMaxXMLTextLength));
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
    throw EDataFolderError("cannot be read");
  }
  return text;
}

}  // namespace

// The wrapper class 12027 is in the table as well, so LoadFile must branch on it before asking
// here, or the wrappers would be stored as a plain list.
bool IsSystemListClass(uint16_t classId) {
  return std::find(std::begin(kSystemListClassIds), std::end(kSystemListClassIds), classId) !=
         std::end(kSystemListClassIds);
}

std::vector<std::unique_ptr<TSerializable>> ParseListText(std::string_view text,
                                                          const TSerializableClass& cls) {
  const std::string root = std::string(kListFileRoot);
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) throw EDataFolderError("empty, where a <" + root + "> element belongs");
  if (trimmed.front() != '<') throw EDataFolderError("text before <" + root + ">");
  TEntity list;
  const size_t consumed = list.Parse(text, text);
  if (list.Name != root) {
    throw EDataFolderError("the outer element is <" + list.Name + ">, not <" + root + ">");
  }
  // The reader accepts a text that stops inside an element; a file must be whole.
  if (!list.Text.ends_with("</" + root + ">") && TrimBlanks(list.Text) != "<" + root + "/>") {
    throw EDataFolderError("the text ends before </" + root + ">");
  }
  // consumed is the offset in text just after the outer element. A final line break passes; a
  // second LIST element does not.
  if (!TrimBlanks(text.substr(consumed)).empty()) {
    throw EDataFolderError("text after </" + root + ">");
  }
  const std::string tag = RecordTag(cls);
  // Tested ahead of the loop, so that a class without members is refused even when the list is
  // empty.
  const std::unique_ptr<TSerializable> sample = cls.Create();
  if (sample->Members() == nullptr) {
    throw EDataFolderError(std::string(cls.ClassName) + " is no record class");
  }
  std::vector<std::unique_ptr<TSerializable>> records;
  for (const auto& element : list.Children) {
    if (element->IsAttribute) throw EDataFolderError("attributes are not part of a list");
    // Each pass either adds a record or throws, so the size plus one is the element's number,
    // counted from 1.
    const std::string where = "record " + std::to_string(records.size() + 1) + ": ";
    std::unique_ptr<TSerializable> record = cls.Create();
    try {
      CheckRecordElement(*element, *record, tag);
      record->FromXML(std::string(element->Text));
    } catch (const Exception& e) {
      throw EDataFolderError(where + e.Message());
    }
    records.push_back(std::move(record));
  }
  return records;
}

void TListStore::Load(const std::filesystem::path& folder, uint32_t localDomainId, TDateTime now) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // Both the constructor and increment report through error, which ends the loop. Subfolders are
  // not entered, and the extension must match in letter case too.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == kListFileExtension && it->is_regular_file()) {
      files.push_back(it->path());
    }
  }
  // A listing that broke off is refused, since serving the files found so far would silently leave
  // lists out.
  if (error) throw EDataFolderError(folder.string() + ": " + error.message());
  // The same folder loads the same way every time: wrapper ids follow file and record order.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& path : files) {
    try {
      const std::string stem = path.stem().string();
      const TSerializableClass* cls = ClassOfStem(stem);
      if (cls == nullptr) throw EDataFolderError("no record class is named T" + stem);
      if (!IsKeyedRecordClass(*cls)) {
        throw EDataFolderError(std::string(cls->ClassName) + " is no record class with a key");
      }
      LoadFile(path, *cls, localDomainId, now);
    } catch (const Exception& e) {
      // The outermost of the nested prefixes. A repeated key reads "<path>: record 2: key 5 is
      // held twice in list 12000": PutNew gives the reason, LoadFile the record and this line the
      // path.
      throw EDataFolderError(path.string() + ": " + e.Message());
    }
  }
}

void TListStore::LoadFile(const std::filesystem::path& path, const TSerializableClass& cls,
                          uint32_t localDomainId, TDateTime now) {
  // The file's text is a temporary that lives to the end of this statement, long enough for the
  // view ParseListText takes; the records returned are objects of their own.
  std::vector<std::unique_ptr<TSerializable>> records = ParseListText(ReadWholeFile(path), cls);
  if (cls.ClassId == TDListElemWrapper::kClassId) {
    int number = 0;
    for (std::unique_ptr<TSerializable>& each : records) {
      ++number;
      const std::string where = "wrapper " + std::to_string(number) + ": ";
      // The cast holds because ParseListText created every record from cls, whose id was just
      // compared.
      auto& wrapper = static_cast<TDListElemWrapper&>(*each);
      std::unique_ptr<TSerializable> record;
      try {
        record = wrapper.UnwrapElem();
      } catch (const Exception& e) {
        throw EDataFolderError(where + "its record does not decode: " + e.Message());
      }
      // Must follow UnwrapElem: what is still unread then did not belong to the record.
      const TSerMemoryStream* bytes = wrapper.ElemMS.As();
      if (bytes->Stream.Remaining() != 0) {
        throw EDataFolderError(where + std::to_string(bytes->Stream.Remaining()) +
                               " bytes after its record");
      }
      // Put checks the class too, but its EInvalidParameter would pass the catch below and lose
      // the wrapper's number. The Members test comes before the key is read.
      if (record->ClassId() != wrapper.LocalListId || record->Members() == nullptr) {
        throw EDataFolderError(where + "it holds a " + record->ClassName() + ", LocalListId is " +
                               std::to_string(wrapper.LocalListId));
      }
      if (record->GetPrimaryKeyValue() != wrapper.LocalElemId) {
        throw EDataFolderError(where + "LocalElemId is " + std::to_string(wrapper.LocalElemId) +
                               ", its record's key " +
                               std::to_string(record->GetPrimaryKeyValue()));
      }
      try {
        // The domain is the wrapper's own, not localDomainId, so one file can fill lists of
        // several domains.
        PutNew(TListKey::Wrapped(wrapper.DomainId, wrapper.LocalListId), std::move(record), now);
      } catch (const EDataFolderError& e) {
        throw EDataFolderError(where + e.Message());
      }
    }
    // Only the unwrapped records are kept; the wrappers end here, and a wrapper file without
    // records makes no list.
    return;
  }
  const TListKey key = IsSystemListClass(cls.ClassId)
                           ? TListKey::Plain(cls.ClassId)
                           : TListKey::Wrapped(localDomainId, cls.ClassId);
  int number = 0;
  for (std::unique_ptr<TSerializable>& record : records) {
    ++number;
    try {
      PutNew(key, std::move(record), now);
    } catch (const EDataFolderError& e) {
      throw EDataFolderError("record " + std::to_string(number) + ": " + e.Message());
    }
  }
  // A file of no records still makes its list known.
  lists_[key].LastUpdateTime = now;
}

// Looks in the store, not just in the file, so it also catches a record given both in its class's
// own file and in the wrapper file.
void TListStore::PutNew(const TListKey& key, std::unique_ptr<TSerializable> record, TDateTime now) {
  const uint32_t elemKey = record->GetPrimaryKeyValue();
  if (const TStoredList* list = Find(key); list != nullptr && list->Elems.contains(elemKey)) {
    throw EDataFolderError("key " + std::to_string(elemKey) + " is held twice in " + key.Text());
  }
  Put(key, std::move(record), now);
}

// Uses find, because operator[] would make a list appear in Lists() merely by being asked for.
const TStoredList* TListStore::Find(const TListKey& key) const {
  const auto it = lists_.find(key);
  return it != lists_.end() ? &it->second : nullptr;
}

TListStore::TPut TListStore::Put(const TListKey& key, std::unique_ptr<TSerializable> record,
                                 TDateTime now) {
  // Checked before lists_[key] so that a refusal creates no list. For a plain key the record's
  // class is left to the caller.
  if (key.IsWrapped() && record->ClassId() != key.LocalClassId) {
    throw EInvalidParameter(std::string("A ") + record->ClassName() + " does not belong in " +
                            key.Text());
  }
  TStoredList& list = lists_[key];
  list.LastUpdateTime = now;
  // Read before the record is moved from.
  const uint32_t elemKey = record->GetPrimaryKeyValue();
  // try_emplace leaves an existing element in place, so replacing key 5 swaps the record and keeps
  // its WrapperId. After a Remove, the same key counts as added and takes a new id.
  const auto [it, added] = list.Elems.try_emplace(elemKey);
  it->second.Record = std::move(record);
  if (added && key.IsWrapped()) it->second.WrapperId = nextWrapperId_++;
  return {&it->second, added};
}

TStoredElem TListStore::Remove(const TListKey& key, uint32_t elemKey, TDateTime now) {
  const auto list = lists_.find(key);
  if (list == lists_.end()) return {};
  const auto it = list->second.Elems.find(elemKey);
  if (it == list->second.Elems.end()) return {};
  // Moved out before erase destroys the element. The list stays even when emptied, and with it
  // LastAssignedKey.
  TStoredElem removed = std::move(it->second);
  list->second.Elems.erase(it);
  list->second.LastUpdateTime = now;
  return removed;
}

std::optional<uint32_t> TListStore::NextKey(const TListKey& key, uint32_t maxKey) {
  TStoredList& list = lists_[key];
  const uint32_t highest = list.Elems.empty() ? 0 : list.Elems.rbegin()->first;
  // With keys 3 and 9 held the next is 10. If 10 is then removed, the highest is 9 again but
  // LastAssignedKey is 10, so 11 follows. A key counts as given even if no record is ever put
  // under it.
  const uint32_t above = std::max(highest, list.LastAssignedKey);
  // Comparing before adding keeps above + 1 from wrapping to 0 at 4294967295.
  if (above >= maxKey) return std::nullopt;
  list.LastAssignedKey = above + 1;
  return list.LastAssignedKey;
}

std::vector<uint32_t> TListStore::KeysWithin(const TListKey& key, uint32_t first,
                                             uint32_t last) const {
  std::vector<uint32_t> keys;
  const TStoredList* list = Find(key);
  // A reversed range must stop here, since its start could lie past end and the loop would never
  // meet it.
  if (list == nullptr || last < first) return keys;
  // The first key above last, which makes last inclusive: keys 2, 5, 9 with range 3 to 9 give 5
  // and 9.
  const auto end = list->Elems.upper_bound(last);
  for (auto it = list->Elems.lower_bound(first); it != end; ++it) keys.push_back(it->first);
  return keys;
}

uint32_t KeyLimit(const TSerializable& record) {
  const TMemberTable* members = record.Members();
  if (members == nullptr || members->KeyIndex() < 0) {
    throw EInvalidParameter(std::string("A ") + record.ClassName() + " has no key");
  }
  return members->Rows()[static_cast<size_t>(members->KeyIndex())].Kind == TMemberKind::UShort
             ? UINT16_MAX
             : UINT32_MAX;
}

void SetRecordKey(TSerializable& record, uint32_t key) {
  // KeyLimit raises when there is no key member, so the row can be indexed below without another
  // test.
  if (key > KeyLimit(record)) {
    throw EInvalidParameter("Key " + std::to_string(key) + " does not fit the key of a " +
                            record.ClassName());
  }
  SetMemberInteger(
      record, record.Members()->Rows()[static_cast<size_t>(record.Members()->KeyIndex())], key);
}
