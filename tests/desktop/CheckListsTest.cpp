/*
 * Adds and ticks entries of a QListWidget through the check-list helpers and reads back their
 * state, key and text, while a spy on itemChanged tells silent changes from reported ones.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QSignalSpy>

#include "desktop/CheckLists.h"

TEST(CheckLists, EntriesAreAddedAndTickedWithoutTheListReportingAChange) {
  QListWidget list;
  QSignalSpy changes(&list, &QListWidget::itemChanged);
  AddCheckItem(list, QStringLiteral("keyed"), true, 7u);
  AddCheckItem(list, QStringLiteral("plain"), false);
  ASSERT_EQ(list.count(), 2);
  EXPECT_TRUE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(Ticked(*list.item(0)));
  EXPECT_FALSE(Ticked(*list.item(1)));
  EXPECT_EQ(CheckKey(*list.item(0)), 7u);
  // Without a key nothing is stored under the role, and CheckKey answers 0.
  EXPECT_FALSE(list.item(1)->data(kCheckKeyRole).isValid());
  EXPECT_EQ(CheckKey(*list.item(1)), 0u);

  TickAll(list, true);
  EXPECT_TRUE(Ticked(*list.item(0)) && Ticked(*list.item(1)));
  TickAll(list, false);
  EXPECT_FALSE(Ticked(*list.item(0)) || Ticked(*list.item(1)));
  // Covers the adding and both TickAll calls.
  EXPECT_EQ(changes.count(), 0);

  // SetTicked alone leaves the list to report its change, as a click would.
  SetTicked(*list.item(1), true);
  EXPECT_EQ(changes.count(), 1);
}

TEST(CheckLists, AnEntryShowsItsFirstLineAndKeepsItsWholeText) {
  QListWidget list;
  AddCheckItem(list, QStringLiteral("Credit\r\nsecond line"), true, 3u);
  // The shown text stops at the line break and ends in an ellipsis (U+2026).
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("Credit") + QChar(0x2026));
  EXPECT_EQ(CheckText(*list.item(0)), "Credit\r\nsecond line");
  EXPECT_EQ(CheckKey(*list.item(0)), 3u);
}
