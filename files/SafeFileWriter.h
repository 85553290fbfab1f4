#pragma once
// files/: writing a file the way careful editors do: whole or not at all, the old file kept safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/ByteSink.h"

// Writes one file: Open, Write as often as needed, then Commit. Until Commit succeeds the target
// is as it was; a writer destroyed without Commit, or whose Commit fails, leaves nothing behind.
//
// A regular file (or a name that does not exist yet) gets a new file beside it that replaces it only
// once it is complete and flushed to disk; the replaced file's owner, group and permissions carry
// over where the user may set them.
//
// Where replacing would change what the name is, the file is written in place: a file with more
// than one name (hard links), a writable file in a folder the user may not write (or, in a folder
// with the sticky bit, another user's), a file reached only through an open descriptor's link. Its
// new content is first written whole to a temporary (beside it where the folder allows, else in
// $TMPDIR or /tmp); at Commit the file is locked against other writers of this program (flock), its
// new size is reserved (posix_fallocate), and only then is the file cut to its new length and the
// bytes copied in. A full disk, a quota or a file-size limit is met before any old byte changes.
// From the reservation to the last byte the catchable signals wait on the copying thread, and an
// interruption (SIGINT, SIGTERM, SIGHUP, with the signals set up) that another thread takes waits
// for the copy: the process ends right after it, the file whole. Only what no program can hold back
// (SIGKILL, a power loss, a failure of the disk itself) can leave the file part old, part new. Where
// no temporary can be made anywhere, Open fails and nothing is written.
//
// A device, a pipe or a socket is what its name stands for and is written straight through, as
// opening it for writing would; so is standard output. A symbolic link is written through: the file
// it names gets the content, and a dangling link gets the file it names.
//
// With the signals set up (InstallWriterSignalHandlers), interrupting the process (SIGINT, SIGTERM,
// SIGHUP) while a writer is open removes its temporary before the process ends, and a file-size limit
// makes the write fail with the usual message instead of ending the process, standard output
// included. Each Write goes straight to a file: hand in large blocks.
class SafeFileWriter final : public ByteSink {
 public:
  SafeFileWriter();
  ~SafeFileWriter() override;
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Gives up once stop is requested, leaving the target as it was: Open stops waiting for a
  // pipe's reader, Write for room in the pipe, and Write and Commit fail (ECANCELED). Before Open.
  void StopOn(std::stop_token stop) { stop_ = std::move(stop); }
  // Prepares to write path. The message on failure: "Couldn't open %s for writing!" with the path.
  std::optional<std::string> Open(const std::string& path);
  // Writes to the process's standard output instead of a named file; messages name it "standard
  // output".
  std::optional<std::string> OpenStandardOutput();
  bool Write(const void* data, size_t size) override;
  // Makes the written bytes the file's content. The message on failure: "Couldn't write %s!".
  std::optional<std::string> Commit();
  // Why the last Open, Write or Commit failed, in the system's words ("No space left on device");
  // empty when it did not fail or the system gave no reason.
  const std::string& Reason() const { return reason_; }
  // The system's error number of that failure (EPIPE: a pipe's reader had gone), or 0.
  int Error() const { return error_; }

  // How the bytes reach the target, chosen at Open: one of the ways in SafeFileWriter.cpp.
  class Destination;

 private:
  std::optional<std::string> OpenInPlace(const std::string& path, bool create,
                                         const std::optional<std::string>& final);
  std::optional<std::string> OpenFailed(int error);
  void Fail(int error);

  std::string path_;                          // as given, for messages
  std::string reason_;                        // why the last step failed
  int error_ = 0;                             // and its error number
  std::unique_ptr<Destination> destination_;  // none while closed
  bool failed_ = false;
  std::stop_token stop_;
};

// Sets the process up for its writers; called once at start-up, before any thread starts. SIGINT,
// SIGTERM and SIGHUP, where at their default action, then remove the named temporaries of the open
// writers before the process ends as the signal would have ended it; SIGXFSZ, where at its default,
// is ignored, so that a write past a file-size limit fails (EFBIG) and is reported. A program that
// handles or ignores one of them itself keeps its choice.
void InstallWriterSignalHandlers();
