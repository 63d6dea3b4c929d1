// The open-document entry: requests reach the installed handler, whose answer comes back, and a
// recorder hands the entry back to the handler it replaced. The desktop's own handler is never
// called here: it would start the user's programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/gui/OpenDocument.h"

namespace {

TEST(OpenDocumentTest, RequestsReachTheHandlerAndItsAnswerComesBack) {
  TOpenDocumentRecorder outer;
  {
    TOpenDocumentRecorder inner;
    inner.Answer = false;
    EXPECT_FALSE(OpenDocument("/tmp/report/tmp.html"));
    inner.Answer = true;
    EXPECT_TRUE(OpenDocument(std::filesystem::path("relative") / "b c.html"));
    EXPECT_EQ(inner.Opened(),
              (std::vector<std::filesystem::path>{"/tmp/report/tmp.html", "relative/b c.html"}));
  }
  EXPECT_TRUE(outer.Opened().empty());
  EXPECT_TRUE(OpenDocument("/tmp/after.html"));
  EXPECT_EQ(outer.Opened(), std::vector<std::filesystem::path>{"/tmp/after.html"});
}

}  // namespace
