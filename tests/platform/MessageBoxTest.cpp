// The message-box entry: captions per kind, scripted answers and what a script gives once it has
// run out, boxes posted to the event loop, and the real Qt dialogs (driven by a timer that finds
// the modal dialog), including the Windows-1252 texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "platform/MessageBox.h"

namespace {

TEST(MessageBoxCaptions, EachKindHasTheSystemsCaption) {
  // clang-format off
  const struct { TMessageBoxKind kind; const char* caption; } rows[] = {
    {TMessageBoxKind::Error,   "Error"},
    {TMessageBoxKind::Confirm, "Confirm"},
    {TMessageBoxKind::Notice,  "Notice"},
    {TMessageBoxKind::Warning, "Warning"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_STREQ(MessageBoxCaption(row.kind), row.caption);
    TMessageBoxRequest request;
    request.Kind = row.kind;
    EXPECT_EQ(CaptionOf(request), row.caption);
    request.Caption = "Own";
    EXPECT_EQ(CaptionOf(request), "Own");
  }
}

TEST(MessageBoxScript, RecordsEveryBoxAndAnswersInTurnThenSafely) {
  TMessageBoxScript script;
  script.AnswerYes();
  script.AnswerText("typed");
  EXPECT_TRUE(ConfirmBox("Withdraw all orders?"));
  EXPECT_EQ(PromptText("Name", "Tab name:", "Tab 1"), "typed");
  // Run out: every box gets the answer that does nothing.
  EXPECT_FALSE(ConfirmBox("Again?"));
  EXPECT_EQ(PromptText("Name", "Tab name:", "Tab 1"), std::nullopt);
  ShowErrorBox("Missing Short Name");
  ShowNoticeBox("Your password has expired.");
  ShowWarningBox("Clock will expire soon");
  ASSERT_EQ(script.Count(), 7u);
  EXPECT_EQ(script.Pending(), 0u);
  const auto& shown = script.Shown();
  EXPECT_EQ(CaptionOf(shown[0]), "Confirm");
  EXPECT_EQ(shown[0].Buttons, TMessageBoxButtons::YesNo);
  EXPECT_TRUE(shown[1].Prompt);
  EXPECT_EQ(shown[1].Caption, "Name");
  EXPECT_EQ(shown[1].Text, "Tab name:");
  EXPECT_EQ(shown[1].Value, "Tab 1");
  EXPECT_EQ(CaptionOf(shown[4]), "Error");
  EXPECT_EQ(shown[4].Text, "Missing Short Name");
  EXPECT_EQ(CaptionOf(shown[5]), "Notice");
  EXPECT_EQ(CaptionOf(shown[6]), "Warning");
}

TEST(MessageBoxScript, SafeAnswersDependOnTheButtons) {
  // clang-format off
  const struct { const char* name; TMessageBoxButtons buttons; bool prompt; TMessageBoxAnswer answer; } rows[] = {
    {"ok",        TMessageBoxButtons::Ok,       false, TMessageBoxAnswer::Ok},
    {"yes/no",    TMessageBoxButtons::YesNo,    false, TMessageBoxAnswer::No},
    {"ok/cancel", TMessageBoxButtons::OkCancel, false, TMessageBoxAnswer::Cancel},
    {"prompt",    TMessageBoxButtons::Ok,       true,  TMessageBoxAnswer::Cancel},
  };
  // clang-format on
  TMessageBoxScript script;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxRequest request;
    request.Buttons = row.buttons;
    request.Prompt = row.prompt;
    EXPECT_EQ(ShowMessageBox(request).Answer, row.answer);
  }
}

TEST(MessageBoxScript, AnInnerScriptGivesTheOuterOneBackWhenItEnds) {
  TMessageBoxScript outer;
  {
    TMessageBoxScript inner;
    ShowErrorBox("inner");
    EXPECT_EQ(inner.Count(), 1u);
  }
  ShowErrorBox("outer");
  ASSERT_EQ(outer.Count(), 1u);
  EXPECT_EQ(outer.Shown()[0].Text, "outer");
}

TEST(ShowingErrors, AnExceptionBecomesAnErrorBoxAndGoesNoFurther) {
  TMessageBoxScript script;
  ShowingErrors([] {});
  EXPECT_EQ(script.Count(), 0u);
  EXPECT_NO_THROW(ShowingErrors([] { throw std::runtime_error("disk full"); }));
  ASSERT_EQ(script.Count(), 1u);
  EXPECT_EQ(script.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(script.Shown()[0].Text, "disk full");
}

TEST(PostedMessageBox, OpensOnlyOnceTheEventLoopRuns) {
  TMessageBoxScript script;
  TMessageBoxRequest request;
  request.Kind = TMessageBoxKind::Error;
  request.Text = "Refused";
  PostMessageBox(request);
  PostMessageBox(request);
  EXPECT_EQ(script.Count(), 0u);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(script.Count(), 2u);
}

TEST(PostedMessageBox, BoxesStillQueuedWhenTheScriptEndsNeverReachTheNextHandler) {
  // The handler after the script stands for the real dialogs a later test would block on.
  int reachedAfter = 0;
  const TMessageBoxHandler previous = SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    ++reachedAfter;
    return SafeAnswer(r);
  });
  {
    TMessageBoxScript script;
    TMessageBoxRequest request;
    request.Text = "queued";
    PostMessageBox(request);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(reachedAfter, 0);
  SetMessageBoxHandler(previous);
}

// Runs action on the modal dialog once it is up; after a time-out every top-level window is
// closed, so the test can never wait forever on a dialog.
void OnModalDialog(const std::function<void(QWidget*)>& action) {
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      action(modal);
    } else if (clock->elapsed() > 5000) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      for (QWidget* w : QApplication::topLevelWidgets()) w->close();
      ADD_FAILURE() << "no modal dialog appeared";
    }
  });
  timer->start(10);
}

TEST(QtMessageBox, ShowsTheCaptionAndTextAndAnswersTheButtonPressed) {
  std::string title;
  std::string text;
  OnModalDialog([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->button(QMessageBox::Yes)->click();
  });
  // 0x80 is the euro sign, 0xA3 the pound sign in the system's texts.
  EXPECT_TRUE(
      ConfirmBox("Sell \x80"
                 "5m at \xA3"
                 "3?"));
  EXPECT_EQ(title, "Confirm");
  EXPECT_EQ(text, "Sell \u20AC5m at \u00A33?");

  OnModalDialog(
      [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); });
  EXPECT_FALSE(ConfirmBox("Again?"));
}

TEST(QtMessageBox, APromptGivesBackTheTypedTextInTheSystemsBytes) {
  OnModalDialog([](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Rename");
    EXPECT_EQ(dialog->textValue(), "Tab \u2022 1");
    dialog->setTextValue("\u20AC desk \u4E00");
    dialog->accept();
  });
  // 0x95 is the bullet; a character the code page lacks comes back as "?".
  EXPECT_EQ(PromptText("Rename", "Tab name:", "Tab \x95 1"), "\x80 desk ?");

  OnModalDialog([](QWidget* modal) { qobject_cast<QInputDialog*>(modal)->reject(); });
  EXPECT_EQ(PromptText("Rename", "Tab name:", ""), std::nullopt);
}

}  // namespace
