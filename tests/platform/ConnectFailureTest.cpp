// What the user reads of a failed connection attempt: the kind a connect's error number gives,
// and the reason text of each kind (the detail only where the kind alone says nothing).
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/ConnectFailure.h"

namespace {

using K = TConnectFailureKind;

TEST(ConnectFailureTest, AConnectsErrorNumberGivesItsKind) {
  // clang-format off
  const struct { const char* name; int error; K kind; } cases[] = {
    {"refused",          ECONNREFUSED, K::kRefused},
    {"timed out",        ETIMEDOUT,    K::kTimedOut},
    {"host unreachable", EHOSTUNREACH, K::kOther},
    {"reset",            ECONNRESET,   K::kOther},
    {"none",             0,            K::kOther},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConnectFailureFromErrno(row.error), row.kind);
  }
}

TEST(ConnectFailureTest, EachKindHasItsReasonAndOnlyTheOtherKindShowsTheDetail) {
  // clang-format off
  const struct { K kind; const char* detail; const char* reason; } cases[] = {
    {K::kRefused,               "connect to 127.0.0.1:1 failed: Connection refused", "Connection refused"},
    {K::kTimedOut,              "TLS handshake: Connection timed out",               "Connection timed out"},
    {K::kNameNotResolved,       "Unable to resolve host x.invalid: Name unknown",    "Host name not resolved"},
    {K::kCertificateNotTrusted, "certificate verify failed",                         "Certificate not trusted"},
    {K::kHostNameMismatch,      "certificate verify failed (hostname mismatch)",     "Host name mismatch"},
    {K::kProtocolVersion,       "unsupported protocol",                              "Protocol version not supported"},
    {K::kOther,                 "socket not usable",                                 "Connection failed: socket not usable"},
    {K::kOther,                 "",                                                  "Connection failed"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(TConnectFailure({row.kind, row.detail}).Reason(), row.reason);
  }
}

}  // namespace
