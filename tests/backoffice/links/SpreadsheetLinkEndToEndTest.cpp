// The spreadsheet links end to end: the stand-in spreadsheet serving TSV sheets over its Unix
// socket (and, where LibreOffice is installed, calc-link serving a real Calc document), the client
// logged on to the list server on a loopback port. A linked range's prices become orders the
// server acknowledges, a change of the sheet changes the own order, a group's block becomes its
// indicatives on the server, a thousand-row link leaves the client's clock and heartbeats on their
// beat, and a sheet that stops answering is said and found again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "backoffice/links/DDELinkGridFm.h"
#include "backoffice/links/ExcelLinkFm.h"
#include "framework/client/Wait.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/CalcLinkProcess.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/SheetPeerProcess.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kAlice = 1;
constexpr uint32_t kAccount = 7;
constexpr uint32_t kAcme = 11;
constexpr uint32_t kSwaps = 3;

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A flat Calc document (.fods) of one sheet: rows of cells, texts as strings, numbers as values.
void WriteCalcDocument(const std::filesystem::path& file,
                       const std::vector<std::vector<std::string>>& rows) {
  std::string body;
  for (const auto& row : rows) {
    body += "<table:table-row>";
    for (const std::string& cell : row) {
      const bool number =
          !cell.empty() && cell.find_first_not_of("0123456789.") == std::string::npos;
      if (cell.empty()) {
        body += "<table:table-cell/>";
      } else if (number) {
        body += "<table:table-cell office:value-type=\"float\" office:value=\"" + cell + "\"/>";
      } else {
        body += "<table:table-cell office:value-type=\"string\"><text:p>" + cell +
                "</text:p></table:table-cell>";
      }
    }
    body += "</table:table-row>";
  }
  WriteText(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
            "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\">" +
                body + "</table:table></office:spreadsheet></office:body></office:document>\n");
}

// Watches the GUI thread while the link has a request out: a 10 ms timer's ticks that find a
// request sent and unanswered while the link still counts as connected, and the longest time the
// thread was held before such a tick. A link that waited out its requests on the GUI thread holds
// it for the whole request time-out; one that goes on holds it for a pass of the event loop, far
// shorter on any machine. How long a pass takes, and how late the window's one-second clock gets,
// is bench/spreadsheet_link.cpp's figure.
struct TGuiWhileAsking {
  explicit TGuiWhileAsking(TExcelLink& form) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, &form] {
      if (form.IsConnected() && form.ExcelDDE.Unanswered() > 0) {
        ++ticks;
        longestHeld = std::max(longestHeld, std::chrono::milliseconds(sinceTick.elapsed()));
      }
      sinceTick.restart();
    });
    sinceTick.start();
    timer.start();
  }
  QTimer timer;
  QElapsedTimer sinceTick;
  int ticks = 0;
  std::chrono::milliseconds longestHeld{0};
};

class SpreadsheetLinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_RUNTIME_DIR", runtime_.path().toStdString());
    const std::string folder = data_.path().toStdString();
    TDLSUserInfo alice;
    alice.DLSUserId = kAlice;
    alice.UserName = "alice";
    alice.Password = PasswordDigest("secret");
    WriteListFile(folder, {&alice});
    WriteListFile(folder, {UserRecord(kAlice, true, false, kAccount).get()});
    WriteListFile(folder, {Account(kAccount).get()});
    WriteListFile(folder, {Parameter(1, "Market State", "1").get()});
    TInstrumentGroup names;
    names.GroupId = 1;
    names.Description = "Single names";
    TInstrumentGroup swaps;
    swaps.GroupId = kSwaps;
    swaps.Description = "USD swaps";
    WriteListFile(folder, {&names, &swaps});
    auto acme = Definition(kAcme, "ACME 5Y", 5, 1);
    acme->DefaultAmount = "10";
    WriteListFile(folder, {acme.get()});
    WriteListFile(folder, {MarketView(kAcme, "90", "120").get()});
    TExtendedInstrumentGroup ext;
    ext.GroupId = kSwaps;
    ext.ExcelRange = "UsdSwaps";
    WriteListFile(folder, {&ext});

    server_ = StartListServer(folder);
    Prepare(client_, *server_, "alice", "secret");
    ASSERT_TRUE(LogOnAndDownload(client_, *server_));
    SetMainServices(&services_);
  }
  void TearDown() override {
    SetMainServices(nullptr);
    Stop(*server_, {&client_});
  }

  std::filesystem::path Sheets() const { return sheets_.path().toStdString(); }

  // A stopped sheet (SIGSTOP) is said once its request has waited out the time-out, while the GUI
  // thread goes on with its work; SIGCONT finds it again.
  void StopAndContinue(TListServerProcess& sheet, TExcelLink& form,
                       const std::string& pictureSuffix) {
    // No request is out when the sheet stops: the one that finds it stopped is sent while the
    // watch runs, and its time-out falls due long after the watch's next tick.
    ASSERT_TRUE(WaitFor([&] { return form.ExcelDDE.Unanswered() == 0; }));
    TGuiWhileAsking asking(form);
    sheet.Signal(SIGSTOP);
    // The next poll goes out within a second and waits the time-out; the bound is only a way out.
    EXPECT_TRUE(WaitFor([&] { return !form.IsConnected(); }, form.RequestTimeout + 30s));
    EXPECT_GT(asking.ticks, 0);
    EXPECT_LT(asking.longestHeld, form.RequestTimeout) << "the GUI thread waited out a request";
    EXPECT_EQ(form.lblExcelConn->text(), "Excel Not Connected");
    EXPECT_EQ(form.lblLinkStatus->text().toStdString(),
              "Excel has not answered for 3 s: asking again every 1 s");
    QCoreApplication::processEvents();
    EXPECT_GE(form.lblExcelConn->width(),
              form.lblExcelConn->fontMetrics().horizontalAdvance(form.lblExcelConn->text()));
    SaveScreenshot(form, QString::fromStdString("ExcelLinkNotAnswering" + pictureSuffix));
    // Retries add a few requests, no more.
    PauseForEvents(3s);
    EXPECT_LE(form.ExcelDDE.Unanswered(), TExcelLink::kMaxUnanswered);
    EXPECT_FALSE(form.btnSubmit->isEnabled());
    sheet.Signal(SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return form.IsConnected(); }, 10s));
    EXPECT_TRUE(form.lblLinkStatus->text().isEmpty());
    EXPECT_TRUE(form.btnSubmit->isEnabled());
  }
  const TOrder* OwnOrder(bool isBid) {
    TOrderClientDList& orders = *client_.GetOrderDList();
    for (int i = 0; i < orders.Count(); ++i) {
      const TOrder* order = orders.Item(i);
      if (order->IsLive && order->IsBid == isBid && order->SecurityId == kAcme) return order;
    }
    return nullptr;
  }

  QTemporaryDir runtime_;
  QTemporaryDir data_;
  QTemporaryDir sheets_;
  TScopedEnv env_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

TEST_F(SpreadsheetLinkEndToEnd, LinkedPricesBecomeOrdersAndFollowTheSheet) {
  WriteText(Sheets() / "Prices.tsv", "ACME 5Y\t101.5\t\t110\t\n");
  TSheetPeerProcess peer(Sheets().string());
  TExcelLink form;
  form.SubmitPause = 0ms;
  CopyLink({"Excel", "Prices", "R1C1:R1C5"});
  form.btnPasteLinkClick();
  ASSERT_TRUE(form.IsConnected());
  ASSERT_TRUE(WaitFor([&] { return form.Cell(2, 1) == "101.5"; }));
  form.PriceGridMouseDown(4, 0);
  form.PriceGridMouseDown(7, 0);
  form.btnSubmitClick();
  ASSERT_TRUE(RoundTrip(client_));
  ASSERT_TRUE(WaitFor([&] { return OwnOrder(true) != nullptr && OwnOrder(false) != nullptr; }));
  EXPECT_EQ(OwnOrder(true)->OrderPrice, "101.5");
  EXPECT_EQ(OwnOrder(true)->OrderCurrentAmount, "10");
  EXPECT_EQ(OwnOrder(false)->OrderPrice, "110");
  EXPECT_EQ(form.BidFlag("ACME 5Y"), "0");

  // The sheet changes; the advised range brings it; the own bid changes to the other amount.
  WriteText(Sheets() / "Prices.tsv", "ACME 5Y\t102*\t\t110\t\n");
  ASSERT_TRUE(WaitFor([&] { return form.Cell(2, 1) == "102*"; }));
  form.PriceGridMouseDown(4, 1);
  form.btnSubmitClick();
  ASSERT_TRUE(RoundTrip(client_));
  ASSERT_TRUE(WaitFor([&] {
    const TOrder* bid = OwnOrder(true);
    return bid != nullptr && bid->OrderPrice == "102";
  }));
  EXPECT_EQ(OwnOrder(true)->OrderCurrentAmount, "5");
}

TEST_F(SpreadsheetLinkEndToEnd, AStoppedSheetIsSaidAndFoundAgain) {
  std::string rows;
  for (int r = 1; r <= 1000; ++r) rows += "SEC " + std::to_string(r) + "\t101\t5\t102\t5\n";
  WriteText(Sheets() / "Prices.tsv", rows);
  TSheetPeerProcess peer(Sheets().string());
  TExcelLink form;
  form.show();
  form.RequestTimeout = 3s;
  form.RetryInterval = 1s;
  CopyLink({"Excel", "Prices", "R1C1:R1000C5"});
  form.btnPasteLinkClick();
  ASSERT_TRUE(form.IsConnected());
  ASSERT_TRUE(WaitFor([&] { return form.Cell(1, 1000) == "SEC 1000"; }));
  StopAndContinue(peer, form, "SheetPeer");
}

TEST_F(SpreadsheetLinkEndToEnd, AThousandRowCalcLinkKeepsTheClientOnItsBeat) {
  const std::string unavailable = TCalcLinkProcess::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "LibreOffice cannot run here: " << unavailable;
  std::vector<std::vector<std::string>> rows = {{"ACME 5Y", "101.5", "", "110", ""}};
  for (int r = 2; r <= 1000; ++r)
    rows.push_back({"SEC " + std::to_string(r), "99.5", "5", "100", "5"});
  WriteCalcDocument(Sheets() / "prices.fods", rows);
  TCalcLinkProcess calc({(Sheets() / "prices.fods").string()});
  TExcelLink form;
  form.show();
  form.SubmitPause = 0ms;
  form.RequestTimeout = 3s;
  form.RetryInterval = 1s;
  CopyLink({"Excel", "prices", "R1C1:R1000C5"});
  form.btnPasteLinkClick();
  ASSERT_TRUE(form.IsConnected());
  ASSERT_TRUE(WaitFor([&] { return form.Cell(1, 1000) == "SEC 1000"; }));
  ASSERT_EQ(form.Cell(2, 1), "101.5");

  // Twenty seconds of polls, the client's session on its usual one-second beat; a row changes in
  // Calc meanwhile. The GUI thread goes on while Calc works out each answer, and the session's
  // heartbeats go on between the polls.
  client_.SetSessionTimerInterval(1000);
  std::vector<TMonotonicTime> heartbeats;
  QObject::connect(&client_.SessionTimer(), &QTimer::timeout, [&] {
    const std::optional<TMonotonicTime> sent = client_.Heartbeats.Newest();
    if (sent && (heartbeats.empty() || heartbeats.back() != *sent)) heartbeats.push_back(*sent);
  });
  TGuiWhileAsking asking(form);
  PauseForEvents(5s);
  const auto typing = calc.StartSetCell("prices", 1, 2, 102.5);
  PauseForEvents(15s);
  EXPECT_LT(asking.longestHeld, form.RequestTimeout) << "the GUI thread waited out a request";
  EXPECT_GE(heartbeats.size(), 2u);
  ASSERT_TRUE(WaitFor([&] { return typing->state() == QProcess::NotRunning; }, 60s));
  ASSERT_EQ(typing->exitCode(), 0) << typing->readAllStandardError().toStdString();
  ASSERT_TRUE(WaitFor([&] { return form.Cell(2, 1) == "102.5"; }, 5s));

  // The changed row becomes an order on the server.
  form.PriceGridMouseDown(4, 1);
  form.btnSubmitClick();
  ASSERT_TRUE(RoundTrip(client_));
  ASSERT_TRUE(WaitFor([&] {
    const TOrder* bid = OwnOrder(true);
    return bid != nullptr && bid->OrderPrice == "102.5";
  }));
  EXPECT_EQ(OwnOrder(true)->OrderCurrentAmount, "10");
  QCoreApplication::processEvents();
  SaveScreenshot(form, "ExcelLinkCalcThousandRows");

  StopAndContinue(calc, form, "Calc");
}

TEST_F(SpreadsheetLinkEndToEnd, AGroupsBlockBecomesItsIndicatives) {
  WriteText(Sheets() / "XInterface.tsv",
            "\t2 YEAR\t5 YEAR\n2 YEAR\t\t\n\t\t\n\t\t\n\t\t\n\t3.912\t3.874\n");
  WriteText(Sheets() / "XInterface.names", "UsdSwaps\tR1C1:R6C3\n");
  TSheetPeerProcess peer(Sheets().string());
  TDDELinkGridForm::Options.DataFile.clear();
  std::string error;
  const TInstrumentGroup* group = client_.GetInstrumentGroupDList()->FindElem(kSwaps);
  ASSERT_TRUE(TDDELinkGridForm::Execute(group, error)) << error;
  ASSERT_TRUE(RoundTrip(client_));
  TIndicativeClientDList& indicatives = *client_.GetIndicativeDList();
  ASSERT_TRUE(WaitFor([&] { return indicatives.Count() == 2; }));
  std::set<std::string> labels;
  for (int i = 0; i < indicatives.Count(); ++i) {
    labels.insert(indicatives.Item(i)->BoardLabel + "=" + indicatives.Item(i)->PriceStr);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"2Y 2Y=3.912", "2Y 5Y=3.874"}));
  ASSERT_TRUE(WaitFor([&] {
    return client_.GetExtendedInstrumentGroupDList()->FindElem(kSwaps)->LastIndicativeUpdate > 0;
  }));
  TDDELinkGridForm::Options = {};
}

}  // namespace
