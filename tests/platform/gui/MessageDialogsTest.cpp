// The message-box entry's real Qt dialogs (driven by a timer that finds the modal dialog),
// including the Windows-1252 texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/gui/MessageDialogs.h"

namespace {

// Runs action on the modal dialog once it is up; after a time-out every top-level window is
// closed, so the test can never wait forever on a dialog.
void OnModalDialog(const std::function<void(QWidget*)>& action) {
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      action(modal);
    } else if (clock->elapsed() > 5000) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      for (QWidget* w : QApplication::topLevelWidgets()) w->close();
      ADD_FAILURE() << "no modal dialog appeared";
    }
  });
  timer->start(10);
}

TEST(QtMessageBox, ShowsTheCaptionAndTextAndAnswersTheButtonPressed) {
  std::string title;
  std::string text;
  OnModalDialog([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->button(QMessageBox::Yes)->click();
  });
  // 0x80 is the euro sign, 0xA3 the pound sign in the system's texts.
  EXPECT_TRUE(
      ConfirmBox("Sell \x80"
                 "5m at \xA3"
                 "3?"));
  EXPECT_EQ(title, "Confirm");
  EXPECT_EQ(text, "Sell \u20AC5m at \u00A33?");

  OnModalDialog(
      [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); });
  EXPECT_FALSE(ConfirmBox("Again?"));
}

TEST(QtMessageBox, APromptGivesBackTheTypedTextInTheSystemsBytes) {
  OnModalDialog([](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Rename");
    EXPECT_EQ(dialog->textValue(), "Tab \u2022 1");
    dialog->setTextValue("\u20AC desk \u4E00");
    dialog->accept();
  });
  // 0x95 is the bullet; a character the code page lacks comes back as "?".
  EXPECT_EQ(PromptText("Rename", "Tab name:", "Tab \x95 1"), "\x80 desk ?");

  OnModalDialog([](QWidget* modal) { qobject_cast<QInputDialog*>(modal)->reject(); });
  EXPECT_EQ(PromptText("Rename", "Tab name:", ""), std::nullopt);
}

// A modeless notice opens no event loop: the call returns with the box shown and no window
// blocked. One is open at a time: while it is, the next one's text replaces its own; closed, it is
// freed, and the next opens a box of its own.
TEST(QtMessageBox, AModelessNoticeReturnsAtOnceAndBlocksNoWindow) {
  const auto notices = [] {
    std::vector<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box != nullptr && box->isVisible()) open.push_back(box);
    }
    return open;
  };
  ShowModelessNotice("Taken \x80 after all");
  ASSERT_EQ(notices().size(), 1u);
  QPointer<QMessageBox> first = notices()[0];
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(first->windowModality(), Qt::NonModal);
  EXPECT_EQ(first->windowTitle(), "Notice");
  EXPECT_EQ(first->text(), "Taken \u20AC after all");

  ShowModelessNotice("Taken again");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], first.data());
  EXPECT_EQ(first->text(), "Taken again");

  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(first, nullptr);
  ShowModelessNotice("A third");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0]->text(), "A third");
  notices()[0]->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(notices().empty());
}

}  // namespace
