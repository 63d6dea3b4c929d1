/*
 * Turns link frames into bytes and back, and cuts a byte stream into frames. Encoder and decoder
 * both take a kind's number of texts from LinkFrameTextCount, so they agree on its shape. Next
 * waits until the length word and the whole body are held, then gives the body to
 * DecodeLinkFrameBody, which must use it up to the last byte. When that raises ELinkError the read
 * position has not moved, so another call meets the same bytes.
 */
#include "platform/LinkFrames.h"

namespace {

void PutU32(std::string& out, uint32_t value) {
  // Shifts make the order little-endian on any host: 258 goes out as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(std::string_view bytes, size_t pos) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the unsigned char step a byte of 0x80 or more would be sign-extended where char is
    // signed, setting the higher bits too.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::optional<size_t> LinkFrameTextCount(uint8_t kind) {
  switch (static_cast<TLinkFrameKind>(kind)) {
    case TLinkFrameKind::Open:
    case TLinkFrameKind::Change:
    case TLinkFrameKind::Data:
      return 2;
    case TLinkFrameKind::Request:
    case TLinkFrameKind::Advise:
    case TLinkFrameKind::Error:
      return 1;
    case TLinkFrameKind::Close:
      return 0;
  }
  return std::nullopt;
}

std::string EncodeLinkFrame(const TLinkFrame& frame) {
  const auto count = LinkFrameTextCount(static_cast<uint8_t>(frame.Kind));
  if (!count || *count != frame.Texts.size()) throw ELinkError("link frame with wrong texts");
  // One for the kind byte; a Request for "A1" makes 1 + 4 + 2 = 7.
  size_t length = 1;
  for (const std::string& text : frame.Texts) {
    if (text.size() > kMaxLinkFrameLength) throw ELinkError("link frame too long");
    length += 4 + text.size();
  }
  if (length > kMaxLinkFrameLength) throw ELinkError("link frame too long");
  std::string out;
  out.reserve(kLinkFrameHeaderLength + length);
  PutU32(out, static_cast<uint32_t>(length));
  out.push_back(static_cast<char>(frame.Kind));
  for (const std::string& text : frame.Texts) {
    PutU32(out, static_cast<uint32_t>(text.size()));
    out.append(text);
  }
  return out;
}

TLinkFrame DecodeLinkFrameBody(std::string_view body) {
  if (body.empty()) throw ELinkError("empty link frame");
  const auto count = LinkFrameTextCount(static_cast<uint8_t>(body[0]));
  if (!count) throw ELinkError("unknown link frame kind");
  TLinkFrame frame;
  frame.Kind = static_cast<TLinkFrameKind>(body[0]);
  size_t pos = 1;
  for (size_t i = 0; i < *count; ++i) {
    if (body.size() - pos < 4) throw ELinkError("link frame too short");
    const uint32_t length = GetU32(body, pos);
    pos += 4;
    // Compared with what remains, since pos + length could wrap where size_t is 32 bits.
    if (length > body.size() - pos) throw ELinkError("link frame text too long");
    frame.Texts.emplace_back(body.substr(pos, length));
    pos += length;
  }
  if (pos != body.size()) throw ELinkError("bytes after the link frame's texts");
  return frame;
}

std::optional<TLinkFrame> TLinkFrameReader::Next() {
  const std::string_view held = std::string_view(buffer_).substr(start_);
  if (held.size() < kLinkFrameHeaderLength) return std::nullopt;
  const uint32_t length = GetU32(held, 0);
  if (length > maxLength_) throw ELinkError("link frame too long");
  if (length > held.size() - kLinkFrameHeaderLength) return std::nullopt;
  TLinkFrame frame = DecodeLinkFrameBody(held.substr(kLinkFrameHeaderLength, length));
  start_ += kLinkFrameHeaderLength + length;
  // Drop what has been read once it is most of the buffer, so a long conversation's buffer
  // does not grow with every frame.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    // held points into this buffer, so the erase must come after the frame has copied its texts.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}
