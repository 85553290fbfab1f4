#include "files/InputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A pipe or a device is read in blocks of this size.
constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

InputFile::~InputFile() {
  if (owned_) std::fclose(file_);
}

bool InputFile::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  owned_ = true;
  // Every read goes straight into its caller's buffer (set before any other use of the stream).
  std::setvbuf(file_, nullptr, _IONBF, 0);
  struct stat status = {};
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    length_ = static_cast<uint64_t>(status.st_size);
  }
  return true;
}

void InputFile::OpenStandardInput() {
  file_ = stdin;
  // A regular file from its start is read as a file by name is; one read from elsewhere as a pipe.
  struct stat status = {};
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      lseek(fileno(file_), 0, SEEK_CUR) == 0) {
    length_ = static_cast<uint64_t>(status.st_size);
  }
}

size_t InputFile::Read(void* out, size_t size) {
  if (file_ == nullptr || error_ != 0 || size == 0) return 0;
  errno = 0;
  const size_t got = std::fread(out, 1, size, file_);
  if (got < size && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
  return got;
}

bool InputFile::ReadAt(uint64_t offset, void* out, size_t size) {
  if (file_ == nullptr || error_ != 0 || !length_) return false;
  auto* to = static_cast<uint8_t*>(out);
  while (size > 0) {
    const ssize_t got = pread(fileno(file_), to, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno != 0 ? errno : EIO;
    if (got <= 0) return false;
    to += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

WholeInput ReadWholeInput(InputFile& input, uint64_t limit, const InputDecision& decide) {
  WholeInput whole;
  const std::optional<uint64_t> length = input.Length();
  if (length && *length > limit) {
    whole.tooLarge = true;
    return whole;
  }
  std::vector<std::vector<uint8_t>> blocks;
  uint64_t total = 0;
  uint64_t decisive = UINT64_MAX;
  size_t want = length ? static_cast<size_t>(*length) : kBlockBytes;
  for (;;) {
    std::vector<uint8_t> block(want);
    block.resize(input.Read(block.data(), block.size()));
    const bool ended = block.size() < want;
    total += block.size();
    if (!block.empty()) {
      blocks.push_back(std::move(block));
      if (decide && blocks.size() == 1) decisive = decide(blocks.front());
    }
    if (total >= decisive) break;
    if (total > limit) {
      whole.tooLarge = true;
      return whole;
    }
    if (ended) break;
    // A file of the length it told ends there, which one more byte shows; one that grew reads on.
    want = length && total == *length ? 1 : kBlockBytes;
  }
  if (blocks.size() == 1) {
    whole.bytes = std::move(blocks.front());
  } else {
    whole.bytes.reserve(static_cast<size_t>(total));
    for (std::vector<uint8_t>& block : blocks) {
      whole.bytes.insert(whole.bytes.end(), block.begin(), block.end());
      std::vector<uint8_t>().swap(block);
    }
  }
  whole.error = input.error();
  return whole;
}
