// The "Notification" window: one per process, the newest event on top with its text shown,
// "Remove" moving the selection and hiding the window with the last entry, "Remove All" and
// "Hide", and a notification arriving while the trader types elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "framework/text/DateTime.h"
#include "platform/WinText.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/mainwindow/PopUpFm.h"

namespace {

TDateTime At(int hour, int minute, int second) {
  return EncodeDateTime({2024, 3, 4, hour, minute, second});
}

class PopUpFm : public ::testing::Test {
 protected:
  // Each test starts before the first notification of the process.
  void SetUp() override { delete TPopUpForm::Instance(); }
  void TearDown() override { delete TPopUpForm::Instance(); }

  static void AddThree() {
    TPopUpForm::AddEvent("Bid 5Y", "New bid\n99.5 for 10", At(9, 5, 1));
    TPopUpForm::AddEvent("Offer 10Y", "New offer 101", At(9, 6, 2));
    TPopUpForm::AddEvent("Trade 3Y", "Trade \xA3 10 @ 100", At(14, 7, 3));
  }

  static std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    const QListWidget& list = *TPopUpForm::Instance()->lbEvents;
    for (int i = 0; i < list.count(); ++i) entries.push_back(ToCp1252(list.item(i)->text()));
    return entries;
  }
  static std::string Shown() { return ToCp1252(TPopUpForm::Instance()->Memo1->toPlainText()); }
};

TEST_F(PopUpFm, EventsAreListedNewestFirstInOneWindowShowingTheNewestText) {
  ASSERT_EQ(TPopUpForm::Instance(), nullptr);
  TPopUpForm::AddEvent("Bid 5Y", "New bid\n99.5 for 10", At(9, 5, 1));
  TPopUpForm* form = TPopUpForm::Instance();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Notification");
  EXPECT_EQ(Shown(), "New bid\n99.5 for 10");

  TPopUpForm::AddEvent("Offer 10Y", "New offer 101", At(9, 6, 2));
  TPopUpForm::AddEvent("Trade 3Y", "Trade \xA3 10 @ 100", At(14, 7, 3));
  EXPECT_EQ(TPopUpForm::Instance(), form);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"14:07:03    Trade 3Y", "09:06:02    Offer 10Y",
                                                 "09:05:01    Bid 5Y"}));
  EXPECT_EQ(form->lbEvents->currentRow(), 0);
  EXPECT_EQ(Shown(), "Trade \xA3 10 @ 100");
  EXPECT_EQ(form->Memo1->alignment(), Qt::AlignHCenter);
  EXPECT_EQ(form->Memo1->font().pixelSize(), 27);

  // Choosing an entry shows its text.
  form->lbEvents->setCurrentRow(2);
  EXPECT_EQ(Shown(), "New bid\n99.5 for 10");
  form->lbEvents->setCurrentRow(0);

  // A long title widens the list until the entry shows whole.
  const std::string title = "Trade Quintaro Mining Corp 10Y CDS 25M";
  TPopUpForm::AddEvent(title, "Trade", At(15, 0, 0));
  QApplication::processEvents();
  const QString entry = form->lbEvents->item(0)->text();
  EXPECT_LE(QFontMetrics(form->lbEvents->font()).horizontalAdvance(entry),
            form->lbEvents->viewport()->width());
  SaveScreenshot(*form, QStringLiteral("PopUpForm"));
}

TEST_F(PopUpFm, RemoveSelectsTheEntryInItsPlaceAndHidesTheWindowWithTheLast) {
  struct Step {
    int select;
    std::vector<std::string> left;
    int selected;
    std::string shown;
  };
  // clang-format off
  const Step steps[] = {
    {1, {"14:07:03    Trade 3Y", "09:05:01    Bid 5Y"}, 1, "New bid\n99.5 for 10"},
    {1, {"14:07:03    Trade 3Y"},                       0, "Trade \xA3 10 @ 100"},
    {0, {},                                             -1, ""},
  };
  // clang-format on
  AddThree();
  TPopUpForm& form = *TPopUpForm::Instance();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.left.size());
    form.lbEvents->setCurrentRow(step.select);
    QTest::mouseClick(form.btnRemove, Qt::LeftButton);
    EXPECT_EQ(Entries(), step.left);
    EXPECT_EQ(form.lbEvents->currentRow(), step.selected);
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(form.isVisible(), !step.left.empty());
  }

  // The next event shows the window again, with that event alone.
  TPopUpForm::AddEvent("Bid 7Y", "Again", At(15, 0, 0));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"15:00:00    Bid 7Y"}));
  // Nothing selected: "Remove" removes nothing.
  form.lbEvents->clearSelection();
  EXPECT_EQ(Shown(), "");
  form.btnRemoveClick();
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(PopUpFm, HideKeepsTheEntriesAndRemoveAllEmptiesAndHides) {
  AddThree();
  TPopUpForm& form = *TPopUpForm::Instance();
  QTest::mouseClick(form.btnHide, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Entries().size(), 3u);
  TPopUpForm::AddEvent("Bid 7Y", "Again", At(15, 0, 0));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Entries().size(), 4u);
  // Escape is "Hide".
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Entries().size(), 4u);

  form.show();
  QTest::mouseClick(form.btnRemoveAll, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Shown(), "");
}

TEST_F(PopUpFm, ANotificationLeavesTheFocusWithTheTraderTypingAPrice) {
  QLineEdit price;
  price.setObjectName(QStringLiteral("price"));
  price.show();
  price.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&price));
  price.setFocus();
  QTest::keyClicks(&price, QStringLiteral("99."));

  AddThree();
  TPopUpForm& form = *TPopUpForm::Instance();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // The offscreen platform makes every window it shows the focus window; a windowing system
    // (the run on Xvfb) leaves it where it is.
    GTEST_SKIP() << "focus is told by a windowing system";
  }
  // The focus does not move once the windowing system has had its say.
  EXPECT_FALSE(QTest::qWaitFor([&] { return QApplication::focusWidget() != &price; }, 100));
  EXPECT_EQ(QApplication::activeWindow(), &price);
  EXPECT_EQ(QApplication::focusWidget(), &price);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
  EXPECT_EQ(price.text(), "99.5");
}

}  // namespace
