#pragma once
// An in-memory file that the readers can open by path, so that a fuzz target can run the file
// reader and the memory reader on the same bytes without touching the disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class FuzzFile {
 public:
  FuzzFile() {
    descriptor_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (descriptor_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  // Makes the file hold exactly these bytes; returns its path.
  const std::string& Hold(const uint8_t* data, size_t size) {
    if (ftruncate(descriptor_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) std::abort();
      done += static_cast<size_t>(written);
    }
    return path_;
  }

 private:
  int descriptor_ = -1;
  std::string path_;
};
