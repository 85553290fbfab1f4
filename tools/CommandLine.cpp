#include "tools/CommandLine.h"

#include "tools/Messages.h"
#include "tools/Progress.h"

namespace {

constexpr char kQuiet[] = "--quiet";  // also "-q"

constexpr OptionRule kCommonOptions[] = {
    {kQuiet, OptionValue::kNone, ""},
    {"--progress", OptionValue::kNone, ""},
};

const OptionRule* FindOption(const Command& command, std::string_view name) {
  for (const OptionRule& option : command.options) {
    if (name == option.name) return &option;
  }
  for (const OptionRule& option : kCommonOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A value that --brush-like options take from the next argument: a plain name, never a path.
bool LooksLikeName(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;  // a leading digit is the name's fault, told by the option's own check
}

// An option that may take a value but did not take the word after it, as that is no name.
struct WordNotTaken {
  std::string option;
  std::string word;
};

// The count of positional arguments is wrong; when a word after an option such as --brush was
// left as an argument because it is no name ("My Hill"), that is the likelier fault.
std::string CountReason(const Command& command, size_t given, const std::optional<WordNotTaken>& notTaken) {
  std::string reason = command.shortArgumentCount == 0
                           ? Format("takes %zu argument%s (%s), not %zu", command.argumentCount,
                                    command.argumentCount == 1 ? "" : "s", command.arguments, given)
                           : Format("takes %zu or %zu arguments (%s), not %zu", command.shortArgumentCount,
                                    command.argumentCount, command.arguments, given);
  if (notTaken && given > command.argumentCount) {
    reason += Format(
        " (\"%s\" after %s is no name: a name takes letters, digits and underscores, no spaces, and does "
        "not start with a digit)",
        notTaken->word.c_str(), notTaken->option.c_str());
  }
  return reason;
}

}  // namespace

bool Arguments::Has(std::string_view name) const {
  return Option(name).has_value();
}

std::optional<std::string> Arguments::Option(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [option, value] : options) {
    if (option == name) found = value;
  }
  return found;
}

std::optional<std::string> ReadArguments(const Command& command, const std::vector<std::string>& words,
                                         Arguments& arguments) {
  std::optional<WordNotTaken> notTaken;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i] == "-q" ? kQuiet : words[i];
    if (!word.starts_with("--")) {
      arguments.positional.push_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionRule* option = FindOption(command, name);
    if (option == nullptr) return "unknown option " + name;
    if (equals != std::string::npos) {
      if (option->value == OptionValue::kNone) return name + " takes no value";
      arguments.options.emplace_back(name, word.substr(equals + 1));
      continue;
    }
    std::string value;
    if (option->value == OptionValue::kRequired) {
      if (i + 1 >= words.size()) return name + " needs a value: " + option->valueName;
      value = words[++i];
    } else if (option->value == OptionValue::kOptional && i + 1 < words.size()) {
      if (LooksLikeName(words[i + 1])) {
        value = words[++i];
      } else if (!words[i + 1].starts_with("-")) {
        notTaken = WordNotTaken{name, words[i + 1]};
      }
    }
    arguments.options.emplace_back(name, value);
  }
  const size_t given = arguments.positional.size();
  if (given == command.argumentCount ||
      (command.shortArgumentCount != 0 && given == command.shortArgumentCount)) {
    return std::nullopt;
  }
  return CountReason(command, given, notTaken);
}

int UsageError(const Command* command, const std::string& reason) {
  // One line for the fault and one for where to read more: the whole usage would bury the reason.
  // A value that only the picture shows wrong (--crop) is told after progress began.
  EndProgressLine();
  if (command != nullptr) {
    std::fprintf(stderr, "scarpwork-cli: %s: %s\nsee 'scarpwork-cli %s --help'\n", command->name,
                 reason.c_str(), command->name);
  } else {
    std::fprintf(stderr, "scarpwork-cli: %s\nsee 'scarpwork-cli --help'\n", reason.c_str());
  }
  return kExitUsage;
}

void PrintCommandUsage(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: scarpwork-cli %s %s\n%s\n", command.name, command.arguments, command.summary);
  std::fputs("options:\n", out);
  for (const OptionRule& option : command.options) {
    if (option.help != nullptr) {
      std::fprintf(out, "  %-10s  %s\n", option.name, option.help);
      continue;
    }
    const char* shape = option.value == OptionValue::kNone       ? "  %s\n"
                        : option.value == OptionValue::kRequired ? "  %s %s\n"
                                                                 : "  %s [%s]\n";
    std::fprintf(out, shape, option.name, option.valueName);
  }
  std::fputs(
      "  -q, --quiet no progress, warnings or notes (errors still)\n"
      "  --progress  progress on stderr even when it is not a terminal (0...10...100 - done.)\n",
      out);
}

void PrintUsage(std::FILE* out, std::span<const Command> commands) {
  std::fputs("usage: scarpwork-cli COMMAND ARGUMENTS...\n\ncommands:\n", out);
  for (const Command& command : commands) std::fprintf(out, "  %s %s\n", command.name, command.arguments);
  std::fputs(
      "\nSizes count cells, as the New dialog takes them. \"-\" reads standard input or writes standard "
      "output.\nEvery command takes -h, --help (or: scarpwork-cli help COMMAND); -V, --version shows the "
      "version.\n",
      out);
}
