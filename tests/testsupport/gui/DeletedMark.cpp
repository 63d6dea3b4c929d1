/*
 * Reads the deletion line of an open editor and checks the box its Save raises, comparing box
 * counts taken before and after the click.
 */
#include "tests/testsupport/gui/DeletedMark.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "platform/WinText.h"

std::string DeletedMark(const QWidget& dialog) {
  // A missing line, a hidden one and one inside a dialog not yet shown all give the same empty
  // string.
  const auto* line = dialog.findChild<QLabel*>(QStringLiteral("lblRecordDeleted"));
  return line != nullptr && line->isVisible() ? ToCp1252(line->text()) : std::string();
}

::testing::AssertionResult SaveSaysDeleted(QAbstractButton& save, const TMessageBoxScript& boxes,
                                           const std::string& said) {
  // Boxes from earlier steps stay in the script, so only the growth counts: 2 before must become
  // exactly 3.
  const size_t before = boxes.Count();
  QTest::mouseClick(&save, Qt::LeftButton);
  if (boxes.Count() != before + 1) {
    return ::testing::AssertionFailure() << boxes.Count() - before << " boxes came, not one";
  }
  const TMessageBoxRequest& box = boxes.Shown().back();
  const std::string wanted = said + ": it cannot be saved.";
  if (box.Kind != TMessageBoxKind::Error || box.Text != wanted) {
    return ::testing::AssertionFailure()
           << "the box said \"" << box.Text << "\", not the error \"" << wanted << "\"";
  }
  return ::testing::AssertionSuccess();
}
