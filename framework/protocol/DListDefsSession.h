#pragma once

// The DLS session: logon and its answer, the software advisory, the heartbeat and its answer,
// the application-server logon and the two session records the server keeps in system lists
// (class ids 12019 to 12026). A password travels only as its PasswordDigest
// (framework/protocol/PasswordDigest.h).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// Message 1, to the server. The key is Password, the first ULONG. DLSMessagingVersion is 2004
// and DomainMessagingVersion 1 in every logon this client sends.
#define TDLSMsgLogon_MEMBERS(M)                                                                    \
  M(BIT, bSpare) M(String, UserName) M(ULONG, Password) M(String, PrimaryDomainStr)                \
  M(ULONG, DLSMessagingVersion) M(ULONG, DomainMessagingVersion) M(String, NetworkAddress)         \
  M(BIT, IsDBClient) M(BIT, IsMDPClient) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgLogon : public TRecord {
  VANTRIC_RECORD(TDLSMsgLogon, 12019, TDLSMsgLogon_MEMBERS)
};

// Message 3, to the client.
#define TDLSMsgSoftwareVersionAdvisory_MEMBERS(M)                                                  \
  M(ULONG, CurrentDLSVersion) M(ULONG, CurrentDomainVersion) M(BIT, UpdateRequired)                \
  M(BIT, UpdateRecommended) M(String, URLInformation) M(String, DisplayMessage)                    \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgSoftwareVersionAdvisory : public TRecord {
  VANTRIC_RECORD(TDLSMsgSoftwareVersionAdvisory, 12020, TDLSMsgSoftwareVersionAdvisory_MEMBERS)
};

// Message 15, to the server; declared and sendable, never built by this client.
#define TDLSMsgAppServerLogon_MEMBERS(M)                                                           \
  M(ULONG, ServerSerialNumber) M(ULONG, AppServerSessionId) M(ULONG, DLSUserId)                    \
  M(String, LocalDomain) M(String, NetworkAddress) M(ULONG, LocalPort) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgAppServerLogon : public TRecord {
  VANTRIC_RECORD(TDLSMsgAppServerLogon, 12021, TDLSMsgAppServerLogon_MEMBERS)
};

// Record of the system list "DLSAppServerSessionInfoDList".
#define TDLSAppServerSessionInfo_MEMBERS(M)                                                        \
  M(ULONG, SessionId) M(String, Domain) M(ULONG, AppServerSessionId) M(ULONG, DLSUserId)           \
  M(ULONG, ServerSerialNumber) M(String, NetworkAddress) M(ULONG, LocalPort) M(BIT, IsPrimary)     \
  M(BIT, IsConnected) M(BIT, DuplicateSerialNumber) M(TDateTime, LastConnectTime)                  \
  M(TDateTime, LastDisconnectTime) M(TDateTime, LastActivity) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSAppServerSessionInfo : public TRecord {
  VANTRIC_RECORD(TDLSAppServerSessionInfo, 12022, TDLSAppServerSessionInfo_MEMBERS)
};

// Message 2, to the client. On Success the three ids become the client's domain, session and
// DLS user ids; FailureReason says why a logon was refused.
#define TDLSMsgLogonResponse_MEMBERS(M)                                                            \
  M(BIT, Success) M(ULONG, LocalDomainId) M(ULONG, LocalSessionId) M(ULONG, LocalDLSUserId)        \
  M(String, Domains) M(String, FailureReason) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgLogonResponse : public TRecord {
  VANTRIC_RECORD(TDLSMsgLogonResponse, 12023, TDLSMsgLogonResponse_MEMBERS)
};

// Record of the system list "DLSSessionInfoDList".
#define TDLSSessionInfo_MEMBERS(M)                                                                 \
  M(ULONG, DLSSessionInfoId) M(BIT, NeedsResend) M(String, UserName) M(String, NetworkAddress)     \
  M(ULONG, DLSUserId) M(TDateTime, ConnectTime) M(TDateTime, DisconnectTime)                       \
  M(TDateTime, LastActivity) M(BIT, IsDBClient) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSSessionInfo : public TRecord {
  VANTRIC_RECORD(TDLSSessionInfo, 12024, TDLSSessionInfo_MEMBERS)
};

// Message 4, to the server. SentTime travels as 0: the client keeps the send time itself. The key
// is SYSTEM_UserID, the only ULONG.
#define TDLSMsgHeartbeat_MEMBERS(M) M(TDateTime, SentTime) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgHeartbeat : public TRecord {
  VANTRIC_RECORD(TDLSMsgHeartbeat, 12025, TDLSMsgHeartbeat_MEMBERS)
};

// Message 5, to the client: the server's clock.
#define TDLSMsgHeartbeatAck_MEMBERS(M) M(TDateTime, ServerTime) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgHeartbeatAck : public TRecord {
  VANTRIC_RECORD(TDLSMsgHeartbeatAck, 12026, TDLSMsgHeartbeatAck_MEMBERS)
};

// clang-format on
