// The disclaimer: what it shows and where the focus starts, Escape ignored, and only "Agree"
// answering true, through the real modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/mainwindow/DisclaimerFm.h"

namespace {

TEST(DisclaimerFmTest, ShowsTheAgreementReadOnlyWithTheFocusOnDisagree) {
  TDisclaimerForm form;
  EXPECT_EQ(form.windowTitle(), "Disclaimer");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form.RichEdit1->isReadOnly());
  EXPECT_TRUE(form.RichEdit1->toPlainText().contains("Vantric"));
  // The text wraps: no horizontal bar is shown.
  EXPECT_EQ(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(form.RichEdit1->lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(form.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.AgreeBtn->text(), "Agree");
  EXPECT_EQ(form.DisagreeBtn->text(), "Disagree");
  // The form is not shown here, so this is the child chosen to get the focus; the modal test below
  // checks the application's real focus.
  EXPECT_EQ(form.focusWidget(), form.DisagreeBtn);
}

// A row without a button closes the window by code, which must still end the dialog and answer
// false, although Escape is ignored.
TEST(DisclaimerFmTest, OnlyAgreeAnswersTrueAndEscapeDoesNotClose) {
  // clang-format off
  const struct { const char* name; const char* button; bool answer; } rows[] = {
    {"Agree",        "AgreeBtn",    true},
    {"Disagree",     "DisagreeBtn", false},
    {"window close", nullptr,       false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WhenModalOpens([&row](QDialog& dialog) {
      auto* disagree = dialog.findChild<QPushButton*>("DisagreeBtn");
      // A window becomes active some time after it opens, so the focus is waited for.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == disagree; }));
      // Qt's dialogs reject on Escape by default, and a button passes the key on to its dialog;
      // still being visible shows that the form stops it.
      QTest::keyClick(disagree, Qt::Key_Escape);
      ASSERT_TRUE(dialog.isVisible());
      if (row.answer) {
        SaveScreenshot(dialog, QStringLiteral("DisclaimerForm"));
      }
      if (row.button != nullptr) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(row.button), Qt::LeftButton);
      } else {
        dialog.close();
      }
    });
    // Blocks until the handler set above has closed the dialog, so the handler must be in place
    // first.
    EXPECT_EQ(TDisclaimerForm::Execute(), row.answer);
  }
}

}  // namespace
