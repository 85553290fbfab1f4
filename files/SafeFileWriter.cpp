#include "files/SafeFileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "files/SafeFileWriterTesting.h"

namespace {

constexpr char kOpenFailedMessage[] = "Couldn't open %s for writing!";
constexpr char kWriteFailedMessage[] = "Couldn't write %s!";
// How much a file being replaced gets written before the disk is asked to start on it.
constexpr uint64_t kStartToDiskBytes = uint64_t{8} << 20;
// The block an in-place copy moves at a time.
constexpr size_t kCopyBlockBytes = size_t{1} << 20;
constexpr char kEmptyPathReason[] = "the path is empty";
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

// --- interruptions held back while a file is copied in place ---
//
// A file written in place is neither old nor new while its bytes go in. The copying thread blocks
// the catchable signals; another thread that takes an interruption meanwhile only notes it, and the
// last copy to finish ends the process as the signal would have. The handler stores the signal
// before it reads the count and a copy lowers the count before it reads the signal, so one of them
// always sees the other.
std::atomic<int> copiesInProgress{0};
std::atomic<int> heldInterruption{0};
std::atomic<pid_t> copyingProcess{0};  // a child forked during a copy has none of its own
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler holds the signal without a lock");

std::atomic<void (*)()> inPlaceCopyPause{nullptr};

void RemoveListedTemporaries() {
  const pid_t self = getpid();
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.state.load(std::memory_order_acquire) == kSlotListed && slot.owner == self) {
      unlinkat(slot.folder, slot.name, 0);
    }
  }
}

// The signal's default action, raised again on this thread; async-signal-safe.
void RaiseAtDefault(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  int none = 0;
  heldInterruption.compare_exchange_strong(none, signal);
  if (copiesInProgress.load() > 0 && copyingProcess.load() == getpid()) {
    errno = savedErrno;
    return;  // the copy ends the process once the file is whole
  }
  RemoveListedTemporaries();
  // The signal is blocked while this runs, so it arrives the moment the handler returns.
  RaiseAtDefault(signal);
  errno = savedErrno;
}

// Holds back every signal that can wait on this thread while a file is copied in place; at the end
// ends the process for an interruption that another thread took meanwhile. Faults (SIGSEGV and its
// kin) stay deliverable: blocked, they would end the process all the same.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
    copyingProcess.store(getpid());
    copiesInProgress.fetch_add(1);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() {
    if (copiesInProgress.fetch_sub(1) == 1) {
      if (const int signal = heldInterruption.load()) {
        RemoveListedTemporaries();
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        RaiseAtDefault(signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // delivered here
        _exit(128 + signal);  // not reached
      }
    }
    // Signals that waited for this thread arrive now.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  // True once an interruption waits: a copy not yet begun is not begun.
  static bool Interrupted() { return heldInterruption.load() != 0; }

 private:
  sigset_t previous_;
};

bool IsDefaultAction(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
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

// An anonymous file can be given a name only through /proc, or by a process allowed AT_EMPTY_PATH.
bool AnonymousTemporariesUsable() {
  return anonymousTemporariesAllowed.load() && (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0);
}

// A descriptor closed with its owner.
struct Descriptor {
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  // Closes it now: 0, or why that failed.
  int Close() {
    const int closing = std::exchange(fd, -1);
    return closing < 0 || close(closing) == 0 ? 0 : errno;
  }
  int fd = -1;
};

// A temporary file in a folder: anonymous, or named and listed for removal on interruption. Removed
// with its owner unless kept.
struct Temporary {
  ~Temporary() {
    if (!name.empty()) unlinkat(folder.fd, name.c_str(), 0);
    // Unlisted only once removed, so an interruption in between still removes it.
    Keep();
  }

  // Makes the file in the open folder, with access O_WRONLY or O_RDWR: anonymous when asked and the
  // folder allows, else named. False with errno set; a folder that refuses the anonymous file is not
  // asked for a named one.
  bool Make(int access, mode_t mode, bool anonymous) {
    if (anonymous) {
      file.fd = openat(folder.fd, ".", O_TMPFILE | access | O_CLOEXEC, mode);
      if (file.fd >= 0 || FolderRefuses(errno)) return file.fd >= 0;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = TemporaryName();
      file.fd = openat(folder.fd, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (file.fd >= 0) {
        slot = ListTemporary(folder.fd, name);
        return true;
      }
      if (errno != EEXIST) break;
    }
    name.clear();
    return false;
  }

  // The name now belongs to the target.
  void Keep() {
    UnlistTemporary(slot);
    slot = -1;
    name.clear();
  }

  Descriptor folder;
  Descriptor file;
  std::string name;  // empty while the file has none
  int slot = -1;
};

// errno, never 0: a failure must not read as success.
int LastError() {
  return errno != 0 ? errno : EIO;
}

// How often a writer that can be stopped looks whether it is, while a pipe keeps it waiting.
constexpr int kStopPollMs = 50;

// Writes all of the bytes: 0, or why not. Only pipes, sockets and devices can raise SIGPIPE: holdSigpipe
// for those; a plain file is written plainly. A descriptor that does not block (a pipe of a writer
// that can be stopped) waits for room until stop is requested.
int WriteAll(int descriptor, const char* bytes, size_t size, bool holdSigpipe,
             const std::stop_token& stop = {}) {
  while (size > 0) {
    const ssize_t written =
        holdSigpipe ? WriteHoldingSigpipe(descriptor, bytes, size) : write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stop.stop_requested()) return ECANCELED;
      pollfd room = {descriptor, POLLOUT, 0};
      poll(&room, 1, kStopPollMs);
      continue;
    }
    if (written <= 0) return written < 0 ? LastError() : EIO;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

// One way for the bytes to reach the target. Destroyed without Commit, it leaves the target as it
// was and no temporary behind.
class SafeFileWriter::Destination {
 public:
  virtual ~Destination() = default;
  // Writes all of the bytes: 0, or why not.
  virtual int Write(const char* bytes, size_t size) = 0;
  // Makes what was written the target's content: 0, or why not. Called once, after Writes that all
  // succeeded.
  virtual int Commit() = 0;
};

namespace {

// A regular file or a new name: a temporary beside it, flushed to disk and renamed over it.
class Replacement final : public SafeFileWriter::Destination {
 public:
  explicit Replacement(std::string name) : name_(std::move(name)) {}

  Temporary temporary;  // in the target's folder

  int Write(const char* bytes, size_t size) override {
    if (const int error = WriteAll(temporary.file.fd, bytes, size, false)) return error;
    written_ += size;
    // The disk starts on what is written while the rest is still being made, so that the flush at
    // Commit has little left to wait for.
    if (written_ - startedToDisk_ >= kStartToDiskBytes) {
      sync_file_range(temporary.file.fd, static_cast<off_t>(startedToDisk_),
                      static_cast<off_t>(written_ - startedToDisk_), SYNC_FILE_RANGE_WRITE);
      startedToDisk_ = written_;
    }
    return 0;
  }

  int Commit() override {
    // On disk before it takes the name, so that a crash leaves the old file or the new, never an
    // empty one.
    if (fsync(temporary.file.fd) != 0) return LastError();
    if (temporary.name.empty() && !LinkAnonymous()) return LastError();
    if (const int error = temporary.file.Close()) return error;
    if (renameat(temporary.folder.fd, temporary.name.c_str(), temporary.folder.fd, name_.c_str()) != 0) {
      return LastError();
    }
    temporary.Keep();
    // The rename itself is on disk once the folder is; it has happened either way, so a folder that
    // cannot be flushed does not make the save a failure.
    fsync(temporary.folder.fd);
    return 0;
  }

 private:
  // Gives the anonymous temporary a name in its folder, to rename.
  bool LinkAnonymous() {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", temporary.file.fd);
    const int folder = temporary.folder.fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = TemporaryName();
      // Listed first, so that an interruption right after the link still removes the name.
      const int slot = ListTemporary(folder, name);
      if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno != EEXIST && linkat(temporary.file.fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
        temporary.name = name;
        temporary.slot = slot;
        return true;
      }
      const int error = errno;
      UnlistTemporary(slot);
      if (error != EEXIST) return false;
    }
    return false;
  }

  std::string name_;  // the target's name inside the temporary's folder
  uint64_t written_ = 0;
  uint64_t startedToDisk_ = 0;  // of those, the bytes the disk was asked to start writing
};

// A regular file that keeps its identity (more names, a folder that takes no new file): the content
// goes whole to a temporary first, and at Commit into the file, locked and its size reserved.
class InPlaceCopy final : public SafeFileWriter::Destination {
 public:
  explicit InPlaceCopy(int target) { target_.fd = target; }

  // The temporary beside the file where its folder allows (the same disk), else in $TMPDIR, else in
  // /tmp. False when none can be made.
  bool MakeTemporary(const std::optional<std::string>& final) {
    if (final && MakeTemporaryIn(SplitPath(*final).folder.c_str())) return true;
    const char* temporaryFolder = std::getenv("TMPDIR");
    if (temporaryFolder != nullptr && *temporaryFolder != '\0' && MakeTemporaryIn(temporaryFolder)) {
      return true;
    }
    return MakeTemporaryIn("/tmp");
  }

  int Write(const char* bytes, size_t size) override {
    return WriteAll(temporary_.file.fd, bytes, size, false);
  }

  int Commit() override {
    const int error = CopyIntoTarget();
    const int closing = target_.Close();
    return error != 0 ? error : closing;
  }

 private:
  // Copies the temporary's content into the target: locked, its size reserved first, then the cut
  // to length, then the bytes. Up to the reservation nothing has changed; from there to the last
  // byte the signals wait (HeldSignals), so an interruption leaves the file old or new.
  int CopyIntoTarget() {
    const int source = temporary_.file.fd;
    const int target = target_.fd;
    const off_t size = lseek(source, 0, SEEK_END);
    if (size < 0) return LastError();
    // Held until the target is closed: other writers of this program copy in turn, each whole.
    while (flock(target, LOCK_EX) != 0) {
      if (errno != EINTR) return LastError();
    }
    struct stat before = {};
    if (fstat(target, &before) != 0) return LastError();
    // Taken before the signals wait, so that the copy does nothing but copy; where no such block can
    // be had, a smaller one on the stack.
    const std::unique_ptr<char[]> large(new (std::nothrow) char[kCopyBlockBytes]);
    char small[64 * 1024];
    {
      const HeldSignals held;
      if (HeldSignals::Interrupted()) return EINTR;  // not begun: the file stays old
      if (size > 0) {
        if (const int error = posix_fallocate(target, 0, size)) {
          // A reservation that failed part way may have made the file longer: back to its old end.
          struct stat after = {};
          if (fstat(target, &after) == 0 && after.st_size > before.st_size &&
              ftruncate(target, before.st_size) != 0) {
            // Zeros past the old end are all that can be left; the old bytes are untouched.
          }
          return error;
        }
      }
      // Cut to length before the bytes go in: a copy of shared blocks must end at the file's end.
      if (ftruncate(target, size) != 0) return LastError();
      if (const int error = large ? CopyBytes(source, target, size, large.get(), kCopyBlockBytes)
                                  : CopyBytes(source, target, size, small, sizeof small)) {
        return error;
      }
    }
    if (fsync(target) != 0 && errno != EINVAL && errno != EROFS) return LastError();
    return 0;
  }

  // The first size bytes of source into target, which is size long already: 0, or why not. Where
  // the disk shares blocks between files (btrfs, XFS) the target takes the temporary's in one step;
  // else the bytes pass in blocks of 1 MiB, which on ext4 copy in three quarters of the time that
  // 64 KiB blocks or the kernel's own copy (copy_file_range) take.
  static int CopyBytes(int source, int target, off_t size, char* block, size_t blockBytes) {
    file_clone_range whole = {};
    whole.src_fd = source;  // from offset 0 to the source's end, to offset 0
    if (size > 0 && ioctl(target, FICLONERANGE, &whole) == 0) return 0;
    for (off_t at = 0; at < size;) {
      const ssize_t got =
          pread(source, block, std::min<size_t>(blockBytes, static_cast<size_t>(size - at)), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got < 0 ? LastError() : EIO;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = pwrite(target, block + done, static_cast<size_t>(got - done), at + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? LastError() : EIO;
        done += put;
      }
      const bool first = at == 0;
      at += got;
      if (first && at < size) {
        if (void (*pause)() = inPlaceCopyPause.load()) pause();
      }
    }
    return 0;
  }

  bool MakeTemporaryIn(const char* folderPath) {
    temporary_.folder.fd = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary_.folder.fd >= 0 && temporary_.Make(O_RDWR, 0600, anonymousTemporariesAllowed.load())) {
      return true;
    }
    temporary_.folder.Close();
    return false;
  }

  Descriptor target_;
  Temporary temporary_;
};

// A device, a pipe, a socket or standard output: written straight through.
class StraightThrough final : public SafeFileWriter::Destination {
 public:
  // owned: opened by name, so flushed and closed at Commit (standard output is neither).
  StraightThrough(int descriptor, bool owned, std::stop_token stop = {})
      : shared_(descriptor), stop_(std::move(stop)) {
    descriptor_.fd = owned ? descriptor : -1;
  }

  int Write(const char* bytes, size_t size) override { return WriteAll(shared_, bytes, size, true, stop_); }

  int Commit() override {
    if (descriptor_.fd < 0) return 0;
    // Pipes and devices cannot be flushed (EINVAL), nor files on a read-only mount (EROFS).
    const int error = fsync(descriptor_.fd) != 0 && errno != EINVAL && errno != EROFS ? LastError() : 0;
    const int closing = descriptor_.Close();
    return error != 0 ? error : closing;
  }

 private:
  Descriptor descriptor_;  // when owned
  int shared_;             // the descriptor written
  std::stop_token stop_;
};

}  // namespace

void SetAnonymousTemporariesAllowed(bool allowed) {
  anonymousTemporariesAllowed.store(allowed);
}

void SetInPlaceCopyPause(void (*pause)()) {
  inPlaceCopyPause.store(pause);
}

void InstallWriterSignalHandlers() {
  for (int signal : kCleanedSignals) {
    if (!IsDefaultAction(signal)) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
  if (IsDefaultAction(SIGXFSZ)) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

SafeFileWriter::SafeFileWriter() = default;
SafeFileWriter::~SafeFileWriter() = default;

void SafeFileWriter::Fail(int error) {
  failed_ = true;
  error_ = error;
  reason_ = error != 0 ? std::strerror(error) : std::string();
}

std::optional<std::string> SafeFileWriter::OpenFailed(int error) {
  destination_.reset();
  Fail(error);
  return WithPath(kOpenFailedMessage, path_);
}

std::optional<std::string> SafeFileWriter::Open(const std::string& path) {
  destination_.reset();
  path_ = path;
  reason_.clear();
  error_ = 0;
  failed_ = false;
  if (path.empty()) {
    failed_ = true;
    reason_ = kEmptyPathReason;
    return WithPath(kOpenFailedMessage, path);
  }

  struct stat target = {};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return OpenFailed(errno);
  if (exists && S_ISDIR(target.st_mode)) return OpenFailed(EISDIR);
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
    if (faccessat(AT_FDCWD, final->c_str(), W_OK, AT_EACCESS) != 0) return OpenFailed(errno);
  }

  PathParts parts = SplitPath(*final);
  if (parts.name.empty()) return OpenFailed(EISDIR);
  auto replacement = std::make_unique<Replacement>(std::move(parts.name));
  Temporary& temporary = replacement->temporary;
  temporary.folder.fd = open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (temporary.folder.fd < 0) return OpenFailed(errno);
  if (exists && StickyFolderKeepsOthersFiles(temporary.folder.fd, target)) {
    return OpenInPlace(path, false, final);
  }
  if (!temporary.Make(O_WRONLY, 0666, AnonymousTemporariesUsable())) {
    const int error = errno;
    replacement.reset();
    // A file the user may write, in a folder that takes no new file: written in place.
    if (exists && FolderRefuses(error)) return OpenInPlace(path, false, final);
    return OpenFailed(error);
  }
  if (exists) KeepOwnerAndMode(temporary.file.fd, target);
  destination_ = std::move(replacement);
  return std::nullopt;
}

std::optional<std::string> SafeFileWriter::OpenInPlace(const std::string& path, bool create,
                                                       const std::optional<std::string>& final) {
  // Opened once, with no probe before: a pipe's reader sees exactly one writer come and go. Not
  // truncated: a regular file keeps its bytes until the new content is whole.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  // A FIFO of a writer that can be stopped is opened without blocking, again and again until a
  // reader comes (no writer shows to a reader meanwhile), and written without blocking.
  struct stat named = {};
  const bool stoppableFifo =
      stop_.stop_possible() && stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  int opened;
  for (;;) {
    opened = open(path.c_str(), flags | (stoppableFifo ? O_NONBLOCK : 0), 0666);
    if (opened >= 0 || errno == EINTR) {
      if (opened >= 0) break;
      continue;
    }
    if (!stoppableFifo || errno != ENXIO) break;
    if (stop_.stop_requested()) return OpenFailed(ECANCELED);
    poll(nullptr, 0, kStopPollMs);
  }
  if (opened < 0) return OpenFailed(errno);
  struct stat status = {};
  if (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (!stoppableFifo || !S_ISFIFO(status.st_mode)) {
      // Not the FIFO it was a moment ago: written as it would have been opened.
      if (stoppableFifo) fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
      destination_ = std::make_unique<StraightThrough>(opened, true);
      return std::nullopt;
    }
    destination_ = std::make_unique<StraightThrough>(opened, true, stop_);
    return std::nullopt;
  }
  if (stoppableFifo) fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  auto copy = std::make_unique<InPlaceCopy>(opened);
  if (!copy->MakeTemporary(final)) {
    copy.reset();
    if (create) unlink(path.c_str());  // made by the open above, empty
    failed_ = true;
    reason_ = kNoTemporaryReason;
    return WithPath(kOpenFailedMessage, path_);
  }
  destination_ = std::move(copy);
  return std::nullopt;
}

std::optional<std::string> SafeFileWriter::OpenStandardOutput() {
  destination_.reset();
  path_ = "standard output";
  reason_.clear();
  error_ = 0;
  failed_ = false;
  destination_ = std::make_unique<StraightThrough>(STDOUT_FILENO, false);
  return std::nullopt;
}

bool SafeFileWriter::Write(const void* data, size_t size) {
  if (failed_ || !destination_) return false;
  if (stop_.stop_requested()) {
    Fail(ECANCELED);
    return false;
  }
  if (const int error = destination_->Write(static_cast<const char*>(data), size)) {
    Fail(error);
    return false;
  }
  return true;
}

std::optional<std::string> SafeFileWriter::Commit() {
  const std::string failure = WithPath(kWriteFailedMessage, path_);
  if (!destination_) return failure;
  if (!failed_ && stop_.stop_requested()) Fail(ECANCELED);
  const int error = failed_ ? 0 : destination_->Commit();
  const bool ok = !failed_ && error == 0;
  destination_.reset();
  if (error != 0) Fail(error);
  return ok ? std::nullopt : std::optional<std::string>(failure);
}
