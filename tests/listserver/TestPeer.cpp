/*
 * Implements a blocking loopback TCP client and the byte-level builders and readers used with it.
 * Outgoing bytes pass from an object builder through Frame into Send; incoming bytes pass from
 * Read through ReadFrame, and an envelope's object goes on to ParseEnvelope and then Inflate. The
 * peer's methods share one socket, opened by the constructor, and the time-out set on it bounds
 * each blocking call. Trouble while sending or reading comes back as false or an empty optional,
 * while failures of set-up and of zlib throw.
 */
#include "tests/listserver/TestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace {

// The caller must have four readable bytes at p. Each byte is widened before its shift, so a top
// byte of 0x80 or more does not shift into an int's sign bit; 1A 00 00 00 gives 26.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

TTestPeer::TTestPeer(uint16_t port, int receiveBuffer, uint32_t from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  SetTimeout(kPeerTimeout);
  // This has to come before connect, because TCP settles its window scaling in the handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  // Without Nagle's algorithm a small frame leaves at once instead of waiting for earlier bytes to
  // be acknowledged.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (from != 0) {
    // The port stays 0, so the system picks one and only the address is fixed.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand here
    // and after a failed connect.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd_);
      throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
}

TTestPeer::~TTestPeer() { ::close(fd_); }

void TTestPeer::SetTimeout(std::chrono::milliseconds timeout) {
  timeval limit{};
  // 1500 ms becomes 1 s and 500000 us. A time-out of 0 would mean waiting without limit.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool TTestPeer::Send(const TBytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; otherwise SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::optional<TBytes> TTestPeer::Read(size_t n) {
  TBytes bytes(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // 0 is an orderly end, a negative value an error or a passed time-out; bytes already received
    // are dropped.
    if (r <= 0) return std::nullopt;
    got += static_cast<size_t>(r);
  }
  return bytes;
}

std::optional<TWireFrame> TTestPeer::ReadFrame() {
  const std::optional<TBytes> header = Read(6);
  if (!header) return std::nullopt;
  TWireFrame frame;
  frame.Length = static_cast<int32_t>(GetU32(header->data()));
  frame.MsgId = static_cast<uint16_t>((*header)[4] | (*header)[5] << 8);
  // Length counts the two MsgId bytes already read, so 26 leaves an object of 24. A value below 2
  // would wrap the subtraction to a huge size.
  if (frame.Length < 2) return std::nullopt;
  std::optional<TBytes> object = Read(static_cast<size_t>(frame.Length) - 2);
  if (!object) return std::nullopt;
  frame.Object = std::move(*object);
  return frame;
}

bool TTestPeer::WaitClosed() {
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t r = ::recv(fd_, buffer, sizeof buffer, 0);
    if (r > 0) continue;
    if (r == 0) return true;
    if (errno == EINTR) continue;
    // A passed time-out ends up here as well, with another errno, and so gives false.
    return errno == ECONNRESET;
  }
}

void PutU16(TBytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(TBytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

TBytes Frame(uint16_t msgId, const TBytes& object) {
  TBytes frame;
  PutU32(frame, static_cast<uint32_t>(object.size() + 2));
  PutU16(frame, msgId);
  frame.insert(frame.end(), object.begin(), object.end());
  return frame;
}

TBytes MemoryStreamObject(const TBytes& payload) {
  TBytes object;
  PutU16(object, 3);
  PutU32(object, static_cast<uint32_t>(payload.size()));
  object.insert(object.end(), payload.begin(), payload.end());
  return object;
}

TBytes Incompressible(size_t size) {
  std::mt19937 random(12044);
  TBytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TBytes EnvelopeObject(uint32_t msgId, const TBytes& object, std::optional<uint32_t> originalSize) {
  // compressBound is zlib's worst case for this input. packedSize goes in as the room available
  // and comes out as the bytes written.
  uLongf packedSize = compressBound(static_cast<uLong>(object.size()));
  TBytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, object.data(), static_cast<uLong>(object.size()), 9) !=
      Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  packed.resize(packedSize);
  TBytes envelope;
  PutU16(envelope, 12044);
  PutU16(envelope, 3);
  PutU32(envelope, static_cast<uint32_t>(packed.size()));
  envelope.insert(envelope.end(), packed.begin(), packed.end());
  PutU32(envelope, msgId);
  PutU32(envelope, originalSize.value_or(static_cast<uint32_t>(object.size())));
  envelope.insert(envelope.end(), 8 + 4 + 1 + 1, 0);  // system members, all zero
  return envelope;
}

std::optional<TWireEnvelope> ParseEnvelope(const TBytes& object) {
  // class id, nested class id, N, then N bytes and 22 after them.
  if (object.size() < 8 || object[0] != 0x0C || object[1] != 0x2F || object[2] != 3 ||
      object[3] != 0) {
    return std::nullopt;
  }
  const uint32_t n = GetU32(&object[4]);
  // The 22 bytes are MsgId (4), OriginalSize (4) and system members (14), so N = 10 needs exactly
  // 40 bytes.
  if (object.size() != 8 + size_t{n} + 22) return std::nullopt;
  TWireEnvelope envelope;
  envelope.Compressed.assign(object.begin() + 8, object.begin() + 8 + n);
  envelope.MsgId = GetU32(&object[8 + n]);
  envelope.OriginalSize = GetU32(&object[12 + n]);
  return envelope;
}

TBytes Inflate(const TBytes& compressed, size_t originalSize) {
  TBytes out(originalSize);
  // Goes in as the room available and comes out as the expanded length: data that needs more room
  // throws, data that needs less shortens the result.
  uLongf outSize = static_cast<uLongf>(originalSize);
  if (uncompress(out.data(), &outSize, compressed.data(), static_cast<uLong>(compressed.size())) !=
      Z_OK) {
    throw std::runtime_error("uncompress failed");
  }
  out.resize(outSize);
  return out;
}

TTempFolder::TTempFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "vantric-lsdata-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  // With an error_code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
