#pragma once
// Writes a long output made of independent chunks: formatted on several threads, written in order.

#include <cstddef>
#include <functional>
#include <string>

#include "files/ByteSink.h"

// Formats chunkCount chunks on up to `threads` threads (0: std::thread::hardware_concurrency) and writes
// them to sink in chunk order; format(chunk, out) appends the bytes of one chunk to out (empty at the call).
// Memory: a bounded number of chunk buffers, whatever chunkCount. Stops formatting once the sink fails.
// Returns false when the sink failed.
// format runs concurrently with itself (never twice for one chunk); an exception it throws (std::bad_alloc)
// stops the work and reaches the caller once every thread has stopped.
bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads,
                        const std::function<void(size_t chunk, std::string& out)>& format);

// The number of chunk buffers alive at once for a thread count (after 0 is read as the machine's).
size_t ChunkBuffersFor(unsigned threads);
