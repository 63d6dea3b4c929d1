#pragma once

// The frames of a spreadsheet link conversation over a Unix domain socket (LinkProtocol.md beside
// this header is the description a serving program follows). A frame is a 32-bit little-endian
// length of the rest, one kind byte, then the kind's texts, each a 32-bit little-endian length
// and its bytes. Texts are 8-bit, carried byte for byte. Pure; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A conversation failed: bad frames, a closed peer, an error answer, a time-out.
class ELinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TLinkFrameKind : uint8_t {
  Open = 1,     // client: service, topic
  Request = 2,  // client: item
  Advise = 3,   // client: item
  Change = 4,   // server: item, text (an advised item changed)
  Data = 5,     // server: item, text (the answer to Open, Request or Advise)
  Error = 6,    // server: message (the answer that failed)
  Close = 7,    // either side: nothing; the conversation ends
};

struct TLinkFrame {
  TLinkFrameKind Kind = TLinkFrameKind::Close;
  std::vector<std::string> Texts;
  bool operator==(const TLinkFrame&) const = default;
};

// A whole sheet's range stays far below this; a larger length is a broken or hostile peer, and
// is refused before anything is allocated.
inline constexpr uint32_t kMaxLinkFrameLength = 16 * 1024 * 1024;
// The length word before every frame.
inline constexpr size_t kLinkFrameHeaderLength = 4;

// How many texts a frame of kind carries; nothing for a byte that is no kind.
std::optional<size_t> LinkFrameTextCount(uint8_t kind);

// The frame's bytes, length word included. Raises ELinkError when the texts do not fit
// kMaxLinkFrameLength or their count is not the kind's.
std::string EncodeLinkFrame(const TLinkFrame& frame);

// Collects the bytes of a stream and hands out whole frames.
class TLinkFrameReader {
 public:
  // maxLength: the largest frame accepted (tests lower it).
  explicit TLinkFrameReader(uint32_t maxLength = kMaxLinkFrameLength) : maxLength_(maxLength) {}

  void Append(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or nothing while its bytes have not all arrived. Raises ELinkError for
  // a length beyond the limit ("link frame too long"), an empty frame, an unknown kind, a text
  // longer than what remains, or bytes left after the kind's texts; the stream cannot be read on
  // after that.
  std::optional<TLinkFrame> Next();
  // Bytes held that do not yet make a frame.
  size_t Pending() const { return buffer_.size() - start_; }

 private:
  uint32_t maxLength_;
  std::string buffer_;
  size_t start_ = 0;
};

// Decodes the body of one frame (after its length word). Raises ELinkError as Next does.
TLinkFrame DecodeLinkFrameBody(std::string_view body);
