// The password dialog: its two modes, the checks of OK in their order with their own texts,
// captions, cleared fields and focus, and the real modal dialog answering the new digest or 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "backoffice/users/ChangePasswordFm.h"
#include "desktop/DialogParts.h"
#include "framework/protocol/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/AdminFixture.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

// The dialog is given the digest of the current password, not its text. A digest of 0 selects the
// reset mode.
const uint32_t kCurrent = PasswordDigest("Secret1");

TEST(ChangePasswordFmTest, TheResetModeAsksOnceInClearTheChangeModeThreeTimesMasked) {
  // clang-format off
  const struct { const char* name; uint32_t current; bool change; QLineEdit::EchoMode newEcho; } rows[] = {
    {"change", kCurrent, true,  QLineEdit::Password},
    {"reset",  0,        false, QLineEdit::Normal},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TChangePasswordForm form(row.current);
    EXPECT_EQ(form.windowTitle(), "Change Password");
    EXPECT_EQ(form.font().family(), "Arial");
    EXPECT_TRUE(form.font().bold());
    EXPECT_EQ(form.OldPwdPrompt->text(), "Enter Old Password:");
    EXPECT_EQ(form.NewPwd1Prompt->text(), "Enter New Password:");
    EXPECT_EQ(form.NewPwd2Prompt->text(), "Confirm Password:");
    // The form has not been shown yet, so isVisible would be false for every field; isHidden tells
    // which ones the mode has hidden.
    EXPECT_EQ(form.OldPwdPrompt->isHidden(), !row.change);
    EXPECT_EQ(form.OldPwdEdit->isHidden(), !row.change);
    EXPECT_EQ(form.NewPwd2Prompt->isHidden(), !row.change);
    EXPECT_EQ(form.NewPwdEdit2->isHidden(), !row.change);
    EXPECT_EQ(form.OldPwdEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.NewPwdEdit1->echoMode(), row.newEcho);
    EXPECT_EQ(form.NewPwdEdit2->echoMode(), QLineEdit::Password);
    // The new password has the focus in both modes, even where the old one is asked for too.
    EXPECT_EQ(form.focusWidget(), form.NewPwdEdit1);
    if (!row.change) {
      form.show();
      SaveScreenshot(form, QStringLiteral("ChangePasswordForm-reset"));
    }
  }
}

// The length is checked first, then the old password, then the confirmation, and the first failure
// is the only one said. The rows with two faults pin this order: a wrong old password with "abc"
// reports the length, and a wrong one with differing new ones reports the old password.
TEST(ChangePasswordFmTest, TheChecksOfOKInTheirOrder) {
  const char* const kLength = "The new password must be at least 5 characters long.";
  const char* const kOld =
      "The old Password you entered is not correct.  Please enter the current password";
  const char* const kMismatch =
      "The new password does not match the confirm password.  Please be sure that you have "
      "entered the new password correctly.";
  enum TFocus { kNone, kOldEdit, kNewEdit1 };
  // clang-format off
  const struct {
    // The old password is compared by digest, so another case or another text with the same digest
    // passes. The two new ones are compared as text, so abcdef and ABCDEF do not match.
    const char* name; uint32_t current; const char* old; const char* new1; const char* new2;
    // The length's caption writes "change" small and the other two write it with a capital; the
    // comparison is exact. A wrong old password leaves the new ones standing, while the other two
    // failures clear both.
    const char* text; const char* caption; bool cleared; TFocus focus;
  } rows[] = {
    {"five characters",          kCurrent, "Secret1", "abcde", "abcde",  nullptr,   nullptr,                     false, kNone},
    {"four characters",          kCurrent, "Secret1", "abcd",  "abcd",   kLength,   "Unable to change password", true,  kNewEdit1},
    {"length before old",        kCurrent, "wrong",   "abc",   "abc",    kLength,   "Unable to change password", true,  kNewEdit1},
    {"old in another case",      kCurrent, "sECRET1", "abcdef", "abcdef", nullptr,  nullptr,                     false, kNone},
    {"old with the same digest", kCurrent, "1terceS", "abcdef", "abcdef", nullptr,  nullptr,                     false, kNone},
    {"old wrong",                kCurrent, "Secret2", "abcdef", "abcdef", kOld,     "Unable to Change Password", false, kOldEdit},
    {"old before mismatch",      kCurrent, "Secret2", "abcdef", "ghijkl", kOld,     "Unable to Change Password", false, kOldEdit},
    {"mismatch in case",         kCurrent, "Secret1", "abcdef", "ABCDEF", kMismatch, "Unable to Change Password", true, kNewEdit1},
    {"reset, five characters",   0,        "",        "abcde", "",       nullptr,   nullptr,                     false, kNone},
    {"reset, four characters",   0,        "",        "abcd",  "",       kLength,   "Unable to change password", true,  kNewEdit1},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    TChangePasswordForm form(row.current);
    form.OldPwdEdit->setText(row.old);
    form.NewPwdEdit1->setText(row.new1);
    form.NewPwdEdit2->setText(row.new2);
    // The form opens with the focus on the new password, so without this step the rows expecting
    // it there would pass even if OK never moved it.
    form.OKBtn->setFocus();
    form.OKBtnClick();
    if (row.text == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_EQ(form.NewDigest(), PasswordDigest(row.new1));
      // Accepted rows end here: they have no box to look at, and kNone has no field in the focus
      // check below.
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    const TMessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.Text, row.text);
    EXPECT_EQ(box.Caption, row.caption);
    EXPECT_EQ(box.Kind, TMessageBoxKind::Error);
    EXPECT_EQ(box.Buttons, TMessageBoxButtons::Ok);
    EXPECT_NE(form.result(), QDialog::Accepted);
    // The old password is kept after every refusal, also where it was the wrong one.
    EXPECT_EQ(form.OldPwdEdit->text(), row.old);
    EXPECT_EQ(form.NewPwdEdit1->text(), row.cleared ? "" : row.new1);
    EXPECT_EQ(form.NewPwdEdit2->text(), row.cleared ? "" : row.new2);
    EXPECT_EQ(form.focusWidget(), row.focus == kOldEdit ? form.OldPwdEdit : form.NewPwdEdit1);
  }
}

// The answer is the new digest, and 0 stands for no change, whether by Cancel or by closing the
// window.
TEST(ChangePasswordFmTest, TheModalDialogAnswersTheNewDigestOnlyForOK) {
  // clang-format off
  const struct { const char* name; const char* button; uint32_t answer; } rows[] = {
    {"OK",           "OKBtn",     PasswordDigest("Fresh5")},
    {"Cancel",       "CancelBtn", 0},
    {"window close", nullptr,     0},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    // Must be set up before Execute, which does not return until the dialog is closed.
    WhenModalOpens([&row](QDialog& dialog) {
      auto* form = qobject_cast<TChangePasswordForm*>(&dialog);
      ASSERT_NE(form, nullptr);
      // Keys are sent only once the dialog has the focus, as it may still be opening when this
      // runs.
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return QApplication::focusWidget() == form->NewPwdEdit1; }));
      // All three fields are filled in validly in every row, so the 0 of Cancel and of closing
      // comes from the way out and not from a failed check. The old password is typed in small
      // letters, which its digest accepts.
      QTest::keyClicks(form->NewPwdEdit1, QStringLiteral("Fresh5"));
      QTest::keyClicks(form->NewPwdEdit2, QStringLiteral("Fresh5"));
      QTest::keyClicks(form->OldPwdEdit, QStringLiteral("secret1"));
      if (row.answer != 0) SaveScreenshot(dialog, QStringLiteral("ChangePasswordForm"));
      if (row.button != nullptr) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(row.button), Qt::LeftButton);
      } else {
        dialog.close();
      }
    });
    EXPECT_EQ(TChangePasswordForm::Execute(kCurrent), row.answer);
    EXPECT_EQ(boxes.Count(), 0u);
  }
}

// The record of the user whose password is asked for, deleted on the server while the dialog is
// open: the own one in the change mode, another's in the reset mode. Another user's deletion
// passes quietly; that user's is said, and OK refuses, saying why, where the caller would set a
// password for a user who is gone.
class ChangePasswordOverServer : public TServedAdmin {};

// The rows share one server and its records do not come back, so each row needs users of its own:
// 2 and 3 in the first, the administrator and 4 in the second. The own record goes last, as the
// session depends on it.
TEST_F(ChangePasswordOverServer, TheUsersRecordDeletedWhileOpenIsSaidAndOKAnswersNothing) {
  // clang-format off
  const struct { const char* mode; uint32_t digest; uint32_t resetUser; uint32_t gone; uint32_t bystander; const char* said; } rows[] = {
    {"reset", 0,                      2,        2,        3, kUserRecordDeleted},
    {"change", PasswordDigest("admin1"), 0,     kAdminId, 4, kOwnUserDeleted},
  };
  // clang-format on
  std::vector<TDLSUserInfo> others(3);
  // Gives the ids 2, 3 and 4 that the rows above refer to.
  for (uint32_t i = 0; i < others.size(); ++i) {
    others[i].DLSUserId = i + 2;
    others[i].UserName = "other" + std::to_string(i + 2);
  }
  WriteAdmin({&others[0], &others[1], &others[2]});
  ASSERT_TRUE(StartAndLogOn());
  TDLSUserInfoClientDList& users = *client_.GetDLSUserInfoDList();
  // Returns once the client's own list has lost the record, so the checks that follow see a
  // deletion that has already arrived. The record must still be in the list when this is called,
  // since it is dereferenced.
  const auto deleteOnServer = [&](uint32_t key) {
    users.DeleteElem(*users.FindElem(key));
    ASSERT_TRUE(WaitFor([&] { return users.FindElem(key) == nullptr; }));
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    TMessageBoxScript boxes;
    // Execute answers 0 here in any case, so this flag is what proves that the dialog opened and
    // its checks ran.
    bool shown = false;
    WhenDialogOpens<TChangePasswordForm>([&](TChangePasswordForm& form) {
      // Valid entries in every field leave the deleted record as the only reason for OK to refuse.
      form.OldPwdEdit->setText(QStringLiteral("admin1"));
      form.NewPwdEdit1->setText(QStringLiteral("Newer1"));
      form.NewPwdEdit2->setText(QStringLiteral("Newer1"));
      // The bystander goes first, while the mark is still empty; after the user's own deletion the
      // mark could no longer show that another's passes quietly.
      deleteOnServer(row.bystander);
      EXPECT_EQ(DeletedMark(form), "");
      deleteOnServer(row.gone);
      EXPECT_EQ(DeletedMark(form), row.said);
      SaveScreenshot(form, QStringLiteral("ChangePasswordFormDeleted-%1").arg(row.mode));
      // The refusal leaves the dialog open, so Cancel has to end it below, or Execute would not
      // return.
      EXPECT_TRUE(SaveSaysDeleted(*form.OKBtn, boxes, row.said));
      EXPECT_TRUE(form.isVisible());
      shown = true;
      QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
    });
    // The reset mode is told whose record to watch. In the change mode the id is 0 and the record
    // watched is that of the user logged on.
    EXPECT_EQ(TChangePasswordForm::Execute(row.digest, nullptr, row.resetUser), 0u);
    EXPECT_TRUE(shown);
  }
}

}  // namespace
