#pragma once
// The address space left under a limit (ulimit -v), for the parts of the window system that crash
// rather than fail when it runs out.

#include <cstdint>

// Says in one line on standard error that the editor cannot go on for lack of memory for what
// ("the OpenGL renderer"), and ends the process with status 1.
[[noreturn]] void EndForLackOfMemory(const char* what);

// Ends the process as EndForLackOfMemory does unless the address space left under the limit holds
// bytes more; nothing without a limit.
void RequireAddressSpace(uint64_t bytes, const char* what);

// From now on, Qt failing to start a thread (which it reports and otherwise goes on without: a
// file dialog then never answers) ends the process as EndForLackOfMemory does.
void EndWhenNoThreadStarts();

// What the OpenGL renderer maps once it draws, at most: Mesa's software renderer (llvmpipe, what a
// machine without a GPU draws with) maps about 200 MiB for its compiler and 4 MiB for each of its
// drawing threads, and crashes when a mapping fails on the way. With room on top for the boxes and
// file dialogs of a start.
uint64_t RendererAddressSpace();
