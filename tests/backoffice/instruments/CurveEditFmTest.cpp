// The curve editor against the list server: what OK sends (changed and new points, the save's
// stamp), the checks of OK, the proposed dates, and the rates fetched from the lookup stand-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "backoffice/instruments/CurveEditFm.h"
#include "backoffice/instruments/bb_lookup.h"
#include "desktop/RecordEdits.h"
#include "framework/protocol/DListDefs.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/BackOfficeServer.h"
#include "tests/backoffice/LookupStandIn.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/testsupport/gui/ServerTakesNothing.h"

namespace {

// Fri 6 Mar 2026, 10:30.
constexpr TDateTime kCurveFriday = 46087.4375;

// The tests write curve points into the server's data folder, start server and client, then drive
// the form through its modal Execute or directly through its boxes and SaveAll. What the client
// sent is compared with what each edit should cost, and the list is read again only once the
// server has answered, because a save reaches the list through the server. WriteCurve therefore
// has to run before Start. The fake clock fixes both the date a new point starts with and the
// stamp of each save, and points_ keeps the written records so that a test can alter them and
// write them again.
class CurveEditFmTest : public BackOfficeServerTest {
 protected:
  // Writes every tenor of code but those in missing, a month apart from 1 Apr 2026, rates "4.k".
  void WriteCurve(const std::string& code, const std::vector<std::string>& missing = {}) {
    // Keys follow the points written, not the rows: with nothing left out row 1 (1W) has key 101,
    // but leaving out 6M at row 8 gives row 9 the key 108. Tests that find a point by key depend
    // on this.
    uint32_t key = 100;
    for (int k = 0; k < kCurveRows; ++k) {
      const std::string label = kCurveTenors[k].Label;
      if (std::find(missing.begin(), missing.end(), label) != missing.end()) continue;
      auto point = std::make_unique<TYieldCurve>();
      point->YieldCurveID = key++;
      point->Curve = code;
      point->DateLabel = label;
      // The row sets the date, so a tenor left out leaves a gap and the rest still rise strictly,
      // as the order check wants. Row 14 falls 420 days on, at 26 May 2027.
      point->dt = EncodeDateTime({2026, 4, 1}) + 30 * k;
      // Rates are texts, so row 1's "4.1" and row 10's "4.10" stay different.
      point->Rate = "4." + std::to_string(k);
      points_.push_back(std::move(point));
    }
    WriteListFile(DataFolder(), points_);
  }
  TFakeClock clock_{kCurveFriday};
  std::vector<std::unique_ptr<TYieldCurve>> points_;
};

// Both saves run against the same server. The first finds no stamp for EUR and must add one; the
// second finds that stamp in the list and must update it, so the order of the passes matters.
TEST_F(CurveEditFmTest, OKUnchangedSendsOnlyTheStampAddedFirstThenUpdated) {
  WriteCurve("EUR");
  Start();
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first save" : "second save");
    client_.sent.clear();
    // Execute blocks until the form closes, so the steps are registered first and run from inside
    // its modal loop. The click on OK at their end is what lets Execute return.
    WhenDialogOpens<TCurveEditForm>([first](TCurveEditForm& form) {
      EXPECT_EQ(form.windowTitle(), "EUR Curve Editor");
      EXPECT_EQ(form.Rates[2]->text(), "4.2");
      EXPECT_EQ(form.Dates[14]->date(), QDate(2026, 4, 1).addDays(30 * 14));
      if (first) {
        EXPECT_EQ(form.AsOfLbl->text(), "never");
        SaveScreenshot(form, QStringLiteral("CurveEditForm"));
      }
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(TCurveEditForm::Execute("EUR"));
    EXPECT_EQ(Sent<TYieldCurve>(kMsgAddDListElem).size(), 0u);
    EXPECT_EQ(Sent<TYieldCurve>(kMsgUpdateDListElems).size(), 0u);
    const auto stamps = Sent<TSystemParameter>(first ? kMsgAddDListElem : kMsgUpdateDListElems);
    ASSERT_EQ(stamps.size(), 1u);
    // Counts changes of every kind, so together with the one stamp it shows that nothing else went
    // out.
    EXPECT_EQ(ChangesSent(), 1u);
    EXPECT_EQ(stamps[0]->Name, "CurveUpdatedEUR");
    EXPECT_EQ(stamps[0]->Value, first ? "06-Mar-2026 10:30:00.000" : "06-Mar-2026 10:30:01.000");
    EXPECT_EQ(stamps[0]->Description, "Last time the EUR was updated");
    EXPECT_FALSE(stamps[0]->IsBoolean);
    EXPECT_FALSE(stamps[0]->IsNumber);
    // The second pass needs the first stamp back in the client's list; opened sooner, the form
    // could still find none and add a second one.
    ASSERT_TRUE(WaitFor([&] { return GetCurveUpdated(client_, "EUR") != "never"; }));
    // The fake clock moves only here, which is why the second stamp is exactly one second later
    // than the first.
    clock_.Advance(kFakeClockSecond);
  }
}

// Points whose dates no picker shows read "??" (no date blank) and take no part in the order check;
// OK without an edit sends none of them back, and no date is put in range.
TEST_F(CurveEditFmTest, OKUnchangedKeepsDatesThePickersCannotShow) {
  WriteCurve("EUR");
  // clang-format off
  const struct { int row; double date; const char* shown; } hostile[] = {
    {1, 1e10,                                     "??"},
    {3, std::numeric_limits<double>::quiet_NaN(), "??"},
    {5, -693594,                                  "??"},
    {7, 0,                                        " "},
    {9, 2958466,                                  "??"},
  };
  // clang-format on
  std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
  for (const auto& h : hostile) {
    // No tenor was left out, so the row number is also the index into points_. The date has to be
    // set before the point is wrapped, or the wrapper would carry the ordinary one.
    TYieldCurve& point = *points_[static_cast<size_t>(h.row)];
    point.dt = h.date;
    wrapped.push_back(TDListElemWrapper::Wrap(point, 1, point.ClassId(), point.YieldCurveID));
  }
  WriteListFile(DataFolder(), wrapped);
  // The plain list keeps the other points; dates out of the calendar travel wrapped only.
  std::vector<const TSerializable*> plain;
  // The plain list holds bare pointers; points_ goes on owning the records and must outlive the
  // write.
  for (size_t k = 0; k < points_.size(); ++k) {
    if (std::none_of(std::begin(hostile), std::end(hostile),
                     [&](const auto& h) { return static_cast<size_t>(h.row) == k; })) {
      plain.push_back(points_[k].get());
    }
  }
  // Writes the plain list again without the five rows. The list from WriteCurve still has them
  // with ordinary dates, and they would otherwise stand there beside their wrapped versions.
  WriteListFile(DataFolder(), TYieldCurve::StaticClass(), plain);
  Start();
  WhenDialogOpens<TCurveEditForm>([&](TCurveEditForm& form) {
    for (const auto& h : hostile) EXPECT_EQ(form.Dates[h.row]->text(), h.shown) << h.row;
    EXPECT_EQ(form.Dates[0]->text(), "01-Apr-26");
    SaveScreenshot(form, QStringLiteral("CurveEditFormUnshownDates"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
  });
  // Row 1 at 1e10 lies far after row 2's 31 May 2026, so OK can succeed only because the order
  // check passes over dates that are not shown.
  EXPECT_TRUE(TCurveEditForm::Execute("EUR"));
  EXPECT_EQ(Sent<TYieldCurve>(kMsgAddDListElem).size(), 0u);
  EXPECT_EQ(Sent<TYieldCurve>(kMsgUpdateDListElems).size(), 0u);
}

// The time of the last save, longer than "never", and the lookup's note leave the window's size
// as it was; the time shows whole.
TEST_F(CurveEditFmTest, TheWindowKeepsItsSizeAfterASaveAndDuringALookup) {
  WriteCurve("EUR");
  Start();
  QSize never;
  {
    TCurveEditForm form("EUR");
    form.show();
    // The layout settles the size when the window is shown, so the size is read only after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.AsOfLbl->text(), "never");
    never = form.size();
    form.SaveAll();
  }
  // The second form must find the stamp in the list when it is built, or it would read "never"
  // again and the size comparison would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return GetCurveUpdated(client_, "EUR") != "never"; }));
  TCurveEditForm form("EUR");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.AsOfLbl->text(), "06-Mar-2026 10:30:00.000");
  EXPECT_EQ(form.size(), never);
  // The text's width in the label's own font must fit inside the label; a wider text would be cut
  // off although the window kept its size.
  EXPECT_LE(form.AsOfLbl->fontMetrics().horizontalAdvance(form.AsOfLbl->text()),
            form.AsOfLbl->contentsRect().width());
  SaveScreenshot(form, QStringLiteral("CurveEditFormSaved"));
  // The note is shown by hand in place of a running lookup. Events are then processed so that a
  // layout wanting more room would have resized the window before the size is read.
  form.StatusLbl->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(form.size(), never);
  EXPECT_LE(form.StatusLbl->fontMetrics().horizontalAdvance(form.StatusLbl->text()),
            form.StatusLbl->contentsRect().width());
  SaveScreenshot(form, QStringLiteral("CurveEditFormQuerying"));
}

TEST_F(CurveEditFmTest, OKSendsChangedPointsAndAddsMissingOnesWithKeyZero) {
  WriteCurve("US", {"6M"});
  Start();
  TCurveEditForm form("US");
  // The missing tenor starts at today with no rate.
  EXPECT_EQ(form.Dates[8]->date(), QDate(2026, 3, 6));
  EXPECT_EQ(form.Rates[8]->text(), "");
  // This lies before row 7's 28 Oct 2026 and is sent all the same: SaveAll is called directly
  // here, and the order of the dates is the business of ValidateEntries.
  form.Dates[8]->setDate(QDate(2026, 8, 20));
  form.Rates[8]->setText("4.75");
  form.Rates[0]->setText("3.9");
  form.SaveAll();
  const auto added = Sent<TYieldCurve>(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->YieldCurveID, 0u);
  EXPECT_EQ(added[0]->Curve, "US");
  EXPECT_EQ(added[0]->DateLabel, "6M");
  EXPECT_DOUBLE_EQ(added[0]->dt, EncodeDateTime({2026, 8, 20}));
  EXPECT_EQ(added[0]->Rate, "4.75");
  const auto updated = Sent<TYieldCurve>(kMsgUpdateDListElems);
  // Only the O/N rate was edited among the stored points, so one update is right; it carries the
  // stored key 100, whereas the added point goes with key 0.
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]->DateLabel, "O/N");
  EXPECT_EQ(updated[0]->Rate, "3.9");
  EXPECT_EQ(updated[0]->YieldCurveID, 100u);
}

// A save the server does not take is said in a box, and each change refused is logged by
// its curve and tenor; the list keeps what the server holds. A save it takes shows with nothing
// said.
TEST_F(CurveEditFmTest, ASaveTheServerDoesNotTakeNamesEachPointByCurveAndTenor) {
  // The refused pass comes first because it must leave the list as written, with O/N at 4.0 and no
  // 6M point, which is also where the second pass has to start.
  WriteCurve("US", {"6M"});
  Start();
  // clang-format off
  const struct { const char* name; bool taken; const char* rate; const char* added; } rows[] = {
    {"refused", false, "4.0", "none"},
    {"taken",   true,  "3.9", "4.75"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    std::optional<TServerTakesNothing> refusing;
    // Refusing lasts as long as this object. It is built inside the pass, so its end lets the
    // server take the save of the next one.
    if (!row.taken) refusing.emplace(*server_);
    TCurveEditForm form("US");
    form.Rates[8]->setText("4.75");
    form.Rates[0]->setText("3.9");
    form.SaveAll();
    // The list is read only after the save's outcome is known and a round trip is made; read
    // earlier, it would show the old values in both cases.
    ASSERT_TRUE(TServerTakesNothing::AnsweredOrRefused(refusing));
    ASSERT_TRUE(RoundTrip(client_));
    const auto rateOf = [this](const std::string& label) -> std::string {
      auto& points = *client_.GetYieldCurveDList();
      for (int i = 0; i < points.Count(); ++i) {
        if (points.Item(i)->Curve == "US" && points.Item(i)->DateLabel == label) {
          return points.Item(i)->Rate;
        }
      }
      return "none";
    };
    EXPECT_EQ(rateOf("O/N"), row.rate);
    EXPECT_EQ(rateOf("6M"), row.added);
    if (row.taken) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    // Refusals whose time-outs fall in separate turns of the event loop each may open a box.
    EXPECT_GE(boxes.Count(), 1u);
    // Two edits make three refusals, because each save also sends the stamp of the curve.
    for (const char* what : {"the O/N point of the US curve", "the 6M point of the US curve",
                             "the time of the last update of the US curve"}) {
      EXPECT_TRUE(services_.Logged(std::string("The server did not take the change of ") + what +
                                   "; the list shows what the server holds."))
          << what;
    }
  }
}

// A point a row shows, deleted on the server while the editor is open: the editor says so, and
// OK refuses, saying why, where saving would bring the point back as a new one.
TEST_F(CurveEditFmTest, APointDeletedWhileOpenIsSaidAndOKSendsNothing) {
  WriteCurve("US");
  Start();
  TMessageBoxScript boxes;
  const std::string said = "The 1W point of the US curve was deleted on the server";
  WhenDialogOpens<TCurveEditForm>([&](TCurveEditForm& form) {
    TYieldCurveClientDList& list = *client_.GetYieldCurveDList();
    // Key 101 is row 1, the 1W point. The deletion goes through the server, so the mark is checked
    // only after the list has lost the point.
    list.DeleteElem(*list.FindElem(101));
    ASSERT_TRUE(WaitFor([&] { return list.FindElem(101) == nullptr; }));
    EXPECT_EQ(DeletedMark(form), said);
    SaveScreenshot(form, QStringLiteral("CurveEditPointDeleted"));
    EXPECT_TRUE(SaveSaysDeleted(*form.btnOK, boxes, said));
    EXPECT_TRUE(form.isVisible());
    // The refused OK left the form open; Cancel closes it, and so Execute returns false.
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(TCurveEditForm::Execute("US"));
  // Only the deletion went.
  EXPECT_EQ(ChangesSent(), 1u);
}

TEST_F(CurveEditFmTest, TheChecksOfOKFocusTheRowAtFault) {
  WriteCurve("GBP");
  Start();
  // clang-format off
  const struct { const char* name; int sameDateAs; std::vector<std::pair<int, const char*>> rates; const char* caption; const char* text; int focus; } rows[] = {
    {"equal 1W and 2W",    1,  {},                         "Invalid Date", "Date must be greater than previous date", 2},
    {"5,25",              -1,  {{5, "5,25"}},              "Invalid Rate", "Rate must be a valid decimal number",     5},
    {"10M and 11M empty", -1,  {{12, ""}, {13, ""}},       "Invalid Rate", "Rate must be a valid decimal number",     13},
    {"dates before rates", 1,  {{0, "x"}},                 "Invalid Date", "Date must be greater than previous date", 2},
    {"all good",          -1,  {{3, " 4.5 "}},             nullptr,        nullptr,                                   -1},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    // A new form for each case reads the stored points again, so one case's faulty entries do not
    // reach the next.
    TCurveEditForm form("GBP");
    form.show();
    QApplication::setActiveWindow(&form);
    if (row.sameDateAs >= 0)
      form.Dates[row.sameDateAs + 1]->setDate(form.Dates[row.sameDateAs]->date());
    // With rows 12 and 13 both empty there is one box and the focus goes to 13. With a bad rate in
    // row 0 as well as equal dates, the date is the one reported.
    for (const auto& [at, text] : row.rates) form.Rates[at]->setText(text);
    EXPECT_EQ(form.ValidateEntries(), row.caption == nullptr);
    if (row.caption == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Caption, row.caption);
    EXPECT_EQ(boxes.Shown()[0].Text, row.text);
    // Date pickers and rate boxes are different pointer types, so one branch is cast to give the
    // conditional expression a common type.
    QWidget* expected = row.caption == std::string("Invalid Date")
                            ? static_cast<QWidget*>(form.Dates[row.focus])
                            : form.Rates[row.focus];
    EXPECT_EQ(form.focusWidget(), expected);
  }
  EXPECT_EQ(ChangesSent(), 0u);
}

TEST_F(CurveEditFmTest, SetDatesProposesTheStandardDatesAndSendsNothing) {
  WriteCurve("EUR");
  Start();
  TCurveEditForm form("EUR");
  // Typed before the dates are proposed, to show that setting dates leaves an unsaved rate alone.
  form.Rates[0]->setText("9.9");
  form.btnSetDatesClick();
  EXPECT_EQ(form.Dates[0]->date(), QDate(2026, 3, 11));
  EXPECT_EQ(form.Dates[1]->date(), QDate(2026, 3, 13));
  EXPECT_EQ(form.Dates[3]->date(), QDate(2026, 4, 7));
  EXPECT_EQ(form.Dates[14]->date(), QDate(2027, 3, 9));
  EXPECT_EQ(form.Rates[0]->text(), "9.9");
  EXPECT_EQ(ChangesSent(), 0u);
}

// Adds a lookup server with one rate for each identifier of the BP0 curve, and a system parameter
// that gives the client its address. Both are ready before Start, since the client takes the
// address from the list it loads.
class CurveRatesTest : public CurveEditFmTest {
 protected:
  void SetUp() override {
    CurveEditFmTest::SetUp();
    std::vector<TLookupRow> rows;
    int k = 0;
    for (const std::string& identifier : CurveIdentifiers("BP0")) {
      // Row k gets (5 + k).25, so row 0 reads 5.25 and row 14 reads 19.25. Row 1 gets a text that
      // is no number, which the form shows as "0".
      rows.push_back({identifier, "1", k == 1 ? "n/a" : std::to_string(5 + k) + ".25"});
      ++k;
    }
    lookup_ = std::make_unique<TLookupStandIn>(rows);
    TSystemParameter address;
    address.ParameterId = 1;
    address.Name = "Bloomberg Address";
    address.Value = "127.0.0.1";
    WriteListFile(DataFolder(), {&address});
  }
  std::unique_ptr<TLookupStandIn> lookup_;
};

TEST_F(CurveRatesTest, GetRatesFillsPercentagesAndAFailureChangesNothing) {
  WriteCurve("GBP");
  Start();
  ASSERT_EQ(client_.BloombergAddress, "127.0.0.1");
  {
    TMessageBoxScript boxes;
    TCurveEditForm form("GBP");
    // The click returns only when the lookup is over, so the boxes can be read straight after it.
    form.btnGetRatesClick();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(form.Rates[0]->text(), "5.25");
    EXPECT_EQ(form.Rates[1]->text(), "0");
    EXPECT_EQ(form.Rates[14]->text(), "19.25");
    EXPECT_TRUE(form.StatusLbl->isHidden());
    // The tenors go out in one request, joined by commas. The log is waited for because the lookup
    // server writes it on its own.
    EXPECT_TRUE(lookup_->Server().WaitForLog("BP00O/N,BP0001W,BP0002W,BP0001M"));
  }
  // With the lookup server stopped, the next connection is refused, which is the failure the rest
  // of the test needs.
  EXPECT_EQ(lookup_->Server().Stop(), 0);
  TMessageBoxScript boxes;
  TCurveEditForm form("GBP");
  form.btnGetRatesClick();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Bloomberg lookup eror");
  EXPECT_NE(boxes.Shown()[0].Caption.find("Connection refused"), std::string::npos)
      << boxes.Shown()[0].Caption;
  // The rates fetched by the first form were not saved, so this form starts from the stored 4.0
  // and the failed lookup leaves it there.
  EXPECT_EQ(form.Rates[0]->text(), "4.0");
  EXPECT_TRUE(form.StatusLbl->isHidden());
  EXPECT_EQ(ChangesSent(), 0u);
}

}  // namespace
