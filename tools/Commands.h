#pragma once
// The commands of scarpwork-cli, one function each, and what one run of a command carries.

#include "tools/CommandLine.h"
#include "tools/GridFiles.h"
#include "tools/Messages.h"
#include "tools/Numbers.h"

// One run of a command: its arguments, and what its failure messages need to know.
struct Invocation {
  const Command& command;
  Arguments arguments{};
  GridNote grid{};

  // UsageError for this command.
  int UsageError(const std::string& reason) const { return ::UsageError(&command, reason); }
};

// BinaryOutputAllowed for a grid file written to path, forced by --force.
inline bool GridOutputAllowed(const Invocation& call, const std::string& path) {
  return BinaryOutputAllowed(path, "SCG", call.arguments.Has("--force"));
}

int RunNew(Invocation& call);
int RunImport(Invocation& call);
int RunTile(Invocation& call);
int RunSmooth(Invocation& call);
int RunSharpen(Invocation& call);
int RunRandom(Invocation& call);
int RunExport(Invocation& call);
int RunInfo(Invocation& call);
