/*
 * Turns records into wire frames and received frames back into records, so that a test can talk to
 * the list server as a client. Typed reads go through Receive; Logon, SubscribeAndWait and
 * NothingElseArrived send one request and take the very next message as its answer, so messages
 * still unread must be consumed first.
 */
#include "tests/listserver/DLSPeer.h"

#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/transport/Frame.h"

bool TDLSPeer::Send(uint16_t msgId, const TSerializable& object) {
  return peer_.Send(EncodeFrame(msgId, object)->TakeBytes());
}

std::optional<TDLSMessage> TDLSPeer::Receive() {
  std::optional<TWireFrame> frame = peer_.ReadFrame();
  if (!frame) return std::nullopt;
  TDLSMessage message;
  message.MsgId = frame->MsgId;
  TBytes object = std::move(frame->Object);
  if (frame->MsgId == kEnvelopeMsgId) {
    const std::optional<TWireEnvelope> envelope = ParseEnvelope(object);
    // The envelope's id is wider than a frame's: without the range check 0x10017 would narrow to
    // 23 and pass for another message.
    if (!envelope || envelope->MsgId > 0xFFFF) return std::nullopt;
    message.MsgId = static_cast<uint16_t>(envelope->MsgId);
    object = Inflate(envelope->Compressed, envelope->OriginalSize);
  }
  TMemoryStream stream(std::move(object));
  try {
    message.Object = DeSerializeFromStream(stream);
  } catch (const Exception& e) {
    ADD_FAILURE() << "msg " << message.MsgId << " does not decode: " << e.what();
    return std::nullopt;
  }
  // Leftover bytes fail the test, but the decoded message is still returned.
  EXPECT_EQ(stream.Remaining(), 0u) << "bytes after the object of msg " << message.MsgId;
  return message;
}

std::unique_ptr<TDLSMsgLogonResponse> TDLSPeer::Logon(const std::string& userName,
                                                      uint32_t password) {
  TDLSMsgLogon logon;
  logon.UserName = userName;
  logon.Password = password;
  logon.DLSMessagingVersion = 2004;
  logon.DomainMessagingVersion = 1;
  logon.NetworkAddress = "10.1.2.3";
  EXPECT_TRUE(Send(kMsgLogon, logon));
  return Expect<TDLSMsgLogonResponse>(kMsgLogonResponse);
}

std::unique_ptr<TDLSPeer> LoggedOnPeer(uint16_t port, const std::string& userName,
                                       const std::string& password) {
  auto peer = std::make_unique<TDLSPeer>(port);
  const auto answer = peer->Logon(userName, PasswordDigest(password));
  // A non-fatal check: the caller gets the peer even after a refused logon.
  EXPECT_TRUE(answer && answer->Success);
  return peer;
}

void TDLSPeer::Subscribe(uint16_t listId, const TSerializable* filter) {
  TDLSMsgDListSubscription request;
  request.ListId = listId;
  if (filter != nullptr) {
    // The request owns a copy, so the caller keeps its filter.
    request.FilterObj.Reset(filter->Clone());
    request.WrappedList = true;
  } else {
    request.FilterObj.Reset(std::make_unique<TDLSDListEmptyFilterObj>());
  }
  EXPECT_TRUE(Send(kMsgDListSubscription, request));
}

std::unique_ptr<TDLSDMsgListSubscrResponse> TDLSPeer::SubscribeAndWait(
    uint16_t listId, const TSerializable* filter) {
  Subscribe(listId, filter);
  return Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse);
}

bool TDLSPeer::NothingElseArrived() {
  // Relies on answers coming in order: a stray message is read in the acknowledgement's place,
  // which consumes it and fails the test inside Expect.
  if (!Send(kMsgHeartbeat, TDLSMsgHeartbeat())) return false;
  return Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck) != nullptr;
}
