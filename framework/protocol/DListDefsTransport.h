#pragma once

// The compression envelope, the ping records and the HTTP endpoint messages.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// A message whose compact form was compressed for the wire (zlib stream format): it travels
// under message id 12044 and carries the inner message's id and the byte count of its compact
// form, from which it is expanded. Its key is MsgId.
#define TMsgEnvelope_MEMBERS(M)                                                                    \
  M(Nested<TSerMemoryStream>, CompressedData) M(ULONG, MsgId) M(ULONG, OriginalSize)               \
  VANTRIC_SYSTEM_MEMBERS(M)
class TMsgEnvelope : public TRecord {
  VANTRIC_RECORD(TMsgEnvelope, 12044, TMsgEnvelope_MEMBERS)
};

// A ping and its answer: registered, without a message id. Key SYSTEM_UserID.
#define TDLSMsgPing_MEMBERS(M) M(String, PingGUID) M(String, Description) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgPing : public TRecord {
  VANTRIC_RECORD(TDLSMsgPing, 12039, TDLSMsgPing_MEMBERS)
};

#define TDlsMsgPingAck_MEMBERS(M)                                                                  \
  M(String, PingGUID) M(String, AckResponse) VANTRIC_SYSTEM_MEMBERS(M)
class TDlsMsgPingAck : public TRecord {
  VANTRIC_RECORD(TDlsMsgPingAck, 12040, TDlsMsgPingAck_MEMBERS)
};

// Message 29, to the server: a session announces its own HTTP endpoint. Nothing sends it.
#define TDLSMsgRegisterHttpPort_MEMBERS(M)                                                         \
  M(ULONG, SessionId) M(String, HttpHost) M(ULONG, HttpPort) M(BIT, UseHttps)                      \
  M(String, HttpHomePage) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgRegisterHttpPort : public TRecord {
  VANTRIC_RECORD(TDLSMsgRegisterHttpPort, 12048, TDLSMsgRegisterHttpPort_MEMBERS)
};

// Message 30, to the client: the endpoint of the list server's own web service.
#define TDLSMsgRegisterHttpPortAck_MEMBERS(M)                                                      \
  M(ULONG, SessionId) M(String, DLSHttpHost) M(ULONG, DLSHttpPort) M(BIT, DLSUseHttps)             \
  M(String, DLSHttpHomePage) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgRegisterHttpPortAck : public TRecord {
  VANTRIC_RECORD(TDLSMsgRegisterHttpPortAck, 12049, TDLSMsgRegisterHttpPortAck_MEMBERS)
};

// clang-format on
