// SafeFileWriter against every kind of target a user can name, and against failures and signals.

#include "files/SafeFileWriter.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "files/SafeFileWriterTesting.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Open, one Write, Commit: the message of the first step that failed.
std::optional<std::string> Save(const std::string& path, const std::string& content) {
  SafeFileWriter writer;
  if (auto failure = writer.Open(path)) return failure;
  writer.Write(content.data(), content.size());
  return writer.Commit();
}

// Bytes that differ from position to position, so that a lost or repeated block shows.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

ino_t InodeOf(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Reads everything from the descriptor until its end, then closes it.
std::string Drain(int descriptor) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(descriptor);
  return text;
}

struct ChildEnd {
  std::string report;  // what the child wrote to its report pipe
  int status = 0;      // as waitpid gives it
};

// Runs body in a child process (so that limits, signals and a changed user stay there); what body
// returns comes back as the report.
ChildEnd InChild(const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string text = body();
    const ssize_t written = write(report[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  close(report[1]);
  ChildEnd end;
  end.report = Drain(report[0]);
  waitpid(child, &end.status, 0);
  return end;
}

// A fresh folder for each test, in /tmp and traversable by everyone, for the tests that drop to
// another user. Every test that cares runs with anonymous and with named temporaries.
class SafeFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override { SetAnonymousTemporariesAllowed(true); }

  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
  std::vector<std::string> Listing() const { return folder_.Listing(); }

  TemporaryFolder folder_{"/tmp"};
};

using Names = std::vector<std::string>;

struct TemporaryKind {
  const char* what;
  bool anonymous;
};
constexpr TemporaryKind kTemporaryKinds[] = {{"anonymous temporary", true}, {"named temporary", false}};

TEST_F(SafeFileWriterTest, NewAndReplacedFilesAreWrittenWhole) {
  const std::string content = Pattern(3 << 20);
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SCOPED_TRACE(kind.what);
    SetAnonymousTemporariesAllowed(kind.anonymous);
    const std::string path = PathOf("grid.scg");
    fs::remove(path);
    ASSERT_EQ(Save(path, content), std::nullopt);
    EXPECT_TRUE(ReadFile(path) == content);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));

    const ino_t before = InodeOf(path);
    ASSERT_EQ(Save(path, "short"), std::nullopt);
    EXPECT_EQ(ReadFile(path), "short");
    EXPECT_NE(InodeOf(path), before) << "replaced, not written over";
    EXPECT_EQ(Listing(), Names{"grid.scg"});
  }
}

TEST_F(SafeFileWriterTest, AReplacedFileKeepsOwnerGroupAndMode) {
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SCOPED_TRACE(kind.what);
    SetAnonymousTemporariesAllowed(kind.anonymous);
    const std::string path = PathOf("shared.t3d");
    WriteFile(path, "old");
    const bool root = geteuid() == 0;
    // Only root can give a file to someone else; any user keeps a file's own owner and group.
    const uid_t owner = root ? kNobody : geteuid();
    const gid_t group = root ? kNobody : getegid();
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);  // chown drops the set-group-ID bit
    ASSERT_EQ(Save(path, "new"), std::nullopt);
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(status.st_mode & 07777, 02640u);
  }
}

TEST_F(SafeFileWriterTest, TheLongestFileNameIsWritten) {
  const std::string name(255, 'n');
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SCOPED_TRACE(kind.what);
    SetAnonymousTemporariesAllowed(kind.anonymous);
    ASSERT_EQ(Save(PathOf(name), "first"), std::nullopt);
    ASSERT_EQ(Save(PathOf(name), "second"), std::nullopt);
    EXPECT_EQ(ReadFile(PathOf(name)), "second");
    EXPECT_EQ(Listing(), Names{name});
  }
}

TEST_F(SafeFileWriterTest, AHardLinkedFileIsWrittenInPlace) {
  const std::string path = PathOf("terrain.scg");
  WriteFile(path, "old content");
  fs::create_hard_link(path, PathOf("other-name.scg"));
  const ino_t before = InodeOf(path);
  ASSERT_EQ(Save(path, "new"), std::nullopt);
  EXPECT_EQ(ReadFile(PathOf("other-name.scg")), "new");
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(Listing(), (Names{"other-name.scg", "terrain.scg"}));
}

TEST_F(SafeFileWriterTest, LinksAreWrittenThrough) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    const char* written;                                     // the file that gets the content
  };
  const Case cases[] = {
      {"a link to a file", {{"link", "real"}}, "real"},
      {"a dangling link", {{"link", "sub/made"}}, "sub/made"},
      {"a chain of links, dangling at its end", {{"link", "sub/hop"}, {"sub/hop", "made"}}, "sub/made"},
      {"an absolute dangling link", {{"link", PathOf("sub/made")}}, "sub/made"},
  };
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SetAnonymousTemporariesAllowed(kind.anonymous);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(kind.what) + ", " + k.what);
      fs::remove_all(PathOf("sub"));
      fs::remove(PathOf("link"));
      fs::create_directory(PathOf("sub"));
      WriteFile(PathOf("real"), "old");
      for (const auto& [name, target] : k.links) fs::create_symlink(target, PathOf(name));
      ASSERT_EQ(Save(PathOf("link"), "through"), std::nullopt);
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(PathOf("link"))));
      EXPECT_EQ(ReadFile(PathOf(k.written)), "through");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(PathOf(k.written))));
    }
  }
}

TEST_F(SafeFileWriterTest, APipeWithAReaderGetsEveryByteOnce) {
  // More than a pipe holds, so the writer and the reader take turns. A writer that opened the pipe
  // twice would hand the reader an end of file after the first. A writer that can be stopped (and
  // so waits for its reader and for room without blocking) writes the same.
  const std::string pipePath = PathOf("pipe.t3d");
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  const std::string content = Pattern(1 << 20);
  for (const bool stoppable : {false, true}) {
    SCOPED_TRACE(stoppable ? "stoppable" : "plain");
    std::string received;
    std::thread reader([&] {
      if (stoppable) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer waits first
      const int descriptor = open(pipePath.c_str(), O_RDONLY);
      if (descriptor >= 0) received = Drain(descriptor);
    });
    std::stop_source stop;
    SafeFileWriter writer;
    if (stoppable) writer.StopOn(stop.get_token());
    std::optional<std::string> failure = writer.Open(pipePath);
    if (!failure) {
      writer.Write(content.data(), content.size());
      failure = writer.Commit();
    }
    reader.join();
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_TRUE(received == content) << "received " << received.size() << " of " << content.size()
                                     << " bytes";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipePath)));
    EXPECT_EQ(Listing(), Names{"pipe.t3d"});
  }
}

TEST_F(SafeFileWriterTest, AStoppedWriterGivesUpAndLeavesTheTargetAsItWas) {
  // Stopped while it waits for a FIFO's reader, while the FIFO's reader takes nothing, and between
  // the writes of a file being replaced.
  const std::string pipePath = PathOf("pipe.t3d");
  const std::string filePath = PathOf("terrain.t3d");
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  WriteFile(filePath, "old");
  const std::string content = Pattern(1 << 20);
  for (const char* target : {"fifo with no reader", "fifo whose reader takes nothing", "file"}) {
    SCOPED_TRACE(target);
    const bool file = std::string(target) == "file";
    const bool reader = std::string(target) == "fifo whose reader takes nothing";
    const int readEnd = reader ? open(pipePath.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::stop_source stop;
    SafeFileWriter writer;
    writer.StopOn(stop.get_token());
    std::thread stopper;
    if (!file) {
      stopper = std::thread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
      });
    }
    const std::string path = file ? filePath : pipePath;
    std::optional<std::string> failure = writer.Open(path);
    if (!failure) {
      EXPECT_EQ(writer.Write(content.data(), content.size() / 2), !reader);
      if (file) stop.request_stop();
      EXPECT_FALSE(writer.Write(content.data(), content.size() / 2));
      failure = writer.Commit();
    }
    if (stopper.joinable()) stopper.join();
    EXPECT_NE(failure, std::nullopt);
    EXPECT_EQ(writer.Error(), ECANCELED);
    if (readEnd >= 0) close(readEnd);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipePath)));
    EXPECT_EQ(ReadFile(filePath), "old");
    EXPECT_EQ(Listing(), (Names{"pipe.t3d", "terrain.t3d"}));
  }
}

TEST_F(SafeFileWriterTest, APipeWhoseReaderLeavesIsAFailedWriteNotTheEndOfTheProgram) {
  // The reader takes a little and goes; the default action of the signal this raises would end this
  // test program here.
  const std::string pipePath = PathOf("pipe.t3d");
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  std::thread reader([&] {
    const int descriptor = open(pipePath.c_str(), O_RDONLY);
    if (descriptor < 0) return;
    char some[16];
    // How much it takes does not matter; it goes either way.
    [[maybe_unused]] const ssize_t taken = read(descriptor, some, sizeof some);
    close(descriptor);
  });
  const std::optional<std::string> failure = Save(pipePath, Pattern(4 << 20));
  reader.join();
  EXPECT_EQ(failure, "Couldn't write " + pipePath + "!");
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the signal was taken back, not left pending";
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipePath)));
}

TEST_F(SafeFileWriterTest, ALinkToAnOpenFileWritesIntoThatFile) {
  // As /dev/stdout is: /proc/self/fd/N of a pipe, and of a file open for writing, which keeps its
  // inode (a plain open of the link writes into it; a rename would go to the name it shows).
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(Save("/proc/self/fd/" + std::to_string(ends[1]), "through the pipe"), std::nullopt);
  close(ends[1]);
  EXPECT_EQ(Drain(ends[0]), "through the pipe");

  const std::string path = PathOf("out.t3d");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  const ino_t before = InodeOf(path);
  EXPECT_EQ(Save("/proc/self/fd/" + std::to_string(file), "into the open file"), std::nullopt);
  close(file);
  EXPECT_EQ(ReadFile(path), "into the open file");
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(Listing(), Names{"out.t3d"});
}

TEST_F(SafeFileWriterTest, DeviceNodesAreWrittenInPlace) {
  struct Case {
    const char* name;
    unsigned minor;  // of the memory devices, major 1
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"null", 3, std::nullopt},
      {"full", 7, "Couldn't write " + PathOf("full") + "!"},  // every write fails: the disk is full
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = PathOf(k.name);
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, k.minor)) != 0) {
      GTEST_SKIP() << "making a device node needs root (" << std::strerror(errno) << ")";
    }
    EXPECT_EQ(Save(path, Pattern(100000)), k.result);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path)));
  }
  EXPECT_EQ(Listing(), (Names{"full", "null"}));
}

TEST_F(SafeFileWriterTest, ASocketIsRefusedAsOpeningItWouldBe) {
  const std::string path = PathOf("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(Save(path, "text"), "Couldn't open " + path + " for writing!");
  close(listener);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
  EXPECT_EQ(Listing(), Names{"socket"});
}

TEST_F(SafeFileWriterTest, AFolderTheUserMayNotWrite) {
  // The folder is root's (or, run unprivileged, the test's own with its write bit off); the writes
  // run in a child that is an unprivileged user.
  const std::string writable = PathOf("writable.t3d");
  const std::string readOnly = PathOf("read-only.t3d");
  WriteFile(writable, "old writable");
  WriteFile(readOnly, "old read-only");
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  fs::permissions(folder_.path(), fs::perms::owner_write, fs::perm_options::remove);
  const ino_t before = InodeOf(writable);

  const ChildEnd end = InChild([&]() -> std::string {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      return "could not drop to an unprivileged user";
    }
    if (access(folder_.path().c_str(), W_OK) == 0) return "the folder is writable";
    std::string report;
    for (const std::string& path : {writable, readOnly, PathOf("new.t3d")}) {
      report += Save(path, "new").value_or("written") + "\n";
    }
    return report;
  });
  ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
  EXPECT_EQ(end.report, "written\nCouldn't open " + readOnly + " for writing!\nCouldn't open " +
                            PathOf("new.t3d") + " for writing!\n");
  EXPECT_EQ(ReadFile(writable), "new");
  EXPECT_EQ(InodeOf(writable), before);
  EXPECT_EQ(ReadFile(readOnly), "old read-only");
  EXPECT_EQ(Listing(), (Names{"read-only.t3d", "writable.t3d"}));
}

TEST_F(SafeFileWriterTest, AWriteOverTheFileSizeLimitFailsAndKeepsTheOldFile) {
  // In a child whose files may grow to 4 KiB, with the file-size signal at its default and then set
  // up as a program does at start-up: a writer that let the signal end the process would end the
  // child instead of reporting.
  const std::string path = PathOf("terrain.t3d");
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SCOPED_TRACE(kind.what);
    WriteFile(path, "old text");
    const ChildEnd end = InChild([&]() -> std::string {
      SetAnonymousTemporariesAllowed(kind.anonymous);
      signal(SIGXFSZ, SIG_DFL);
      InstallWriterSignalHandlers();
      const rlimit small = {4096, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed";
      return Save(path, Pattern(65536)).value_or("written");
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << "the child ended by signal " << WTERMSIG(end.status);
    EXPECT_EQ(end.report, "Couldn't write " + path + "!");
    EXPECT_EQ(ReadFile(path), "old text");
    EXPECT_EQ(Listing(), Names{"terrain.t3d"});
  }
}

// In a child: a mount namespace of its own with a tmpfs of the given size on folder, gone with the
// child. False where the test may not mount (then the cases fall back to a file-size limit).
bool MountSmallTmpfs(const std::string& folder, const std::string& options) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool DropToNobody() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

// Open, one Write, Commit: "written", or the message and the system's reason.
std::string SaveWithReason(const std::string& path, const std::string& content) {
  SafeFileWriter writer;
  std::optional<std::string> failure = writer.Open(path);
  if (!failure) {
    writer.Write(content.data(), content.size());
    failure = writer.Commit();
  }
  return failure ? *failure + " (" + writer.Reason() + ")" : "written";
}

// Files written in place (a second name, a folder the user may not write) on a disk too small for
// the new content: the content goes to a temporary first, and the file's new size is reserved
// before any old byte changes, so both names keep the old bytes and the failure is told. On a
// small tmpfs where the test may mount; else under a file-size limit.
TEST_F(SafeFileWriterTest, AFileWrittenInPlaceKeepsItsOldBytesWhenTheDiskIsFull) {
  const std::string old = Pattern(100 * 1024);
  struct Case {
    const char* what;
    bool hardLinked;  // else: a writable file in a folder the user may not write
    size_t newBytes;  // on a 256 KiB tmpfs that holds the 100 KiB old file
  };
  const Case cases[] = {
      // The temporary beside it takes the disk: the write itself fails.
      {"hard-linked, the temporary does not fit", true, 400 * 1024},
      // The temporary fits beside the old file; the file's new size does not.
      {"hard-linked, the new size does not fit", true, 140 * 1024},
      // The temporary goes to the temporary folder (another disk); the reservation fails.
      {"in a folder the user may not write", false, 400 * 1024},
  };
  for (const TemporaryKind& kind : kTemporaryKinds) {
    for (const Case& entry : cases) {
      SCOPED_TRACE(std::string(kind.what) + ", " + entry.what);
      const std::string disk = PathOf("disk");
      fs::create_directory(disk);
      const ChildEnd end = InChild([&]() -> std::string {
        SetAnonymousTemporariesAllowed(kind.anonymous);
        const bool mounted = MountSmallTmpfs(disk, "size=256k,mode=0755");
        const std::string target = disk + "/terrain.t3d";
        const std::string other = disk + "/other-name.t3d";
        WriteFile(target, old);
        if (chmod(target.c_str(), 0666) != 0) return "chmod failed";
        if (entry.hardLinked && link(target.c_str(), other.c_str()) != 0) return "link failed";
        if (!mounted) {
          // No mount here: a file-size limit between the old size and the new one.
          signal(SIGXFSZ, SIG_DFL);
          InstallWriterSignalHandlers();
          const rlimit limit = {120 * 1024, RLIM_INFINITY};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        }
        if (!entry.hardLinked) {
          if (!DropToNobody()) return "could not drop to an unprivileged user";
          if (access(disk.c_str(), W_OK) == 0) return "the folder is writable";
        }
        std::string report = SaveWithReason(target, Pattern(entry.newBytes)) + "\n";
        report += ReadFile(target) == old ? "kept" : "changed";
        if (entry.hardLinked) report += ReadFile(other) == old ? " kept" : " changed";
        std::error_code error;
        report += ' ';
        report += std::to_string(std::distance(fs::directory_iterator(disk, error), fs::directory_iterator()));
        return report;
      });
      ASSERT_TRUE(WIFEXITED(end.status)) << "the child ended by signal " << WTERMSIG(end.status);
      const std::string target = disk + "/terrain.t3d";
      const std::string failed = "Couldn't write " + target + "! ";
      EXPECT_TRUE(end.report.rfind(failed + "(No space left on device)\n", 0) == 0 ||
                  end.report.rfind(failed + "(File too large)\n", 0) == 0)
          << end.report;
      // Both names keep the old bytes, and no temporary is left beside them.
      EXPECT_NE(end.report.find(entry.hardLinked ? "kept kept 2" : "kept 1"), std::string::npos)
          << end.report;
      fs::remove_all(disk);
    }
  }
}

// Twenty writers of one hard-linked file at once: each copies its content in whole under the lock,
// so the file ends as one of them wrote it, never a mix.
TEST_F(SafeFileWriterTest, ConcurrentWritersOfAHardLinkedFileLeaveOneWholeContent) {
  const std::string path = PathOf("shared.t3d");
  WriteFile(path, "old");
  fs::create_hard_link(path, PathOf("other.t3d"));
  constexpr int kWriters = 20;
  const auto contentOf = [](int writer) {
    // Lengths differ, so that a file not cut to its writer's length shows too.
    std::string text = Pattern(300 * 1024 + static_cast<size_t>(writer) * 4099);
    for (size_t i = 0; i < text.size(); i += 512) text[i] = static_cast<char>('A' + writer);
    return text;
  };
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
      _exit(Save(path, contentOf(writer)) ? 1 : 0);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string result = ReadFile(path);
  int matches = 0;
  for (int writer = 0; writer < kWriters; ++writer) matches += result == contentOf(writer) ? 1 : 0;
  EXPECT_EQ(matches, 1) << "a mixed file of " << result.size() << " bytes";
  EXPECT_EQ(ReadFile(PathOf("other.t3d")), result);
  EXPECT_EQ(Listing(), (Names{"other.t3d", "shared.t3d"}));
}

// Where no folder takes a temporary (not the file's, not $TMPDIR, not /tmp), a file that would be
// written in place is not written at all: Open says so.
TEST_F(SafeFileWriterTest, WithNoTemporaryAnywhereAnInPlaceFileIsNotTouched) {
  const ChildEnd end = InChild([&]() -> std::string {
    if (!MountSmallTmpfs("/tmp", "size=1m,mode=0755")) return "skip";
    if (mkdir("/tmp/folder", 0755) != 0) return "mkdir failed";
    WriteFile("/tmp/folder/terrain.t3d", "old");
    if (chmod("/tmp/folder/terrain.t3d", 0666) != 0) return "chmod failed";
    setenv("TMPDIR", "/tmp/folder", 1);
    if (!DropToNobody()) return "could not drop to an unprivileged user";
    std::string report = SaveWithReason("/tmp/folder/terrain.t3d", "new") + "\n";
    return report + ReadFile("/tmp/folder/terrain.t3d");
  });
  if (end.report == "skip") GTEST_SKIP() << "the test may not mount a tmpfs on /tmp here";
  EXPECT_EQ(end.report,
            "Couldn't open /tmp/folder/terrain.t3d for writing! (no temporary file can be made beside it "
            "or in the temporary folder to write it whole first)\nold");
}

TEST_F(SafeFileWriterTest, AWriterLeftUncommittedLeavesNothing) {
  const std::string path = PathOf("terrain.scg");
  WriteFile(path, "old");
  for (const TemporaryKind& kind : kTemporaryKinds) {
    SCOPED_TRACE(kind.what);
    SetAnonymousTemporariesAllowed(kind.anonymous);
    {
      SafeFileWriter writer;
      ASSERT_EQ(writer.Open(path), std::nullopt);
      EXPECT_TRUE(writer.Write("partial", 7));
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Listing(), Names{"terrain.scg"});
  }
}

TEST_F(SafeFileWriterTest, AnInterruptedWriteLeavesNoTemporary) {
  const std::string path = PathOf("big.t3d");
  WriteFile(path, "old text");
  for (const TemporaryKind& kind : kTemporaryKinds) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + strsignal(signalNumber));
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t child = fork();
      if (child == 0) {
        // The signals at their defaults, as in a program that never touched them, then set up as
        // at start-up.
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        InstallWriterSignalHandlers();
        close(ready[0]);
        SetAnonymousTemporariesAllowed(kind.anonymous);
        SafeFileWriter writer;
        if (writer.Open(path)) _exit(2);
        const std::string block = Pattern(1 << 20);
        for (int i = 0; i < 8; ++i) writer.Write(block.data(), block.size());
        if (write(ready[1], "r", 1) != 1) _exit(2);
        for (;;) pause();  // in the middle of the export, until the signal comes
      }
      close(ready[1]);
      char mark = 0;
      ASSERT_EQ(read(ready[0], &mark, 1), 1);
      close(ready[0]);
      // The named temporary is there while the write goes on; the anonymous one has no name.
      EXPECT_EQ(Listing().size(), kind.anonymous ? 1u : 2u);
      kill(child, signalNumber);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
      EXPECT_EQ(ReadFile(path), "old text");
      EXPECT_EQ(Listing(), Names{"big.t3d"});
    }
  }
}

// The report and go-ahead pipes of a child whose in-place copy pauses after its first step.
int pauseReport = -1;
int pauseGoAhead = -1;

// On the copying thread, the signals held back: tells the parent, then waits for its word.
void PauseTheCopy() {
  char go = 0;
  if (write(pauseReport, "c", 1) != 1 || read(pauseGoAhead, &go, 1) != 1) _exit(4);
}

// A file written in place (a second name makes it so) is interrupted while its new bytes go in: the
// signal waits for the copy, and the process ends by it right after, both names holding the new
// bytes whole and no temporary left. The copy pauses after its first step (the new size reserved,
// a prefix new, zeros after) while the signal is sent. On a second thread the signal goes to the
// thread that does not hold it back, whose handler must not end the process mid-copy: that thread
// tells the parent its handler returned before the copy goes on.
TEST_F(SafeFileWriterTest, AnInterruptionDuringAnInPlaceCopyLeavesTheFileWhole) {
  const std::string path = PathOf("terrain.t3d");
  const std::string other = PathOf("other-name.t3d");
  const std::string old = Pattern(1 << 20);
  std::string fresh = Pattern(20 << 20);  // several copy steps
  for (char& c : fresh) c = static_cast<char>(c - 'a' + 'A');
  for (const TemporaryKind& kind : kTemporaryKinds) {
    for (const bool onSecondThread : {false, true}) {
      for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        // SIGUSR1 at its default action has no handler to wait for it: held back on the copying
        // thread, it ends a process of one thread after the copy.
        if (onSecondThread && signalNumber == SIGUSR1) continue;
        SCOPED_TRACE(std::string(kind.what) + (onSecondThread ? ", second thread, " : ", one thread, ") +
                     strsignal(signalNumber));
        fs::remove(other);
        WriteFile(path, old);
        fs::create_hard_link(path, other);
        int report[2], goAhead[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(goAhead), 0);
        const pid_t child = fork();
        if (child == 0) {
          for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) signal(s, SIG_DFL);
          InstallWriterSignalHandlers();
          close(report[0]);
          close(goAhead[1]);
          pauseReport = report[1];
          pauseGoAhead = goAhead[0];
          SetAnonymousTemporariesAllowed(kind.anonymous);
          SetInPlaceCopyPause(PauseTheCopy);
          if (!onSecondThread) _exit(Save(path, fresh) ? 2 : 3);  // the signal ends it before
          std::thread copying([&] { _exit(Save(path, fresh) ? 2 : 3); });
          for (;;) {
            pause();  // returns once a handler has run and returned
            if (write(report[1], "h", 1) != 1) _exit(4);
          }
        }
        close(report[1]);
        close(goAhead[0]);
        char mark = 0;
        ASSERT_EQ(read(report[0], &mark, 1), 1);
        EXPECT_EQ(mark, 'c');
        ASSERT_EQ(kill(child, signalNumber), 0);
        if (onSecondThread) {
          mark = 0;
          EXPECT_EQ(read(report[0], &mark, 1), 1) << "the process ended in the copy";
          EXPECT_EQ(mark, 'h');
        }
        // A child that has ended already gets no word: SIGPIPE must not end the test.
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(write(goAhead[1], "g", 1), 1);
        signal(SIGPIPE, SIG_DFL);
        close(goAhead[1]);
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_TRUE(ReadFile(path) == fresh) << "neither old nor new";
        EXPECT_TRUE(ReadFile(other) == fresh);
        if (signalNumber == SIGUSR1) {
          // Its default action removes no named temporary.
          for (const std::string& name : Listing()) {
            if (name.rfind(".scarpwork-", 0) == 0) fs::remove(PathOf(name));
          }
        }
        EXPECT_EQ(Listing(), (Names{"other-name.t3d", "terrain.t3d"}));
      }
    }
  }
}

TEST_F(SafeFileWriterTest, UnopenableTargetsAreReported) {
  fs::create_directory(PathOf("folder"));
  WriteFile(PathOf("plain"), "x");
  fs::create_symlink("loop", PathOf("loop"));
  const std::string cases[] = {
      "",
      PathOf("no-such-folder/file"),
      PathOf("folder"),
      PathOf("folder") + "/",
      PathOf("missing") + "/",
      PathOf("plain/file"),
      PathOf("loop"),
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Save(path, "text"), "Couldn't open " + path + " for writing!");
  }
  EXPECT_EQ(Listing(), (Names{"folder", "loop", "plain"}));
  EXPECT_TRUE(fs::is_empty(PathOf("folder")));
}

// How the interruption and file-size signals are handled: "default", "ignored" or "handled" each.
std::string SignalActions() {
  std::string actions;
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    actions += current.sa_handler == SIG_DFL   ? "default "
               : current.sa_handler == SIG_IGN ? "ignored "
                                               : "handled ";
  }
  return actions;
}

// Opening a writer leaves the signals alone; the start-up set-up takes over those at their default
// and keeps a program's own choice.
TEST_F(SafeFileWriterTest, OnlyTheSetUpTakesOverSignals) {
  const ChildEnd end = InChild([&]() -> std::string {
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(number, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
    SafeFileWriter file;
    SafeFileWriter output;
    if (file.Open(PathOf("terrain.t3d")) || output.OpenStandardOutput()) return "open failed";
    const std::string opened = SignalActions();
    InstallWriterSignalHandlers();
    return opened + "/ " + SignalActions();
  });
  EXPECT_EQ(end.report, "default default ignored default / handled handled ignored ignored ");
}

TEST_F(SafeFileWriterTest, StandardOutputGetsTheBytes) {
  const ChildEnd end = InChild([]() -> std::string {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) return "no pipe";
    close(ends[1]);
    SafeFileWriter writer;
    if (writer.OpenStandardOutput() || !writer.Write("to stdout", 9) || writer.Commit()) return "failed";
    close(STDOUT_FILENO);
    return Drain(ends[0]);
  });
  EXPECT_EQ(end.report, "to stdout");
}

}  // namespace
