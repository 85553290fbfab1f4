#pragma once
// ByteSink: where a streaming writer puts its bytes (a file being written, a buffer, a counter).

#include <cstddef>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the bytes; false once any write has failed (the failure sticks, later writes do nothing).
  virtual bool Write(const void* data, size_t size) = 0;
  // Told by a chunked writer after each chunk it wrote: written of total chunks are in. For a
  // progress display; one call at a time, never while a Write runs.
  virtual void ChunksWritten(size_t /*written*/, size_t /*total*/) {}
};
