#include "framework/records/BufferPool.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct TKept {
  std::mutex lock;  // guards buffers and bytes
  // Kept buffers by capacity, for the best fit.
  std::multimap<size_t, std::vector<uint8_t>> buffers;
  size_t bytes = 0;
};

// Never destroyed: a message freed during the process's exit may still give its buffer back.
TKept& Kept() {
  static TKept* kept = new TKept;
  return *kept;
}

}  // namespace

std::vector<uint8_t> TBufferPool::Take(size_t size) {
  std::vector<uint8_t> buffer;
  if (size >= kMinBuffer && size <= kMaxBuffer) {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.lock);
    const auto fit = kept.buffers.lower_bound(size);
    if (fit != kept.buffers.end() && fit->first / 4 <= size) {
      kept.bytes -= fit->first;
      buffer = std::move(fit->second);
      kept.buffers.erase(fit);
    }
  }
  // Outside the lock: a new buffer is the allocator's work.
  if (buffer.capacity() < size) buffer.reserve(size);
  return buffer;
}

void TBufferPool::Give(std::vector<uint8_t>&& buffer) {
  std::vector<uint8_t> given = std::move(buffer);
  const size_t capacity = given.capacity();
  if (capacity < kMinBuffer || capacity > kMaxBuffer) return;
  given.clear();
  {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.lock);
    if (kept.bytes + capacity <= kMaxKept) {
      kept.bytes += capacity;
      kept.buffers.emplace(capacity, std::move(given));
      return;
    }
  }
  // given is freed here, outside the lock.
}

void TBufferPool::Release() {
  std::multimap<size_t, std::vector<uint8_t>> released;
  {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.lock);
    released.swap(kept.buffers);
    kept.bytes = 0;
  }
}

size_t TBufferPool::KeptBytes() {
  TKept& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.lock);
  return kept.bytes;
}
