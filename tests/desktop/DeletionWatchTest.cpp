// An open editor told of its record's deletion: only the deletion of its own key marks it, the
// mark says so at the dialog's top, and Save is refused with the reason.
#include "desktop/DeletionWatch.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/DialogParts.h"
#include "framework/protocol/MessageIds.h"
#include "platform/MessageBox.h"
#include "tests/framework/client/ReplicaTestSupport.h"

namespace {

TEST(DeletionWatch, OnlyItsRecordsDeletionMarksTheDialogAndRefusesItsSave) {
  TReplicaClient client;
  TWrappedParameterList list(&client, kDomain);
  for (const uint32_t key : {5u, 7u}) list.InsertElem(Parameter(key));
  QDialog dialog;
  new QVBoxLayout(&dialog);
  TMessageBoxScript boxes;
  {
    const TDeletionWatch watch(list, 5, dialog, QStringLiteral("The setting was deleted"));
    // clang-format off
    const struct { const char* name; uint32_t deleted; bool marked; } steps[] = {
      {"another record",   7, false},
      {"its record",       5, true},
    };
    // clang-format on
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      client.Receive(kMsgDListElemDeleted, *WrappedDeletion(kDomain, step.deleted));
      const auto* line = dialog.findChild<QLabel*>("lblRecordDeleted");
      EXPECT_EQ(line != nullptr, step.marked);
      EXPECT_EQ(SaveRefusedAsDeleted(dialog), step.marked);
      if (line != nullptr) {
        EXPECT_EQ(line->text(), "The setting was deleted");
      }
    }
  }
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(boxes.Shown()[0].Text, "The setting was deleted: it cannot be saved.");
  // A second mark keeps the first text and line.
  MarkRecordDeleted(dialog, QStringLiteral("Another reason"));
  EXPECT_EQ(dialog.findChildren<QLabel*>("lblRecordDeleted").size(), 1);
}

}  // namespace
