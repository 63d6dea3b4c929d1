/*
 * Checks that ShowingErrors shows nothing when its body succeeds, and turns a thrown exception
 * into one error box with the exception's text, letting nothing escape.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/SlotGuards.h"
#include "platform/MessageBox.h"

namespace {

TEST(ShowingErrors, AnExceptionBecomesAnErrorBoxAndGoesNoFurther) {
  TMessageBoxScript script;
  ShowingErrors([] {});
  EXPECT_EQ(script.Count(), 0u);
  EXPECT_NO_THROW(ShowingErrors([] { throw std::runtime_error("disk full"); }));
  ASSERT_EQ(script.Count(), 1u);
  EXPECT_EQ(script.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(script.Shown()[0].Text, "disk full");
}

}  // namespace
