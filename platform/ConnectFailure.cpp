/*
 * Turns failure kinds into the phrases a user reads, and socket error numbers into kinds.
 */
#include "platform/ConnectFailure.h"

#include <cerrno>

std::string TConnectFailure::Reason() const {
  std::string text = ConnectFailureText(Kind);
  // With kOther, a detail "reset" gives "Connection failed: reset"; an empty detail adds no colon.
  // Other kinds leave the detail out.
  if (Kind == TConnectFailureKind::kOther && !Detail.empty()) text += ": " + Detail;
  return text;
}

const char* ConnectFailureText(TConnectFailureKind kind) {
  switch (kind) {
    case TConnectFailureKind::kRefused:
      return "Connection refused";
    case TConnectFailureKind::kTimedOut:
      return "Connection timed out";
    case TConnectFailureKind::kNameNotResolved:
      return "Host name not resolved";
    case TConnectFailureKind::kCertificateNotTrusted:
      return "Certificate not trusted";
    case TConnectFailureKind::kHostNameMismatch:
      return "Host name mismatch";
    case TConnectFailureKind::kProtocolVersion:
      return "Protocol version not supported";
    case TConnectFailureKind::kOther:
      // Leaves the switch so that kOther and a value outside the enumeration share the closing
      // text.
      break;
  }
  return "Connection failed";
}

TConnectFailureKind ConnectFailureFromErrno(int error) {
  switch (error) {
    case ECONNREFUSED:
      return TConnectFailureKind::kRefused;
    case ETIMEDOUT:
      return TConnectFailureKind::kTimedOut;
    default:
      return TConnectFailureKind::kOther;
  }
}
