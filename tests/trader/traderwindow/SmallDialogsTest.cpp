// The five small shared windows: the positioned Yes/No or error box, the one-line prompt, the
// lines viewer with its kept position, the wait window that holds the other windows disabled,
// and the About box with its "Change". Modal ones are driven through their real exec().
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ConnectionStatusFm.h"
#include "desktop/MainServices.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/mainwindow/AboutFm.h"
#include "trader/orders/GetTextFm.h"
#include "trader/orders/MsgForm.h"
#include "trader/traderwindow/MessageFm.h"
#include "trader/traderwindow/MultiLineEditFm.h"

namespace {

// "£" and "€" in Windows-1252.
const std::string kPound = "\xA3";
const std::string kEuro = "\x80";

// The position store of the main window's services, kept in memory, and the order of its uses.
class TPositionServices : public TMainServices {
 public:
  // Construction registers the object as the process-wide services and destruction clears the
  // pointer again, so two of these must not overlap in time. A test that wants no services just
  // needs none alive, which LinesViewerWithoutTheMainWindowStillShows asserts before it starts.
  TPositionServices() { SetMainServices(this); }
  ~TPositionServices() override { SetMainServices(nullptr); }

  TBrokerAppClient* Client() override { return nullptr; }
  QWidget* MainWindow() override { return nullptr; }
  void SetFormPos(QWidget& form, const std::string& name) override {
    // The visibility at the moment of the call goes into the entry. This lets a test prove the
    // order: the place must be restored before the window shows and saved after it has hidden, or
    // the word at the end differs.
    Calls.push_back("set " + Key(form, name) + (form.isVisible() ? " shown" : " hidden"));
    // A key with nothing saved leaves the form as it is, so a first opening keeps the form's own
    // size and place.
    if (const auto saved = Saved.find(Key(form, name)); saved != Saved.end()) {
      form.setGeometry(saved->second);
    }
  }
  void SaveFormPos(QWidget& form, const std::string& name) override {
    Calls.push_back("save " + Key(form, name) + (form.isVisible() ? " shown" : " hidden"));
    Saved[Key(form, name)] = form.geometry();
  }
  void Log(const std::string&) override {}
  uint32_t AccountIDFromUserID(uint32_t) override { return 0; }

  std::vector<std::string> Calls;
  std::map<std::string, QRect> Saved;

 private:
  // An empty name falls back to the widget's objectName. Setting and saving both build their key
  // here, so they meet in the same entry, for example "MultiLineEditForm".
  static std::string Key(QWidget& form, const std::string& name) {
    return name.empty() ? form.objectName().toStdString() : name;
  }
};

// Reads the colour assigned through the palette's Window role, not a painted pixel, so it also
// works where text covers the widget.
QColor Background(const QWidget* widget) { return widget->palette().color(QPalette::Window); }

// ---- The message box -----------------------------------------------------------------------

TEST(SmallDialogsTest, MessageBoxAnswersAtItsPlace) {
  enum class TPress { Button1, Button2, Escape };
  // clang-format off
  const struct {
    const char* name;
    bool isError;
    TPress press;
    // Escape does not mean the same in both kinds of box: on a Yes/No question it counts as No
    // (false), on an error note it counts as OK (true), since there is nothing to refuse.
    bool answer;
    // Null means no screenshot. Each of the two looks is pictured once, in the row that presses
    // its first button.
    const char* picture;
  } rows[] = {
    {"Yes",                     false, TPress::Button1, true,  "MessageForm"},
    {"No",                      false, TPress::Button2, false, nullptr},
    {"Escape on Yes/No",        false, TPress::Escape,  false, nullptr},
    {"error OK",                true,  TPress::Button1, true,  "MessageFormError"},
    {"Escape on an error note", true,  TPress::Escape,  true,  nullptr},
  };
  // clang-format on
  const std::string text = "Cancel your bid of " + kPound + "5m on ACME 2030 at 99.50?";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The callback has to be registered before Execute is called: Execute sits in the modal loop
    // until a press inside the callback closes the box, so nothing after it could drive the
    // window.
    WhenDialogOpens<TMessageForm>([&row](TMessageForm& box) {
      // Execute takes the top before the left: the call below passes 80, 120, and the box must
      // stand at x 120, y 80.
      EXPECT_EQ(box.pos(), QPoint(120, 80));
      EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
      // The text goes in as Windows-1252, where the pound sign is the single byte A3, and must
      // come out as the Unicode character. Read as UTF-8, that lone byte would be invalid.
      EXPECT_EQ(box.Label1->text(),
                QString::fromUtf8("Cancel your bid of £5m on ACME 2030 at 99.50?"));
      EXPECT_TRUE(box.Label1->wordWrap());
      EXPECT_EQ(box.Label1->alignment(), Qt::AlignCenter);
      if (row.isError) {
        EXPECT_EQ(box.Button1->text(), "OK");
        EXPECT_FALSE(box.Button2->isVisible());
        EXPECT_EQ(Background(box.Label1), QColor(Qt::red));
        EXPECT_EQ(Background(box.Panel1), QColor(Qt::red));
      } else {
        EXPECT_EQ(box.Button1->text(), "&Yes");
        EXPECT_EQ(box.Button2->text(), "&No");
        EXPECT_TRUE(box.Button2->isVisible());
        EXPECT_NE(Background(box.Label1), QColor(Qt::red));
      }
      if (row.picture != nullptr) SaveScreenshot(box, QString::fromLatin1(row.picture));
      switch (row.press) {
        case TPress::Button1:
          QTest::mouseClick(box.Button1, Qt::LeftButton);
          break;
        case TPress::Button2:
          QTest::mouseClick(box.Button2, Qt::LeftButton);
          break;
        case TPress::Escape:
          // The key goes to the button, as it would with the focus there. A push button that is
          // not held down ignores Escape, and the event then travels up to the dialog.
          QTest::keyClick(box.Button1, Qt::Key_Escape);
          break;
      }
    });
    EXPECT_EQ(TMessageForm::Execute(text, 80, 120, row.isError), row.answer);
  }
}

TEST(SmallDialogsTest, MessageBoxBreaksLinesAtCR) {
  // clang-format off
  const struct { const char* name; const char* text; } rows[] = {
    {"CR",    "Bid\rNWRAIL 3Y\r10 @ 72"},
    {"CR LF", "Bid\r\nNWRAIL 3Y\r\n10 @ 72"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageForm box;
    // Load prepares the box without running it, so the layout can be measured here with no modal
    // loop and no callback.
    box.Load(row.text, 80, 120, false);
    box.show();
    // Both rows expect the same text: CR LF must count as one break. Turning each of the two
    // characters into a break would give five lines instead of three.
    EXPECT_EQ(box.Label1->text(), QStringLiteral("Bid\nNWRAIL 3Y\n10 @ 72"));
    // Three lines, each whole: the label is tall enough for them and as wide as the longest.
    const QFontMetrics metrics(box.Label1->font());
    // Two different questions: heightForWidth tells what height the wrapped text needs at the
    // present width, contentsRect what the label was really given. Checking just the first would
    // miss a label that is cut off at the bottom.
    EXPECT_GE(box.Label1->heightForWidth(box.Label1->width()), 3 * metrics.lineSpacing());
    EXPECT_GE(box.Label1->contentsRect().height(), 3 * metrics.lineSpacing());
    // contentsRect leaves out the frame but not the label's margin, so the margin comes off once
    // for each side. If the longest line did not fit, word wrap would break "NWRAIL 3Y" at its
    // space and add a fourth line.
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("NWRAIL 3Y")),
              box.Label1->contentsRect().width() - 2 * box.Label1->margin());
    if (std::string_view(row.name) == "CR") SaveScreenshot(box, QStringLiteral("MessageFormLines"));
  }
}

TEST(SmallDialogsTest, MessageBoxPlacedNearAScreenEdgeStaysWhole) {
  // The expected places are worked out from the real screen, so the test holds at any resolution.
  // QRect::right() and bottom() name the last pixel inside, 1919 for an area 1920 wide from 0,
  // hence the + 1 before the window's size is taken off.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // clang-format off
  const struct { const char* name; QPoint asked; QPoint placed; } rows[] = {
    {"inside",            {area.left() + 10, area.top() + 20}, {area.left() + 10, area.top() + 20}},
    {"past bottom right", {area.right(), area.bottom()},
                          {area.right() + 1 - TMessageForm::kClientWidth,
                           area.bottom() + 1 - TMessageForm::kClientHeight}},
    {"before top left",   {area.left() - 500, area.top() - 50}, {area.left(), area.top()}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageForm box;
    // The vertical position comes first here too, so y is passed before x.
    box.Load("Sure?", row.asked.y(), row.asked.x(), false);
    EXPECT_EQ(box.pos(), row.placed);
  }
}

// ---- The text prompt -------------------------------------------------------------------------

TEST(SmallDialogsTest, TextPromptStartsWithTheTextSelectedInBold) {
  TGetTextForm form;
  form.Load("Tab Name", "Gilts " + kEuro);
  EXPECT_EQ(form.windowTitle(), "Tab Name");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form.TextEdit->font().bold());
  EXPECT_EQ(form.TextEdit->text(), QString::fromUtf8("Gilts €"));
  // With the whole text selected, the first key typed replaces it. The modal test below depends on
  // this: it types the new name without clearing the old one.
  EXPECT_EQ(form.TextEdit->selectedText(), form.TextEdit->text());
  EXPECT_TRUE(form.OKBtn->isDefault());
  form.TextEdit->setText(QString::fromUtf8("Bunds £"));
  // The way back converts too: the Unicode pound sign in the edit must return as the one
  // Windows-1252 byte, not as its two UTF-8 bytes.
  EXPECT_EQ(form.Text(), "Bunds " + kPound);
}

TEST(SmallDialogsTest, TextPromptAnswersOnlyOnOk) {
  enum class TClose { Ok, Cancel, Escape };
  // clang-format off
  const struct { const char* name; TClose close; bool answer; std::string text; } rows[] = {
    {"OK",                  TClose::Ok,     true,  "Bunds " + kPound},
    {"Cancel after editing", TClose::Cancel, false, "Gilts"},
    {"Escape after editing", TClose::Escape, false, "Gilts"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WhenDialogOpens<TGetTextForm>([&row](TGetTextForm& form) {
      EXPECT_EQ(form.windowTitle(), "Tab Name");
      // The focus arrives through events some time after the dialog opens, so the test waits for
      // it before it types.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form.TextEdit; }));
      // All of it selected: typing replaces it.
      QTest::keyClicks(form.TextEdit, QString::fromUtf8("Bunds £"));
      EXPECT_EQ(form.TextEdit->text(), QString::fromUtf8("Bunds £"));
      if (row.close == TClose::Ok) SaveScreenshot(form, QStringLiteral("GetTextForm"));
      switch (row.close) {
        case TClose::Ok:
          QTest::mouseClick(form.OKBtn, Qt::LeftButton);
          break;
        case TClose::Cancel:
          QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
          break;
        case TClose::Escape:
          QTest::keyClick(form.TextEdit, Qt::Key_Escape);
          break;
      }
    });
    // The string is both the starting text and the result. The edit holds the new text in all
    // three rows by the time the form closes, so finding "Gilts" here afterwards shows that Cancel
    // and Escape dropped it.
    std::string text = "Gilts";
    EXPECT_EQ(TGetTextForm::Execute("Tab Name", text), row.answer);
    EXPECT_EQ(text, row.text);
  }
}

// ---- The lines viewer ------------------------------------------------------------------------

TEST(SmallDialogsTest, LinesViewerShowsTheLinesAndKeepsItsPlace) {
  TPositionServices services;
  // The tabs and the empty middle element are there on purpose: the viewer must keep the tabs and
  // show the empty element as a blank line, not skip it.
  const std::vector<std::string> lines = {"ACME 2030\t99.50\t5", "", "Price in " + kPound};
  WhenDialogOpens<TMultiLineEditForm>([](TMultiLineEditForm& form) {
    EXPECT_EQ(form.windowTitle(), "Edit");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("ACME 2030\t99.50\t5\n\nPrice in £"));
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Button1->text(), "Close");
    SaveScreenshot(form, QStringLiteral("MultiLineEditForm"));
    // The user moves and sizes it, and edits; the edits go nowhere.
    form.setGeometry(40, 50, 610, 420);
    QTest::keyClicks(form.Memo1, "typed");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  TMultiLineEditForm::Execute(lines);
  // "hidden" in both entries fixes the order of use: the place is set before the form is shown, so
  // it does not jump on screen, and saved once it has closed, when the user's last move is known.
  EXPECT_EQ(services.Calls, (std::vector<std::string>{"set MultiLineEditForm hidden",
                                                      "save MultiLineEditForm hidden"}));
  EXPECT_EQ(services.Saved["MultiLineEditForm"], QRect(40, 50, 610, 420));

  // The next one opens where the last was left, and Escape closes it as "Close" does.
  WhenDialogOpens<TMultiLineEditForm>([](TMultiLineEditForm& form) {
    // This geometry can have come only from the first form's save: each Execute is given no place,
    // and the store is the link between the two openings.
    EXPECT_EQ(form.geometry(), QRect(40, 50, 610, 420));
    EXPECT_EQ(form.Memo1->toPlainText(), "one");
    QTest::keyClick(form.Memo1, Qt::Key_Escape);
  });
  TMultiLineEditForm::Execute({"one"});
  // Two more calls than before, so closing by Escape saved the place just as the button did.
  EXPECT_EQ(services.Calls.size(), 4u);
}

TEST(SmallDialogsTest, LinesViewerWithoutTheMainWindowStillShows) {
  // A precondition, not a result: services left registered by another test would make this one
  // pass without trying the null case.
  ASSERT_EQ(MainServices(), nullptr);
  WhenDialogOpens<TMultiLineEditForm>([](TMultiLineEditForm& form) {
    EXPECT_EQ(form.Memo1->toPlainText(), "alone");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  TMultiLineEditForm::Execute({"alone"});
}

// ---- The wait window -------------------------------------------------------------------------

// Windows the wait window shares the screen with: another window with a button, a hidden one, one
// its owner disabled, and the connection-status window with its "Terminate Program".
class WaitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    other_.setObjectName(QStringLiteral("Other"));
    otherButton_ = new QPushButton(QStringLiteral("Press"), &other_);
    otherButton_->setObjectName(QStringLiteral("OtherButton"));
    other_.resize(200, 100);
    other_.show();
    disabledBefore_.show();
    // It is disabled before a wait window appears, so a wait window that simply enabled every
    // window on closing would be caught by this one.
    disabledBefore_.setEnabled(false);
    status_.OnTerminate = [this] { ++terminations_; };
    status_.show();
    // Registers the window as the program's connection-status window, the one the wait window must
    // leave usable. TearDown takes the pointer back before the member it points to is destroyed.
    SetConnectionStatusForm(&status_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other_));
  }
  void TearDown() override { SetConnectionStatusForm(nullptr); }

  // topLevelWidgets lists hidden windows as well, so an empty result means the wait window has
  // been destroyed, not merely hidden.
  static std::vector<TMsgDisplayFm*> WaitWindows() {
    std::vector<TMsgDisplayFm*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TMsgDisplayFm*>(window)) found.push_back(form);
    }
    return found;
  }

  // Whether a click on the other window's button gets through.
  bool ClickGetsThrough() {
    // The click is delivered straight to the button, and Qt drops mouse input for a disabled
    // widget. A button counts as disabled when its window is, so the spy's count tells whether the
    // window is held.
    QSignalSpy clicked(otherButton_, &QPushButton::clicked);
    QTest::mouseClick(otherButton_, Qt::LeftButton);
    return clicked.count() == 1;
  }

  QWidget other_;
  QPushButton* otherButton_ = nullptr;
  QWidget hidden_;
  QWidget disabledBefore_;
  TConnectionStatusForm status_;
  int terminations_ = 0;
};

TEST_F(WaitWindow, HoldsTheOtherWindowsDisabledButTheStatusWindowWhileShown) {
  // The baseline: without it, a button that never worked would make the blocked click further down
  // look like a success.
  ASSERT_TRUE(ClickGetsThrough());
  {
    const TMsgDisplayFm::TGuard wait = TMsgDisplayFm::Show("Downloading History...");
    ASSERT_EQ(WaitWindows(), std::vector<TMsgDisplayFm*>{wait.Form()});
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->pnlMessage->text(), "Downloading History...");
    EXPECT_TRUE(wait->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(wait->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Background(wait->pnlMessage), QColor(0, 0, 255));
    SaveScreenshot(*wait.Form(), QStringLiteral("MsgDisplayFm"));

    // Other tests' windows may share the screen when they all run in one process.
    const std::vector<QWidget*> disabled = wait->DisabledWindows();
    // Asks about single windows instead of comparing the whole list, which may hold windows that
    // do not belong to this fixture.
    const auto held = [&disabled](const QWidget& window) {
      return std::find(disabled.begin(), disabled.end(), &window) != disabled.end();
    };
    EXPECT_TRUE(held(other_));
    EXPECT_FALSE(held(hidden_) || held(disabledBefore_) || held(status_));
    EXPECT_FALSE(other_.isEnabled());
    EXPECT_FALSE(ClickGetsThrough());
    EXPECT_TRUE(hidden_.isEnabled());
    // The status window's button still ends the program.
    EXPECT_TRUE(status_.isEnabled());
    QTest::mouseClick(status_.Button1, Qt::LeftButton);
    EXPECT_EQ(terminations_, 1);
  }
  EXPECT_TRUE(WaitWindows().empty());
  EXPECT_TRUE(other_.isEnabled());
  EXPECT_TRUE(ClickGetsThrough());
  // What its owner disabled stays so.
  EXPECT_FALSE(disabledBefore_.isEnabled());
}

TEST_F(WaitWindow, ClosesWhenAnExceptionLeavesTheAction) {
  try {
    const TMsgDisplayFm::TGuard wait = TMsgDisplayFm::Show("Downloading");
    ASSERT_FALSE(other_.isEnabled());
    throw std::runtime_error("query failed");
  } catch (const std::runtime_error&) {
    // Unwinding destroys the guard before the handler's body runs, so the window must already be
    // gone here and the others enabled, without a Close() call by the action.
    EXPECT_TRUE(WaitWindows().empty());
    EXPECT_TRUE(other_.isEnabled());
  }
}

TEST_F(WaitWindow, TheUserCannotCloseItButTheProgramCan) {
  TMsgDisplayFm::TGuard wait = TMsgDisplayFm::Show("Downloading");
  QTest::keyClick(wait.Form(), Qt::Key_F4, Qt::AltModifier);
  QTest::keyClick(wait.Form(), Qt::Key_Escape);
  EXPECT_TRUE(wait->isVisible());
  EXPECT_FALSE(other_.isEnabled());

  // The program quitting closes every window: this one goes and the others come back at once.
  EXPECT_TRUE(wait->close());
  EXPECT_FALSE(wait->isVisible());
  EXPECT_TRUE(other_.isEnabled());
  EXPECT_TRUE(ClickGetsThrough());

  // Closed early by its guard.
  wait.Close();
  // The guard is closed after its form was already closed: this must still work, destroy the form
  // and leave the guard empty.
  EXPECT_EQ(wait.Form(), nullptr);
  EXPECT_TRUE(WaitWindows().empty());
}

TEST_F(WaitWindow, ASecondWaitWindowHandsBackToTheFirst) {
  const TMsgDisplayFm::TGuard first = TMsgDisplayFm::Show("first");
  {
    const TMsgDisplayFm::TGuard second = TMsgDisplayFm::Show("second");
    // The first wait window is an enabled, visible window like the others, so the second one holds
    // it too.
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(other_.isEnabled());
  }
  EXPECT_TRUE(first->isEnabled());
  // It was already disabled when the second wait window came, so it was not the second's to give
  // back. It waits for the first one to close.
  EXPECT_FALSE(other_.isEnabled());
}

TEST_F(WaitWindow, SetMessageRepaintsWithoutTheEventLoop) {
  const TMsgDisplayFm::TGuard wait = TMsgDisplayFm::Show("Downloading");
  // The window must be on screen before the counter goes in: until then a repaint might paint
  // nothing, and the first paints of a new window would blur the count.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wait.Form()));
  // Counts the panel's paints; the test's own thread never returns to the event loop meanwhile.
  struct TPaintCounter : QObject {
    int Paints = 0;
    // Returning false lets the event go on to the panel, so counting does not stop it from being
    // painted.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++Paints;
      return false;
    }
  } counter;
  wait->pnlMessage->installEventFilter(&counter);
  wait->SetMessage("Filtering " + kPound + " orders");
  EXPECT_EQ(wait->pnlMessage->text(), QString::fromUtf8("Filtering £ orders"));
  // No events were processed since SetMessage, so the paint must have happened inside that call. A
  // mere update() would just schedule one, and the count would still be 0.
  EXPECT_GE(counter.Paints, 1);
  wait->pnlMessage->removeEventFilter(&counter);
}

// ---- The About box ---------------------------------------------------------------------------

TEST(SmallDialogsTest, AboutShowsTheLinesAndChangeOnlyWithTheRight) {
  enum class TClose { Ok, Change, Escape };
  // clang-format off
  // The prompt answers OK with "Hi £" or Cancel (with a text typed) as promptOk says.
  const struct {
    const char* name;
    bool mayChange;
    TClose close;
    bool promptOk;
    // The text Execute must hand back: empty in every row except the one where "Change" is pressed
    // and the prompt is confirmed.
    std::string newText;
  } rows[] = {
    {"no right, OK",           false, TClose::Ok,     false, ""},
    {"no right, Escape",       false, TClose::Escape, false, ""},
    {"right, OK",              true,  TClose::Ok,     true,  ""},
    {"right, Change, entered", true,  TClose::Change, true,  "Hi " + kPound},
    {"right, Change, cancel",  true,  TClose::Change, false, ""},
  };
  // clang-format on
  const std::vector<std::string> lines = {"/opt/vantric/bin/vantric", " ", "Build Date: 01-May-24",
                                          "ProductName = Vantric " + kEuro};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    // The answer is queued in every row, even where no prompt may come. In the cancelled case it
    // carries the text "typed", so the test shows that text entered before Cancel is dropped.
    boxes.Answer({row.promptOk ? TMessageBoxAnswer::Ok : TMessageBoxAnswer::Cancel,
                  row.promptOk ? "Hi " + kPound : "typed"});
    WhenDialogOpens<TAboutForm>([&row](TAboutForm& form) {
      EXPECT_EQ(form.windowTitle(), "About Vantric");
      EXPECT_TRUE(form.Memo1->isReadOnly());
      EXPECT_EQ(form.Memo1->toPlainText(),
                QString::fromUtf8("/opt/vantric/bin/vantric\n \nBuild Date: 01-May-24\n"
                                  "ProductName = Vantric €"));
      EXPECT_EQ(form.Button1->text(), "OK");
      EXPECT_EQ(form.Button2->text(), "Change");
      EXPECT_EQ(form.Button2->isVisible(), row.mayChange);
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form.Button1; }));
      // Picks out the row that presses "Change" and then cancels. The form is shown with both
      // buttons there, and the picture is taken once.
      if (row.close == TClose::Change && row.newText.empty()) {
        SaveScreenshot(form, QStringLiteral("AboutForm"));
      }
      switch (row.close) {
        case TClose::Ok:
          QTest::mouseClick(form.Button1, Qt::LeftButton);
          break;
        case TClose::Change:
          QTest::mouseClick(form.Button2, Qt::LeftButton);
          break;
        case TClose::Escape:
          QTest::keyClick(form.Button1, Qt::Key_Escape);
          break;
      }
    });
    // Starts out non-empty so that an Execute which left the argument untouched would fail: the
    // result must be cleared when nothing was entered.
    std::string newText = "left over";
    TAboutForm::Execute(lines, row.mayChange, newText);
    EXPECT_EQ(newText, row.newText);
    if (row.close == TClose::Change) {
      ASSERT_EQ(boxes.Count(), 1u);
      const TMessageBoxRequest& prompt = boxes.Shown()[0];
      EXPECT_TRUE(prompt.Prompt);
      EXPECT_EQ(prompt.Caption, "About Text");
      EXPECT_EQ(prompt.Text, "Enter the new about message text");
      EXPECT_EQ(prompt.Value, "");
    } else {
      EXPECT_EQ(boxes.Count(), 0u);
    }
  }
}

TEST(SmallDialogsTest, AboutWithoutTheRightNeverAsks) {
  // Even a result that reads as "Change" asks nothing when the button was never there.
  TMessageBoxScript boxes;
  TAboutForm form;
  form.Load({"line"}, false);
  // isHidden tells whether the button itself was hidden. isVisible would be no use here, as the
  // form was never shown and its children count as invisible either way.
  EXPECT_TRUE(form.Button2->isHidden());
  EXPECT_EQ(form.NewText(TAboutForm::kChangeResult), "");
  EXPECT_EQ(boxes.Count(), 0u);
  form.Load({"line"}, true);
  boxes.AnswerText("new");
  // Plain acceptance must leave the queued answer alone. The next line proves it: the same "new"
  // is still there for the result that does ask.
  EXPECT_EQ(form.NewText(QDialog::Accepted), "");
  EXPECT_EQ(form.NewText(TAboutForm::kChangeResult), "new");
}

}  // namespace
