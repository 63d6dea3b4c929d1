#pragma once

// What a dialog's Save (or OK) made of its entries, for tables of refused and accepted inputs:
// accepted with no box, or refused with one error box saying refusal, the dialog left open with
// the focus on the box at fault. GUI thread only.

#include <gtest/gtest.h>

#include <QDialog>
#include <string>

#include "platform/MessageBox.h"

// refusal nullptr: the dialog must have been accepted without a box.
inline ::testing::AssertionResult SaveOutcome(const TMessageBoxScript& boxes, const QDialog& dialog,
                                              const char* refusal, const QWidget* focus) {
  if (refusal == nullptr) {
    if (boxes.Count() != 0) return ::testing::AssertionFailure() << "refused: " << boxes.Shown()[0].Text;
    if (dialog.result() != QDialog::Accepted) return ::testing::AssertionFailure() << "not accepted";
    return ::testing::AssertionSuccess();
  }
  if (boxes.Count() != 1) return ::testing::AssertionFailure() << boxes.Count() << " boxes";
  if (boxes.Shown()[0].Text != refusal) {
    return ::testing::AssertionFailure() << "box says \"" << boxes.Shown()[0].Text << "\"";
  }
  if (CaptionOf(boxes.Shown()[0]) != "Error") return ::testing::AssertionFailure() << "caption";
  if (dialog.result() == QDialog::Accepted) return ::testing::AssertionFailure() << "accepted";
  if (dialog.focusWidget() != focus) return ::testing::AssertionFailure() << "focus elsewhere";
  return ::testing::AssertionSuccess();
}
