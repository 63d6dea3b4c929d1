// The holiday editor against the list server: its rows of weekdays, the working copies that
// clicks toggle, and what OK sends for each changed row (Cancel: nothing).
#include <gtest/gtest.h>

#include <QTest>
#include <limits>
#include <optional>

#include "backoffice/instruments/HolidayEditorFm.h"
#include "desktop/RecordEdits.h"
#include "framework/protocol/DListDefs.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/BackOfficeServer.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/testsupport/gui/ServerTakesNothing.h"

namespace {

// Fri 6 Mar 2026, 10:30.
constexpr TDateTime kHolidayFriday = 46087.4375;
constexpr int kEUR = 1, kGBP = 2, kUSD = 3;
// Rows from the Friday: Mon 9 Mar is row 1, Wed 11 Mar row 3, Thu 12 row 4, Fri 13 row 5.
constexpr int kMonday = 1, kWednesday = 3, kThursday = 4, kNextFriday = 5;

class HolidayEditorFmTest : public BackOfficeServerTest {
 protected:
  void SetUp() override {
    BackOfficeServerTest::SetUp();
    const auto day = [](int d) { return EncodeDateTime({2026, 3, d}); };
    // Two records of Monday: the first in list order is the row's.
    holidays_.push_back(Holiday(11, day(9) + 0.5, true, false, false));
    holidays_.push_back(Holiday(12, day(11), false, true, false));
    holidays_.push_back(Holiday(13, day(9), false, false, true));
    // Outside the window, or at a weekend: not shown.
    holidays_.push_back(Holiday(14, day(7), true, true, true));
    holidays_.push_back(Holiday(15, day(5), true, false, false));
    WriteListFile(DataFolder(), holidays_);
    Start();
  }
  static std::unique_ptr<THolidayRecord> Holiday(uint32_t id, TDateTime date, bool eur, bool gbp,
                                                 bool usd) {
    auto record = std::make_unique<THolidayRecord>();
    record->HolidayRecordID = id;
    record->HolidayDate = date;
    record->EUR = eur;
    record->GBP = gbp;
    record->USD = usd;
    return record;
  }
  static QString Cell(const THolidayEditorForm& form, int row, int column) {
    return form.sg->item(row, column)->text();
  }
  static void Press(THolidayEditorForm& form, int row, int column) {
    const QRect cell = form.sg->visualItemRect(form.sg->item(row, column));
    QTest::mousePress(form.sg->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(form.sg->viewport(), Qt::LeftButton, {}, cell.center());
  }

  TFakeClock clock_{kHolidayFriday};
  std::vector<std::unique_ptr<THolidayRecord>> holidays_;
};

TEST_F(HolidayEditorFmTest, OneRowAWeekdayForTwoYearsWithTheFirstRecordOfEachDay) {
  THolidayEditorForm form;
  ASSERT_EQ(form.RowCount(), 521);
  EXPECT_EQ(form.sg->rowCount(), 521);
  EXPECT_EQ(Cell(form, 0, 0), "Friday, March 6, 2026");
  EXPECT_EQ(Cell(form, 520, 0), "Friday, March 3, 2028");
  EXPECT_EQ(Cell(form, kMonday, 0), "Monday, March 9, 2026");
  EXPECT_EQ(form.sg->horizontalHeaderItem(kGBP)->text(), "GBP");
  EXPECT_EQ(Cell(form, kMonday, kEUR), "Yes");
  EXPECT_EQ(Cell(form, kMonday, kUSD), "");
  EXPECT_EQ(form.WorkingRecord(kMonday).HolidayRecordID, 11u);
  EXPECT_EQ(Cell(form, kWednesday, kGBP), "Yes");
  EXPECT_EQ(form.WorkingRecord(kThursday).HolidayRecordID, 0u);
  EXPECT_DOUBLE_EQ(form.WorkingRecord(kThursday).HolidayDate, EncodeDateTime({2026, 3, 12}));
}

TEST_F(HolidayEditorFmTest, OKSendsEachChangedRowAndCancelNothing) {
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    client_.sent.clear();
    WhenDialogOpens<THolidayEditorForm>([ok](THolidayEditorForm& form) {
      // Twice on an existing day: the flag as it was, but the row is changed.
      Press(form, kMonday, kEUR);
      EXPECT_EQ(Cell(form, kMonday, kEUR), "");
      Press(form, kMonday, kEUR);
      // The last flag of an existing day cleared; a new day toggled twice; a new day flagged.
      Press(form, kWednesday, kGBP);
      Press(form, kThursday, kUSD);
      Press(form, kThursday, kUSD);
      Press(form, kNextFriday, kEUR);
      // The date column and the header do nothing.
      Press(form, 7, 0);
      EXPECT_EQ(Cell(form, kNextFriday, kEUR), "Yes");
      if (ok) SaveScreenshot(form, QStringLiteral("HolidayEditorForm"));
      QTest::mouseClick(ok ? form.btnOK : form.btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(THolidayEditorForm::Execute(), ok);
    if (!ok) {
      EXPECT_EQ(ChangesSent(), 0u);
      continue;
    }
    const auto updated = Sent<THolidayRecord>(kMsgUpdateDListElems);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0]->HolidayRecordID, 11u);
    EXPECT_TRUE(updated[0]->EUR);
    EXPECT_FALSE(updated[0]->USD);
    EXPECT_EQ(DeletedKeys(THolidayRecord::kClassId), std::vector<uint32_t>{12});
    const auto added = Sent<THolidayRecord>(kMsgAddDListElem);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->HolidayRecordID, 0u);
    EXPECT_DOUBLE_EQ(added[0]->HolidayDate, EncodeDateTime({2026, 3, 13}));
    EXPECT_TRUE(added[0]->EUR);
    EXPECT_EQ(ChangesSent(), 3u);
    // The server applies them: the deleted day goes, the new one comes.
    EXPECT_TRUE(WaitFor([&] {
      return client_.GetHolidayRecordDList()->FindElem(12) == nullptr &&
             client_.GetHolidayRecordDList()->Count() == 5;
    }));
  }
}

// Holidays deleted on the server while the editor is open: an unchanged row shows the day's
// next record; a changed row keeps the change, the editor says its holiday was deleted, and OK
// refuses, saying why, where saving would bring the holiday back.
TEST_F(HolidayEditorFmTest, HolidaysDeletedWhileOpenLeaveTheirRowsOrStopTheSave) {
  TMessageBoxScript boxes;
  const std::string said = "The holiday of 11-Mar-2026 was deleted on the server";
  WhenDialogOpens<THolidayEditorForm>([&](THolidayEditorForm& form) {
    Press(form, kWednesday, kEUR);
    THolidayRecordClientDList& list = *client_.GetHolidayRecordDList();
    // Monday's row first: unchanged, it marks nothing.
    for (const uint32_t key : {11u, 12u}) {
      list.DeleteElem(*list.FindElem(key));
      ASSERT_TRUE(WaitFor([&] { return list.FindElem(key) == nullptr; }));
    }
    EXPECT_EQ(form.WorkingRecord(kMonday).HolidayRecordID, 13u);
    EXPECT_EQ(Cell(form, kMonday, kEUR), "");
    EXPECT_EQ(Cell(form, kMonday, kUSD), "Yes");
    EXPECT_EQ(Cell(form, kWednesday, kEUR), "Yes");
    EXPECT_EQ(Cell(form, kWednesday, kGBP), "Yes");
    EXPECT_EQ(DeletedMark(form), said);
    SaveScreenshot(form, QStringLiteral("HolidayEditorHolidayDeleted"));
    EXPECT_TRUE(SaveSaysDeleted(*form.btnOK, boxes, said));
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(THolidayEditorForm::Execute());
  // Only the deletions went.
  EXPECT_EQ(ChangesSent(), 2u);
}

// A new holiday the server does not take is said, as a changed one is; one it takes shows with
// nothing said.
TEST_F(HolidayEditorFmTest, ANewHolidayTheServerDoesNotTakeIsSaid) {
  // clang-format off
  const struct { const char* name; bool taken; const char* box; } rows[] = {
    {"refused", false, "The server did not take the change of holiday 13-Mar-2026; the list shows what the server holds."},
    {"taken",   true,  nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    std::optional<TServerTakesNothing> refusing;
    if (!row.taken) refusing.emplace(*server_);
    WhenDialogOpens<THolidayEditorForm>([](THolidayEditorForm& form) {
      Press(form, kNextFriday, kEUR);
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(THolidayEditorForm::Execute());
    ASSERT_TRUE(TServerTakesNothing::AnsweredOrRefused(refusing));
    ASSERT_TRUE(RoundTrip(client_));
    EXPECT_EQ(client_.GetHolidayRecordDList()->Count(), row.taken ? 6 : 5);
    if (row.box == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.box);
  }
}

// Holidays whose dates no row shows, and shown days whose records carry a time of day and
// extreme system members: OK without a change sends nothing, and a toggled flag sends its record
// with every other member as it came.
class HolidayEditorHostileTest : public HolidayEditorFmTest {
 protected:
  void SetUp() override {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double date : {1e10, -1e10, nan, inf, -inf, 0.0, -693594.0, 2958466.0}) {
      hostile_.push_back(
          Holiday(static_cast<uint32_t>(40 + hostile_.size()), date, true, true, true));
    }
    // Tue 10 Mar 2026 at 23:59:59.999, by the whole day row 2.
    hostile_.push_back(Holiday(60, EncodeDateTime({2026, 3, 10}) + 0.99999999, false, true, false));
    hostile_.back()->SYSTEM_UserID = 4294967295u;
    hostile_.back()->SYSTEM_DateTime = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
    for (const auto& h : hostile_) {
      wrapped.push_back(TDListElemWrapper::Wrap(*h, 1, h->ClassId(), h->HolidayRecordID));
    }
    WriteListFile(DataFolder(), wrapped);
    HolidayEditorFmTest::SetUp();
  }
  std::vector<std::unique_ptr<THolidayRecord>> hostile_;
};

TEST_F(HolidayEditorHostileTest, OKSendsOnlyWhatWasToggledAndKeepsTheRest) {
  for (const bool toggle : {false, true}) {
    SCOPED_TRACE(toggle ? "a flag toggled" : "no change");
    client_.sent.clear();
    WhenDialogOpens<THolidayEditorForm>([toggle](THolidayEditorForm& form) {
      EXPECT_EQ(form.RowCount(), 521);
      EXPECT_EQ(form.WorkingRecord(2).HolidayRecordID, 60u);
      EXPECT_EQ(Cell(form, 2, kGBP), "Yes");
      if (toggle) Press(form, 2, kUSD);
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(THolidayEditorForm::Execute());
    if (!toggle) {
      EXPECT_EQ(ChangesSent(), 0u);
      continue;
    }
    const auto updated = Sent<THolidayRecord>(kMsgUpdateDListElems);
    ASSERT_EQ(updated.size(), 1u);
    std::unique_ptr<TSerializable> expected = hostile_.back()->Clone();
    static_cast<THolidayRecord&>(*expected).USD = true;
    EXPECT_TRUE(updated[0]->SerializedEquals(expected.get()));
    EXPECT_EQ(ChangesSent(), 1u);
  }
}

}  // namespace
