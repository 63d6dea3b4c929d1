/*
 * Checks that EditOnEnter runs its edit just for Return or Enter pressed in the given tree, and
 * that its result tells whether the key was taken. Key events are built by hand and passed
 * straight in, so no window is shown.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTreeWidget>
#include <stdexcept>

#include "backoffice/BackOfficeParts.h"
#include "platform/MessageBox.h"

namespace {

TEST(EditOnEnter, ReturnAndEnterPressedInTheTreeEditAndGoNoFurther) {
  QTreeWidget tree;
  QTreeWidget other;
  const struct {
    const char* name;
    const QObject* watched;
    QEvent::Type type;
    int key;
    bool edits;
  } rows[] = {
      {"Return pressed", &tree, QEvent::KeyPress, Qt::Key_Return, true},
      {"Enter pressed", &tree, QEvent::KeyPress, Qt::Key_Enter, true},
      {"Return released", &tree, QEvent::KeyRelease, Qt::Key_Return, false},
      {"another key", &tree, QEvent::KeyPress, Qt::Key_Escape, false},
      {"Return in another widget", &other, QEvent::KeyPress, Qt::Key_Return, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int edits = 0;
    const QKeyEvent event(row.type, row.key, Qt::NoModifier);
    EXPECT_EQ(EditOnEnter(row.watched, event, tree, [&] { ++edits; }), row.edits);
    // Counted apart from the result, so an edit run twice, or run while false is returned, fails
    // too.
    EXPECT_EQ(edits, row.edits ? 1 : 0);
  }
}

TEST(EditOnEnter, AFailedEditIsShownAndTheKeyStillTaken) {
  QTreeWidget tree;
  TMessageBoxScript script;
  const QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The exception must not leave EditOnEnter: its text becomes the one message box.
  EXPECT_TRUE(EditOnEnter(&tree, event, tree, [] { throw std::runtime_error("no such asset"); }));
  ASSERT_EQ(script.Count(), 1u);
  EXPECT_EQ(script.Shown()[0].Text, "no such asset");
}

}  // namespace
