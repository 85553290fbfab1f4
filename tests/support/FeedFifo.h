#pragma once
// A writer on another thread for tests that read from a named pipe.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Writes bytes into the FIFO at path and closes it; bytes must outlive the thread. A reader that
// leaves early makes the write fail instead of raising the broken-pipe signal.
std::thread FeedFifo(const std::string& path, const std::vector<uint8_t>& bytes);
