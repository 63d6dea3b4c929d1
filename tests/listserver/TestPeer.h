#pragma once

// The test side of the list server's wire, made from POSIX sockets and zlib alone so that it
// shares no code with the server or with the client's transport: a blocking loopback client
// whose every wait has a time-out, and builders of frames and envelopes from their documented
// layout (u32 Length, u16 MsgId, the object; envelope: u16 12044, u16 3, u32 N, N zlib bytes,
// u32 MsgId, u32 OriginalSize, 8 + 4 + 1 + 1 bytes of system members).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

inline constexpr std::chrono::milliseconds kPeerTimeout{10000};

// A frame as read from the wire.
struct TWireFrame {
  int32_t Length = 0;
  uint16_t MsgId = 0;
  TBytes Object;
};

// The envelope fields of a frame under 12044, read by hand.
struct TWireEnvelope {
  TBytes Compressed;
  uint32_t MsgId = 0;
  uint32_t OriginalSize = 0;
};

class TTestPeer {
 public:
  // Connects to 127.0.0.1:port. receiveBuffer > 0 shrinks the socket's receive buffer first;
  // from, when not 0, is the loopback address (127.x.y.z, host order) the connection comes from.
  explicit TTestPeer(uint16_t port, int receiveBuffer = 0, uint32_t from = 0);
  ~TTestPeer();
  TTestPeer(const TTestPeer&) = delete;
  TTestPeer& operator=(const TTestPeer&) = delete;

  // Writes every byte; false when the connection refuses them.
  bool Send(const TBytes& bytes);
  // Exactly n bytes, or nothing when the connection ends or the time-out passes first.
  std::optional<TBytes> Read(size_t n);
  std::optional<TWireFrame> ReadFrame();
  // True when the server ends the connection (end of file or reset) within the time-out; bytes
  // that arrive before are dropped.
  bool WaitClosed();

  // The longest wait for any one read or write; kPeerTimeout unless set.
  void SetTimeout(std::chrono::milliseconds timeout);

  // For a TLS layer on top; the peer keeps ownership.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Little-endian appenders.
void PutU16(TBytes& out, uint16_t v);
void PutU32(TBytes& out, uint32_t v);

// Length and MsgId in front of an object's bytes.
TBytes Frame(uint16_t msgId, const TBytes& object);
// The compact form of a TSerMemoryStream (class 3) holding payload; its nominal size is
// 20 + payload.size().
TBytes MemoryStreamObject(const TBytes& payload);
// size bytes that deflate cannot shrink, the same for every run.
TBytes Incompressible(size_t size);

// The compact form of a TMsgEnvelope carrying object under msgId, compressed with zlib at level
// 9; originalSize overrides the size it announces.
TBytes EnvelopeObject(uint32_t msgId, const TBytes& object,
                      std::optional<uint32_t> originalSize = std::nullopt);
// Reads an envelope's object by hand; nothing when the layout does not hold.
std::optional<TWireEnvelope> ParseEnvelope(const TBytes& object);
// zlib expansion of an envelope's bytes.
TBytes Inflate(const TBytes& compressed, size_t originalSize);

// An empty private folder, removed with the object.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Message 4, a TDLSMsgHeartbeat, worked out by hand: Length 26, MsgId 4, class id 12025
// (0x2EF9), SentTime 1.5 (0x3FF8000000000000), SYSTEM_DateTime 0, SYSTEM_UserID 7,
// SYSTEM_IsArchived False, SYSTEM_IsDeleted True. Its nominal size is 40, below the threshold.
// clang-format off
inline const TBytes kHeartbeatFrame = {
    0x1A, 0x00, 0x00, 0x00,  0x04, 0x00,  0xF9, 0x2E,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00,  0x00,  0x01};
// clang-format on
// Its object: everything after Length and MsgId.
inline const TBytes kHeartbeatObject(kHeartbeatFrame.begin() + 6, kHeartbeatFrame.end());
