#pragma once

// What an editor said after a Save of the fields it kept without being able to show them: for an
// ordinary record no box at all, else exactly one notice, "Kept as they were, as this window
// cannot show them: <field>, <field>", naming those fields in that order. GUI thread only.
//
//   TMessageBoxScript boxes;
//   form.btnEditClick();
//   EXPECT_TRUE(KeptNotice(boxes, row.kept));  // row.kept nullptr or "": nothing was kept

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/MessageBox.h"

// fields as the notice joins them ("Issue Date, Maturity Date"); nullptr or empty: no box.
::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const char* fields);
::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const std::string& fields);
// The fields one by one; an empty list: no box.
::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const QStringList& fields);
