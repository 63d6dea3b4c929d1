#pragma once

// The comm control's HTTP request path: helpers that read a browser request's parameters and
// queue replies (a logon page, an error page) on the request's socket. No HTTP server exists in
// the program and nothing posts WM_HTTPMESSAGE, so this path is dormant; it is kept complete so
// that a server can be plugged in.
//
// GUI thread only.

#include <memory>
#include <string>

#include "platform/PostEvent.h"

class QMTCPClientSocket;

inline constexpr uint32_t WM_HTTPMESSAGE = 48497;

// One request, as an HTTP server would post it. The receiver owns it.
struct THttpRequest : TPostedPayload {
  // The request line with its query.
  std::string RequestText;
  // The posted body, when HasFormText.
  std::string FormText;
  bool HasFormText = false;
  // The browser's connection, on which replies are queued; borrowed.
  QMTCPClientSocket* Socket = nullptr;
};

// An HTTP server's own checks.
class THttpServer {
 public:
  virtual ~THttpServer() = default;
  virtual bool Authenticate(const THttpRequest& request, std::string& errorText) = 0;
};

// The value of parameter name (any case) in the form text, else in the request text; the value
// runs to the first blank or "&". Empty when absent or when request is nullptr.
void GetHttpParam(const THttpRequest* request, const std::string& name, std::string& value);
void GetHttpParamValue(const THttpRequest& request, const std::string& name, std::string& value);

// The server's verdict; false with errorText for a missing server or request, or an exception.
bool Authenticate(THttpServer* server, const THttpRequest* request, std::string& errorText);

// Queues the response header announcing contentLength bytes of body.
void SendHeader(const THttpRequest& request, size_t contentLength);
void SendHttpText(QMTCPClientSocket& socket, const std::string& text);
// The logon page with message in its bold line, then the connection closes once it is sent.
void SendLogonPage(const THttpRequest* request, const std::string& message);
void SendErrorPage(const THttpRequest* request, const std::string& text);
// The page SendLogonPage sends.
std::string LogonPage(const std::string& message);
