#include "files/SafeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string WithPath(const char* format, const std::string& path) {
  const char* at = std::strstr(format, "%s");
  return std::string(format, at) + path + (at + 2);
}

}  // namespace

SafeFileWriter::~SafeFileWriter() {
  Abandon();
}

std::optional<std::string> SafeFileWriter::Open(const std::string& path) {
  Abandon();
  path_ = path;
  target_ = path;
  temporary_ = path + ".tmp";
  failed_ = false;
  descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor_ < 0) {
    temporary_.clear();
    return WithPath("Couldn't open %s for writing!", path);
  }
  return std::nullopt;
}

std::optional<std::string> SafeFileWriter::OpenStandardOutput() {
  Abandon();
  path_ = "-";
  standardOutput_ = true;
  failed_ = false;
  descriptor_ = STDOUT_FILENO;
  return std::nullopt;
}

bool SafeFileWriter::Write(const void* data, size_t size) {
  if (failed_ || descriptor_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::optional<std::string> SafeFileWriter::Commit() {
  if (descriptor_ < 0) return WithPath("Couldn't write %s!", path_);
  bool ok = !failed_;
  if (standardOutput_) {
    descriptor_ = -1;
    standardOutput_ = false;
    return ok ? std::nullopt : std::optional<std::string>(WithPath("Couldn't write %s!", path_));
  }
  ok = (::close(descriptor_) == 0) && ok;
  descriptor_ = -1;
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return WithPath("Couldn't write %s!", path_);
  }
  temporary_.clear();
  return std::nullopt;
}

void SafeFileWriter::Abandon() {
  if (descriptor_ >= 0 && !standardOutput_) ::close(descriptor_);
  descriptor_ = -1;
  standardOutput_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}
