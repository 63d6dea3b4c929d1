// The data folder's list files read back into the server's lists, and the lists' two ways of
// change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/SampleRecords.h"
#include "tools/listserver/data/ListFileFormat.h"
#include "tools/listserver/data/ListStore.h"

namespace {

// A double holds this value exactly, so a list's LastUpdateTime can be compared with it by ==.
constexpr TDateTime kLoadTime = 45000.5;

// The temporary stream closes at the end of the statement, so the file is complete before a load
// reads it. Binary mode keeps the line ends as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Class id and key are taken from the record itself, so the wrapper agrees with its content until
// a test changes one of its fields.
std::unique_ptr<TDListElemWrapper> Wrapped(const TSerializable& record, uint32_t domainId) {
  return TDListElemWrapper::Wrap(record, domainId, record.ClassId(), record.GetPrimaryKeyValue());
}

// The keys of a list in the order it holds them, or nothing for a list the store does not hold.
std::vector<uint32_t> KeysOf(const TListStore& store, const TListKey& key) {
  std::vector<uint32_t> keys;
  // A list that is held but empty gives no keys either; tests that must tell the two apart call
  // Find.
  if (const TStoredList* list = store.Find(key)) {
    for (const auto& [elemKey, elem] : list->Elems) keys.push_back(elemKey);
  }
  return keys;
}

// Every system list's records, filled in every member, come back equal from their file text.
TEST(ListFileTest, EverySystemListReadsBackWhatItsFileHolds) {
  for (const uint16_t classId : kSystemListClassIds) {
    const TSerializableClass& cls = *FindSerializableClass(classId);
    SCOPED_TRACE(cls.ClassName);
    std::vector<std::unique_ptr<TSerializable>> written;
    for (int seed = 1; seed <= 2; ++seed) {
      written.push_back(cls.Create());
      FillSample(*written.back(), seed * 50);
    }
    const std::string text = ListFileText(cls, {written[0].get(), written[1].get()});
    const std::vector<std::unique_ptr<TSerializable>> read = ParseListText(text, cls);
    // An ASSERT, because the loop below indexes written by read's positions and a third record
    // would reach past its end.
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < read.size(); ++i) {
      // Records are compared position by position, so their order in the file counts too.
      EXPECT_TRUE(read[i]->IsEqual(*written[i])) << text;
    }
  }
}

// Each row's text must make ParseListText throw, with reason somewhere in the message. Record
// numbers count from 1: "unknown member" puts an acceptable record first, so its reason names
// record 2.
TEST(ListFileTest, RefusesTextThatIsNotAWholeListOfItsRecords) {
  struct Row {
    const char* name;
    std::string text;
    const char* reason;
  };
  // The parser accepts this record, so in the rows that use it the refusal comes from the text
  // around it.
  const std::string user = "<DLSUserInfo><DLSUserId>1</DLSUserId></DLSUserInfo>";
  // clang-format off
  const Row rows[] = {
      {"empty",                 "  \n",                                      "empty, where a <LIST> element belongs"},
      {"text before the list",  "users " + user,                             "text before <LIST>"},
      {"XML declaration",       "<?xml version=\"1.0\"?><LIST></LIST>",      "the outer element is <?xml"},
      {"other outer element",   "<USERS>" + user + "</USERS>",               "the outer element is <USERS>"},
      {"cut off in a record",   "<LIST>" + user + "<DLSUserInfo><DLSUserId>2", "the text ends before </LIST>"},
      {"cut off after records", "<LIST>" + user,                             "the text ends before </LIST>"},
      {"text after the list",   "<LIST></LIST><LIST></LIST>",                "text after </LIST>"},
      {"mismatched end tag",    "<LIST><DLSUserInfo></DLSDomain></LIST>",    "XML Error: End Token DLSDomain"},
      {"record of other class", "<LIST><DLSDomain></DLSDomain></LIST>",      "record 1: <DLSDomain> where <DLSUserInfo> belongs"},
      {"unknown member",        "<LIST>" + user + "<DLSUserInfo><UserNmae>a</UserNmae></DLSUserInfo></LIST>",
                                                                             "record 2: <UserNmae> is not a member of TDLSUserInfo"},
      {"text for members",      "<LIST><DLSUserInfo>alice</DLSUserInfo></LIST>", "record 1: text where member elements belong"},
      {"attribute",             "<LIST><DLSUserInfo id=\"1\"></DLSUserInfo></LIST>", "record 1: attributes are not part of a record"},
      {"number that is none",   "<LIST><DLSUserInfo><Password>12ab</Password></DLSUserInfo></LIST>", "record 1: '12ab' is not a valid"},
      {"date that is none",     "<LIST><DLSUserInfo><SYSTEM_DateTime>2024-01-31</SYSTEM_DateTime></DLSUserInfo></LIST>",
                                                                             "record 1: '2024-01-31' is not a valid date"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      // The next line is reached only when nothing was thrown; it notes the failure and lets the
      // remaining rows run.
      ParseListText(row.text, TDLSUserInfo::StaticClass());
      ADD_FAILURE() << "read without error";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(row.reason), std::string::npos) << e.Message();
    }
  }
  // What the writer writes for no records, and the empty element, are empty lists.
  EXPECT_TRUE(ParseListText(" <LIST></LIST>\n", TDLSUserInfo::StaticClass()).empty());
  EXPECT_TRUE(ParseListText("<LIST/>", TDLSUserInfo::StaticClass()).empty());
}

// Each test gets a fresh folder and an empty store. A test either writes files into data_ and then
// calls Load, or changes store_ directly without any file.
class ListStoreTest : public ::testing::Test {
 protected:
  // Loads the folder as the server would with domain 7; the error's text, or "" on success.
  std::string Load() {
    try {
      // Only EDataFolderError is turned into text; another kind of exception leaves Load and fails
      // the test.
      store_.Load(data_.Path(), 7, kLoadTime);
      return "";
    } catch (const EDataFolderError& e) {
      return e.Message();
    }
  }

  TTempFolder data_;
  TListStore store_;
};

TEST_F(ListStoreTest, FillsPlainAndWrappedListsFromTheirFiles) {
  TDLSUserInfo alice;
  alice.DLSUserId = 20;
  alice.UserName = "alice";
  alice.Password = PasswordDigest("secret");
  TDLSUserInfo bob;
  bob.DLSUserId = 10;
  bob.UserName = "bob";
  // Key 20 is written before key 10, yet the list is expected as 10, 20: a list is held in key
  // order, not file order.
  WriteListFile(data_.Path(), {&alice, &bob});
  WriteListFile<TDLSDomain>(data_.Path(), {});
  // Records of a class without a system list belong to the server's domain...
  std::vector<std::unique_ptr<TIDRange>> ranges;
  // Written as 3, then 1, so that the order of keys and the order of wrapper ids, checked at the
  // end, come out different.
  ranges.push_back(Range(3, 30));
  ranges.push_back(Range(1, 10));
  WriteListFile(data_.Path(), ranges);
  // ...while wrappers name their own.
  std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
  wrappers.push_back(Wrapped(*Range(5, 50), 9));
  // A class with a plain list of its own can be wrapped as well. Alice's key 20 then stands in two
  // separate lists, plain 12000 and domain 9's 12000.
  wrappers.push_back(Wrapped(alice, 9));
  WriteListFile(data_.Path(), wrappers);
  // Other files and folders are not lists.
  WriteText(data_.Path() + "/notes.txt", "not a list");
  // A directory named like a list file has to be passed over for what it is, since its name alone
  // would not rule it out.
  std::filesystem::create_directory(data_.Path() + "/DLSList.xml");

  // An ASSERT, because the checks below dereference what Find returns; a failed load shows its
  // error text here and stops the test.
  ASSERT_EQ(Load(), "");
  EXPECT_EQ(KeysOf(store_, TListKey::Plain(12000)), (std::vector<uint32_t>{10, 20}));
  EXPECT_TRUE(store_.Find(TListKey::Plain(12000))->Elems.at(20).Record->IsEqual(alice));
  EXPECT_EQ(store_.Find(TListKey::Plain(12000))->LastUpdateTime, kLoadTime);
  // A file of no records makes an empty list; no file, no list.
  ASSERT_NE(store_.Find(TListKey::Plain(12001)), nullptr);
  EXPECT_TRUE(store_.Find(TListKey::Plain(12001))->Elems.empty());
  EXPECT_EQ(store_.Find(TListKey::Plain(12002)), nullptr);
  EXPECT_EQ(KeysOf(store_, TListKey::Wrapped(7, 12050)), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(KeysOf(store_, TListKey::Wrapped(9, 12050)), (std::vector<uint32_t>{5}));
  EXPECT_EQ(KeysOf(store_, TListKey::Wrapped(9, 12000)), (std::vector<uint32_t>{20}));
  // Wrapped lists are found by domain and class. No plain list stands under 12027, the list number
  // that error messages give for them.
  EXPECT_EQ(store_.Find(TListKey::Plain(12027)), nullptr);

  // Wrapper ids are the server's own: files in name order, records in file order.
  EXPECT_EQ(store_.Find(TListKey::Wrapped(9, 12050))->Elems.at(5).WrapperId, 1u);
  EXPECT_EQ(store_.Find(TListKey::Wrapped(9, 12000))->Elems.at(20).WrapperId, 2u);
  // DListElemWrapper.xml sorts before IDRange.xml, so its two wrappers took 1 and 2. The ranges
  // follow in file order: key 3 gets 3 and key 1 gets 4. Records of plain lists use up no numbers.
  EXPECT_EQ(store_.Find(TListKey::Wrapped(7, 12050))->Elems.at(3).WrapperId, 3u);
  EXPECT_EQ(store_.Find(TListKey::Wrapped(7, 12050))->Elems.at(1).WrapperId, 4u);
}

// Each row is a folder with a single file that Load must refuse with an EDataFolderError, whose
// message begins with the file's path and contains the row's reason.
TEST_F(ListStoreTest, RefusesAFolderItCannotServe) {
  TDLSUserInfo user;
  user.DLSUserId = 4;
  // The same record twice: the first takes key 4, so the error names record 2.
  const std::string users = ListFileText(TDLSUserInfo::StaticClass(), {&user, &user});
  const auto range = Range(5, 50);
  auto wrongKey = Wrapped(*range, 7);
  // The wrapper now claims key 6 while the range inside it still has key 5.
  wrongKey->LocalElemId = 6;
  auto wrongClass = Wrapped(*range, 7);
  // The record inside is still a TIDRange, whose class is 12050.
  wrongClass->LocalListId = 12001;
  auto undecodable = Wrapped(*range, 7);
  // Kept to 5 bytes, the stream ends before the record does.
  undecodable->ElemMS.As()->Stream.SetSize(5);
  auto trailing = Wrapped(*range, 7);
  const uint8_t zero = 0;
  // The record itself still decodes here; what is refused is the single byte left over after it.
  trailing->ElemMS.As()->Stream.Write(&zero, 1);
  // The text is made when the lambda is called, so the wrappers must be altered before the rows
  // are built.
  const auto wrapperText = [](const TDListElemWrapper& wrapper) {
    return ListFileText(TDListElemWrapper::StaticClass(), {&wrapper});
  };
  // The file's name picks the record class: ".xml" is dropped and a T put in front, so Nobody.xml
  // asks for TNobody.
  struct Row {
    const char* name;
    std::string file;
    std::string text;
    const char* reason;
  };
  // clang-format off
  const Row rows[] = {
      {"no such class",         "Nobody.xml",           "<LIST></LIST>",          "Nobody.xml: no record class is named TNobody"},
      {"class without key",     "SerializableList.xml", "<LIST></LIST>",          "TSerializableList is no record class with a key"},
      {"bad text",              "DLSUserInfo.xml",      "<LIST><DLSUserInfo>",    "DLSUserInfo.xml: the text ends before </LIST>"},
      {"key held twice",        "DLSUserInfo.xml",      users,                    "DLSUserInfo.xml: record 2: key 4 is held twice in list 12000"},
      {"wrapper's key differs", "DListElemWrapper.xml", wrapperText(*wrongKey),   "wrapper 1: LocalElemId is 6, its record's key 5"},
      {"wrapper's class differs", "DListElemWrapper.xml", wrapperText(*wrongClass), "wrapper 1: it holds a TIDRange, LocalListId is 12001"},
      {"wrapper cut short",     "DListElemWrapper.xml", wrapperText(*undecodable), "wrapper 1: its record does not decode"},
      {"wrapper with more",     "DListElemWrapper.xml", wrapperText(*trailing),   "wrapper 1: 1 bytes after its record"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A folder and a store for each row, so that no file or key of an earlier row can cause the
    // error.
    TTempFolder folder;
    WriteText(folder.Path() + "/" + row.file, row.text);
    TListStore store;
    try {
      store.Load(folder.Path(), 7, kLoadTime);
      ADD_FAILURE() << "loaded without error";
    } catch (const EDataFolderError& e) {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // test for a prefix.
      EXPECT_EQ(e.Message().rfind(folder.Path() + "/" + row.file + ": ", 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(row.reason), std::string::npos) << e.Message();
    }
  }
}

// A key in the server's domain may come from a wrapper and from its class's file, but only once.
TEST_F(ListStoreTest, AWrappedKeyIsHeldOnceAcrossFiles) {
  std::vector<std::unique_ptr<TIDRange>> ranges;
  ranges.push_back(Range(5, 50));
  WriteListFile(data_.Path(), ranges);
  std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
  // The range ends at 51 instead of 50, but its key is 5 again, and 7 is the domain Load gives to
  // the records of IDRange.xml. The clash is one of keys, whatever the rest of the record holds.
  wrappers.push_back(Wrapped(*Range(5, 51), 7));
  WriteListFile(data_.Path(), wrappers);
  // The wrapper file is read first and takes key 5, so the error falls on record 1 of IDRange.xml.
  EXPECT_NE(Load().find("IDRange.xml: record 1: key 5 is held twice in list 12027 domain 7 class "
                        "12050"),
            std::string::npos)
      << Load();
}

// The calls carry rising times, so LastUpdateTime tells which of them last changed the list.
TEST_F(ListStoreTest, PutAndRemoveChangeOneListByKey) {
  const TListKey ranges = TListKey::Wrapped(7, 12050);
  TListStore::TPut put = store_.Put(ranges, Range(1, 10), 1.0);
  EXPECT_TRUE(put.Added);
  EXPECT_EQ(put.Elem->WrapperId, 1u);
  EXPECT_TRUE(store_.Put(ranges, Range(2, 20), 2.0).Added);
  // Replacing keeps the wrapper id.
  put = store_.Put(ranges, Range(1, 11), 3.0);
  EXPECT_FALSE(put.Added);
  EXPECT_EQ(put.Elem->WrapperId, 1u);
  // RangeEnd was 10 before, so 11 shows that the new record took the old one's place. The cast
  // holds because this list takes TIDRange records only.
  EXPECT_EQ(static_cast<TIDRange&>(*put.Elem->Record).RangeEnd, 11u);
  EXPECT_EQ(store_.Find(ranges)->LastUpdateTime, 3.0);

  // The element is handed over by value, so its record and wrapper id can still be read after it
  // has left the list.
  TStoredElem removed = store_.Remove(ranges, 2, 4.0);
  ASSERT_NE(removed.Record, nullptr);
  EXPECT_EQ(removed.WrapperId, 2u);
  EXPECT_EQ(KeysOf(store_, ranges), (std::vector<uint32_t>{1}));
  // A key that is already gone, or a list the store does not hold, gives an element with a null
  // Record and no exception.
  EXPECT_EQ(store_.Remove(ranges, 2, 5.0).Record, nullptr);
  EXPECT_EQ(store_.Remove(TListKey::Plain(12000), 1, 5.0).Record, nullptr);

  // A wrapped list holds its own class only; plain lists number no wrappers.
  TDLSUserInfo user;
  // Clone hands the store an object of its own, so user can be used again on the next line.
  EXPECT_THROW(store_.Put(ranges, user.Clone(), 6.0), EInvalidParameter);
  // This Put also creates the plain list, which the store did not hold before. Wrapper ids start
  // at 1, so 0 stands for none.
  EXPECT_EQ(store_.Put(TListKey::Plain(12000), user.Clone(), 6.0).Elem->WrapperId, 0u);
}

}  // namespace
