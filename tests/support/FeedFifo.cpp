/*
 * Starts a thread that waits in open until the pipe has a reader, then feeds it the bytes.
 */
#include "tests/support/FeedFifo.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

std::thread FeedFifo(const std::string& path, const std::vector<uint8_t>& bytes) {
  return std::thread([path, &bytes] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask belongs to this thread alone; other threads keep their SIGPIPE handling.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int descriptor = open(path.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    // write may take only part of the rest.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    close(descriptor);
  });
}
