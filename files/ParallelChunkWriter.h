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

// Calls work(chunk) once for every chunk below chunkCount on up to `threads` threads (0: the machine's),
// in no set order, and returns when all are done; for a pass that only reads (counting before writing).
// An exception of work stops the rest and reaches the caller once every thread has stopped.
void ForEachChunk(size_t chunkCount, unsigned threads, const std::function<void(size_t chunk)>& work);

// The most chunk buffers alive at once for a thread count (two a thread; 0 read as the machine's).
size_t ChunkBuffersFor(unsigned threads);
