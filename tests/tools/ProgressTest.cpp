// scarpwork-cli's progress on stderr: an updating line on a terminal (a pseudo-terminal here), GDAL's
// ticks elsewhere when asked, nothing for short work, and --quiet.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/CliFixture.h"

namespace {

constexpr char kTicks[] = "0...10...20...30...40...50...60...70...80...90...100 - done.\n";

class ProgressTest : public CliTest {
 protected:
  // Runs the tool with stderr on a pseudo-terminal in raw mode (no line-end translation), stdout
  // to a file; out holds the file, err what reached the terminal.
  Outcome RunOnTerminal(const std::vector<std::string>& arguments) {
    Outcome outcome;
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return outcome;
    }
    const std::string outPath = PathOf("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    std::vector<std::string> all = {SCARPWORK_CLI};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0) {
      // Read until the terminal's last writer is gone (EIO on Linux) or nothing comes for 20 s.
      char buffer[4096];
      for (;;) {
        pollfd watch{master, POLLIN, 0};
        if (poll(&watch, 1, 20000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        outcome.err.append(buffer, static_cast<size_t>(got));
      }
      int status = 0;
      if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    }
    close(master);
    outcome.out = ReadFile(outPath);
    return outcome;
  }
};

TEST_F(ProgressTest, OnATerminalOneLineUpdates) {
  const std::string grid = WriteGrid("slope.scg", 60, 400, 4.0f, std::vector<int32_t>(24000, 3));
  const Outcome outcome = RunOnTerminal({"export", grid, PathOf("slope.stl"), "--progress"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // "\rexport   0%" ... "\rexport 100% - done.\n": each update rewrites the line, percents rise.
  ASSERT_EQ(outcome.err.rfind("\rexport   0%", 0), 0u) << outcome.err;
  const std::string end = "\rexport 100% - done.\n";
  ASSERT_GE(outcome.err.size(), end.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - end.size()), end);
  int last = -1;
  size_t updates = 0;
  for (size_t at = 0; at < outcome.err.size(); at = outcome.err.find('\r', at + 1)) {
    const std::string piece = outcome.err.substr(at, outcome.err.find('\r', at + 1) - at);
    ASSERT_EQ(piece.rfind("\rexport ", 0), 0u) << piece;
    const int percent = std::stoi(piece.substr(8, 3));
    EXPECT_GE(percent, last) << piece;
    last = percent;
    ++updates;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(updates, 2u);
}

// Work shorter than about a second shows nothing, even on a terminal; warnings still show.
TEST_F(ProgressTest, ShortWorkShowsNoProgress) {
  const std::string low = WriteGrid("low.scg", 2, 2, 32.0f, {0, -16, 5, 7});
  Outcome outcome = RunOnTerminal({"export", low, PathOf("low.obj")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "scarpwork-cli: warning: 1 sample lies at or below the floor level -16 (the lowest is -16): the "
            "walls fold there and the solid crosses itself\n");
  outcome = RunOnTerminal({"smooth", low, PathOf("soft.scg")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

// Off a terminal progress shows only when asked, then as GDAL's tools show it, from the start.
TEST_F(ProgressTest, OffATerminalTicksWhenAsked) {
  const std::string grid = WriteGrid("cell.scg", 3, 3, 32.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::string png = PathOf("cell.png");
  const std::vector<std::vector<std::string>> commands = {
      {"export", grid, png}, {"export", grid, PathOf("cell.t3d")}, {"export", grid, PathOf("cell.obj")},
      {"import", "--heights", "0:1020", png, PathOf("back.scg")}, {"smooth", grid, PathOf("soft.scg")},
      {"sharpen", grid, PathOf("sharp.scg")}, {"random", grid, PathOf("random.scg")},
  };
  for (std::vector<std::string> arguments : commands) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    arguments.push_back("--progress");
    outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, kTicks);
    EXPECT_EQ(outcome.out, "");
  }
  // Writing to standard output, the progress stays on stderr.
  const Outcome piped = Run({"export", grid, "-", "--progress"});
  EXPECT_EQ(piped.err, kTicks);
  EXPECT_EQ(piped.out.rfind("Begin PolyList\r\n", 0), 0u);

  // A failure half way starts on a line of its own.
  const Outcome failed = Run({"export", grid, PathOf("no-such-folder/cell.t3d"), "--progress"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("0\nscarpwork-cli: Couldn't open ", 0), 0u) << failed.err;
  const Outcome outside = Run({"import", png, PathOf("part.scg"), "--crop", "2,2,2,2", "--progress"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_EQ(outside.err,
            "0...10...20\nscarpwork-cli: import: --crop 2,2,2,2 reaches past the picture of 3x3 pixels\n"
            "see 'scarpwork-cli import --help'\n");
}

// --quiet silences progress, warnings and notes, never errors.
TEST_F(ProgressTest, QuietLeavesOnlyErrors) {
  const std::string low = WriteGrid("low.scg", 2, 2, 32.0f, {0, -16, 5, 7});
  Outcome outcome = Run({"export", low, PathOf("low.stl"), "--quiet", "--progress"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  outcome = RunOnTerminal({"export", low, PathOf("low.obj"), "--quiet", "--progress"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string raw = WriteBytes("holes.r16", {0, 0, 9, 0, 0, 0, 7, 0});
  outcome = Run({"import", raw, PathOf("holes.scg"), "--raw", "2x2", "--nodata", "0", "--quiet"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  outcome = Run({"export", PathOf("missing.scg"), PathOf("x.t3d"), "--quiet"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("scarpwork-cli: Couldn't open ", 0), 0u) << outcome.err;
}

}  // namespace
