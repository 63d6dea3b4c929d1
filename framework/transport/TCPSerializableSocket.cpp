#include "framework/transport/TCPSerializableSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "framework/logging/XLogger.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/records/BufferPool.h"
#include "framework/transport/Compression.h"

int CompressionThreshold = kDefaultCompressionThreshold;

bool IsQuietMessage(uint16_t msgId) {
  return msgId == kMsgHeartbeat || msgId == kMsgHeartbeatAck || msgId == kMsgGlobalEventLogEntry;
}

namespace {

// The element of an element-added or element-updated message, for the log line. Those two go
// from server to client, so a client's own add and update requests are logged as themselves.
const TSerializable& LoggedObject(uint16_t msgId, const TSerializable& obj, std::string& suffix) {
  const TSerializable* elem = nullptr;
  if (msgId == kMsgDListElemAdded) {
    if (auto* added = dynamic_cast<const TDLSMsgDListElemAdded*>(&obj)) elem = added->Elem.Get();
  } else if (msgId == kMsgDListElemUpdated) {
    if (auto* updated = dynamic_cast<const TDLSMsgDListElemUpdated*>(&obj)) {
      elem = updated->Elem.Get();
    }
  }
  if (elem == nullptr) return obj;
  if (auto* wrapper = dynamic_cast<const TDListElemWrapper*>(elem)) {
    suffix = ", " + std::to_string(wrapper->LocalListId);
  }
  return *elem;
}

}  // namespace

int QMTCPSerializableSocket::QueueFrame(uint16_t msgId, const TSerializable& obj) {
  // A message of small nominal size is encoded into a reused buffer and queued by copy. Its
  // texts may still make it large: such a frame goes as it is, with the buffer.
  if (obj.MemorySize() <= static_cast<int>(kMaxSharedFrame)) {
    EncodeFrameInto(msgId, obj, smallFrame_);
    if (smallFrame_.Size() <= kMaxSharedFrame)
      return SendCopy(smallFrame_.Data(), smallFrame_.Size());
    return SendStream(std::make_unique<TMemoryStream>(smallFrame_.TakeBytes()));
  }
  return SendStream(EncodeFrame(msgId, obj));
}

int QMTCPSerializableSocket::SendObject(uint16_t msgId, const TSerializable& obj) {
  const int result = QueueFrame(msgId, obj);
  // The line is made only for a sink that takes it: a burst of small messages pays nothing for it.
  if (!IsQuietMessage(msgId) && LogMessageSinkRegistered()) {
    std::string suffix;
    const TSerializable& logged = LoggedObject(msgId, obj, suffix);
    if (logged.ClassId() != TDLSGlobalEventLogEntry::kClassId) {
      char line[256];
      std::snprintf(line, sizeof line, "%d Sent MsgID : %d, ClassID : %d, ClassName : %s%s", result,
                    msgId, logged.ClassId(), logged.ClassName(), suffix.c_str());
      PostLogMessage("connectivity", 0, line);
    }
  }
  return result;
}

void QMTCPSerializableSocket::DataReceived(const uint8_t* data, size_t size) {
  if (!frameReader_) {
    frameReader_ = std::make_unique<TFrameReader>(
        [this](uint16_t msgId, std::vector<uint8_t>& body) { FrameReceived(msgId, body); },
        MaxFrameLength);
  }
  frameReader_->Feed(data, size);
}

size_t QMTCPSerializableSocket::SpareMemory() const {
  return (frameReader_ ? frameReader_->SpareBytes() : 0) + TBufferPool::KeptBytes();
}

void QMTCPSerializableSocket::ReleaseSpareMemory() {
  if (frameReader_) frameReader_->ReleaseSpare();
  TBufferPool::Release();
}

void QMTCPSerializableSocket::FrameReceived(uint16_t msgId, std::vector<uint8_t>& body) {
  TMemoryStream stream(std::move(body));
  stream.Seek(2);
  std::unique_ptr<TSerializable> obj;
  try {
    obj = DeSerializeFromStream(stream);
  } catch (const std::exception& e) {
    throw EDeserializationException("message " + std::to_string(msgId) +
                                    " does not decode: " + e.what());
  }
  const size_t trailing = stream.Remaining();
  // The buffer goes back to the reader for the next frame.
  body = stream.TakeBytes();
  if (trailing > 0) {
    XLog("QMTCPSerializableSocket.ByteReceived - " + std::to_string(trailing) +
         " bytes after the object of message " + std::to_string(msgId) + " ignored");
  }
  MessageComplete(msgId, std::move(obj), trailing);
}

void QMTCPSerializableSocket::MessageComplete(uint16_t msgId, std::unique_ptr<TSerializable> obj,
                                              size_t trailingBytes) {
  // An envelope carries a large message, whose expansion may take a while: the messages received
  // before it reach the GUI thread meanwhile.
  const bool expand = msgId == kEnvelopeMsgId && ExpandEnvelopes.load(std::memory_order_relaxed);
  if (expand) FlushReceived();
  if (!batch_) batch_ = std::make_unique<QMTCPSerializableBatch>();
  QMTCPSerializableMessage& message = batch_->Messages.emplace_back();
  message.Obj = std::move(obj);
  message.MsgId = msgId;
  message.ConnectionId = ConnectionId;
  // Taken before the decoding: the latency figures count it as part of the way to the views.
  message.ReceivedAt = ReceivedAt();
  message.TrailingBytes = trailingBytes;
  if (expand) ExpandCarried(message);
  if (batch_->Messages.size() >= kMaxPostBatch) FlushReceived();
}

void QMTCPSerializableSocket::CloseReceivedBatch() {
  if (batch_) PostReceived(WM_TCPSOCKETMESSAGES, std::move(batch_));
}

std::unique_ptr<TSerializable> MakeEnvelope(uint16_t msgId, const TSerializable& obj) {
  // Compression runs on one thread at a time per caller; one compressor per thread keeps the
  // z_stream's set-up out of every message.
  thread_local TZlibCompressor compressor;
  TMemoryStream plain;
  obj.SerializeToStream(plain);
  const auto start = std::chrono::steady_clock::now();
  auto envelope = std::make_unique<TMsgEnvelope>();
  envelope->MsgId = msgId;
  envelope->OriginalSize = static_cast<uint32_t>(plain.Size());
  const std::vector<uint8_t> packed = compressor.Compress(plain.Data(), plain.Size());
  envelope->CompressedData.As()->Stream.Write(packed.data(), packed.size());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[200];
  std::snprintf(line, sizeof line, "Compressed Message ID: %d   %d  %zu -> %zu  in %06.3f seconds",
                obj.ClassId(),
                plain.Size() ? static_cast<int>(packed.size() * 100 / plain.Size()) : 0,
                plain.Size(), packed.size(), seconds);
  PostLogMessage("systemmessages", 1, line);
  return envelope;
}

int CompressAndSend(QMTCPSerializableSocket& socket, uint16_t msgId, const TSerializable& obj) {
  if (CompressionThreshold > 0 && obj.MemorySize() > CompressionThreshold) {
    return socket.SendObject(kEnvelopeMsgId, *MakeEnvelope(msgId, obj));
  }
  return socket.SendObject(msgId, obj);
}

std::unique_ptr<TSerializable> ExpandEnvelope(uint16_t& msgId, std::unique_ptr<TSerializable> obj,
                                              size_t* trailingBytes) {
  if (msgId != kEnvelopeMsgId) return obj;
  auto* envelope = dynamic_cast<TMsgEnvelope*>(obj.get());
  auto* data = envelope ? envelope->CompressedData.As() : nullptr;
  if (data == nullptr) {
    throw Exception(std::string("message 12044 carries a ") + obj->ClassName() +
                    ", not an envelope");
  }
  // What the envelope announces is all it may expand to: a claim of 24 bytes is not a licence
  // for 64 MiB.
  const size_t announced = std::min<size_t>(envelope->OriginalSize, kMaxFrameLength);
  std::vector<uint8_t> expanded =
      ExpandZlib(data->Stream.Data(), data->Stream.Size(), announced, announced);
  if (expanded.size() != envelope->OriginalSize) {
    XLog("ExpandEnvelope - expanded " + std::to_string(expanded.size()) + " bytes, envelope said " +
         std::to_string(envelope->OriginalSize));
  }
  TMemoryStream stream(std::move(expanded));
  std::unique_ptr<TSerializable> inner = DeSerializeFromStream(stream);
  if (trailingBytes != nullptr) *trailingBytes = stream.Remaining();
  msgId = static_cast<uint16_t>(envelope->MsgId);
  return inner;
}

void ExpandCarried(QMTCPSerializableMessage& message) {
  if (message.MsgId != kEnvelopeMsgId || message.Envelope || !message.Obj) return;
  TExpandedEnvelope& envelope = message.Envelope.emplace();
  envelope.ClassId = message.Obj->ClassId();
  envelope.ClassName = message.Obj->ClassName();
  envelope.Size = static_cast<uint32_t>(message.Obj->MemorySize());
  uint16_t msgId = message.MsgId;
  try {
    message.Obj = ExpandEnvelope(msgId, std::move(message.Obj), &envelope.TrailingBytes);
  } catch (const std::exception& e) {
    message.Obj.reset();
    envelope.Failure = e.what();
    return;
  }
  envelope.MsgId = msgId;
  envelope.ContentsSize = static_cast<uint32_t>(message.Obj->MemorySize());
}
