#pragma once

// TMemoryStream: a growable byte buffer with a position, the stream every compact, tagged and
// framed form is written into and read from. Reads are bounded by the end: Read() returns what
// is there, ReadExact() raises EDeserializationException rather than read past it. Owned by one
// thread at a time; copying is allowed (it copies the bytes).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  TMemoryStream(const void* data, size_t size)
      : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return position_; }
  size_t Remaining() const { return bytes_.size() - position_; }
  // Positions beyond the end are clamped to it.
  void Seek(size_t position) { position_ = position < bytes_.size() ? position : bytes_.size(); }
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }
  void SetSize(size_t size) {
    bytes_.resize(size);
    if (position_ > size) position_ = size;
  }
  void Reserve(size_t size) { bytes_.reserve(size); }

  // Writes at the position, growing the buffer where needed.
  void Write(const void* data, size_t size) {
    if (size == 0) return;
    if (position_ == bytes_.size()) {
      // Appending, the usual case: no zero-fill before the copy.
      const auto* bytes = static_cast<const uint8_t*>(data);
      bytes_.insert(bytes_.end(), bytes, bytes + size);
      position_ += size;
      return;
    }
    if (size > bytes_.size() - position_) bytes_.resize(position_ + size);
    std::memcpy(bytes_.data() + position_, data, size);
    position_ += size;
  }
  // Copies up to size bytes; returns how many were there.
  size_t Read(void* data, size_t size) {
    const size_t n = size < Remaining() ? size : Remaining();
    if (n) std::memcpy(data, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  // Copies exactly size bytes or raises, consuming nothing.
  void ReadExact(void* data, size_t size) {
    if (size > Remaining()) ThrowTruncated();
    if (size) std::memcpy(data, bytes_.data() + position_, size);
    position_ += size;
  }

  const uint8_t* Data() const { return bytes_.data(); }
  uint8_t* Data() { return bytes_.data(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }

  [[noreturn]] static void ThrowTruncated();

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};
