// "User Settings" over a broker client with lists filled locally: every member shown in its
// control and stored back (a number no entry has opens unselected and stores 0), the dependent
// lists, the real modal dialog adding a record or changing the own one (requests read from what
// the client sent), and File > User Settings against the list server keeping the main window on
// top.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "framework/records/MemberAccess.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/preferences/UserSettingsFm.h"

namespace {

std::vector<std::string> BoxTexts(const QComboBox& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(ToCp1252(list.itemText(i)));
  return texts;
}

class UserSettingsFm : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainServices(&services_);
    client_.DLSUserId = kLogOnUserId;
    client_.IsLoggedOn = true;
    client_.Put(*client_.GetUserInfoDList(), *UserRecord(9, true));
  }
  void TearDown() override { SetMainServices(nullptr); }

  // The user records sent under msgId (add or update), as the server gets them.
  std::vector<std::unique_ptr<TUserInfo>> Sent(uint16_t msgId) const {
    std::vector<std::unique_ptr<TUserInfo>> users;
    for (const auto& s : client_.sent) {
      if (s.msgId != msgId) continue;
      const TSerializable* elem =
          msgId == kMsgAddDListElem
              ? dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg).Elem.Get()
              : dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).Elem.Get();
      auto wrapper = elem->Clone();
      auto unwrapped = dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      users.emplace_back(dynamic_cast<TUserInfo*>(unwrapped.release()));
    }
    return users;
  }

  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

TEST_F(UserSettingsFm, EachListHoldsItsEntriesWithTheirNumbers) {
  using TTexts = std::vector<std::string>;
  // clang-format off
  const struct { const char* list; TTexts texts; std::vector<uint32_t> numbers; } rows[] = {
    {"cbClockDuration", {" - NONE -", "5 Mintues", "15 Mintues", "30 Mintues", "1 Hour", "2 Hours", "4 Hours"},
                        {0, 5, 15, 30, 60, 120, 240}},
    {"cbWarnClockTm",   {" - NONE -", "1 Mintue", "5 Mintues", "10 Mintues", "15 Mintues"}, {0, 1, 5, 10, 15}},
    {"cbWarnDiffAmt",   {"1", "2", "5", "7", "10"}, {1, 2, 5, 7, 10}},
    {"cbAutoCancelCnt", {"1", "2", "3"},            {1, 2, 3}},
    {"cbAutoCancelTm",  {"5 Seconds", "10 Seconds", "15 Seconds", "30 Seconds", "45 Seconds", "1 Minute",
                         "2 Minutes", "3 Minutes", "4 Minutes", "5 Minutes"},
                        {5, 10, 15, 30, 45, 60, 120, 180, 240, 300}},
  };
  // clang-format on
  TUserSettingsForm form;
  EXPECT_EQ(form.windowTitle(), "User Settings");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.list);
    auto* list = form.findChild<QComboBox*>(row.list);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(BoxTexts(*list), row.texts);
    ASSERT_EQ(list->count(), static_cast<int>(row.numbers.size()));
    for (int i = 0; i < list->count(); ++i) {
      list->setCurrentIndex(i);
      EXPECT_EQ(TUserSettingsForm::SelectedNumber(*list), row.numbers[static_cast<size_t>(i)]);
    }
  }
}

// Each member opens in its control and comes back from it; a number no entry has opens with
// nothing chosen and comes back as 0.
TEST_F(UserSettingsFm, EveryMemberOpensInItsControlAndIsStoredFromIt) {
  // clang-format off
  const struct { const char* member; const char* control; int64_t stored; const char* shown; int64_t back; } rows[] = {
    {"ClockDurationMinutes",   "cbClockDuration", 240, "4 Hours",   240},
    {"ClockDurationMinutes",   "cbClockDuration", 45,  "??",        45},
    {"ClockDurationMinutes",   "cbClockDuration", 4294967295, "??", 4294967295},
    {"WarnExpirationMinutes",  "cbWarnClockTm",   1,   "1 Mintue",  1},
    {"WarnDifferencePcnt",     "cbWarnDiffAmt",   7,   "7",         7},
    {"WarnDifferencePcnt",     "cbWarnDiffAmt",   3,   "??",        3},
    {"WarnDifferencePcnt",     "cbWarnDiffAmt",   0,   "",          0},
    {"AutoCancelTradeCount",   "cbAutoCancelCnt", 3,   "3",         3},
    {"AutoCancelTradeMinutes", "cbAutoCancelTm",  120, "2 Minutes", 120},
    {"AutoCancelTradeMinutes", "cbAutoCancelTm",  2,   "??",        2},
    {"WarnExpiration",         "cbWarnClock",     1,   "ticked",    1},
    {"ConfirmBuySell",         "cbBuySell",       1,   "ticked",    1},
    {"ConfirmBidOffer",        "cbBidOffer",      1,   "ticked",    1},
    {"WarnDifference",         "cbWarnDiff",      1,   "ticked",    1},
    {"ConfirmOffAll",          "cbConfirmOffAll", 1,   "ticked",    1},
    {"AutoCancelOnTrade",      "cbAutoCancel",    1,   "ticked",    1},
    {"AlwaysOnTop",            "cbKeepOnTop",     1,   "ticked",    1},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + std::to_string(row.stored));
    TUserInfo user;
    SetMemberInteger(user, *FindMember(user, row.member), row.stored);
    TUserSettingsForm form;
    form.Load(user);
    if (auto* list = form.findChild<QComboBox*>(row.control)) {
      // A number no entry has shows "??" in place of an entry.
      EXPECT_EQ(ToCp1252(list->currentIndex() < 0 ? list->placeholderText() : list->currentText()),
                row.shown);
    } else {
      auto* check = form.findChild<QCheckBox*>(row.control);
      ASSERT_NE(check, nullptr);
      EXPECT_TRUE(check->isChecked());
      // No other box is ticked.
      for (QCheckBox* other : form.findChildren<QCheckBox*>()) {
        if (other != check) {
          EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();
        }
      }
    }
    // Stored over another record: this member comes back (kept when no entry has it), the others
    // from their controls.
    TUserInfo stored;
    stored.ClockDurationMinutes = 15;
    stored.UserName = "kept";
    form.Store(stored);
    EXPECT_EQ(MemberInteger(stored, *FindMember(stored, row.member)), row.back);
    EXPECT_EQ(stored.UserName, "kept");
    if (std::string(row.member) != "ClockDurationMinutes") {
      EXPECT_EQ(stored.ClockDurationMinutes, 0u);
    }
  }

  // A chosen entry stores its number: seconds for the auto-cancel time.
  TUserSettingsForm form;
  form.cbAutoCancelTm->setCurrentText("2 Minutes");
  form.cbClockDuration->setCurrentText("1 Hour");
  TUserInfo user;
  form.Store(user);
  EXPECT_EQ(user.AutoCancelTradeMinutes, 120u);
  EXPECT_EQ(user.ClockDurationMinutes, 60u);
}

TEST_F(UserSettingsFm, DependentListsAreEnabledOnlyWhileTheirBoxIsTicked) {
  TUserSettingsForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const auto enabled = [&] {
    return std::vector<bool>{form.cbWarnClockTm->isEnabled(), form.cbWarnDiffAmt->isEnabled(),
                             form.cbAutoCancelCnt->isEnabled(), form.cbAutoCancelTm->isEnabled()};
  };
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
  QTest::mouseClick(form.cbWarnDiff, Qt::LeftButton, {}, QPoint(5, form.cbWarnDiff->height() / 2));
  EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, false}));
  QTest::mouseClick(form.cbAutoCancel, Qt::LeftButton, {},
                    QPoint(5, form.cbAutoCancel->height() / 2));
  EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, true}));
  TUserInfo user;
  user.WarnExpiration = true;
  form.Load(user);
  EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(UserSettingsFm, OKWithoutAnOwnRecordAddsOneKeyedByTheOwnId) {
  WhenDialogOpens<TUserSettingsForm>([](TUserSettingsForm& dialog) {
    EXPECT_EQ(dialog.cbAutoCancelTm->currentIndex(), -1);
    EXPECT_FALSE(dialog.cbKeepOnTop->isChecked());
    dialog.cbAutoCancel->setChecked(true);
    dialog.cbAutoCancelTm->setCurrentText("2 Minutes");
    dialog.cbKeepOnTop->setChecked(true);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(TUserSettingsForm::Execute());
  EXPECT_EQ(client_.Count(kMsgUpdateDListElems), 0u);
  const auto added = Sent(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->DLSUserId, kLogOnUserId);
  EXPECT_TRUE(added[0]->AutoCancelOnTrade);
  EXPECT_EQ(added[0]->AutoCancelTradeMinutes, 120u);
  EXPECT_TRUE(added[0]->AlwaysOnTop);
  // Added records show only when the server tells of them.
  EXPECT_EQ(client_.GetUserInfoDList()->FindElem(kLogOnUserId), nullptr);
}

TEST_F(UserSettingsFm, AStoredThreePercentOpensAsUnshownAndOKKeepsItInTheOwnRecord) {
  auto own = UserRecord(kLogOnUserId, true);
  own->UserName = "tina";
  own->WarnDifference = true;
  own->WarnDifferencePcnt = 3;
  own->ClockDurationMinutes = 45;
  own->AutoCancelTradeMinutes = 60;
  own->AlwaysOnTop = true;
  client_.Put(*client_.GetUserInfoDList(), *own);
  WhenDialogOpens<TUserSettingsForm>([](TUserSettingsForm& dialog) {
    EXPECT_TRUE(dialog.cbWarnDiff->isChecked());
    EXPECT_TRUE(dialog.cbWarnDiffAmt->isEnabled());
    EXPECT_EQ(dialog.cbWarnDiffAmt->currentIndex(), -1);
    EXPECT_EQ(dialog.cbWarnDiffAmt->placeholderText(), "??");
    EXPECT_EQ(dialog.cbClockDuration->currentIndex(), -1);
    EXPECT_EQ(dialog.cbAutoCancelTm->currentText(), "1 Minute");
    SaveScreenshot(dialog, "UserSettingsForm");
    dialog.cbKeepOnTop->setChecked(false);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  TMessageBoxScript boxes;
  EXPECT_FALSE(TUserSettingsForm::Execute());
  EXPECT_EQ(client_.Count(kMsgAddDListElem), 0u);
  const auto updated = Sent(kMsgUpdateDListElems);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]->DLSUserId, kLogOnUserId);
  EXPECT_EQ(updated[0]->UserName, "tina");
  EXPECT_EQ(updated[0]->WarnDifferencePcnt, 3u);
  EXPECT_EQ(updated[0]->ClockDurationMinutes, 45u);
  // Only the box the user unticked changed.
  std::unique_ptr<TSerializable> expected = own->Clone();
  static_cast<TUserInfo&>(*expected).AlwaysOnTop = false;
  EXPECT_TRUE(updated[0]->SerializedEquals(expected.get()));
  EXPECT_TRUE(KeptNotice(boxes, "Clock Duration, Price Warning"));
  EXPECT_EQ(updated[0]->AutoCancelTradeMinutes, 60u);
  // A copy went: the list keeps what the server last told until the server's notice comes.
  const TUserInfo* listed = client_.GetUserInfoDList()->FindElem(kLogOnUserId);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->WarnDifferencePcnt, 3u);
  EXPECT_TRUE(listed->AlwaysOnTop);
}

TEST_F(UserSettingsFm, CancelOrNoConnectionChangesNothing) {
  auto own = UserRecord(kLogOnUserId, true);
  own->AlwaysOnTop = true;
  own->WarnDifferencePcnt = 5;
  client_.Put(*client_.GetUserInfoDList(), *own);
  // Unticks "Keep Main Window always on top", chooses 10 % and presses button.
  const auto changeAndPress = [](QPushButton* TUserSettingsForm::*button) {
    WhenDialogOpens<TUserSettingsForm>([button](TUserSettingsForm& dialog) {
      dialog.cbKeepOnTop->setChecked(false);
      dialog.cbWarnDiffAmt->setCurrentText("10");
      QTest::mouseClick(dialog.*button, Qt::LeftButton);
    });
  };
  changeAndPress(&TUserSettingsForm::CancelBtn);
  // Cancel: what the record has.
  EXPECT_TRUE(TUserSettingsForm::Execute());

  client_.IsLoggedOn = false;
  TMessageBoxScript boxes;
  changeAndPress(&TUserSettingsForm::OKBtn);
  EXPECT_TRUE(TUserSettingsForm::Execute());
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text,
            "Not connected to the server: the user settings were not saved.");
  EXPECT_EQ(client_.Count(kMsgAddDListElem) + client_.Count(kMsgUpdateDListElems), 0u);
  EXPECT_EQ(client_.GetUserInfoDList()->FindElem(kLogOnUserId)->WarnDifferencePcnt, 5u);
}

// The own record deleted while the dialog is open: the dialog says so, and OK refuses, saying
// why, where saving would add the record anew.
TEST_F(UserSettingsFm, TheOwnRecordDeletedWhileOpenIsSaidAndOKSendsNothing) {
  auto own = UserRecord(kLogOnUserId, true);
  client_.Put(*client_.GetUserInfoDList(), *own);
  const std::string said = "Your user record was deleted on the server";
  TMessageBoxScript boxes;
  WhenDialogOpens<TUserSettingsForm>([&](TUserSettingsForm& dialog) {
    client_.Deleted(*own);
    EXPECT_EQ(DeletedMark(dialog), said);
    dialog.cbKeepOnTop->setChecked(true);
    EXPECT_TRUE(SaveSaysDeleted(*dialog.OKBtn, boxes, said));
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(TUserSettingsForm::Execute());
  EXPECT_EQ(client_.Count(kMsgAddDListElem) + client_.Count(kMsgUpdateDListElems), 0u);
}

// File > User Settings against the list server: the own record is changed on the server and the
// main window stays on top, or no longer does.
class UserSettingsCommand : public TraderScreenTest {};

TEST_F(UserSettingsCommand, KeepOnTopReachesTheServerAndTheMainWindow) {
  StartServerOnData(SourceFolder() + "/tools/listserver/demo");
  AgreeAndLogOn("demo", "demo1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_TRUE(controls.U1->isVisible());
  EXPECT_FALSE(screen.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  for (const bool onTop : {true, false}) {
    SCOPED_TRACE(onTop);
    const size_t logBefore = server_->StderrText().size();
    WhenDialogOpens<TUserSettingsForm>([&](TUserSettingsForm& dialog) {
      EXPECT_EQ(dialog.cbWarnDiffAmt->currentText(), "10");
      dialog.cbKeepOnTop->setChecked(onTop);
      dialog.cbAutoCancelTm->setCurrentText("2 Minutes");
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    controls.U1->trigger();
    EXPECT_EQ(screen.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    EXPECT_TRUE(screen.isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return server_->StderrText().find("class 14000: key 1 updated", logBefore) !=
                 std::string::npos;
        },
        10000));
    EXPECT_EQ(server_->StderrText().find("class 14000: key 1 added", logBefore), std::string::npos);
    // The list shows the change once the server's notice of it has arrived.
    const auto own = [&] { return screen.BC->GetUserInfoDList()->FindElem(1); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return own() != nullptr && own()->AlwaysOnTop == onTop; }, 10000));
    EXPECT_EQ(own()->AutoCancelTradeMinutes, 120u);
  }
}

}  // namespace
