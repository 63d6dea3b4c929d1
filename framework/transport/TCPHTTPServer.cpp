/*
 * Reads parameters from a browser request's text and queues HTML replies on its socket. A page
 * leaves as two sends, header then body, so the body is built first and its length announced. The
 * connection is told to close only after both are queued. Exceptions met while authenticating or
 * answering are logged here rather than passed to the caller.
 */
#include "framework/transport/TCPHTTPServer.h"

#include <ctime>

#include "framework/errors/Exceptions.h"
#include "framework/logging/XLogger.h"
#include "framework/records/MemoryStream.h"
#include "framework/text/TextConvert.h"
#include "framework/transport/TCPSockComp.h"

namespace {

// The text after "NAME=" in text, or nothing.
bool FindParam(const std::string& text, const std::string& name, std::string& rest) {
  // Both sides are upper-cased to compare, but the value is cut from the original text and keeps
  // its case. That needs UpperCase to preserve length, since the position found in one is used in
  // the other.
  const std::string key = UpperCase(name) + "=";
  const size_t at = UpperCase(text).find(key);
  if (at == std::string::npos) return false;
  rest = text.substr(at + key.size());
  return true;
}

// "Date:" wants GMT, so the time is taken in UTC.
std::string HttpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  // The text takes 25 characters, well within the buffer. Day and month names follow the C locale,
  // which gives the English ones HTTP expects unless the program changes it.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S", &utc);
  return std::string(text) + " GMT";
}

// Between the header's empty line and the page: two more line ends, counted in the body.
constexpr const char* kBodyLead = "\r\n\r\n";

}  // namespace

void GetHttpParam(const THttpRequest* request, const std::string& name, std::string& value) {
  if (request) GetHttpParamValue(*request, name, value);
}

void GetHttpParamValue(const THttpRequest& request, const std::string& name, std::string& value) {
  std::string rest;
  // The form text wins when both carry the name; the request text is searched only if the form has
  // no match. FormText is ignored unless HasFormText is set.
  const bool found = (request.HasFormText && FindParam(request.FormText, name, rest)) ||
                     FindParam(request.RequestText, name, rest);
  if (!found) {
    value.clear();
    return;
  }
  // In "GET /?Request=Logon HTTP/1.1", the name "request" yields "Logon", as the blank before the
  // protocol ends it. With neither delimiter the rest of the text is taken. Escapes stay as they
  // were sent.
  value = rest.substr(0, rest.find_first_of(" &"));
}

bool Authenticate(THttpServer* server, const THttpRequest* request, std::string& errorText) {
  try {
    // Thrown inside the try so that a missing argument ends like a failing server: errorText
    // filled, a log line, false. A plain refusal by the server returns false without logging.
    if (request == nullptr) throw Exception("Nil httpMsg parameter");
    if (server == nullptr) throw Exception("Nil aHttpServer parameter");
    return server->Authenticate(*request, errorText);
  } catch (const std::exception& e) {
    errorText = std::string("TCPHttpServer.Authenticate - exception: ") + e.what();
    XLog(errorText);
    return false;
  }
}

// contentLength must match the bytes queued next, because the browser uses it to find the end of
// the body.
void SendHeader(const THttpRequest& request, size_t contentLength) {
  try {
    if (request.Socket == nullptr) throw Exception("no connection to answer on");
    SendHttpText(*request.Socket,
                 "HTTP/1.1 200 OK\r\n"
                 "Server: DLS-WebSvc/1.0\r\n"
                 "Date: " +
                     HttpDate() +
                     "\r\n"
                     "Connection: Keep-Alive\r\n"
                     "Content-Length: " +
                     std::to_string(contentLength) +
                     "\r\n"
                     "Content-Type: text/html\r\n"
                     "Cache-control: private\r\n\r\n");
  } catch (const std::exception& e) {
    XLog(std::string("TCPHttpServer.SendHeader - exception: ") + e.what());
  }
}

void SendHttpText(QMTCPClientSocket& socket, const std::string& text) {
  auto stream = std::make_unique<TMemoryStream>(text.data(), text.size());
  // Ownership of the stream moves to the socket here.
  socket.SendStream(std::move(stream));
}

std::string LogonPage(const std::string& message) {
  const char* nbsp = "&nbsp;&nbsp;";
  std::string page;
  page += "<html>\r\n\r\n<head>\r\n\r\n";
  page += "<meta http-equiv=\"Content-Language\" content=\"en-us\">\r\n";
  page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\r\n";
  page += "<title>DLS Logon</title>\r\n</head>\r\n\r\n<body>\r\n\r\n";
  // The form posts to Request=Logon with the fields UserId and Password, the names a receiver must
  // ask GetHttpParamValue for. The script below finds the form and its first field by name, so a
  // rename has to be made there too.
  page += "<form name=\"LogonForm\" method=\"POST\" action=\"?Request=Logon\">\r\n";
  page += "<p><b>DLS Logon</b></p>\r\n";
  page += std::string("<p>User ID:") + nbsp +
          "<input type=\"text\" name=\"UserId\" size=\"20\" tabindex=\"1\"></p>\r\n";
  page += std::string("<p>Password:") + nbsp +
          "<input type=\"password\" name=\"Password\" size=\"20\" tabindex=\"2\"></p>\r\n";
  page += "<p><b>" + message + "</b></p>\r\n";
  page += std::string(
              "<p><input type=\"submit\" value=\"Submit\" name=\"SubmitBtn\" "
              "tabindex=\"3\">") +
          nbsp + "<input type=\"reset\" value=\"Reset\" name=\"ResetBtn\" tabindex=\"4\"></p>\r\n";
  page += "</form>\r\n<p>&nbsp;</p>\r\n\r\n";
  page += "<script>document.LogonForm.UserId.focus();</script>\r\n";
  page += "</body>\r\n\r\n</html>\r\n";
  return page;
}

void SendLogonPage(const THttpRequest* request, const std::string& message) {
  if (request == nullptr) return;
  try {
    if (request->Socket == nullptr) throw Exception("no connection to answer on");
    // The lead's four bytes belong to the body: a page of 1000 bytes is announced as 1004.
    const std::string body = kBodyLead + LogonPage(message);
    // The length counts every byte after the header's empty line.
    SendHeader(*request, body.size());
    SendHttpText(*request->Socket, body);
    // Comes last, once header and body are both queued, so that the close follows them.
    request->Socket->CloseAfterSend();
  } catch (const std::exception& e) {
    XLog(std::string("TCPHttpServer.SendHeader - exception: ") + e.what());
  }
}

void SendErrorPage(const THttpRequest* request, const std::string& text) {
  if (request == nullptr) return;
  try {
    if (request->Socket == nullptr) throw Exception("no connection to answer on");
    // The parentheses build a std::string first; two character pointers could not be added. For
    // the text "x" the length is 4 + 7 + 1 + 4 = 16.
    const std::string body = kBodyLead + ("Error: " + text + "\r\n\r\n");
    SendHeader(*request, body.size());
    SendHttpText(*request->Socket, body);
    request->Socket->CloseAfterSend();
  } catch (const std::exception& e) {
    XLog(std::string("TCPHttpServer.SendHeader - exception: ") + e.what());
  }
}
