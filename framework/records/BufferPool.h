#pragma once

// TBufferPool: large byte buffers kept for reuse across threads, so that a run of large frames
// works in memory already mapped instead of having every frame's pages faulted in afresh. The
// GUI thread encodes each outgoing frame into a buffer taken here and the sender gives it back
// once written; a received byte stream (TSerMemoryStream) is decoded into a buffer taken here on
// the reader thread and gives it back when the GUI thread frees the message.
//
// Only buffers of kMinBuffer to kMaxBuffer bytes are kept, kMaxKept bytes in all; a buffer that
// does not fit is simply freed. The pool is emptied once the connection has gone quiet
// (Release), so the memory of a burst goes back after the burst, not per message.
//
// Process-wide; every function may be called from any thread. Its one mutex is never held while
// anything else is called.

#include <cstddef>
#include <cstdint>
#include <vector>

class TBufferPool {
 public:
  // Smaller buffers are left to the allocator, which keeps them cheaply itself.
  static constexpr size_t kMinBuffer = 64u << 10;
  // A download's buffer (a list's whole content) is not one of a run.
  static constexpr size_t kMaxBuffer = 4u << 20;
  // Room for a burst of 1 MiB frames in flight both ways.
  static constexpr size_t kMaxKept = 64u << 20;

  // An empty buffer whose capacity holds size bytes: a kept one when one fits (at most four times
  // the size, so a small stream never holds a large buffer), otherwise a new one reserved to size.
  static std::vector<uint8_t> Take(size_t size);
  // Keeps buffer's memory for a later Take when it fits the limits; frees it otherwise.
  static void Give(std::vector<uint8_t>&& buffer);
  // Frees every kept buffer.
  static void Release();
  // Bytes kept now.
  static size_t KeptBytes();
};
