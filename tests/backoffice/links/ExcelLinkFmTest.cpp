/*
 * Drives the price link window against a sheet service that lives in the test: a link goes on the
 * clipboard, the paste opens it, and the sheet's rows fill the grid. Marks on the grid choose the
 * sides that btnSubmitClick sends, and the orders and cancels are read back from the client. The
 * sheet's text must be in place before the paste or request that reads it. Grid cells are given to
 * the form as column, then row, with row 0 for the titles. The last test covers the dialog that
 * copies security labels to the clipboard.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "backoffice/links/CopyToExcelFm.h"
#include "backoffice/links/ExcelLinkFm.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/BackOfficeWindowTest.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kOwnAccount = 7;

// Gives each test a logged-on user with an account, three securities in two groups, and a fresh
// window with no link yet.
class ExcelLinkFm : public BackOfficeWindowTest {
 protected:
  void SetUp() override {
    BackOfficeWindowTest::SetUp();
    c_.MarketState = 1;
    c_.AllowTrading = true;
    c_.Added(*UserRecord(kLogOnUserId, true, false, kOwnAccount));
    c_.Added(*Account(kOwnAccount));
    AddGroup(1, "Single names");
    AddGroup(2, "Index");
    AddSecurity(11, 1, "ACME 5Y", "10");
    AddSecurity(12, 1, "BETA 5Y", "5");
    AddSecurity(21, 2, "CDX IG 5Y", "10");
    RegisterLinkService("Excel", &sheet_);
    form_ = std::make_unique<TExcelLink>();
    form_->SubmitPause = 0ms;
    form_->show();
  }
  void TearDown() override {
    // The window goes first: it may still hold an open link to sheet_, which has to stay
    // registered until then.
    form_.reset();
    UnregisterLinkService("Excel");
    BackOfficeWindowTest::TearDown();
  }

  void AddGroup(uint32_t id, const std::string& description) {
    TInstrumentGroup group;
    group.GroupId = id;
    group.Description = description;
    c_.Added(group);
  }
  void AddSecurity(uint32_t id, uint32_t group, const std::string& label,
                   const std::string& defaultAmount) {
    auto definition = Definition(id, label, 0, group);
    definition->DefaultAmount = defaultAmount;
    c_.Added(*definition);
    c_.Added(*MarketView(id, "90", "120"));
  }
  // The bid is for 10 and belongs to the user's own account, so a submit for the same security
  // changes it instead of just adding another.
  void OwnBid(uint32_t orderId, uint32_t security, const std::string& price) {
    auto order = LiveOrder(orderId, security, true, kOwnAccount);
    order->OrderPrice = price;
    order->OrderCurrentAmount = "10";
    order->OperatorDLSUserId = kLogOnUserId;
    c_.Added(*order);
  }
  // Links range of the sheet that reads text.
  void Link(const std::string& range, const std::string& text) {
    sheet_.text = text;
    CopyLink({"Excel", "Prices", range});
    form_->btnPasteLinkClick();
  }
  // Column 4 holds the bid marks and column 7 the ask marks; a press on row 0, the title, marks
  // the column's rows together.
  void MarkAllBids() { form_->PriceGridMouseDown(4, 0); }

  template <class T>
  std::vector<const T*> Sent(std::vector<std::unique_ptr<TSerializable>>& keep) {
    // keep owns the messages and the result points into it, so the caller must hold keep for as
    // long as it reads the pointers.
    keep = c_.Actions();
    return c_.ActionsOf<T>(keep);
  }

  QColor Background(int col, int row) {
    QTableWidget& grid = *form_->PriceGrid;
    // Looks at painted pixels, so a colour applied while drawing counts too. The sample lies near
    // the top right corner, 3 pixels in from the edge, and not in the middle, where it could hit
    // text.
    const QRect rect = grid.visualRect(grid.model()->index(row, col));
    const QImage picture = grid.viewport()->grab(rect).toImage();
    return picture.pixelColor(picture.width() - 3, 2);
  }

  TTestSheetService sheet_;
  std::unique_ptr<TExcelLink> form_;
};

// Five pastes fail for five reasons: no link on the clipboard, link data without its three parts,
// an unknown service, an unknown topic and a refused item. Each shows one box, so texts has to
// follow the order of the pastes.
TEST_F(ExcelLinkFm, AFailedPasteLinkSaysWhatTheLinkAnswered) {
  TMessageBoxScript boxes;
  QApplication::clipboard()->setText("ACME 5Y");
  form_->btnPasteLinkClick();
  auto* damaged = new QMimeData;
  damaged->setData(kLinkDataMimeType, QByteArray("Excel", 5));
  // The clipboard takes ownership of the data object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(damaged);
  form_->btnPasteLinkClick();
  CopyLink({"Nobody", "Prices", "R1C1:R2C3"});
  form_->btnPasteLinkClick();
  CopyLink({"Excel", "nosuchbook", "R1C1:R2C3"});
  form_->btnPasteLinkClick();
  sheet_.refusal = "no item R1C1:R2C3";
  CopyLink({"Excel", "Prices", "R1C1:R2C3"});
  form_->btnPasteLinkClick();
  const std::vector<std::string> texts = {
      "Paste Link with Excel failed: the clipboard holds no link; copy the range in the "
      "spreadsheet first",
      "Paste Link with Excel failed: the clipboard's link is not a service, a topic and an item",
      "Paste Link with Excel failed: no link service Nobody: No such file or directory",
      "Paste Link with Excel failed: no sheet nosuchbook",
      "Paste Link with Excel failed: no item R1C1:R2C3",
  };
  ASSERT_EQ(boxes.Count(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(boxes.Shown()[i].Caption, "PasteLink Error");
    EXPECT_EQ(boxes.Shown()[i].Text, texts[i]);
  }
  EXPECT_TRUE(services_.LoggedStartingWith("Link service Nobody does not answer"));
  EXPECT_FALSE(form_->IsConnected());
  EXPECT_FALSE(form_->ExcelDDE.IsOpen());
  EXPECT_EQ(form_->lblExcelConn->text(), "Excel Not Connected");
}

// The shape is judged from the item alone, before the service is opened, so opens stays 0 and the
// grid keeps its two rows. R5C1:R1C5 spans five columns, which is allowed, and fails on its rows;
// 20000 rows exceed the limit of 10000.
TEST_F(ExcelLinkFm, ARangeOfTheWrongShapeLeavesTheLinkClosed) {
  // clang-format off
  const struct { const char* range; const char* text; } rows[] = {
    {"R1C1:R3C2",     "3 or 5 columns are required (Asset/Bid/Ask or Asset/Bid/Bid Size/Ask/Ask Size)"},
    {"R5C1:R1C5",     "The linked range R5C1:R1C5 is reversed or empty: its first corner must be its top left cell"},
    {"R5C5:R1C1",     "The linked range R5C5:R1C1 is reversed or empty: its first corner must be its top left cell"},
    {"R1C5:R3C1",     "The linked range R1C5:R3C1 is reversed or empty: its first corner must be its top left cell"},
    {"R1C1:R20000C3", "The linked range must have from 1 to 10000 rows"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.range);
    TMessageBoxScript boxes;
    Link(row.range, "ACME 5Y\t101\r\n");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.text);
    EXPECT_FALSE(form_->IsConnected());
    EXPECT_FALSE(form_->ExcelDDE.IsOpen());
    EXPECT_EQ(sheet_.opens, 0);
    EXPECT_EQ(form_->PriceGrid->rowCount(), 2);
  }
}

TEST_F(ExcelLinkFm, TheLinkedRangeFillsTheGridAndFollowsTheSheet) {
  Link("R1C1:R2C5", "ACME 5Y\t101\t5\t104\t7\r\nBETA 5Y\t99\r\n");
  ASSERT_TRUE(form_->IsConnected());
  // Two linked rows plus the title row. Column 0 numbers the rows, so row 2 shows 2.
  EXPECT_EQ(form_->PriceGrid->rowCount(), 3);
  EXPECT_EQ(form_->Cell(0, 2), "2");
  EXPECT_EQ(form_->Cell(6, 1), "7");
  EXPECT_EQ(form_->Cell(2, 2), "99");
  EXPECT_EQ(form_->BidFlag("BETA 5Y"), "0");
  EXPECT_TRUE(form_->btnSubmit->isEnabled());
  EXPECT_TRUE(form_->DDEWatch->isActive());

  // Change pushes the new text through the open link without a click; assigning text, as further
  // down, shows nothing until the window asks.
  sheet_.Change("ACME 5Y\t100.5\t5\t104\t7\r\nGAMMA\t98\r\n");
  EXPECT_EQ(form_->Cell(2, 1), "100.5");
  EXPECT_EQ(form_->Cell(1, 2), "GAMMA");
  // "Request Data" reads the range again.
  sheet_.text = "ACME 5Y\t100.25\r\n";
  form_->btnRequestDataClick();
  EXPECT_EQ(form_->Cell(2, 1), "100.25");
  // The answer has one line for two linked rows, and the old GAMMA must not stay behind.
  EXPECT_EQ(form_->Cell(1, 2), "");

  // Closing hides the window; the link stays.
  form_->btnCloseClick();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->ExcelDDE.IsOpen());
  EXPECT_FALSE(form_->DDEWatch->isActive());
}

// The own bid is for 10 at 100, and the star makes the new amount 5; the 7 in the size column of
// the second round makes no difference. The change goes out as a cancel of the old order and a new
// one.
TEST_F(ExcelLinkFm, AStarredPriceChangesTheOwnOrderToTheSwappedAmount) {
  uint32_t orderId = 500;
  for (const char* size : {"", "7"}) {
    SCOPED_TRACE(size);
    c_.sent.clear();
    // The one before was marked cancelled by the change.
    OwnBid(++orderId, 11, "100");
    Link("R1C1:R1C5", std::string("ACME 5Y\t101.5*\t") + size + "\t\t\r\n");
    MarkAllBids();
    form_->btnSubmitClick();
    std::vector<std::unique_ptr<TSerializable>> keep;
    const auto cancels = Sent<TBMsgCancelOrder>(keep);
    const auto orders = c_.ActionsOf<TBMsgNewOrder>(keep);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0]->OrderId, orderId);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]->OrderPrice, "101.5");
    EXPECT_EQ(orders[0]->OrderAmount, "5");
    EXPECT_TRUE(orders[0]->IsBid);
    EXPECT_EQ(form_->BidFlag("ACME 5Y"), "0");
    EXPECT_FALSE(form_->Busy());
  }
}

// With an own order the swapped amount wins even over a size; here a size of 7 is sent as 7, and
// the star's 5 counts where the size is empty. With nothing to replace, no cancel goes out.
TEST_F(ExcelLinkFm, WithoutAnOwnOrderTheSizeBeatsTheSwap) {
  // clang-format off
  const struct { const char* size; const char* amount; } rows[] = {
    {"7", "7"},
    {"",  "5"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    c_.sent.clear();
    Link("R1C1:R1C5", std::string("ACME 5Y\t101.5*\t") + row.size + "\t\t\r\n");
    MarkAllBids();
    form_->btnSubmitClick();
    std::vector<std::unique_ptr<TSerializable>> keep;
    const auto orders = Sent<TBMsgNewOrder>(keep);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]->OrderAmount, row.amount);
    EXPECT_EQ(orders[0]->OnBehalfOfAccountId, kOwnAccount);
    EXPECT_TRUE(c_.ActionsOf<TBMsgCancelOrder>(keep).empty());
  }
}

// Row by row: -1 and 1E2 are refused as prices, NOPE names no known security, x is no size, and
// the last row repeats the own bid of 10 at 99. That leaves nothing to send, and a submit that
// sends nothing clears no mark.
TEST_F(ExcelLinkFm, BadCellsAreRedUnknownAssetsPlainAndNeitherIsSent) {
  OwnBid(500, 12, "99");
  Link("R1C1:R4C5",
       "ACME 5Y\t-1\t\t1E2\t\r\nNOPE\t101\t\t102\t\r\nBETA 5Y\t101\tx\t\t\r\nBETA "
       "5Y\t99\t10\t\t\r\n");
  MarkAllBids();
  form_->PriceGridMouseDown(7, 0);
  form_->btnSubmitClick();
  EXPECT_TRUE(c_.Actions().empty());
  // Nothing went out, so every side stays marked; a bad size among them.
  EXPECT_EQ(form_->BidFlag("ACME 5Y"), "1");
  EXPECT_EQ(form_->BidFlag("BETA 5Y"), "1");
  QCoreApplication::processEvents();
  EXPECT_EQ(Background(2, 1), QColor(Qt::red));
  EXPECT_EQ(Background(5, 1), QColor(Qt::red));
  EXPECT_EQ(Background(2, 2), form_->PriceGrid->palette().color(QPalette::Base));
  EXPECT_EQ(Background(3, 3), QColor(Qt::red));
  // The own order's price and size: nothing would change.
  EXPECT_EQ(Background(2, 4), form_->PriceGrid->palette().color(QPalette::Base));
  SaveScreenshot(*form_, "ExcelLink");
  // The cell that was red now holds 98.5, which differs from the own bid's 99, and turns yellow.
  sheet_.Change("BETA 5Y\t98.5\t10\t\t\r\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(Background(2, 1), QColor(Qt::yellow));
}

// A three-column range has no sizes, so grid columns 3 and 6 shrink to width 0 and have no title
// to fit. Elsewhere the width must exceed the bold title, not just equal it. Column 0 is not
// checked.
TEST_F(ExcelLinkFm, EveryTitleFitsItsColumnInTheWindowsFont) {
  for (const char* range : {"R1C1:R2C5", "R1C1:R2C3"}) {
    SCOPED_TRACE(range);
    Link(range, "ACME 5Y\t101\t5\t104\t7\r\nBETA 5Y\t99\t\t100\t\r\n");
    ASSERT_TRUE(form_->IsConnected());
    QFont bold = form_->PriceGrid->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int c = 1; c < TExcelLink::kColumns; ++c) {
      const int width = form_->PriceGrid->columnWidth(c);
      if (form_->Layout() == 3 && (c == 3 || c == 6)) {
        EXPECT_EQ(width, 0) << c;
        continue;
      }
      const QString title = QString::fromStdString(form_->Cell(c, 0));
      EXPECT_GT(width, metrics.horizontalAdvance(title)) << title.toStdString();
    }
  }
  // The loop ends on the three-column range, so the five-column one is linked again for the
  // picture.
  Link("R1C1:R2C5", "ACME 5Y\t101\t5\t104\t7\r\nBETA 5Y\t99\t\t100\t\r\n");
  form_->resize(form_->PriceGrid->horizontalHeader()->length() + 40, 200);
  QCoreApplication::processEvents();
  SaveScreenshot(*form_, "ExcelLinkTitles");
}

TEST_F(ExcelLinkFm, ARowsMarkTogglesAloneTheTitleMarksThemAll) {
  Link("R1C1:R2C3", "ACME 5Y\t101\t102\r\nBETA 5Y\t99\t100\r\n");
  MarkAllBids();
  EXPECT_EQ(form_->BidFlag("ACME 5Y"), "1");
  EXPECT_EQ(form_->BidFlag("BETA 5Y"), "1");
  // A press on a row flips that mark alone: BETA goes from 1 to 0 while ACME keeps its 1.
  form_->PriceGridMouseDown(4, 2);
  EXPECT_EQ(form_->BidFlag("ACME 5Y"), "1");
  EXPECT_EQ(form_->BidFlag("BETA 5Y"), "0");
  // setCurrentCell takes the row first, unlike PriceGridMouseDown, so this is the ask mark of row
  // 1. Space flips it as a press would.
  form_->PriceGrid->setCurrentCell(1, 7);
  QTest::keyClick(form_->PriceGrid, Qt::Key_Space);
  EXPECT_EQ(form_->AskFlag("ACME 5Y"), "1");
  EXPECT_EQ(form_->AskFlag("BETA 5Y"), "0");
}

TEST_F(ExcelLinkFm, CopyToExcelPutsTheChosenLabelsInTreeOrder) {
  std::string picked;
  // Set up before the click that opens the dialog, since that click returns once the dialog has
  // closed.
  WhenDialogOpens<TCopyToExcel>([&](TCopyToExcel& dialog) {
    QTreeWidget& tree = *dialog.TreeView1;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Index");
    QTreeWidgetItem* names = tree.topLevelItem(1);
    ASSERT_EQ(names->childCount(), 2);
    EXPECT_EQ(names->child(0)->text(0), "ACME 5Y");
    // A press on the group selects its securities; the index one joins them.
    dialog.TreeView1MouseDown(names, Qt::NoModifier);
    tree.topLevelItem(0)->child(0)->setSelected(true);
    tree.expandAll();
    SaveScreenshot(dialog, "CopyToExcel");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  });
  form_->btnCopyToExcelClick();
  // The order follows the tree and not the selection: CDX IG 5Y was chosen last and comes first.
  // Each label ends in CRLF, the last one too.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "CDX IG 5Y\r\nACME 5Y\r\nBETA 5Y\r\n");
}

}  // namespace
