// Local snapshots: file names, the dump of every list, files kept current as changes arrive
// (written whole or not at all; a failed write stays inside the dispatch), loading a snapshot
// back without replaying actions or taking foreign records, and the database file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "broker/LocalSnapshots.h"
#include "tests/broker/BrokerTestClient.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file. A file that cannot be opened gives an empty vector, not an error, so a
// caller has to check the size before it indexes.
std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Writes raw bytes without going through WriteSnapshotFile, so a test can plant content that is no
// valid record. An existing file is truncated first, so nothing of a longer earlier version is
// left behind.
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The bytes a snapshot file is expected to hold for this record. Tests compare files with it, or
// cut and extend it to make damaged ones.
std::vector<uint8_t> Compact(const TSerializable& record) {
  TMemoryStream stream;
  record.SerializeToStream(stream);
  return stream.Bytes();
}

// Names beginning with "." anywhere below folder: leftovers of an interrupted write.
std::vector<std::string> HiddenFiles(const fs::path& folder) {
  std::vector<std::string> hidden;
  // The iterator throws when the folder is missing, so call this only once something has been
  // written. Hidden folders are collected as well as hidden files.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path().string());
  }
  return hidden;
}

TEST(SnapshotFileNames, KeysHaveAtLeastEightDigitsAndOnlyDigitsAreKeys) {
  // clang-format off
  const struct { uint32_t key; const char* name; } names[] = {
    {0,          "00000000"},
    {123,        "00000123"},
    {99999999,   "99999999"},
    {100000000,  "100000000"},
    {4294967295, "4294967295"},
  };
  // clang-format on
  for (const auto& row : names) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SnapshotFileName(row.key), row.name);
    EXPECT_EQ(SnapshotKeyFromFileName(row.name), row.key);
  }
  // The numeric rejects sit at the edges: 4294967296 is one more than a uint32_t can hold, and
  // eleven zeros are refused for their length although their value would fit.
  for (const char* notKey :
       {"", "123a", "-1", " 1", "4294967296", "00000000000", ".00000123.tmp", "1e3", "TOrder"}) {
    SCOPED_TRACE(notKey);
    EXPECT_EQ(SnapshotKeyFromFileName(notKey), std::nullopt);
  }
  // Reading is laxer than writing: three digits are accepted, so "123" and "00000123" both give
  // key 123.
  EXPECT_EQ(SnapshotKeyFromFileName("123"), 123u);
}

TEST(SnapshotFileNames, ARunsFolderIsNamedByItsStartUnderTheDataFolder) {
  QTemporaryDir data;
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set at all.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", data.path().toStdString().c_str(), 1);
  const fs::path expected = fs::path(data.path().toStdString()) / "vantric" / "DLists";
  EXPECT_EQ(SnapshotsFolder(), expected);
  // Two digits each for year, month, day, hour, minute and second, then three for the
  // milliseconds: 25 07 01 09 30 05 123.
  EXPECT_EQ(NewSnapshotRoot(EncodeDateTime({2025, 7, 1, 9, 30, 5, 123})),
            expected / "250701093005123");
  // The environment belongs to the whole process, so later tests would see the temporary folder. A
  // variable that was unset is removed again, not left behind empty.
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.DLSUserId = 5;
    c_.DomainId = 3;
    // Only a path so far: nothing is created here. Tests make the folder themselves, leave that to
    // the client, or put a plain file in its place.
    root_ = fs::path(dir_.path().toStdString()) / "250701093000123";
    c_.LocalRoot = root_;
  }
  // Tests build the same order twice, once to store it and once to compare bytes, so equal
  // arguments have to give records that serialize alike.
  std::unique_ptr<TOrder> Order(uint32_t id, const std::string& price) {
    auto order = LiveOrder(id, 1, true, 7);
    order->OrderPrice = price;
    return order;
  }

  // Declared before the client, hence destroyed after it: the folder is still there while the
  // client shuts down.
  QTemporaryDir dir_;
  fs::path root_;
  TTestBrokerClient c_;
};

TEST_F(SnapshotTest, TheDumpWritesOneFolderPerListAndOneFilePerElement) {
  c_.Put(*c_.GetOrderDList(), *Order(123, "99.5"));
  // Nine digits: the key is already longer than the padding, so the file name is the plain number.
  c_.Put(*c_.GetOrderDList(), *Order(100000000, "98"));
  TDLSUserInfo user;
  user.DLSUserId = 7;
  user.UserName = "alice";
  c_.Put(*c_.GetDLSUserInfoDList(), user);
  c_.DumpAllDListsToDisk();

  const fs::path file = root_ / "TOrder" / "00000123";
  const std::vector<uint8_t> bytes = FileBytes(file);
  ASSERT_GE(bytes.size(), 2u);
  // The record's own compact form, led by its class id 14009 (0x36B9).
  EXPECT_EQ(bytes[0], 0xB9);
  // The id is stored low byte first, so 0x36B9 appears as B9 36.
  EXPECT_EQ(bytes[1], 0x36);
  EXPECT_EQ(bytes, Compact(*Order(123, "99.5")));
  EXPECT_TRUE(fs::exists(root_ / "TOrder" / "100000000"));
  EXPECT_EQ(FileBytes(root_ / "TDLSUserInfo" / "00000007"), Compact(user));
  EXPECT_TRUE(HiddenFiles(root_).empty());
  EXPECT_TRUE(c_.Logged("Start Save TOrder (123"));
  EXPECT_TRUE(c_.Logged("Saved " + file.string()));
}

TEST_F(SnapshotTest, FoldersAndFilesAreTheOwnersAloneWhateverTheUmask) {
  const mode_t saved = umask(0);  // the process's mask narrows nothing
  c_.Put(*c_.GetOrderDList(), *Order(123, "99.5"));
  TDLSUserInfo user;
  user.DLSUserId = 7;
  user.Password = 0x5EC12E7u;  // a digest
  c_.Put(*c_.GetDLSUserInfoDList(), user);
  // A temporary file left by a crash, readable by all: its next use narrows it.
  fs::create_directories(root_ / "TOrder");
  // Under mask 0 create_directories gives these two folders full access for everyone. They are
  // narrowed by hand, which leaves TDLSUserInfo as the folder whose mode comes from the dump
  // itself.
  fs::permissions(root_, fs::perms::owner_all);
  fs::permissions(root_ / "TOrder", fs::perms::owner_all);
  { std::ofstream(root_ / "TOrder" / ".00000123.tmp") << "half"; }
  c_.DumpAllDListsToDisk();
  // Restored right after the dump, because the mask applies to the whole process and would widen
  // whatever is created later.
  umask(saved);

  for (const fs::path& folder : {root_, root_ / "TOrder", root_ / "TDLSUserInfo"}) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
  for (const fs::path& file :
       {root_ / "TOrder" / "00000123", root_ / "TDLSUserInfo" / "00000007"}) {
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }

  // Parents that are missing are made the same way; one that cannot be made is said.
  const fs::path deep = fs::path(dir_.path().toStdString()) / "a" / "b";
  CreateSnapshotFolder(deep);
  EXPECT_EQ(fs::status(deep.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(deep).permissions(), fs::perms::owner_all);
  { std::ofstream(deep / "file") << "x"; }
  try {
    // The parent "file" is a regular file, so creation already fails one level above "c". The
    // message has to name that level, not the folder asked for; rfind with position 0 tests for a
    // prefix.
    CreateSnapshotFolder(deep / "file" / "c");
    FAIL() << "made below a file";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create folder " + (deep / "file").string(), 0),
              0u)
        << e.what();
  }
}

TEST_F(SnapshotTest, WhileSavingEachChangeRewritesOrRemovesTheRecordsFile) {
  c_.GetOrderDList();
  const fs::path file = root_ / "TOrder" / "00000123";
  c_.Added(*Order(123, "99.5"));
  EXPECT_FALSE(fs::exists(file));  // not saving yet

  c_.SaveLocally = true;
  c_.Updated(*Order(123, "99.75"), /*wrapperId=*/999);
  // Named by the record's key, not the wrapper's, and holding the record, not the wrapper.
  EXPECT_FALSE(fs::exists(root_ / "TOrder" / "00000999"));
  EXPECT_EQ(FileBytes(file), Compact(*Order(123, "99.75")));
  c_.Added(*Order(124, "99"));
  EXPECT_TRUE(fs::exists(root_ / "TOrder" / "00000124"));

  // The empty price differs from the stored 99.75: a deletion finds the file by the record's key,
  // whatever the rest of the record holds.
  c_.Deleted(*Order(123, ""));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(c_.Logged("Start Delete file: TOrder (123"));
  EXPECT_TRUE(c_.Logged("Deleted " + file.string()));
  EXPECT_TRUE(HiddenFiles(root_).empty());
}

TEST_F(SnapshotTest, AFailedWriteIsLoggedAndTheChangeStillApplied) {
  c_.GetOrderDList();
  c_.SaveLocally = true;
  // The root is a file: no folder can be made below it.
  std::ofstream(root_) << "not a folder";
  EXPECT_NO_THROW(c_.Added(*Order(123, "99.5")));
  EXPECT_NE(c_.GetOrderDList()->FindElem(123), nullptr);
  // One failed write leaves two lines, one under the writer's name and one under that of the
  // message handler, while the order still reaches the list.
  EXPECT_TRUE(c_.LoggedStartingWith("Exception in WriteObjectToFile "));
  EXPECT_TRUE(c_.LoggedStartingWith("Exception in OnDLSMsgDListElemAdded "));

  // A second way to fail: with no root set there is no path to try, and the handler's line gives
  // that as the reason. Key 124 is new, so finding it proves this addition was applied and not the
  // earlier one.
  c_.LocalRoot.clear();
  EXPECT_NO_THROW(c_.Added(*Order(124, "99.5")));
  EXPECT_NE(c_.GetOrderDList()->FindElem(124), nullptr);
  EXPECT_TRUE(c_.Logged("Exception in OnDLSMsgDListElemAdded No snapshot folder is set"));
}

TEST_F(SnapshotTest, LoadingSendsOnlyWhatDiffersAndSkipsWhatMustNotGoBack) {
  // The list holds orders 1 and 2 at 99.5. File 1 matches and must send nothing, file 2 differs in
  // price, and file 3 has no counterpart in the list.
  c_.Put(*c_.GetOrderDList(), *Order(1, "99.5"));
  c_.Put(*c_.GetOrderDList(), *Order(2, "99.5"));
  const fs::path orders = root_ / "TOrder";
  // The comma expression is a single argument: it creates the folder first, then yields the path,
  // so the folder exists before the write starts.
  WriteSnapshotFile((fs::create_directories(orders), orders / "00000001"), *Order(1, "99.5"));
  WriteSnapshotFile(orders / "00000002", *Order(2, "98.5"));     // changed: an update
  WriteSnapshotFile(orders / "00000003", *Order(3, "97"));       // unknown: an addition
  WriteSnapshotFile(orders / "00000004", *UserRecord(4, true));  // another class
  WriteSnapshotFile(orders / "00000005", *Order(6, "97"));       // named by another key
  WriteSnapshotFile(orders / "abc", *Order(10, "97"));           // not a key
  WriteBytes(orders / "00000007", {0xB9, 0x36, 0x01});           // cut short
  std::vector<uint8_t> trailing = Compact(*Order(9, "97"));
  // The record in front decodes completely. One surplus byte is enough to refuse the whole file,
  // so order 9 must not be among the messages sent.
  trailing.push_back(0);
  WriteBytes(orders / "00000009", trailing);                     // a byte too many
  WriteSnapshotFile(orders / ".00000008.tmp", *Order(8, "97"));  // an interrupted write
  // Requests of their moment and the server's queue: never sent again.
  TAppServerActionMsgWrapper action;
  action.ActionID = 1;
  for (const char* folder :
       {"TAppServerActionMsgWrapper", "TAppServerActionMsgResponse", "TDListChangeQueueElem"}) {
    fs::create_directories(root_ / folder);
    // The same valid record goes into all three folders, so it is the folder's name that decides.
    // The log lines expected below name the folder, not a file in it.
    WriteSnapshotFile(root_ / folder / "00000001", action);
  }
  fs::create_directories(root_ / "TNoSuchRecord");
  WriteSnapshotFile(root_ / "TNoSuchRecord" / "00000001", *Order(11, "1"));
  fs::create_directories(root_ / ".TOrder");
  WriteSnapshotFile(root_ / ".TOrder" / "00000012", *Order(12, "1"));

  c_.LoadFromLocal(root_);

  ASSERT_EQ(c_.Count(kMsgAddDListElem), 1u);
  ASSERT_EQ(c_.Count(kMsgUpdateDListElems), 1u);
  EXPECT_EQ(c_.Count(kMsgDelDListElem), 0u);
  for (const auto& s : c_.sent) {
    if (s.msgId == kMsgAddDListElem) {
      const auto& add = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg);
      // An order travels inside a wrapper: the list id is the wrapper's class, the element id is
      // the order's own key, and LocalListId 14009 tells which list the content belongs to.
      EXPECT_EQ(add.ListId, TDListElemWrapper::kClassId);
      EXPECT_EQ(add.ElemId, 3u);
      EXPECT_EQ(dynamic_cast<const TDListElemWrapper&>(*add.Elem).LocalListId, 14009u);
    }
    if (s.msgId == kMsgUpdateDListElems) {
      EXPECT_EQ(dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).ElemId, 2u);
    }
  }
  EXPECT_TRUE(c_.Logged("Start loading TOrder"));
  EXPECT_TRUE(c_.Logged("Adding ID 00000003"));
  EXPECT_TRUE(c_.Logged("Updating ID 00000002"));
  EXPECT_TRUE(c_.Logged("End loading TOrder"));
  EXPECT_TRUE(c_.Logged("Reading " + (orders / "00000001").string()));
  EXPECT_TRUE(c_.LoggedStartingWith("Skipping " + (orders / "00000004").string()));
  EXPECT_TRUE(c_.LoggedStartingWith("Skipping " + (orders / "00000005").string()));
  EXPECT_TRUE(c_.LoggedStartingWith("Skipping " + (orders / "abc").string()));
  EXPECT_TRUE(c_.LoggedStartingWith("Exception: "));
  EXPECT_FALSE(c_.LoggedStartingWith("Reading " + (orders / ".00000008.tmp").string()));
  EXPECT_TRUE(c_.Logged("Skipping TAppServerActionMsgWrapper"));
  EXPECT_TRUE(c_.Logged("Skipping TAppServerActionMsgResponse"));
  EXPECT_TRUE(c_.Logged("Skipping TDListChangeQueueElem"));
  // Folders with an unknown class name or a leading dot are passed over silently, unlike the three
  // action and queue folders, which each leave a "Skipping" line.
  for (const std::string& line : c_.lines) {
    EXPECT_EQ(line.find("TNoSuchRecord"), std::string::npos) << line;
    EXPECT_EQ(line.find(".TOrder"), std::string::npos) << line;
  }
}

TEST_F(SnapshotTest, AListOfAnUnregisteredClassHasNoNameAndDoesNotStopALoad) {
  TClientDList odd(TDListElemWrapper::StaticClass(), &c_);
  odd.IsWrapped = true;
  // A wrapped list takes its name from the class registered under LocalClassId, so an id without a
  // class leaves it nameless.
  odd.LocalClassId = 39999;
  try {
    c_.NameFromList(odd);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No class is registered under the class id 39999 of a wrapped list");
  }
  EXPECT_TRUE(c_.Logged(
      "Exception in NameFromList No class is registered under the class id 39999 of a wrapped "
      "list"));
  c_.GetOrderDList();
  fs::create_directories(root_ / "TOrder");
  WriteSnapshotFile(root_ / "TOrder" / "00000001", *Order(1, "99"));
  // The nameless list is still alive during this load, yet the order file is read and sent as an
  // addition.
  EXPECT_NO_THROW(c_.LoadFromLocal(root_));
  EXPECT_EQ(c_.Count(kMsgAddDListElem), 1u);
}

TEST_F(SnapshotTest, ASnapshotFileHoldsOneWholeRecordOfBoundedSize) {
  const std::vector<uint8_t> bytes = Compact(*Order(1, "99.5"));
  const fs::path file = root_ / "f";
  fs::create_directories(root_);
  // Every cut short version fails as a decoding error, never reads past its end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    EXPECT_THROW(ReadSnapshotFile(file), Exception);
  }
  WriteBytes(file, bytes);
  EXPECT_TRUE(ReadSnapshotFile(file)->SerializedEquals(Order(1, "99.5").get()));
  // The file still begins with a valid record, and trailing bytes alone would also throw. That is
  // why the message is checked: the refusal must be about the size.
  fs::resize_file(file, kMaxSnapshotFileBytes + 1);  // sparse: nothing is really written
  try {
    ReadSnapshotFile(file);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Too large"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadSnapshotFile(root_ / "missing"), Exception);
}

TEST_F(SnapshotTest, TheDatabaseFileMustBeAnSQLiteFileThatExists) {
  const fs::path folder(dir_.path().toStdString());
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end: 4 bytes, 15 letters and spaces, and a final zero make 20.
  std::ofstream(folder / "jet.mdb", std::ios::binary)
      << std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) << std::string(200, '\0');
  // SQLite itself accepts an empty file as a new database, so this case needs a check beyond a
  // successful open.
  std::ofstream(folder / "empty.db");
  const fs::path good = folder / "sync.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((good).c_str(), &db), SQLITE_OK);
  // SQLite writes the file lazily. Without a table it would stay empty and be refused just like
  // empty.db.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const fs::path locked = folder / "locked.db";
  fs::copy_file(good, locked);
  fs::permissions(locked, fs::perms::none);
  // Whoever may read any file (root) reads the locked one too: that row then says nothing.
  const bool readsAnything = std::ifstream(locked).good();
  // Opening a pipe for reading normally blocks until a writer appears, so SetDatabase has to find
  // out the file type without waiting on it.
  ASSERT_EQ(mkfifo((folder / "pipe.db").c_str(), 0600), 0);

  // Each failure says what failed, not the same reason for every one.
  // clang-format off
  const struct { const char* file; const char* error; } rows[] = {
    {"missing.db", "Database file not found: {}"},
    {"jet.mdb",    "Not an SQLite database: {}"},
    {"empty.db",   "Not an SQLite database: {}"},
    {"",           "Cannot open database {}: not a regular file"},  // the folder itself
    {"pipe.db",    "Cannot open database {}: not a regular file"},
    {"locked.db",  "Cannot open database {}: Permission denied"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    if (std::string(row.file) == "locked.db" && readsAnything) continue;
    // For the empty name this yields the folder with a trailing slash, and the error must repeat
    // the name exactly as it was passed.
    const std::string name = (folder / row.file).string();
    std::string expected = row.error;
    expected.replace(expected.find("{}"), 2, name);
    try {
      c_.SetDatabase(name);
      FAIL() << "opened";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), expected);
      EXPECT_TRUE(c_.Logged("Exception in SetDatabase " + expected));
    }
    EXPECT_EQ(c_.Database, nullptr);
  }

  c_.SyncToDatabase = true;
  c_.SetDatabase(good.string());
  ASSERT_NE(c_.Database, nullptr);
  EXPECT_EQ(c_.Database->File(), good);
  EXPECT_NE(c_.Database->Handle(), nullptr);
  // An empty name is the off switch, not an error: it drops the open database and also clears
  // SyncToDatabase, which was set above.
  c_.SetDatabase("");
  EXPECT_EQ(c_.Database, nullptr);
  EXPECT_FALSE(c_.SyncToDatabase);
  // Switched off again with nothing open.
  EXPECT_NO_THROW(c_.SetDatabase(""));
}

}  // namespace
