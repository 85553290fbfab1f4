#pragma once
// files/: reading an input from its start, a file by name or standard input: in blocks, or whole
// within a limit.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/ByteSource.h"

// One input, read from its start; closed with the object (standard input stays open).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the file at path; false, with error() set, when it cannot be opened.
  bool Open(const std::string& path);
  // Reads the process's standard input.
  void OpenStandardInput();

  // The length of a regular file that holds any byte, as it was at Open (standard input too, when
  // it is such a file read from its start); nothing for a pipe, a device or an empty file. A size claimed beyond it cannot be in the file.
  std::optional<uint64_t> Length() const { return length_; }
  // Fills up to size bytes; fewer only at the end of the input or when a read fails, after which
  // nothing more is read.
  size_t Read(void* out, size_t size);
  // errno of the failed Open or read (EIO where the system gave none); 0 while nothing failed.
  int error() const { return error_; }
  // Fills out with the size bytes at offset of a file of known Length, without moving the position
  // Read goes on from; false when they are not all there or the read fails (error() then set).
  bool ReadAt(uint64_t offset, void* out, size_t size);

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::optional<uint64_t> length_;
  int error_ = 0;
};

// A file of known Length read where it lies, as a source of bytes by position.
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(InputFile& file) : file_(file) {}
  uint64_t Size() const override { return file_.Length().value_or(0); }
  bool ReadAt(uint64_t offset, void* out, size_t length) override { return file_.ReadAt(offset, out, length); }
  int error() const override { return file_.error(); }

 private:
  InputFile& file_;
};

// The rest of an input, read whole.
struct WholeInput {
  std::vector<uint8_t> bytes;  // what was read, also the part before a failed read
  bool tooLarge = false;       // more than the limit: nothing is kept
  int error = 0;               // errno of a failed read; 0 when the input simply ended
};

// How many bytes from the start decide the outcome, told from the first bytes read (a whole block:
// all of the input when it is shorter than one); reading stops once they are in, so that an
// endless input ends there.
using InputDecision = std::function<uint64_t(std::span<const uint8_t> first)>;

// Reads the rest of input, at most limit bytes. A file of known length goes into one buffer of that
// length, refused before any read when it is longer than the limit; anything else (or a file that
// grew) in blocks joined at the end into one buffer of the exact size, so that no buffer grows to
// twice the input.
WholeInput ReadWholeInput(InputFile& input, uint64_t limit, const InputDecision& decide = nullptr);
