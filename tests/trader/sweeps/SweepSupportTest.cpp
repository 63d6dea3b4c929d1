// What the sweeps call a misread text: the faults they look for are found, in what a view's
// delegate paints too, and ordinary texts (a number whole, a row's number, a word-wrapped label,
// a line edit holding a record's whole line, a cut text with its tooltip) are not taken for one.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include "desktop/ShownText.h"
#include "tests/trader/sweeps/SweepSupport.h"

namespace {

// The faults of a shown window holding one list of items, and label, edit and tab texts.
std::vector<std::string> FaultsOf(const QStringList& items, const QString& tab = "Credit",
                                  const QString& title = "Deal Log",
                                  const QVariant& tabData = QVariant()) {
  // The window lives only for this call and owns each child through its parent, so the faults are
  // returned as plain strings that outlast it.
  QWidget window;
  window.setObjectName("Window");
  window.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget(&window);
  list->addItems(items);
  layout->addWidget(list);
  // This label and the 5000-character edit below are sound texts present in every call. If either
  // were taken for a fault, every check for an empty or one-element result would fail.
  auto* wrapped = new QLabel("About\nVantric", &window);
  wrapped->setWordWrap(true);
  layout->addWidget(wrapped);
  layout->addWidget(new QLineEdit(QString(5000, 'x'), &window));
  auto* tabs = new QTabBar(&window);
  // The bar must not shorten a tab's text itself: the 400-character tab further down has to be cut
  // with no ellipsis to be the fault that is looked for.
  tabs->setElideMode(Qt::ElideNone);
  tabs->setUsesScrollButtons(true);
  // addTab gives the index that the data is stored under. The default invalid QVariant stands for
  // a tab without data.
  tabs->setTabData(tabs->addTab(tab), tabData);
  layout->addWidget(tabs);
  window.resize(400, 300);
  // Showing the window makes the layout give its children their sizes, and whether a text is cut
  // depends on those.
  window.show();
  return ShownTextFaults(window);
}

TEST(SweepSupport, ShownTextFaultsFindWhatAUserWouldMisread) {
  // These all go into one list, so a single wrong match fails the check. The near misses matter
  // most: 24 and 08 are digits only, as the faulty 308 below is, and nanny, Info and Nan's merely
  // begin like nan or inf.
  EXPECT_EQ(
      FaultsOf({"1e308", "-1e308", "4.9e-324", "24", "08", "100.5", "Sovereigns USD", "9/12/2025",
                "??", "Bought 10 @ ??", "nanny", "Info", "Nan's", "<Price>nan</Price>"}),
      std::vector<std::string>{});
  // clang-format off
  const struct { const char* name; QString item; const char* fault; } rows[] = {
    {"a line break",             "first\r\nsecond", "a line break in a one-line text"},
    {"a zero date",              "30/12/1899",      "a zero date shown as 1899"},
    {"the exponent alone",       "308",             "a number cut at its start"},
    {"from the exponent mark",   "e308",            "a number cut at its start"},
    {"a negative exponent",      "-324",            "a number cut at its start"},
    {"the mantissa cut",         "-1e3",            "a number cut at its end without an ellipsis"},
    {"nan as a cell",            "nan",             "no finite number shown as a figure"},
    {"NAN as a cell",            " NAN ",           "no finite number shown as a figure"},
    {"minus inf",                "-inf",            "no finite number shown as a figure"},
    {"infinity",                 "Infinity",        "no finite number shown as a figure"},
    {"after an at",              "New Bid 10 @ nan","no finite number shown as a figure"},
    {"marked as not the default","* inf",           "no finite number shown as a figure"},
    {"a payload",                "nan(0x1)",        "no finite number shown as a figure"},
    {"runtime infinity",         "1.#INF",          "no finite number shown as a figure"},
    {"a C0 code",                "A\x01" "B",        "a control character, painted as an empty box"},
    {"a tab",                    "A\tB",            "a control character, painted as an empty box"},
    {"an undefined byte",        QString("A") + QChar(0x81), "a control character, painted as an empty box"},
    {"cut without its tooltip",  "Rail…",           "cut, without its tooltip"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The sound item Credit takes row 0, so the faulty one is at row 1. This shows that the
    // reported row is the item's own and not just the first.
    const std::vector<std::string> faults = FaultsOf({"Credit", row.item});
    // Exactly one fault means that the neighbouring texts stay unreported and that one text is not
    // reported under two headings. It is fatal because faults[0] is read next.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("QListWidget row 1 column 0"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find(row.fault), std::string::npos) << faults[0];
  }

  // With no items, only the tab can be at fault. Its 400 letters cannot fit into a window 400
  // pixels wide.
  const std::vector<std::string> tab = FaultsOf({}, QString(400, 'x'));
  ASSERT_EQ(tab.size(), 1u);
  EXPECT_NE(tab[0].find("QTabBar tab 0"), std::string::npos) << tab[0];
  EXPECT_NE(tab[0].find("without an ellipsis"), std::string::npos) << tab[0];
  // A tab reading as a number's start is cut from a longer value, unless its data holds the
  // value and that is all of it.
  const struct {
    const char* name;
    // The tab reads -1e in each row. Data of -1e equals the text, so nothing was lost and no fault
    // is due; data of -1e308 proves that 308 is missing; without data the text alone decides, and
    // it counts as cut.
    QVariant data;
    size_t faults;
  } kept[] = {
      {"no data", QVariant(), 1u},
      {"the whole value", QByteArray("-1e"), 0u},
      {"a longer value", QByteArray("-1e308"), 1u},
  };
  for (const auto& row : kept) {
    SCOPED_TRACE(row.name);
    // The usual title is spelled out only because the tab's data is the parameter after it.
    EXPECT_EQ(FaultsOf({}, "-1e", "Deal Log", row.data).size(), row.faults);
  }

  const std::vector<std::string> title = FaultsOf({}, "Credit", "Deal\nLog");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NE(title[0].find("window title of Window"), std::string::npos) << title[0];
  // The control character stands in the middle twice and once at the very start. The last literal
  // is split because a hex escape takes every hex digit that follows: joined, \x01 would swallow
  // the D, e and a of Deal.
  for (const QString& control : {QString("Deal\tLog"), QString("Deal") + QChar(0x81) + "Log",
                                 QString("\x01"
                                         "Deal Log")}) {
    const std::vector<std::string> faults = FaultsOf({}, "Credit", control);
    ASSERT_EQ(faults.size(), 1u) << control.toStdString();
    EXPECT_NE(faults[0].find("window title of Window"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("a control character"), std::string::npos) << faults[0];
  }
}

// A delegate that paints one text in every cell, whatever the cell's display text.
class TPaintsText : public QStyledItemDelegate, public TPaintedCells {
 public:
  // The parent given here owns the delegate.
  TPaintsText(QObject* parent, QString text) : QStyledItemDelegate(parent), text_(text) {}
  // Index and rectangle are ignored, so what is painted can differ from the item's own text, which
  // is what the test below needs.
  QString PaintedText(const QModelIndex&, const QRect&) const override { return text_; }

 private:
  QString text_;
};

TEST(SweepSupport, AViewIsReadAsItsDelegatePaintsIt) {
  // clang-format off
  const struct { const char* name; QString painted; QString tip; const char* fault; } rows[] = {
    {"a whole number",     "1e308",            "",      ""},
    {"an elided number",   "1e3…",             "1e308", ""},
    {"a value not shown",  "??",               "",      ""},
    {"a line break",       "first\nsecond",    "",      "a line break in a one-line text"},
    {"a zero date",        "30 December 1899", "",      "a zero date shown as 1899"},
    {"the exponent alone", "e308",             "",      "a number cut at its start"},
    {"cut without its tooltip", "1e3…",        "",      "cut, without its tooltip"},
    {"a control character", "A\x1b",           "",      "a control character"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Its items' display texts are sound: only what is painted is wrong.
    auto* grid = new QTableWidget(1, 1, &window);
    // The object name is part of the place a fault reports, as in "QTableWidget sg row 0 column 0
    // painted".
    grid->setObjectName("sg");
    auto* item = new QTableWidgetItem("Credit");
    // The tooltip decides between two rows painting the same 1e3…: with 1e308 as tip the whole
    // value can still be read and there is no fault, with an empty tip there is one.
    item->setToolTip(row.tip);
    grid->setItem(0, 0, item);
    // A view does not take ownership of its delegate, so the grid is also passed as parent and
    // deletes it along with itself.
    grid->setItemDelegate(new TPaintsText(grid, row.painted));
    layout->addWidget(grid);
    window.resize(400, 300);
    window.show();
    const std::vector<std::string> faults = ShownTextFaults(window);
    // An empty fault text marks a row that must give none. Such a row ends here, since there is no
    // faults[0] to read.
    if (*row.fault == '\0') {
      EXPECT_EQ(faults, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(faults.size(), 1u);
    // The word "painted" tells this fault from one in the item's display text, which is the sound
    // Credit in every row.
    EXPECT_NE(faults[0].find("QTableWidget sg row 0 column 0 painted"), std::string::npos)
        << faults[0];
    EXPECT_NE(faults[0].find(row.fault), std::string::npos) << faults[0];
  }
}

TEST(SweepSupport, AWindowOffItsScreenIsNamedWithItsSizeAndPlace) {
  QWidget window;
  window.setObjectName("Wide");
  // The minimum width forces the window to be wider than the screen, whatever size the platform
  // would have chosen.
  window.setMinimumSize(5000, 100);
  window.show();
  const std::string fault = OffScreenFault(window);
  EXPECT_NE(fault.find("Wide of "), std::string::npos) << fault;
  EXPECT_NE(fault.find("is not wholly on its screen"), std::string::npos) << fault;
  // The minimum has to go first: while it stands, a resize to 300 by 200 would be held at 5000
  // wide.
  window.setMinimumSize(0, 0);
  window.resize(300, 200);
  window.move(10, 10);
  // An empty string is the answer for a window that lies wholly on its screen.
  EXPECT_EQ(OffScreenFault(window), "");
}

}  // namespace
