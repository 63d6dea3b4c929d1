#pragma once

// TDLSPeer: a DLS client made of a TTestPeer and the records, for tests of the list server's
// protocol. It sends records as frames built by EncodeFrame and reads what comes back, expanding
// envelopes by hand (TestPeer's zlib reader), then decoding the object with the class registry.
// Every read has TTestPeer's time-out. One thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/protocol/DListDefs.h"
#include "tests/listserver/TestPeer.h"

struct TDLSMessage {
  uint16_t MsgId = 0;
  std::unique_ptr<TSerializable> Object;
};

class TDLSPeer {
 public:
  // receiveBuffer > 0 shrinks the socket's receive buffer (a slow reader); from, when not 0, is
  // the loopback address the connection comes from (see TTestPeer).
  explicit TDLSPeer(uint16_t port, int receiveBuffer = 0, uint32_t from = 0)
      : peer_(port, receiveBuffer, from) {}

  // False when the connection refuses the bytes.
  bool Send(uint16_t msgId, const TSerializable& object);
  // The wire underneath, for bytes built by hand.
  TTestPeer& Peer() { return peer_; }
  // The next message under its own id; nothing when the connection ends, the time-out passes
  // or the bytes do not decode.
  std::optional<TDLSMessage> Receive();
  // The next message, which must be msgId carrying a T (a test failure and nullptr otherwise).
  template <class T>
  std::unique_ptr<T> Expect(uint16_t msgId);

  // Sends a logon as the client does (versions 2004 and 1) and returns the answer.
  std::unique_ptr<TDLSMsgLogonResponse> Logon(const std::string& userName, uint32_t password);
  // Sends a subscription as the client does: a clone of filter with WrappedList set, or the
  // empty filter object. Returns nothing; the answers are read with Expect.
  void Subscribe(uint16_t listId, const TSerializable* filter = nullptr);
  // Subscribes and reads the one answer (a test failure when another message comes first).
  std::unique_ptr<TDLSDMsgListSubscrResponse> SubscribeAndWait(
      uint16_t listId, const TSerializable* filter = nullptr);
  // True when nothing arrived beyond what was read: a heartbeat's answer is the next message.
  bool NothingElseArrived();

  TTestPeer& Raw() { return peer_; }

 private:
  TTestPeer peer_;
};

// A peer on a connection of its own to port, logged on as userName with password's digest; a
// refused logon fails the test.
std::unique_ptr<TDLSPeer> LoggedOnPeer(uint16_t port, const std::string& userName,
                                       const std::string& password);

template <class T>
std::unique_ptr<T> TDLSPeer::Expect(uint16_t msgId) {
  std::optional<TDLSMessage> message = Receive();
  if (!message) {
    ADD_FAILURE() << "no msg " << msgId << " arrived";
    return nullptr;
  }
  if (message->MsgId != msgId || dynamic_cast<T*>(message->Object.get()) == nullptr) {
    ADD_FAILURE() << "msg " << message->MsgId << " " << message->Object->ClassName()
                  << " arrived, not msg " << msgId << " " << T::StaticClass().ClassName;
    return nullptr;
  }
  return std::unique_ptr<T>(static_cast<T*>(message->Object.release()));
}
