// The indicative import through its window, over an in-process sheet service: each layout, a
// second run, and the blocks and answers that must send nothing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "backoffice/links/DDELinkGridFm.h"
#include "tests/backoffice/BackOfficeWindowTest.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

using namespace std::chrono_literals;

// Ties the group, its extended record and its indicatives together in each test but the last,
// which makes a group of its own.
constexpr uint32_t kGroup = 30;

// A fixing block: 13 rows; per column the tenor (row 2), the end (row 4), the value (row 9) and the
// start (row 12); column 0 holds titles.
std::string FixingBlock(int columns, int rows = 13) {
  std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns));
  for (int c = 0; c < columns; ++c) {
    cells[0][c] = "Fixing " + std::to_string(c);
    // Row 12 is the last one filled, so a shorter block gets its titles and nothing else; with
    // rows = 10 the fixed index 12 would run past the end of cells.
    if (rows > 12) {
      // Column 1 has a tenor with an X and the later ones a bare number, so both spellings are
      // read: they give "1x5" and, for column 2, "2Y".
      cells[2][c] = c == 0 ? "Tenor" : c == 1 ? "1 X 5" : std::to_string(c);
      cells[4][c] = c == 0 ? "End" : "E" + std::to_string(c);
      cells[9][c] = c == 0 ? "Rate" : "1." + std::to_string(c);
      cells[12][c] = c == 0 ? "Start" : "S" + std::to_string(c);
    }
  }
  std::string text;
  for (const auto& row : cells) {
    for (int c = 0; c < columns; ++c) text += (c > 0 ? "\t" : "") + row[c];
    text += "\r\n";
  }
  return text;
}

// Tenor rows: titles, then label rows whose values stand four rows below.
const char* const kTenorBlock =
    "\t2 YEAR\t5 YEAR\r\n"
    "10 YEAR\t\t\r\n\t\t\r\n\t\t\r\n\t\t\r\n"
    "\t3.1\t0.00\r\n"
    "3 MONTH\t\t\r\n\t\t\r\n\t\t\r\n\t\t\r\n"
    "\t1.5\t1.75\r\n";

// Both edges carry tenors and a label names the row first: 20.5 stands beside "1 MONTH" and under
// "10 YEAR", which makes "1M 10Y".
const char* const kMatrixBlock =
    "\t10 YEAR\t2 YEAR\r\n"
    "1 MONTH\t20.5\t19.25\r\n"
    "1 YEAR\t18\t17.125\r\n";

// Keeps the window's static options, the sheet service and the client's lists in a known state. A
// test sets the group and the sheet's text, calls Run, reads what was sent with Changes and, for a
// second run, plays the server with Answer.
class DDELinkGridFm : public BackOfficeWindowTest {
 protected:
  void SetUp() override {
    BackOfficeWindowTest::SetUp();
    RegisterLinkService("excel", &sheet_);
    TDDELinkGridForm::Options.DataFile = (files_.path() + "/DDEData.dat").toStdString();
    TDDELinkGridForm::Options.Pause = 0ms;
  }
  void TearDown() override {
    // The service was registered with a pointer to sheet_, which dies with the fixture, so the
    // name has to go first. Resetting Options keeps the temporary path from reaching a later test.
    UnregisterLinkService("excel");
    TDDELinkGridForm::Options = {};
    BackOfficeWindowTest::TearDown();
  }

  // Adds the group and its extended record under one id; the second carries the range and the
  // price format. It also fills group_, so Run needs this call first.
  void Group(const std::string& description, const std::string& range,
             const std::string& format = "") {
    group_.GroupId = kGroup;
    group_.Description = description;
    c_.Added(group_);
    TExtendedInstrumentGroup ext;
    ext.GroupId = kGroup;
    ext.ExcelRange = range;
    ext.IndicativeFormatString = format;
    c_.Added(ext);
  }
  void Indicative(uint32_t key, const std::string& label, const std::string& price) {
    TIndicative indicative;
    indicative.SecurityId = key;
    indicative.InstrumentGroupId = kGroup;
    indicative.BoardLabel = label;
    indicative.PriceStr = price;
    c_.Added(indicative);
  }

  // What an indicative change carried.
  struct TSent {
    uint32_t SecurityId;
    uint32_t InstrumentGroupId;
    std::string BoardLabel;
    std::string PriceStr;
  };
  struct TChanges {
    std::vector<TSent> added;
    std::vector<TSent> updated;
    std::vector<uint32_t> deleted;
    size_t Count() const { return added.size() + updated.size() + deleted.size(); }
  };
  // The last stamp of a group sent as an update, or nullptr.
  std::unique_ptr<TExtendedInstrumentGroup> SentStamp() const {
    // Walks from the newest message back, so the first match is the last stamp sent. Changes
    // empties c_.sent, so a test that wants the stamp calls this before it.
    for (auto s = c_.sent.rbegin(); s != c_.sent.rend(); ++s) {
      if (s->msgId != kMsgUpdateDListElems) continue;
      auto wrapper = dynamic_cast<const TDLSMsgUpdateDListElems&>(*s->msg).Elem.Get()->Clone();
      std::unique_ptr<TSerializable> record =
          dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      if (auto* stamp = dynamic_cast<TExtendedInstrumentGroup*>(record.get())) {
        // Ownership moves to the typed pointer; without the release both pointers would delete the
        // same record.
        record.release();
        return std::unique_ptr<TExtendedInstrumentGroup>(stamp);
      }
    }
    return nullptr;
  }
  // The indicative changes sent since the last call.
  TChanges Changes() {
    TChanges changes;
    for (const auto& s : c_.sent) {
      const TSerializable* elem = nullptr;
      if (s.msgId == kMsgAddDListElem) {
        elem = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg).Elem.Get();
      } else if (s.msgId == kMsgUpdateDListElems) {
        elem = dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).Elem.Get();
      } else if (s.msgId == kMsgDelDListElem) {
        const auto& del = dynamic_cast<const TDLSMsgDelDListElem&>(*s.msg);
        // A deletion carries a list id and a key but no record, so the list id tells an indicative
        // from other elements.
        if (del.LocalListId == TIndicative::kClassId) changes.deleted.push_back(del.ElemId);
        continue;
      } else {
        continue;
      }
      auto wrapper = elem->Clone();
      auto record = dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      const auto* indicative = dynamic_cast<const TIndicative*>(record.get());
      if (indicative == nullptr) continue;
      (s.msgId == kMsgAddDListElem ? changes.added : changes.updated)
          .push_back({indicative->SecurityId, indicative->InstrumentGroupId, indicative->BoardLabel,
                      indicative->PriceStr});
    }
    c_.sent.clear();
    return changes;
  }
  // The server's answer to the additions: each becomes a record with a key of its own.
  void Answer(const TChanges& changes) {
    // The key is raised before use: the first addition gets 1001, and the rest follow in the order
    // they were sent.
    for (const TSent& added : changes.added) {
      Indicative(++nextKey_, added.BoardLabel, added.PriceStr);
    }
    // Updates keep their key. Deletions are not answered here; a test that wants them applied
    // calls c_.Deleted itself.
    for (const TSent& updated : changes.updated) {
      TIndicative record;
      record.SecurityId = updated.SecurityId;
      record.InstrumentGroupId = updated.InstrumentGroupId;
      record.BoardLabel = updated.BoardLabel;
      record.PriceStr = updated.PriceStr;
      c_.Updated(record);
    }
  }

  bool Run(std::string& error) { return TDDELinkGridForm::Execute(&group_, error); }

  QTemporaryDir files_;
  TTestSheetService sheet_;
  TInstrumentGroup group_;
  uint32_t nextKey_ = 1000;
};

// Columns C to BI are 3 to 61, which makes 59, and rows 6 to 18 make the 13 a fixing block needs;
// the range is requested as R6C3:R18C61. The title column gives no value, which leaves 58.
TEST_F(DDELinkGridFm, AFixingBlockGivesOneValuePerColumnButTheFirst) {
  TFakeClock clock(EncodeDateTime({2026, 5, 4, 9, 30, 0, 0}));
  Group("EUR fixings", "EURfix!C6:BI18");
  sheet_.topicName = "EURfix";
  sheet_.text = FixingBlock(59);
  std::string error;
  ASSERT_TRUE(Run(error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(sheet_.lastItem, "R6C3:R18C61");
  const std::unique_ptr<TExtendedInstrumentGroup> stamp = SentStamp();
  const TChanges changes = Changes();
  ASSERT_EQ(changes.added.size(), 58u);
  EXPECT_EQ(changes.added[0].BoardLabel, "1x5 S1 E1");
  EXPECT_EQ(changes.added[0].PriceStr, "1.1");
  EXPECT_EQ(changes.added[1].BoardLabel, "2Y S2 E2");
  EXPECT_EQ(changes.added[0].InstrumentGroupId, kGroup);
  // The group's stamp goes as a copy and shows with the server's answer; the raw answer is kept.
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->LastIndicativeUpdate, clock.Time());
  EXPECT_EQ(c_.GetExtendedInstrumentGroupDList()->FindElem(kGroup)->LastIndicativeUpdate, 0.0);
  c_.Updated(*stamp);
  EXPECT_EQ(c_.GetExtendedInstrumentGroupDList()->FindElem(kGroup)->LastIndicativeUpdate,
            clock.Time());
  // Opened as binary so that the CRLF pairs are compared as written. The file holds the answer's
  // text followed by one more CRLF.
  std::ifstream data(TDDELinkGridForm::Options.DataFile, std::ios::binary);
  std::stringstream bytes;
  bytes << data.rdbuf();
  EXPECT_EQ(bytes.str(), sheet_.text + "\r\n");
}

TEST_F(DDELinkGridFm, TenorRowsMatchLabelsUpdateAddAndDelete) {
  Group("USD swaps", "UsdSwaps", "0.000");
  sheet_.topicName = "XInterface";
  sheet_.text = kTenorBlock;
  Indicative(1, "10Y 2Y", "3.100");  // unchanged once formatted
  Indicative(2, "3M 2Y", "1.400");   // a new price
  Indicative(3, "10Y 5Y", "");       // "0.00" reads as empty: unchanged
  Indicative(4, "7Y 2Y", "2.000");   // no longer in the block
  std::string error;
  ASSERT_TRUE(Run(error)) << error;
  EXPECT_EQ(sheet_.lastItem, "UsdSwaps");
  TChanges changes = Changes();
  ASSERT_EQ(changes.updated.size(), 1u);
  EXPECT_EQ(changes.updated[0].BoardLabel, "3M 2Y");
  EXPECT_EQ(changes.updated[0].PriceStr, "1.500");
  ASSERT_EQ(changes.added.size(), 1u);
  EXPECT_EQ(changes.added[0].BoardLabel, "3M 5Y");
  EXPECT_EQ(changes.added[0].PriceStr, "1.750");
  EXPECT_EQ(changes.deleted, std::vector<uint32_t>{4});

  // The server takes the changes; the same block again sends nothing.
  Answer(changes);
  // Answer leaves deletions out; with record 4 still in the list, the second run would find it
  // missing from the block again.
  c_.Deleted(*c_.GetIndicativeDList()->FindElem(4));
  ASSERT_TRUE(Run(error)) << error;
  EXPECT_EQ(Changes().Count(), 0u);
}

// The block is taken column by column: 1Y 10Y, 1M 2Y and 1Y 2Y are added with the sheet's text as
// it stands. 1M 10Y exists already, and 20.5 formatted equals its 20.50, so no update goes out.
TEST_F(DDELinkGridFm, AMatrixAddsUnformattedAndALabelTwiceAddsOnce) {
  Group("EUR Swaption VOL", "Vols!B2:D4", "0.00");
  sheet_.topicName = "Vols";
  sheet_.text = kMatrixBlock;
  Indicative(1, "1M 10Y", "20.50");
  std::string error;
  ASSERT_TRUE(Run(error)) << error;
  TChanges first = Changes();
  EXPECT_EQ(first.updated.size(), 0u);
  ASSERT_EQ(first.added.size(), 3u);
  EXPECT_EQ(first.added[0].BoardLabel, "1Y 10Y");
  EXPECT_EQ(first.added[0].PriceStr, "18");
  EXPECT_EQ(first.added[2].PriceStr, "17.125");
  Answer(first);
  // A second run formats what the first added unformatted.
  ASSERT_TRUE(Run(error)) << error;
  TChanges second = Changes();
  EXPECT_EQ(second.added.size(), 0u);
  // "19.25" reads the same formatted.
  ASSERT_EQ(second.updated.size(), 2u);
  EXPECT_EQ(second.updated[0].PriceStr, "18.00");
  EXPECT_EQ(second.updated[1].PriceStr, "17.13");

  // The same label twice: the first takes the existing record, the second is added.
  sheet_.text = "\t10 YEAR\t10 YR\r\n1 MONTH\t20.5\t21\r\n";
  // "10 YR" and "10 YEAR" read as one tenor, hence the repeated 1M 10Y. The second run's updates
  // are applied before the third starts.
  Answer(second);
  ASSERT_TRUE(Run(error)) << error;
  TChanges twice = Changes();
  ASSERT_EQ(twice.added.size(), 1u);
  EXPECT_EQ(twice.added[0].BoardLabel, "1M 10Y");
  EXPECT_EQ(twice.added[0].PriceStr, "21");
  // The others of the group are gone from the block.
  EXPECT_EQ(twice.deleted, (std::vector<uint32_t>{1001, 1002, 1003}));
}

// The group already has an indicative, so a bad answer taken for an empty block would show up as a
// deletion. Each row changes the sheet's text, its refusal or the service itself, and the error
// must match to the letter.
TEST_F(DDELinkGridFm, FailuresSayWhyAndSendNothing) {
  Group("EUR fixings", "O'Fix!C6:BI18");
  sheet_.topicName = "O'Fix";
  Indicative(1, "1x5 S1 E1", "1.00");
  // An apostrophe inside a quoted name is doubled, so O'Fix shows as 'O''Fix'.
  const std::string names = "'execl' 'O''Fix'";
  // clang-format off
  const struct { const char* name; std::string text; bool served; std::string refusal; std::string error; } rows[] = {
    {"empty answer",      " \r\n",           true,  "",                 "Could not request data: " + names},
    {"refused request",   FixingBlock(5),    true,  "no item R6C3:R18C61",
                                                          "Could not request data: " + names + ": no item R6C3:R18C61"},
    {"failed open",       FixingBlock(5),    false, "",                 "Could not open Link: " + names +
                                                          ": no link service excel: No such file or directory"},
    {"#REF!",             "#REF!\r\n",       true,  "",                 "Could not link to DDE server: " + names +
                                                    ": a fixing block has 13 rows; this has 1"},
    {"ten fixing rows",   FixingBlock(5, 10), true, "",                 "Could not link to DDE server: " + names +
                                                    ": a fixing block has 13 rows; this has 10"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sheet_.text = row.text;
    sheet_.refusal = row.refusal;
    if (!row.served) UnregisterLinkService("excel");
    std::string error;
    EXPECT_FALSE(Run(error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(Changes().Count(), 0u);
    const TExtendedInstrumentGroup* ext = c_.GetExtendedInstrumentGroupDList()->FindElem(kGroup);
    EXPECT_EQ(ext->LastIndicativeUpdate, 0);
    // The row that ran without the service took it away, and the row after it needs it again.
    RegisterLinkService("excel", &sheet_);
  }
}

TEST_F(DDELinkGridFm, TheWindowSaysWhichGroupItRetrieves) {
  TDDELinkGridForm form(kGroup, "EUR Swaption VOL");
  // Stopped before the window shows, so the timer can't fire while the caption is checked and the
  // picture taken.
  form.Timer1->stop();
  form.show();
  EXPECT_EQ(form.Panel1->text(), "Retrieving EUR Swaption VOL");
  EXPECT_EQ(form.windowTitle(), "Excel Link...");
  SaveScreenshot(form, "DDELinkGridForm");
}

// A group without an extended record has no range to ask for: Execute returns false and the
// service is not opened. error starts filled to prove that it gets emptied; a null group is
// refused too.
TEST_F(DDELinkGridFm, WithoutAnExtendedGroupNothingRuns) {
  TInstrumentGroup plain;
  plain.GroupId = 44;
  c_.Added(plain);
  std::string error = "left over";
  EXPECT_FALSE(TDDELinkGridForm::Execute(&plain, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(TDDELinkGridForm::Execute(nullptr, error));
  EXPECT_EQ(sheet_.opens, 0);
}

}  // namespace
