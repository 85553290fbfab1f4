// scarpwork-cli between other tools: a standard output whose reader has gone, and a standard output
// that is a terminal.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/CliFixture.h"

namespace {

using StandardStreamsTest = CliTest;

// How a run on a closed pipe ended.
struct PipeEnd {
  int signal = 0;   // the signal that ended the tool, or 0 when it exited
  int status = -1;  // its exit status when it exited
  std::string err;
};

// Runs program with the arguments, standard output a pipe whose reader has already gone, stderr
// caught, SIGPIPE at its default action.
PipeEnd RunOnClosedPipe(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& errPath) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  PipeEnd end;
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return end;
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  end.err = ReadFile(errPath);
  return end;
}

// Every way of writing standard output ends quietly on a closed pipe, as by SIGPIPE: the writer's
// (grids, exports), and the text printed (info, usage). So does a tool started with SIGPIPE ignored,
// whose writes fail instead.
TEST_F(StandardStreamsTest, AClosedPipeEndsTheToolQuietly) {
  const std::string grid = WriteGrid("hills.scg", 40, 30, 16.0f, std::vector<int32_t>(40 * 30, 9));
  const std::vector<std::vector<std::string>> commands = {
      {"export", grid, "-"},
      {"export", grid, "-", "--format", "stl"},
      {"export", grid, "-", "--format", "png"},
      {"smooth", grid, "-"},
      {"info", grid},
      {"--help"},
  };
  for (const std::vector<std::string>& command : commands) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(command[0] + " " + command.back() + (ignored ? ", SIGPIPE ignored" : ""));
      std::vector<std::string> arguments = command;
      std::string program = SCARPWORK_CLI;
      if (ignored) {
        arguments.insert(arguments.begin(), {"-c", "trap '' PIPE && exec \"$0\" \"$@\"", SCARPWORK_CLI});
        program = "/bin/sh";
      }
      const PipeEnd end = RunOnClosedPipe(program, arguments, PathOf("stderr.txt"));
      EXPECT_EQ(end.signal, SIGPIPE) << "exit status " << end.status;
      EXPECT_EQ(end.err, "");
    }
  }
}

// As the shell sees it: a reader that leaves early ("| head") gives the status 128 + SIGPIPE.
TEST_F(StandardStreamsTest, AReaderThatLeavesEarlyGivesTheShellsStatus) {
  // Some megabytes of T3D text: far more than a pipe holds once head has gone.
  const std::string grid = WriteGrid("hills.scg", 120, 120, 16.0f, std::vector<int32_t>(120 * 120, 3));
  const Outcome outcome =
      Run({"-c", "set -o pipefail; \"$0\" export \"$1\" - | head -c 100 > /dev/null", SCARPWORK_CLI, grid},
          "/dev/null", 0, "/bin/bash");
  EXPECT_EQ(outcome.status, 128 + SIGPIPE);
  EXPECT_EQ(outcome.err, "");
}

// A pseudo-terminal in raw mode (the bytes pass unchanged), its other end read by the test.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    // Held open by the test, so the terminal stays whole between runs.
    terminal_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    termios settings = {};
    if (terminal_ < 0 || tcgetattr(terminal_, &settings) != 0) return;
    cfmakeraw(&settings);
    ready_ = tcsetattr(terminal_, TCSANOW, &settings) == 0;
  }
  ~Terminal() {
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }

  bool Ready() const { return ready_; }
  const std::string& Name() const { return name_; }

  // Everything written to the terminal since the last call: a mark written after it comes out after
  // it, so reading up to the mark takes all of it, with no waiting on time.
  std::string Written() {
    static const std::string kMark = "\n--the test's mark--\n";
    EXPECT_EQ(write(terminal_, kMark.data(), kMark.size()), static_cast<ssize_t>(kMark.size()));
    std::string bytes;
    char block[4096];
    while (bytes.size() < kMark.size() ||
           bytes.compare(bytes.size() - kMark.size(), kMark.size(), kMark) != 0) {
      const ssize_t got = read(master_, block, sizeof block);
      if (got <= 0) {
        ADD_FAILURE() << "the terminal's other end gave no more";
        return bytes;
      }
      bytes.append(block, static_cast<size_t>(got));
    }
    return bytes.substr(0, bytes.size() - kMark.size());
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string name_;
  bool ready_ = false;
};

// Binary formats are not written to a terminal unless forced; text formats are.
TEST_F(StandardStreamsTest, BinaryOutputToATerminalIsRefusedUnlessForced) {
  Terminal terminal;
  if (!terminal.Ready()) GTEST_SKIP() << "no pseudo-terminal here";
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 5, 9, 2});
  const std::string picture =
      WriteBytes("grey.pgm", {'P', '5', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 1, 2, 3, 4});
  struct Case {
    std::vector<std::string> arguments;  // with "-" for standard output
    const char* kind;                    // the binary format's name, or null for text
  };
  const Case cases[] = {
      {{"export", grid, "-", "--format", "stl"}, "STL"},
      {{"export", grid, "-", "--format", "png"}, "PNG"},
      {{"export", grid, "-", "--format", "r16"}, "R16"},
      {{"new", "1x1", "32", "-"}, "SCG"},
      {{"smooth", grid, "-"}, "SCG"},
      {{"random", "--seed", "3", grid, "-"}, "SCG"},
      {{"import", picture, "-"}, "SCG"},
      {{"export", grid, "-"}, nullptr},
      {{"export", grid, "-", "--format", "obj"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    // What a file gets: the bytes expected on the terminal.
    std::vector<std::string> toFile = c.arguments;
    for (std::string& argument : toFile) {
      if (argument == "-") argument = PathOf("out.file");
    }
    if (toFile[0] == "export" && toFile.size() == 3) toFile.insert(toFile.end(), {"--format", "t3d"});
    ASSERT_EQ(Run(toFile).status, 0);
    const std::string expected = ReadFile(PathOf("out.file"));
    ASSERT_FALSE(expected.empty());

    const Outcome plain = RunWithOutput(c.arguments, terminal.Name());
    if (c.kind != nullptr) {
      EXPECT_EQ(plain.status, 1);
      EXPECT_EQ(plain.err, std::string("scarpwork-cli: binary ") + c.kind +
                               " output is not written to a terminal: redirect standard output, or give "
                               "--force\n");
      EXPECT_EQ(terminal.Written(), "");
    } else {
      EXPECT_EQ(plain.status, 0) << plain.err;
      EXPECT_EQ(terminal.Written(), expected);
    }
    std::vector<std::string> forced = c.arguments;
    forced.push_back("--force");
    const Outcome outcome = RunWithOutput(forced, terminal.Name());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(terminal.Written() == expected);
  }
}

}  // namespace
