#pragma once
// Runs scarpwork-cli as a program in a folder of its own: its output files, messages and status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "grid/GridFile.h"
#include "grid/HeightGrid.h"
#include "tests/support/TemporaryFolder.h"

extern char** environ;

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
  // The largest resident set the tool reached, in kilobytes: at least this test's own until the tool
  // started, which its spawned child counts as its own.
  long peakKb = 0;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  // Runs the tool with the arguments, stdin from the file named (empty by default), stdout and
  // stderr caught in files; with an address space limit in kilobytes, through the shell's ulimit.
  // program: another program to run in its place (a shell around it, say).
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
              long addressLimitKb = 0, const std::string& program = SCARPWORK_CLI) {
    return RunWithOutput(arguments, PathOf("stdout.txt"), input, addressLimitKb, program);
  }

  // As Run, with stdout sent to outPath (a device, say); out holds what it then holds, if a file.
  // An address space limit counts beyond what the tool's libraries take to start.
  Outcome RunWithOutput(const std::vector<std::string>& arguments, const std::string& outPath,
                        const std::string& input = "/dev/null", long addressLimitKb = 0,
                        const std::string& program = SCARPWORK_CLI) {
    if (addressLimitKb > 0) addressLimitKb += StartupAddressSpaceKb();
    return RunWithin(arguments, outPath, input, addressLimitKb, program);
  }

  // The address space the tool needs to start and stop (its shared libraries mapped), in
  // kilobytes to 1 MiB: the smallest limit under which --version runs, found once.
  long StartupAddressSpaceKb() {
    static long startup = [this] {
      long low = 0, high = 1024 * 1024;  // --version fails within low and runs within high
      while (high - low > 1024) {
        const long middle = (low + high) / 2;
        const Outcome outcome = RunWithin({"--version"}, PathOf("version.txt"), "/dev/null", middle, SCARPWORK_CLI);
        (outcome.status == 0 ? high : low) = middle;
      }
      return high;
    }();
    return startup;
  }

  Outcome RunWithin(const std::vector<std::string>& arguments, const std::string& outPath,
                    const std::string& input, long addressLimitKb, const std::string& program) {
    const std::string errPath = PathOf("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {program};
    if (addressLimitKb > 0) {
      all = {"/bin/sh", "-c", "ulimit -v " + std::to_string(addressLimitKb) + " && exec \"$0\" \"$@\"",
             program};
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "could not start " << SCARPWORK_CLI;
    if (spawned != 0) return outcome;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.peakKb = usage.ru_maxrss;
    outcome.out = fs::is_regular_file(outPath) ? ReadFile(outPath) : std::string();
    outcome.err = ReadFile(errPath);
    return outcome;
  }

  std::string WriteGrid(const std::string& name, int32_t width, int32_t height, float scale,
                        const std::vector<int32_t>& samples) {
    HeightGrid grid(width, height);
    grid.scale = scale;
    grid.samples = samples;
    const std::string path = PathOf(name);
    const auto failure = WriteGridFile(grid, path);
    EXPECT_FALSE(failure.has_value()) << *failure;
    return path;
  }

  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    return folder_.Write(name, bytes);
  }

  // The grid in a file the tool wrote; fails the test when it does not load.
  std::unique_ptr<HeightGrid> Grid(const std::string& path) {
    GridLoadResult loaded = LoadGrid(path);
    EXPECT_EQ(loaded.message, "");
    return std::move(loaded.grid);
  }

  TemporaryFolder folder_;
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
