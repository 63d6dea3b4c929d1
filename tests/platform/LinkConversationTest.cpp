/*
 * Runs conversations with a link service both inside the process, through a registered
 * TEchoService, and across a socket, with a sheet peer started as another process. Open finds a
 * service by name and settles on a topic, after which Request waits for an answer, SendRequest
 * leaves it to OnAnswer, and Advise reports changes through OnChange. The callbacks may come later
 * than the call that caused them, so the tests wait with WaitFor or AwaitAnswers before checking
 * what was collected.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/LinkConversation.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/SheetPeerProcess.h"

namespace {

using namespace std::chrono_literals;

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// An in-process service whose topic answers every item with its name upper-cased.
class TEchoService : public TLinkService {
 public:
  std::unique_ptr<TLinkTopic> OpenTopic(const std::string& topic) override {
    if (topic == "missing") throw ELinkError("no sheet missing");
    struct TEcho : TLinkTopic {
      std::optional<std::string> Request(const std::string& item,
                                         std::chrono::milliseconds) override {
        std::string text = item;
        // toupper is undefined for negative values other than EOF, so a char with the high bit set
        // has to pass through unsigned char.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
      }
      void Advise(const std::string&) override {}
    };
    return std::make_unique<TEcho>();
  }
};

class LinkConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_RUNTIME_DIR", runtime_.path().toStdString());
    conversation_.Log = [this](const std::string& line) { log_.push_back(line); };
    conversation_.OnClose = [this] { ++closes_; };
  }
  // The registered service lives on the test's stack, so its name has to go before another test
  // can look it up; tests that registered nothing pass through here too.
  void TearDown() override { UnregisterLinkService("Echo"); }

  std::filesystem::path Sheets() const { return sheets_.path().toStdString(); }

  QTemporaryDir runtime_;
  QTemporaryDir sheets_;
  TScopedEnv env_;
  TLinkConversation conversation_;
  std::vector<std::string> log_;
  int closes_ = 0;
};

TEST_F(LinkConversation, ARegisteredServiceIsFoundWithoutRegardToCase) {
  TEchoService echo;
  RegisterLinkService("Echo", &echo);
  ASSERT_TRUE(conversation_.Open("ECHO", "book"));
  EXPECT_EQ(conversation_.Request("r1c1", 1s), "R1C1");
  std::string error;
  EXPECT_FALSE(conversation_.Open("echo", "missing", &error));
  EXPECT_EQ(error, "no sheet missing");
  EXPECT_TRUE(log_.empty());
}

TEST_F(LinkConversation, NobodyServingTheNameIsLoggedTriedOnceMoreAndFails) {
  std::string error;
  EXPECT_FALSE(conversation_.Open("nobody", "book", &error));
  EXPECT_FALSE(conversation_.IsOpen());
  EXPECT_NE(error.find("no link service nobody"), std::string::npos) << error;
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("start the program serving it; trying once more"), std::string::npos);
  EXPECT_EQ(conversation_.Request("R1C1", 10ms), "");
  EXPECT_EQ(closes_, 0);
}

TEST_F(LinkConversation, TheSheetPeerAnswersRequestsAndTellsAdvisedChanges) {
  WriteText(Sheets() / "Prices.tsv", "CDX IG 5Y\t61.25\t61.75\nACME 5Y\t140\t150\n");
  // Gives the name Quotes to rows 1 to 2 and columns 1 to 3, so asking for "quotes" returns both
  // lines of the sheet.
  WriteText(Sheets() / "Prices.names", "Quotes\tR1C1:R2C3\n");
  TSheetPeerProcess peer(Sheets().string());
  EXPECT_EQ(peer.SocketPath(), LinkServicePath("excel").string());

  std::string error;
  ASSERT_TRUE(conversation_.Open("Excel", "prices", &error)) << error;
  // Cells are joined by tabs and each row ends in a carriage return and line feed, whatever the
  // file uses.
  EXPECT_EQ(conversation_.Request("R2C1:R2C3", 5s), "ACME 5Y\t140\t150\r\n");
  EXPECT_EQ(conversation_.Request("quotes", 5s),
            "CDX IG 5Y\t61.25\t61.75\r\nACME 5Y\t140\t150\r\n");
  // Beyond the sheet's cells: empty cells; not an item at all: an empty answer and a log line.
  EXPECT_EQ(conversation_.Request("R3C1:R3C2", 5s), "\t\r\n");
  EXPECT_EQ(conversation_.Request("R9C1:R1C1", 5s), "");
  EXPECT_EQ(log_.size(), 1u);

  std::vector<std::string> changes;
  // Set before Advise, because the current value is told as the first change, without the file
  // being touched.
  conversation_.OnChange = [&](const std::string& item, const std::string& text) {
    changes.push_back(item + "=" + text);
  };
  ASSERT_TRUE(conversation_.Advise("R1C2"));
  ASSERT_TRUE(WaitFor([&] { return changes.size() == 1; }));
  EXPECT_EQ(changes[0], "R1C2=61.25\r\n");
  WriteText(Sheets() / "Prices.tsv", "CDX IG 5Y\t61.5\t61.75\nACME 5Y\t140\t150\n");
  ASSERT_TRUE(WaitFor([&] { return changes.size() == 2; }));
  EXPECT_EQ(changes[1], "R1C2=61.5\r\n");

  std::string refused;
  TLinkConversation other;
  EXPECT_FALSE(other.Open("excel", "nothere", &refused));
  EXPECT_EQ(refused, "no sheet nothere");

  // The peer going away closes the conversation.
  EXPECT_EQ(peer.Stop(), 0);
  ASSERT_TRUE(WaitFor([&] { return closes_ == 1; }));
  EXPECT_FALSE(conversation_.IsOpen());
}

TEST_F(LinkConversation, AnswersKeepTheirQuestionsWhetherAwaitedSentOrGivenUp) {
  WriteText(Sheets() / "Prices.tsv", "A\t1\nB\t2\nC\t3\n");
  TSheetPeerProcess peer(Sheets().string());
  ASSERT_TRUE(conversation_.Open("excel", "prices"));
  std::vector<std::string> answers;
  conversation_.OnAnswer = [&](const std::string& item, const std::optional<std::string>& text,
                               const std::string& error) {
    answers.push_back(item + "=" + text.value_or("(" + error + ")"));
  };
  // Sent without waiting: told in order, a refusal with the peer's reason.
  ASSERT_TRUE(conversation_.SendRequest("R1C1"));
  ASSERT_TRUE(conversation_.SendRequest("R9C1:R1C1"));
  EXPECT_EQ(conversation_.Unanswered(), 2u);
  // A request awaited meanwhile gets its own answer; the earlier ones are told afterwards.
  EXPECT_EQ(conversation_.Request("R2C2", 5s), "2\r\n");
  EXPECT_EQ(conversation_.Unanswered(), 0u);
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(WaitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0], "R1C1=A\r\n");
  EXPECT_EQ(answers[1], "R9C1:R1C1=(no item R9C1:R1C1)");

  // A request given up on (the peer stopped) does not hand its late answer to the next one.
  peer.Signal(SIGSTOP);
  std::string error;
  EXPECT_EQ(conversation_.Request("R1C2", 100ms, &error), "");
  EXPECT_EQ(error, "no answer within 100 ms");
  ASSERT_TRUE(conversation_.SendRequest("R3C1"));
  EXPECT_FALSE(conversation_.AwaitAnswers(50ms));
  peer.Signal(SIGCONT);
  EXPECT_TRUE(conversation_.AwaitAnswers(5s));
  // The late answer to R1C2 comes before the one to R3C1 and is dropped: the count goes from two
  // to three, not four.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], "R3C1=C\r\n");
  EXPECT_EQ(conversation_.Request("R2C1", 5s), "B\r\n");
}

TEST_F(LinkConversation, AServiceThatNeverAnswersTimesOut) {
  // A socket that accepts (through its backlog) and says nothing.
  std::filesystem::create_directories(LinkServiceFolder());
  const std::string path = LinkServicePath("silent").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte is left out of the copy, so the path stays zero-ended even
  // at full length.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections into the backlog without an accept call, so connecting works
  // and just the reply to the open is missing.
  ASSERT_EQ(::listen(fd, 4), 0);
  conversation_.OpenTimeout = 50ms;
  std::string error;
  EXPECT_FALSE(conversation_.Open("silent", "book", &error));
  EXPECT_EQ(error, "no answer from the link service");
  ::close(fd);
}

}  // namespace
