/*
 * Checks what becomes of an exception that leaves a Qt event handler. The tests make a widget
 * throw from a request or a paint, then compare the lines kept by the test services with the boxes
 * recorded by the script. An ordinary exception is both logged and shown; one from a paint, an
 * out-of-memory or foreign one, or one raised while a box is open is only logged. The remaining
 * tests cover the named slot wrappers, LogOnce and the handler names that open the log lines.
 * Events must pass through a TClientApplication, so the fixture checks for one first.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ClientApplication.h"
#include "desktop/SlotGuards.h"
#include "platform/MessageBox.h"
#include "tests/desktop/TestMainServices.h"

namespace {

// A widget whose handlers of a posted request (QEvent::User) and of paints run what the test
// gives them. (A request rather than a key press: Qt's key delivery keeps a guard on its stack,
// which an exception passing through it leaves unfreed.)
class TRaisingWidget : public QWidget {
 public:
  TRaisingWidget() {
    setObjectName("RaisingWidget");
    resize(40, 20);
  }
  std::function<void()> onRequest;
  std::function<void()> onPaint;
  // Counts completed paints only: a paint that throws leaves before the increment.
  int paints = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QWidget::event(event);
    if (onRequest) onRequest();
    return true;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The callback is taken out before it runs, so it serves one paint even when it throws, and
    // the next paint is an ordinary one. The painter already exists, so the exception unwinds
    // through an active painter.
    if (onPaint) std::exchange(onPaint, nullptr)();
    painter.fillRect(rect(), Qt::green);
    ++paints;
  }
};

void Request(QWidget& widget) {
  QEvent request(QEvent::User);
  // sendEvent delivers before it returns, so the caller can check the log and the boxes at once,
  // and the event may live on the stack.
  QCoreApplication::sendEvent(&widget, &request);
}

class ClientApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no handler throws under another kind of
    // application.
    ASSERT_NE(dynamic_cast<TClientApplication*>(QCoreApplication::instance()), nullptr);
    SetMainServices(&services_);
  }
  // Runs before the fixture's members are destroyed, so the global pointer never outlives
  // services_.
  void TearDown() override { SetMainServices(nullptr); }

  TTestMainServices services_;
  TMessageBoxScript script_;
  TRaisingWidget widget_;
};

TEST_F(ClientApplicationTest, AnExceptionFromAHandlerIsLoggedAndShownOnceAndTheLoopRunsOn) {
  widget_.onRequest = [] { throw std::runtime_error("Invalid date or time"); };
  Request(widget_);
  ASSERT_EQ(services_.lines.size(), 1u);
  EXPECT_EQ(services_.lines[0], "Exception in RaisingWidget User: Invalid date or time");
  ASSERT_EQ(script_.Count(), 1u);
  EXPECT_EQ(script_.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(CaptionOf(script_.Shown()[0]), "Error");
  EXPECT_EQ(script_.Shown()[0].Text, "Invalid date or time");
  EXPECT_FALSE(ExceptionBoxOpen());

  // The same handler runs again.
  bool ran = false;
  widget_.onRequest = [&] { ran = true; };
  Request(widget_);
  EXPECT_TRUE(ran);
  EXPECT_EQ(services_.lines.size(), 1u);
}

TEST_F(ClientApplicationTest, AnExceptionInsideAPaintIsLoggedWithoutABoxAndTheNextPaintWorks) {
  widget_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));
  // Counted after the window is exposed, since showing it paints too.
  const int before = widget_.paints;
  services_.lines.clear();
  widget_.onPaint = [] { throw std::runtime_error("'x' is not a valid floating point value"); };
  widget_.repaint();
  EXPECT_EQ(widget_.paints, before);
  ASSERT_EQ(services_.lines.size(), 1u);
  EXPECT_EQ(services_.lines[0],
            "Exception in RaisingWidget Paint: 'x' is not a valid floating point value");
  EXPECT_EQ(script_.Count(), 0u);

  widget_.repaint();
  // Checked before grab(), which renders the widget again and would raise the count.
  EXPECT_EQ(widget_.paints, before + 1);
  const QImage image = widget_.grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::green));
  EXPECT_EQ(services_.lines.size(), 1u);
}

TEST_F(ClientApplicationTest, ASecondExceptionWhileTheBoxIsOpenIsLoggedNotStacked) {
  TRaisingWidget other;
  other.setObjectName("Other");
  other.onRequest = [] { throw std::runtime_error("second"); };
  // While the first box is open, another handler raises.
  const TMessageBoxHandler script = SetMessageBoxHandler([&](const TMessageBoxRequest& request) {
    EXPECT_TRUE(ExceptionBoxOpen());
    // If this exception opened a box as well, this handler would be entered again and would raise
    // again without end.
    Request(other);
    return SafeAnswer(request);
  });
  widget_.onRequest = [] { throw std::runtime_error("first"); };
  Request(widget_);
  // Puts the script's handler back, so that the last request below is counted by it.
  SetMessageBoxHandler(script);
  // The order shows that the first exception is logged before its box opens.
  EXPECT_EQ(services_.lines, (std::vector<std::string>{"Exception in RaisingWidget User: first",
                                                       "Exception in Other User: second"}));
  // Both were told to the replaced handler only; the script saw none.
  EXPECT_EQ(script_.Count(), 0u);
  EXPECT_FALSE(ExceptionBoxOpen());

  // Once the box has closed the next exception shows again.
  Request(other);
  EXPECT_EQ(script_.Count(), 1u);
}

TEST_F(ClientApplicationTest, OutOfMemoryAndForeignExceptionsAreLoggedOnly) {
  // clang-format off
  struct {
    const char* name;
    std::function<void()> raise;
    const char* line;
  } const cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "Exception in RaisingWidget User: std::bad_alloc"},
      {"int",       [] { throw 42; },               "Exception in RaisingWidget User: unknown exception"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row is compared with the whole log, so the previous row's line must go.
    services_.lines.clear();
    widget_.onRequest = row.raise;
    Request(widget_);
    EXPECT_EQ(services_.lines, std::vector<std::string>{row.line});
  }
  EXPECT_EQ(script_.Count(), 0u);
}

TEST_F(ClientApplicationTest, ANamedSlotBoundaryReportsAsTheDefaultHandlerDoes) {
  EXPECT_NO_THROW(LoggingAndShowing("tcSubInstsChange", [] { throw std::runtime_error("bad"); }));
  EXPECT_EQ(services_.lines, std::vector<std::string>{"Exception in tcSubInstsChange: bad"});
  ASSERT_EQ(script_.Count(), 1u);
  EXPECT_EQ(script_.Shown()[0].Text, "bad");

  EXPECT_NO_THROW(LoggingToClient("lbEventsDrawItem", [] { throw std::runtime_error("worse"); }));
  // This wrapper's line has no colon after the name, and the box count below stays at 1 from the
  // call before.
  EXPECT_EQ(services_.lines.back(), "Exception in lbEventsDrawItem worse");
  EXPECT_EQ(script_.Count(), 1u);
}

// "Once" lasts while one main window's services stand: a text said under earlier services (an
// earlier session of a test program, say) is said again under new ones.
TEST_F(ClientApplicationTest, LogOnceSaysATextOnceWhileTheServicesStand) {
  LogOnce("setting out of range");
  LogOnce("setting out of range");
  LogOnce("another setting out of range");
  EXPECT_EQ(services_.lines,
            (std::vector<std::string>{"setting out of range", "another setting out of range"}));
  TTestMainServices next;
  SetMainServices(&next);
  LogOnce("setting out of range");
  EXPECT_EQ(next.lines, std::vector<std::string>{"setting out of range"});
  // next dies at the end of this test, before TearDown runs, so the global pointer must leave it
  // here.
  SetMainServices(&services_);
}

TEST(ClientApplicationHandlerName, NamesTheNearestNamedObjectAndTheEvent) {
  QWidget form;
  form.setObjectName("AssetHistoryForm");
  // Declared after its parent, so it is destroyed first and detaches itself; otherwise form would
  // delete an object on the stack.
  QWidget viewport(&form);
  viewport.setObjectName("qt_scrollarea_viewport");
  QWidget unnamed;
  const QEvent paint(QEvent::Paint);
  EXPECT_EQ(EventHandlerName(&viewport, &paint), "AssetHistoryForm Paint");
  // With no named object to be found, the class name stands in.
  EXPECT_EQ(EventHandlerName(&unnamed, &paint), "QWidget Paint");
}

}  // namespace
