#pragma once

// What an open editor shows once the server deleted what it edits: the line at its top
// (lblRecordDeleted), and the one error box its Save (or OK) gives in place of saving. GUI thread
// only.
//
//   EXPECT_EQ(DeletedMark(dialog), "The asset was deleted on the server");
//   EXPECT_TRUE(SaveSaysDeleted(*dialog.btnOK, boxes, "The asset was deleted on the server"));

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageBox.h"

class QAbstractButton;
class QWidget;

// The text of the line while it shows; empty without one.
std::string DeletedMark(const QWidget& dialog);
// Clicks save and answers whether exactly one box more came: an error saying
// said + ": it cannot be saved.".
::testing::AssertionResult SaveSaysDeleted(QAbstractButton& save, const TMessageBoxScript& boxes,
                                           const std::string& said);
