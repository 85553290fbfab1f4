#pragma once
// Writes a long output made of independent chunks: formatted on several threads, written in order.

#include <cstddef>
#include <functional>
#include <string>

#include "base/ByteSink.h"

// The formatting threads used when none are asked for: on the machines measured, two to three
// formatting threads already keep one thread writing to the page cache busy, and more only
// fight over memory bandwidth (never more than the machine has).
constexpr unsigned kDefaultFormattingThreads = 3;

// Formats chunkCount chunks and writes them to sink in chunk order; format(chunk, out) appends the
// bytes of one chunk to out (empty at the call).
//
// threads: the threads that format (0: kDefaultFormattingThreads), at most the machine's and the
// chunk count. With one, this thread formats and writes; with more, this thread only writes, and
// it writes a chunk the moment it is ready: it waits only while the next chunk is being formatted.
// Formatting threads wait, without timed naps, only while every chunk buffer is taken.
//
// Memory: two chunk buffers a formatting thread, each reserved at chunkBytes before any thread
// starts, so that a format that stays within chunkBytes allocates nothing on its thread. Where the
// buffers cannot all be had, or a thread cannot be started, fewer threads format. A chunk whose
// format fails on a formatting thread (std::bad_alloc: a chunk longer than chunkBytes, say) stops
// that thread and is formatted again on this one, which also formats the rest once no formatting
// thread is left. Only a failure on this thread, or no buffer at all, reaches the caller: format's
// exception, or std::bad_alloc.
//
// After each chunk written, sink.ChunksWritten(chunks written, chunkCount), on the writing thread.
// Stops formatting once the sink fails. Returns false when the sink failed.
bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads, size_t chunkBytes,
                        const std::function<void(size_t chunk, std::string& out)>& format);

// The same with buffers reserved at kDefaultChunkBytes: room for the OBJ and STL chunks of 16 Ki
// grid points (an STL band of 32 Ki triangles is 1.6 MB), so that those formatters too allocate
// nothing on their threads but for the one rim chunk of a very large grid.
constexpr size_t kDefaultChunkBytes = size_t{2} << 20;
bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads,
                        const std::function<void(size_t chunk, std::string& out)>& format);

// The most chunk buffers alive at once for a thread count (two a formatting thread; 0 read as the
// default).
size_t ChunkBuffersFor(unsigned threads);
