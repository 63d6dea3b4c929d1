// The dormant HTTP request path: parameters, the replies' bytes, and the request handler's routes.
#include <gtest/gtest.h>

#include <QTest>

#include "framework/transport/CommControl.h"
#include "tests/framework/transport/TransportTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The name is looked for without regard to case and may match the tail of a longer one: "UserId"
// finds the 7 in "MyUserId=7". Form text counts only while HasFormText is set, and then it wins
// over the request line.
TEST(HttpParams, FormTextFirstThenRequestTextUpToABlankOrAmpersand) {
  // clang-format off
  const struct { const char* name; const char* request; const char* form; bool hasForm; const char* param; const char* value; } cases[] = {
    {"query, other params",   "GET /?Request=Logon&x=1 HTTP/1.1", "",                  false, "request",  "Logon"},
    {"value ends the line",   "GET /?Request=Logon HTTP/1.1",     "",                  false, "REQUEST",  "Logon"},
    {"form wins",             "POST /?UserId=a HTTP/1.1",         "UserId=b&Password=c", true,  "userid",   "b"},
    {"form flag off",         "POST /?UserId=a HTTP/1.1",         "UserId=b",          false, "UserId",   "a"},
    {"absent everywhere",     "GET / HTTP/1.1",                   "x=1",               true,  "Password", ""},
    {"suffix matches too",    "GET /?MyUserId=7 HTTP/1.1",        "",                  false, "UserId",   "7"},
    {"value to the end",      "Request=Logon",                    "",                  false, "Request",  "Logon"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    THttpRequest request;
    request.RequestText = row.request;
    request.FormText = row.form;
    request.HasFormText = row.hasForm;
    // The preset shows that an absent parameter overwrites the value with "", whereas a null
    // request, below, leaves it as it was.
    std::string value = "unchanged";
    GetHttpParam(&request, row.param, value);
    EXPECT_EQ(value, row.value);
  }
  std::string value = "kept";
  GetHttpParam(nullptr, "x", value);
  EXPECT_EQ(value, "kept");
}

// Adds nothing, so the tests run TClient's own handling.
class TPlainClient : public TClient {};

TEST(HttpReplies, LogonPageForAnUnauthenticatedRequestWithAContentLengthThatMatches) {
  TRawPeer peer;
  TPlainClient client;
  client.PrimaryHostName = "127.0.0.1";
  client.PrimaryHostPort = peer.Port();
  // Method 0 is plain TCP, so the peer reads the reply's bytes as they were written.
  client.PrimaryConnectionMethod = 0;
  client.Connect();
  // Waiting this way keeps the event loop running, which the connection needs to report itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
  auto request = std::make_unique<THttpRequest>();
  request->RequestText = "GET /?Request=Report HTTP/1.1";
  // A borrowed pointer: the client keeps owning the socket the reply goes out on.
  request->Socket = client.Socket.get();
  client.QMWMHttpMessage(std::move(request));  // no server: the logon page, then the close

  // Once the close has been seen the reply is complete, so the read below needs no waiting time.
  ASSERT_TRUE(peer.WaitForClose(kWait));
  const auto bytes = peer.WaitForBytes(1, 0ms);
  const std::string reply(bytes.begin(), bytes.end());
  // The first blank line ends the header. The body starts with a further "\r\n\r\n", whose four
  // bytes count towards Content-Length.
  const size_t headerEnd = reply.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\nServer: DLS-WebSvc/1.0\r\nDate: ", 0), 0u);
  const std::string body = reply.substr(headerEnd + 4);
  EXPECT_NE(reply.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(body.rfind("\r\n\r\n<html>", 0), 0u);
  EXPECT_NE(body.find("<b>TCPHttpServer.Authenticate - exception: Nil aHttpServer parameter</b>"),
            std::string::npos);
  EXPECT_NE(body.find("action=\"?Request=Logon\""), std::string::npos);
}

// "logon" in lower case must still take the logon route.
TEST(HttpReplies, LogonRequestsReachTheHandlerOrGetTheErrorPage) {
  TPlainClient client;
  int handled = 0;
  // The handler takes ownership of the request, so a new one is built for each call.
  auto logon = [] {
    auto request = std::make_unique<THttpRequest>();
    request->RequestText = "POST /?Request=logon HTTP/1.1";
    return request;
  };
  client.QMWMHttpMessage(logon());  // no handler, no socket: the error page is dropped safely
  client.OnHttpRequest = [&](TCommControl*, THttpRequest& r) {
    ++handled;
    EXPECT_EQ(r.RequestText, "POST /?Request=logon HTTP/1.1");
  };
  client.QMWMHttpMessage(logon());
  // Shows that the handler ran, without which the check inside it would prove nothing. The first
  // request came before the handler was set and is not counted.
  EXPECT_EQ(handled, 1);
}

}  // namespace
