/*
 * Holds the installed backend's pointer without owning it; Platform() dereferences it, so
 * installation comes first.
 */
#include "platform/WindowSystem.h"

#include <cassert>

namespace {
WindowSystem* installed = nullptr;
}

WindowSystem& Platform() {
  assert(installed && "a window system must be installed before the editor runs");
  return *installed;
}

void InstallWindowSystem(WindowSystem* system) { installed = system; }
