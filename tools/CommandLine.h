#pragma once
// scarpwork-cli's command line: each command's options, the words after its name read into
// arguments, and the usage texts.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An option's value: none (a switch), one that must follow, or one that may follow (--brush [NAME]).
enum class OptionValue { kNone, kRequired, kOptional };

struct OptionRule {
  const char* name;  // with its leading "--"
  OptionValue value;
  const char* valueName;  // as shown in the usage text
  const char* help = nullptr;  // for a switch: what it does, on its line of the usage text
};

// The command line after the command's name: positional arguments in order, and the options given
// (the last one wins when an option is repeated).
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  bool Has(std::string_view name) const;
  // The option's value; empty when given without one; nothing when not given.
  std::optional<std::string> Option(std::string_view name) const;
  const std::string& operator[](size_t index) const { return positional[index]; }
};

struct Invocation;

struct Command {
  const char* name;
  const char* arguments;  // as shown in the usage line
  const char* summary;
  size_t argumentCount;
  size_t shortArgumentCount;            // a shorter form's count (import PICTURE OUT.scg), or 0
  std::span<const OptionRule> options;  // besides --quiet and --progress, which every command takes
  int (*run)(Invocation& call);
};

// Reads the words after the command's name into arguments: "--name=value" and "--name value" both
// give a value, "-q" is --quiet, "-" alone is a positional argument (standard input or output). The
// reason when the words do not fit the command (an unknown option, a missing value, a wrong count of
// arguments).
std::optional<std::string> ReadArguments(const Command& command, const std::vector<std::string>& words,
                                         Arguments& arguments);

// "scarpwork-cli: COMMAND: reason" (without a command, "scarpwork-cli: reason") and where to read
// the usage, on stderr; returns kExitUsage.
int UsageError(const Command* command, const std::string& reason);
void PrintCommandUsage(std::FILE* out, const Command& command);
void PrintUsage(std::FILE* out, std::span<const Command> commands);
