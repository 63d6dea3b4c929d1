#pragma once

// TConnectFailure: why one attempt to reach the server failed, in a form a user can read (the
// kind) and the technical text that goes with it (the detail). The socket helpers and the TLS
// engine name the kind where they see the cause; the connection's reader thread hands the
// failure to the GUI thread inside its posted report, which owns its copy.
//
// Plain values; any thread.

#include <string>

enum class TConnectFailureKind {
  kRefused,                // nothing listens on the port
  kTimedOut,               // no answer within the attempt's time
  kNameNotResolved,        // the host name gives no address
  kCertificateNotTrusted,  // the server's certificate chain does not lead to a trusted CA
  kHostNameMismatch,       // the certificate is not for the host name (or address) connected to
  kProtocolVersion,        // client and server share no TLS version
  kOther,                  // anything else; the detail says what
};

struct TConnectFailure {
  TConnectFailureKind Kind = TConnectFailureKind::kOther;
  std::string Detail;

  // What the user reads: the kind's text, and for kOther the detail after it.
  std::string Reason() const;
};

// The user's text of a kind: "Connection refused", "Certificate not trusted", ...
const char* ConnectFailureText(TConnectFailureKind kind);

// The kind of a failed connect's error number: ECONNREFUSED is kRefused, ETIMEDOUT kTimedOut,
// every other number kOther.
TConnectFailureKind ConnectFailureFromErrno(int error);
