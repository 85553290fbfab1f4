#pragma once
// Bytes read by their position: a file where it lies, or bytes held in memory; and a reader that
// takes them in order through a small buffer.

#include <cstdint>
#include <span>
#include <vector>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills out with the length bytes at offset; false when they are not all there (past the end, or
  // a read failed: error() then tells).
  virtual bool ReadAt(uint64_t offset, void* out, size_t length) = 0;
  // errno of a failed read; 0 while none failed.
  virtual int error() const { return 0; }
};

// Bytes held by the caller, for as long as the source lives.
class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t length) override;

 private:
  std::span<const uint8_t> bytes_;
};

// The bytes of a source from one position on, in order.
class ByteCursor {
 public:
  ByteCursor(ByteSource& source, uint64_t start) : source_(source), at_(start) {}
  // Bytes from the position to the end of the source.
  uint64_t Remaining() const { return at_ < source_.Size() ? source_.Size() - at_ : 0; }
  // The next count bytes (count at most kMostTaken), moving past them; nothing when fewer remain or
  // they cannot be read. Valid until the next call.
  const uint8_t* Take(size_t count);
  // Copies the next count bytes (any number) to out; false as Take.
  bool TakeInto(void* out, size_t count);

  static constexpr size_t kMostTaken = 4096;

 private:
  ByteSource& source_;
  uint64_t at_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;  // the source position of buffer_[0]
};
