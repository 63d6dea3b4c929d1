#pragma once

// QMTCPSerializableSocket: the client socket that speaks frames. It writes objects as frames into
// the send queue and reassembles received bytes into objects on the reader thread, expanding
// envelopes there too while compression is on, and posts them to the GUI thread, each inside a
// QMTCPSerializableMessage, those of one receive together in a QMTCPSerializableBatch.
// CompressAndSend and ExpandEnvelope wrap a large message's compact form, zlib-compressed, into a
// TMsgEnvelope and unwrap it again.
//
// A frame whose Length is outside the limits, or whose object does not decode, closes the
// connection like a failed receive: the byte stream cannot be trusted after it.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/records/Serializable.h"
#include "framework/transport/Frame.h"
#include "framework/transport/TCPSockComp.h"

// What is left of an envelope expanded on its way to dispatch (ExpandCarried).
struct TExpandedEnvelope {
  // The contents' message id.
  uint16_t MsgId = 0;
  // The envelope's own class and nominal size, for the log line and the byte count.
  uint16_t ClassId = 0;
  const char* ClassName = "";
  uint32_t Size = 0;
  // The contents' nominal size.
  uint32_t ContentsSize = 0;
  // Expanded bytes after the contents, which were ignored.
  size_t TrailingBytes = 0;
  // Why the envelope did not expand or its contents did not decode; empty when they did.
  std::string Failure;
};

// What the reader thread posts for every received message. The receiver owns it and the object.
struct QMTCPSerializableMessage : TPostedPayload {
  // The frame's object or, once its envelope is expanded, the contents (none when that failed).
  std::unique_ptr<TSerializable> Obj;
  // The frame's MsgId as received (12044 for an envelope).
  uint16_t MsgId = 0;
  // Set once the envelope under 12044 has been expanded, or has failed to.
  std::optional<TExpandedEnvelope> Envelope;
  // The socket that received it; the socket itself is never reached through the message.
  int32_t ConnectionId = 0;
  // When the frame's last byte was taken in by the reader thread.
  std::chrono::steady_clock::time_point ReceivedAt;
  // Bytes the frame held after its object, which were ignored.
  size_t TrailingBytes = 0;
};

// What the reader thread posts under WM_TCPSOCKETMESSAGES: received messages in their order, up
// to kMaxPostBatch, one allocation and one post for them all. The receiver owns it.
struct QMTCPSerializableBatch : TPostedPayload {
  std::vector<QMTCPSerializableMessage> Messages;
};

class QMTCPSerializableSocket : public QMTCPClientSocket {
 public:
  // The reader thread feeds this object's frame reader: it is stopped before that goes.
  ~QMTCPSerializableSocket() override { StopThreads(); }

  // The largest frame accepted from the server; tests may lower it before Start.
  uint32_t MaxFrameLength = kMaxFrameLength;
  // The reader thread expands every envelope it receives (ExpandCarried) before posting it, so
  // the GUI thread never spends the expansion and decoding of a large answer. Set by the creator
  // while compression is on; read by the reader at each envelope.
  std::atomic<bool> ExpandEnvelopes{false};

  // Queues obj as one frame under msgId. Returns SendStream's result; obj stays the caller's.
  // GUI thread.
  int SendObject(uint16_t msgId, const TSerializable& obj);

 protected:
  void DataReceived(const uint8_t* data, size_t size) override;
  size_t SpareMemory() const override;
  void ReleaseSpareMemory() override;
  // Adds the message to the batch for the GUI thread; trailingBytes: what followed the object in
  // its frame.
  void MessageComplete(uint16_t msgId, std::unique_ptr<TSerializable> obj,
                       size_t trailingBytes = 0);
  void CloseReceivedBatch() override;

 private:
  // Decodes the frame's object straight from the reader's buffer, which it hands back. Raises
  // EDeserializationException naming the message when the object does not decode.
  void FrameReceived(uint16_t msgId, std::vector<uint8_t>& body);

  // Encodes obj's frame and queues it, a small one by copy (SendCopy).
  int QueueFrame(uint16_t msgId, const TSerializable& obj);

  std::unique_ptr<TFrameReader> frameReader_;  // made at the first received byte
  std::unique_ptr<QMTCPSerializableBatch> batch_;  // the reader's: messages not queued yet
  TMemoryStream smallFrame_;                   // SendObject's caller's: small frames encoded here
};

// Messages whose nominal size exceeds this travel in an envelope (when compression is on); 0 or
// less turns compression off. Set once at start-up. The client's own setting: the list server
// has its own (TListServerOptions).
extern int CompressionThreshold;

// Whether a message id goes unlogged, sent or received: the heartbeat, its answer and the
// event-log entry, which would drown the connection's log.
bool IsQuietMessage(uint16_t msgId);

// Sends obj plain, or inside a TMsgEnvelope under 12044 when its MemorySize exceeds
// CompressionThreshold. Returns SendObject's result; obj stays the caller's. GUI thread.
int CompressAndSend(QMTCPSerializableSocket& socket, uint16_t msgId, const TSerializable& obj);

// The envelope's frame body for obj: a TMsgEnvelope with the compressed compact form. GUI thread
// (or any one thread).
std::unique_ptr<TSerializable> MakeEnvelope(uint16_t msgId, const TSerializable& obj);

// When msgId is 12044, returns the object rebuilt from the envelope and sets msgId to the inner
// message's id; otherwise returns obj. The envelope is expanded no further than the size it
// announces (OriginalSize). Raises Exception for an envelope that does not expand (damaged,
// larger than it announces or than kMaxFrameLength) or whose contents do not decode; the caller
// drops that message. trailingBytes, when given, receives the count of expanded bytes after the
// inner object, which are ignored.
std::unique_ptr<TSerializable> ExpandEnvelope(uint16_t& msgId, std::unique_ptr<TSerializable> obj,
                                              size_t* trailingBytes = nullptr);

// When message carries an envelope (12044) not yet expanded, expands it in place: Obj becomes the
// contents and Envelope says what the envelope was, or, when ExpandEnvelope raises, Obj is freed
// and Envelope->Failure says why. Anything else is left as it is. The reader thread's work when
// ExpandEnvelopes is on; the GUI thread's for an envelope that arrived without it.
void ExpandCarried(QMTCPSerializableMessage& message);
