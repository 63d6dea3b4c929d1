/*
 * Checks the whole content of a message box script against the fields an editor kept. The text and
 * list overloads reduce their argument to one string and hand it to the std::string overload,
 * which alone decides. An empty string there means that no box may have come.
 */
#include "tests/testsupport/gui/KeptNotice.h"

#include "platform/WinText.h"

::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const std::string& fields) {
  if (fields.empty()) {
    if (boxes.Count() == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << boxes.Count() << " boxes where none was due, the first: " << boxes.Shown()[0].Text;
  }
  // The count is not relative to an earlier one, so a box raised before the Save also fails this.
  if (boxes.Count() != 1) {
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << boxes.Count() << " boxes where one notice was due";
    for (const TMessageBoxRequest& box : boxes.Shown()) failure << "; \"" << box.Text << "\"";
    return failure;
  }
  const TMessageBoxRequest& box = boxes.Shown()[0];
  const std::string expected = "Kept as they were, as this window cannot show them: " + fields;
  if (box.Text != expected) {
    return ::testing::AssertionFailure()
           << "the box says \"" << box.Text << "\", not \"" << expected << "\"";
  }
  if (CaptionOf(box) != "Notice" || box.Buttons != TMessageBoxButtons::Ok || box.Prompt) {
    return ::testing::AssertionFailure() << "the notice is shown as \"" << CaptionOf(box)
                                         << "\", not as an OK box captioned \"Notice\"";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const char* fields) {
  // A std::string cannot be built from nullptr, and passing the bare pointer on would call this
  // overload again.
  return KeptNotice(boxes, std::string(fields == nullptr ? "" : fields));
}

::testing::AssertionResult KeptNotice(const TMessageBoxScript& boxes, const QStringList& fields) {
  // Order matters: "Issue Date" then "Maturity Date" gives "Issue Date, Maturity Date", and an
  // empty list gives the empty string.
  return KeptNotice(boxes, ToCp1252(fields.join(QStringLiteral(", "))));
}
