#pragma once
// files/: writing a file the way careful editors do: whole or not at all, the old file kept safe.

#include <optional>
#include <string>

#include "files/ByteSink.h"

// Writes one file: Open, Write as often as needed, then Commit. Until Commit succeeds the target
// is as it was (where a temporary can be used); a writer destroyed without Commit, or whose Commit
// fails, leaves nothing behind.
class SafeFileWriter final : public ByteSink {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter() override;
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Prepares to write path. The message on failure: "Couldn't open %s for writing!" with the path.
  std::optional<std::string> Open(const std::string& path);
  // Writes to the process's standard output instead of a named file ("-" on a command line).
  std::optional<std::string> OpenStandardOutput();
  bool Write(const void* data, size_t size) override;
  // Makes the written bytes the file's content. The message on failure: "Couldn't write %s!".
  std::optional<std::string> Commit();

 private:
  void Abandon();

  std::string path_;       // as given, for messages
  std::string target_;     // the file that gets the content
  std::string temporary_;  // empty when writing in place
  int descriptor_ = -1;
  bool failed_ = false;
  bool standardOutput_ = false;
};
