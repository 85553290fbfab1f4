#include "platform/qt/QtAddressSpace.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QString>
#include <QtGlobal>

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Measured with llvmpipe (Mesa 22) from the native window to the program's first frame: 198 MiB
// with one drawing thread and 4.02 MiB more for each further one; 16 MiB more let the first file
// dialog start its thread.
constexpr uint64_t kRendererBase = 224 * kMiB;
constexpr uint64_t kRendererPerThread = 4 * kMiB;
// llvmpipe draws on LP_NUM_THREADS threads where it is set, else one a processor, and never more.
constexpr long kRendererMaxThreads = 32;

uint64_t Limit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

// What the process maps now (its size in /proc/self/statm), or nothing known.
uint64_t Mapped() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(file, "%llu", &pages) == 1;
  std::fclose(file);
  return read ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

long RendererThreads() {
  long threads = 0;
  if (const char* asked = std::getenv("LP_NUM_THREADS")) threads = std::strtol(asked, nullptr, 10);
  if (threads <= 0) {
    cpu_set_t usable;
    threads = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable)
                                                                : sysconf(_SC_NPROCESSORS_ONLN);
  }
  return threads < 1 ? 1 : threads > kRendererMaxThreads ? kRendererMaxThreads : threads;
}

QtMessageHandler qtMessages = nullptr;

void EndOnThreadFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
    EndForLackOfMemory("a thread");
  }
  if (qtMessages) qtMessages(type, context, message);
}

}  // namespace

void EndWhenNoThreadStarts() {
  qtMessages = qInstallMessageHandler(EndOnThreadFailure);
}

void EndForLackOfMemory(const char* what) {
  const uint64_t limit = Limit();
  if (limit != 0) {
    std::fprintf(stderr, "scarpwork: not enough memory for %s under the address-space limit of %llu MiB\n",
                 what, static_cast<unsigned long long>(limit / kMiB));
  } else {
    std::fprintf(stderr, "scarpwork: not enough memory for %s\n", what);
  }
  std::fflush(nullptr);
  // Now, with no destructors: the part that could not go on may have left its state half made.
  std::_Exit(1);
}

void RequireAddressSpace(uint64_t bytes, const char* what) {
  const uint64_t limit = Limit();
  if (limit == 0) return;
  const uint64_t mapped = Mapped();
  if (mapped < limit && limit - mapped >= bytes) return;
  EndForLackOfMemory(what);
}

uint64_t RendererAddressSpace() {
  return kRendererBase + kRendererPerThread * static_cast<uint64_t>(RendererThreads() - 1);
}
