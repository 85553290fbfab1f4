#pragma once
// files/: writing a file the way careful editors do: whole or not at all, the old file kept safe.

#include <optional>
#include <string>

#include "files/ByteSink.h"

// Writes one file: Open, Write as often as needed, then Commit. Until Commit succeeds the target
// is as it was (where a temporary can be used); a writer destroyed without Commit, or whose Commit
// fails, leaves nothing behind.
//
// A regular file (or a name that does not exist yet) gets a new file beside it that replaces it only
// once it is complete and flushed to disk; the replaced file's owner, group and permissions carry
// over where the user may set them. Where replacing would change what the name is, the target is
// written in place, as opening it for writing would: a device, a pipe, a socket, a file with more
// than one name (hard links), a writable file in a folder the user may not write. A symbolic link
// is written through: the file it names gets the content, and a dangling link gets the file it names.
//
// Interrupting the process (SIGINT, SIGTERM, SIGHUP) while a writer is open removes its temporary
// before the process ends; a file-size limit makes the write fail with the usual message instead of
// ending the process. Each Write goes straight to the file: hand in large blocks.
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
  enum class Mode { Closed, Replace, InPlace, StandardOutput };

  std::optional<std::string> OpenInPlace(const std::string& path, bool create);
  bool LinkAnonymous();
  void Abandon();

  std::string path_;       // as given, for messages
  std::string name_;       // the target's name inside folder_ (Replace)
  std::string temporary_;  // the temporary's name inside folder_, empty while it has none
  int descriptor_ = -1;    // the file being written
  int folder_ = -1;        // the target's folder (Replace)
  int slot_ = -1;          // the temporary's place in the list that interruption cleans up
  Mode mode_ = Mode::Closed;
  bool failed_ = false;
};
