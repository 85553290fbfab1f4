#pragma once
// The commands of scarpwork-cli, one function each, and the table that names them.

#include <span>

#include "tools/CliSupport.h"

std::span<const Command> AllCommands();

int RunNew(const Arguments& arguments);
int RunImport(const Arguments& arguments);
int RunSmooth(const Arguments& arguments);
int RunSharpen(const Arguments& arguments);
int RunRandom(const Arguments& arguments);
int RunExport(const Arguments& arguments);
int RunInfo(const Arguments& arguments);
