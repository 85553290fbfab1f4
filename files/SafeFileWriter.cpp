#include "files/SafeFileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "files/SafeFileWriterTesting.h"

namespace {

constexpr char kOpenFailedMessage[] = "Couldn't open %s for writing!";
constexpr char kWriteFailedMessage[] = "Couldn't write %s!";
// How much a file being replaced gets written before the disk is asked to start on it.
constexpr uint64_t kStartToDiskBytes = uint64_t{8} << 20;
constexpr char kNoTemporaryReason[] =
    "no temporary file can be made beside it or in the temporary folder to write it whole first";

// The longest chain of symbolic links followed, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// One write to a pipe, a socket or a device. A pipe whose reader has gone raises SIGPIPE, whose
// default action ends the process (and the editor's unsaved grid with it); a plain write fails
// with EPIPE instead while the signal is held back on this thread. A SIGPIPE that this write
// raised is taken back before the mask is restored; one pending before it is left alone.
ssize_t WriteHoldingSigpipe(int descriptor, const void* data, size_t size) {
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t written = write(descriptor, data, size);
  const int error = errno;
  // Also after a partial write: a reader that leaves in the middle gets the count so far and the
  // signal, and only the next write fails.
  sigemptyset(&pending);
  sigpending(&pending);
  if (!pendingBefore && sigismember(&pending, SIGPIPE) == 1) {
    const timespec noWait = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

std::string WithPath(const char* format, const std::string& path) {
  const char* at = std::strstr(format, "%s");
  std::string text;
  text.reserve(std::strlen(format) + path.size());
  text.append(format, static_cast<size_t>(at - format));
  text.append(path);
  text.append(at + 2);
  return text;
}

std::atomic<bool> anonymousTemporariesAllowed{true};

// --- the temporaries that an interruption removes ---
//
// A signal handler can reach no writer and may touch only memory that needs neither a lock nor an
// allocation, so the named temporaries that exist at any moment are listed in one fixed global
// table. A writer claims a slot, fills it, and only then marks it listed; the handler reads listed
// slots only.
constexpr size_t kTemporaryNameBytes = 32;
constexpr int kSlotCount = 64;
enum SlotState : int { kSlotFree, kSlotClaimed, kSlotListed };

struct TemporarySlot {
  std::atomic<int> state{kSlotFree};
  int folder = -1;
  pid_t owner = 0;  // a forked child must not remove its parent's temporaries
  char name[kTemporaryNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots without a lock");

TemporarySlot temporarySlots[kSlotCount];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  const pid_t self = getpid();
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.state.load(std::memory_order_acquire) == kSlotListed && slot.owner == self) {
      unlinkat(slot.folder, slot.name, 0);
    }
  }
  // End as the signal would have: its default action, raised again. The signal is blocked while
  // this runs, so it arrives the moment the handler returns.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  errno = savedErrno;
}

bool IsDefaultAction(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

// At every Open (a few system calls), so that a signal reset to its default meanwhile is covered
// again. Only signals at their default action are taken over: a program that handles or ignores one
// itself keeps its choice.
void InstallSignalHandlers() {
  for (int signal : kCleanedSignals) {
    if (!IsDefaultAction(signal)) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
  // Past a file-size limit a write then fails (EFBIG) and is reported like any failed write,
  // instead of the process ending without a word.
  if (IsDefaultAction(SIGXFSZ)) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

// The slot now listing the temporary, or -1 when every slot is taken (that temporary is then not
// removed on interruption, which is all that is lost).
int ListTemporary(int folder, const std::string& name) {
  for (int i = 0; i < kSlotCount; ++i) {
    TemporarySlot& slot = temporarySlots[i];
    int expected = kSlotFree;
    if (!slot.state.compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acquire)) continue;
    slot.folder = folder;
    slot.owner = getpid();
    std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
    slot.state.store(kSlotListed, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnlistTemporary(int slot) {
  if (slot >= 0) temporarySlots[slot].state.store(kSlotFree, std::memory_order_release);
}

// A short name for a temporary, the same length whatever the target's name: it fits wherever the
// target's name does.
std::string TemporaryName() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    static std::atomic<uint64_t> counter{0};
    bits = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(std::time(nullptr)) ^
           (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  }
  char name[kTemporaryNameBytes];
  std::snprintf(name, sizeof name, ".scarpwork-%012llx.tmp",
                static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
  return name;
}

// The name that path's chain of symbolic links ends at: path itself when it is no link, the name a
// dangling link points to when that does not exist. Nothing when the chain cannot be followed, or
// must not be (it passes through /proc).
std::optional<std::string> FinalName(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    // A link under /proc (where /dev/stdout and /dev/fd/N lead) stands for a file that is open,
    // not for the name it shows: only opening the link reaches that file.
    if (path.rfind("/proc/", 0) == 0) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    const std::string next(target, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (next.front() == '/' || slash == std::string::npos) {
      path = next;
    } else {
      path = path.substr(0, slash + 1) + next;
    }
  }
  return std::nullopt;
}

// The folder and the name within it.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};  // "/name": the root
}

// Errors that say the folder takes no new file from this user.
bool FolderRefuses(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// In a folder with the sticky bit only the owner of a file (or of the folder) may replace it.
bool StickyFolderKeepsOthersFiles(int folder, const struct stat& target) {
  struct stat status = {};
  if (fstat(folder, &status) != 0) return false;
  const uid_t self = geteuid();
  return (status.st_mode & S_ISVTX) != 0 && self != 0 && target.st_uid != self && status.st_uid != self;
}

// Gives the new file the replaced file's owner, group and permission bits, as far as the user may.
void KeepOwnerAndMode(int descriptor, const struct stat& target) {
  mode_t mode = target.st_mode & 07777;
  if (fchown(descriptor, target.st_uid, target.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), target.st_gid) != 0) {
    // The new file keeps the user's own group: that group gets no more than everyone had.
    mode = static_cast<mode_t>((mode & ~mode_t{070}) | ((mode & 07) << 3));
  }
  fchmod(descriptor, mode);
}

// A new named temporary in the folder; -1 with errno set when the folder takes none.
int CreateNamedTemporary(int folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName();
    const int descriptor =
        openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// An anonymous file can be given a name only through /proc, or by a process allowed AT_EMPTY_PATH.
bool AnonymousTemporariesUsable() {
  return anonymousTemporariesAllowed.load() && (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0);
}

}  // namespace

void SetAnonymousTemporariesAllowed(bool allowed) {
  anonymousTemporariesAllowed.store(allowed);
}

SafeFileWriter::~SafeFileWriter() {
  Abandon();
}

std::optional<std::string> SafeFileWriter::Open(const std::string& path) {
  Abandon();
  InstallSignalHandlers();
  path_ = path;
  reason_.clear();
  failed_ = false;
  if (path.empty()) return WithPath(kOpenFailedMessage, path);

  struct stat target = {};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return Fail(errno), WithPath(kOpenFailedMessage, path);
  if (exists && S_ISDIR(target.st_mode)) return Fail(EISDIR), WithPath(kOpenFailedMessage, path);
  const std::optional<std::string> final = FinalName(path);
  // A device, a pipe or a socket is what its name stands for: a file renamed over it would replace it.
  if (exists && !S_ISREG(target.st_mode)) return OpenInPlace(path, false, final);
  // A replacement would split the file from its other names, which would keep the old content.
  if (exists && target.st_nlink > 1) return OpenInPlace(path, false, final);

  if (!final) return OpenInPlace(path, !exists, std::nullopt);
  if (exists) {
    // A chain that ends at another file than the one opened (a link into /proc, say): only
    // opening the path finds it.
    struct stat named = {};
    if (lstat(final->c_str(), &named) != 0 || named.st_dev != target.st_dev ||
        named.st_ino != target.st_ino) {
      return OpenInPlace(path, false, std::nullopt);
    }
    // Refused as opening it would be, before anything is made beside it.
    if (faccessat(AT_FDCWD, final->c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(errno), WithPath(kOpenFailedMessage, path);
    }
  }

  PathParts parts = SplitPath(*final);
  const std::string& folderPath = parts.folder;
  name_ = std::move(parts.name);
  if (name_.empty()) return Fail(EISDIR), WithPath(kOpenFailedMessage, path);
  folder_ = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return Fail(errno), WithPath(kOpenFailedMessage, path);
  if (exists && StickyFolderKeepsOthersFiles(folder_, target)) {
    Abandon();
    return OpenInPlace(path, false, final);
  }

  int error = 0;
  if (AnonymousTemporariesUsable()) {
    descriptor_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    error = errno;
  }
  if (descriptor_ < 0 && !FolderRefuses(error)) {
    // No anonymous files here (or not allowed): a named one, listed for removal on interruption.
    descriptor_ = CreateNamedTemporary(folder_, temporary_);
    error = errno;
    if (descriptor_ >= 0) {
      slot_ = ListTemporary(folder_, temporary_);
    } else {
      temporary_.clear();
    }
  }
  if (descriptor_ < 0) {
    Abandon();
    // A file the user may write, in a folder that takes no new file: written in place.
    if (exists && FolderRefuses(error)) return OpenInPlace(path, false, final);
    Fail(error);
    return WithPath(kOpenFailedMessage, path);
  }
  mode_ = Mode::Replace;
  if (exists) KeepOwnerAndMode(descriptor_, target);
  return std::nullopt;
}

std::optional<std::string> SafeFileWriter::OpenInPlace(const std::string& path, bool create,
                                                       const std::optional<std::string>& final) {
  // Opened once, with no probe before: a pipe's reader sees exactly one writer come and go. Not
  // truncated: a regular file keeps its bytes until the new content is whole.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  int opened;
  do {
    opened = open(path.c_str(), flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Fail(errno), WithPath(kOpenFailedMessage, path_);
  struct stat status = {};
  if (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
    descriptor_ = opened;
    mode_ = Mode::InPlace;
    return std::nullopt;
  }
  target_ = opened;
  if (!OpenCopyTemporary(final)) {
    Abandon();
    if (create) unlink(path.c_str());  // made by the open above, empty
    failed_ = true;
    reason_ = kNoTemporaryReason;
    return WithPath(kOpenFailedMessage, path_);
  }
  mode_ = Mode::InPlaceCopy;
  return std::nullopt;
}

// The temporary that holds an in-place file's new content until Commit: beside the file where its
// folder allows (the same disk), else in $TMPDIR, else in /tmp.
bool SafeFileWriter::OpenCopyTemporary(const std::optional<std::string>& final) {
  std::vector<std::string> folders;
  if (final) {
    folders.push_back(SplitPath(*final).folder);
  }
  if (const char* temporaryFolder = std::getenv("TMPDIR");
      temporaryFolder != nullptr && *temporaryFolder != '\0') {
    folders.emplace_back(temporaryFolder);
  }
  folders.emplace_back("/tmp");
  for (const std::string& folderPath : folders) {
    folder_ = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) continue;
    if (anonymousTemporariesAllowed.load()) {
      descriptor_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (descriptor_ >= 0) {
        close(folder_);
        folder_ = -1;
        return true;
      }
    }
    for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
      temporary_ = TemporaryName();
      descriptor_ =
          openat(folder_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (descriptor_ < 0 && errno != EEXIST) break;
    }
    if (descriptor_ >= 0) {
      slot_ = ListTemporary(folder_, temporary_);
      return true;
    }
    temporary_.clear();
    close(folder_);
    folder_ = -1;
  }
  return false;
}

// Copies the temporary's content into the target: locked, its size reserved first, then the bytes,
// then the cut to length. False with the reason set; up to the reservation nothing has changed.
bool SafeFileWriter::CopyIntoTarget() {
  const off_t size = lseek(descriptor_, 0, SEEK_END);
  if (size < 0) return Fail(errno), false;
  // Held until the target is closed: other writers of this program copy in turn, each whole.
  while (flock(target_, LOCK_EX) != 0) {
    if (errno != EINTR) return Fail(errno), false;
  }
  struct stat before = {};
  if (fstat(target_, &before) != 0) return Fail(errno), false;
  if (size > 0) {
    const int error = posix_fallocate(target_, 0, size);
    if (error != 0) {
      // A reservation that failed part way may have made the file longer: back to its old end.
      struct stat after = {};
      if (fstat(target_, &after) == 0 && after.st_size > before.st_size &&
          ftruncate(target_, before.st_size) != 0) {
        // Zeros past the old end are all that can be left; the old bytes are untouched.
      }
      return Fail(error), false;
    }
  }
  char block[64 * 1024];
  for (off_t at = 0; at < size;) {
    const ssize_t got = pread(descriptor_, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Fail(got < 0 ? errno : EIO), false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = pwrite(target_, block + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Fail(put < 0 ? errno : EIO), false;
      done += put;
    }
    at += got;
  }
  if (ftruncate(target_, size) != 0) return Fail(errno), false;
  if (fsync(target_) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno), false;
  return true;
}

void SafeFileWriter::Fail(int error) {
  failed_ = true;
  reason_ = error != 0 ? std::strerror(error) : std::string();
}

std::optional<std::string> SafeFileWriter::OpenStandardOutput() {
  Abandon();
  // Standard output under a file-size limit fails like a named file instead of ending the process.
  InstallSignalHandlers();
  path_.assign(1, '-');  // not = "-": GCC 12 warns falsely of overlapping copies in that assignment
  reason_.clear();
  failed_ = false;
  descriptor_ = STDOUT_FILENO;
  mode_ = Mode::StandardOutput;
  return std::nullopt;
}

bool SafeFileWriter::Write(const void* data, size_t size) {
  if (failed_ || mode_ == Mode::Closed) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // Only pipes, sockets and devices can raise SIGPIPE; a file being replaced is written plainly.
    const bool plainFile = mode_ == Mode::Replace || mode_ == Mode::InPlaceCopy;
    const ssize_t written =
        plainFile ? write(descriptor_, bytes, size) : WriteHoldingSigpipe(descriptor_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Fail(written < 0 ? errno : EIO);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    written_ += static_cast<uint64_t>(written);
  }
  // The disk starts on what is written while the rest is still being made, so that the flush at
  // Commit has little left to wait for.
  if (mode_ == Mode::Replace && written_ - startedToDisk_ >= kStartToDiskBytes) {
    sync_file_range(descriptor_, static_cast<off_t>(startedToDisk_),
                    static_cast<off_t>(written_ - startedToDisk_), SYNC_FILE_RANGE_WRITE);
    startedToDisk_ = written_;
  }
  return true;
}

bool SafeFileWriter::LinkAnonymous() {
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    // Listed first, so that an interruption right after the link still removes the name.
    const int slot = ListTemporary(folder_, name);
    if (linkat(AT_FDCWD, self, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && linkat(descriptor_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0)) {
      temporary_ = name;
      slot_ = slot;
      return true;
    }
    const int error = errno;
    UnlistTemporary(slot);
    if (error != EEXIST) return false;
  }
  return false;
}

std::optional<std::string> SafeFileWriter::Commit() {
  const std::string failure = WithPath(kWriteFailedMessage, path_);
  switch (mode_) {
    case Mode::Closed:
      return failure;
    case Mode::StandardOutput: {
      const bool ok = !failed_;
      Abandon();
      return ok ? std::nullopt : std::optional<std::string>(failure);
    }
    case Mode::InPlace: {
      bool ok = !failed_;
      // Pipes and devices cannot be flushed (EINVAL), nor files on a read-only mount (EROFS).
      if (ok && fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) {
        Fail(errno);
        ok = false;
      }
      if (close(descriptor_) != 0 && ok) {
        Fail(errno);
        ok = false;
      }
      descriptor_ = -1;
      Abandon();
      return ok ? std::nullopt : std::optional<std::string>(failure);
    }
    case Mode::InPlaceCopy: {
      bool ok = !failed_ && CopyIntoTarget();
      if (close(target_) != 0 && ok) {
        Fail(errno);
        ok = false;
      }
      target_ = -1;
      Abandon();
      return ok ? std::nullopt : std::optional<std::string>(failure);
    }
    case Mode::Replace:
      break;
  }
  // On disk before it takes the name, so that a crash leaves the old file or the new, never an empty one.
  bool ok = !failed_;
  if (ok && fsync(descriptor_) != 0) {
    Fail(errno);
    ok = false;
  }
  if (ok && temporary_.empty() && !LinkAnonymous()) {
    Fail(errno);
    ok = false;
  }
  if (close(descriptor_) != 0 && ok) {
    Fail(errno);
    ok = false;
  }
  descriptor_ = -1;
  if (ok && renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    Fail(errno);
    ok = false;
  }
  if (ok) {
    UnlistTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
    // The rename itself is on disk once the folder is; it has happened either way, so a folder
    // that cannot be flushed does not make the save a failure.
    fsync(folder_);
  }
  Abandon();
  return ok ? std::nullopt : std::optional<std::string>(failure);
}

void SafeFileWriter::Abandon() {
  if (descriptor_ >= 0 && mode_ != Mode::StandardOutput) close(descriptor_);
  descriptor_ = -1;
  if (target_ >= 0) close(target_);
  target_ = -1;
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  // Unlisted only once removed, so an interruption in between still removes it.
  UnlistTemporary(slot_);
  slot_ = -1;
  temporary_.clear();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
  name_.clear();
  written_ = 0;
  startedToDisk_ = 0;
  mode_ = Mode::Closed;
}
