#include "files/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace {

// What one read from the source brings into the cursor's buffer.
constexpr size_t kCursorBlockBytes = size_t{1} << 16;

}  // namespace

bool MemoryBytes::ReadAt(uint64_t offset, void* out, size_t length) {
  if (offset > bytes_.size() || bytes_.size() - offset < length) return false;
  if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
  return true;
}

const uint8_t* ByteCursor::Take(size_t count) {
  if (count > kMostTaken || Remaining() < count) return nullptr;
  if (at_ < bufferStart_ || at_ + count > bufferStart_ + buffer_.size()) {
    // Refill from the position: a whole block, or what is left of the source.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kCursorBlockBytes, Remaining()));
    buffer_.resize(length);
    bufferStart_ = at_;
    if (!source_.ReadAt(at_, buffer_.data(), length)) {
      buffer_.clear();
      return nullptr;
    }
  }
  const uint8_t* taken = buffer_.data() + (at_ - bufferStart_);
  at_ += count;
  return taken;
}

bool ByteCursor::TakeInto(void* out, size_t count) {
  auto* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    const size_t piece = std::min(count, kMostTaken);
    const uint8_t* from = Take(piece);
    if (from == nullptr) return false;
    std::memcpy(to, from, piece);
    to += piece;
    count -= piece;
  }
  return true;
}
