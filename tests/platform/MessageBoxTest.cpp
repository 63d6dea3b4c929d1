// The message-box entry: captions per kind, scripted answers and what a script gives once it has
// run out, boxes posted to the event loop, and what a box answers before any dialogs exist.
#include <gtest/gtest.h>

#include <QCoreApplication>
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

TEST(DefaultMessageBox, WithoutDialogsEachBoxGetsItsSafeAnswer) {
  // Nothing opens under a QCoreApplication: a program without windows never blocks on a box.
  EXPECT_FALSE(ConfirmBox("Delete?"));
  EXPECT_EQ(PromptText("Rename", "Tab name:", "x"), std::nullopt);
  TMessageBoxRequest request;
  request.Buttons = TMessageBoxButtons::OkCancel;
  EXPECT_EQ(ShowMessageBox(request).Answer, TMessageBoxAnswer::Cancel);
}

}  // namespace
