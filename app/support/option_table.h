// Every option of pelvrml's commands, once, with its description: what the commands parse
// (option_specs), their --help (options_help), the manual page, the README's option list
// and the bash completion (app/doc/make_docs.cpp) are all made from this table.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "command_line.h"

// The commands, as bits of a set.
enum PelvrmlCommand : unsigned {
  kImportCommand = 1,
  kConvertCommand = 2,
  kCheckCommand = 4,
  kRenderCommand = 8
};
inline constexpr unsigned kEveryCommand =
    kImportCommand | kConvertCommand | kCheckCommand | kRenderCommand;

// What an option's value is, for the completion.
enum class OptionValue { none, text, folder, choice };

struct OptionInfo {
  const char* name;   // with its dashes: "--memory-limit", "-j"
  const char* value;  // its value's placeholder ("SIZE"); null for a flag
  unsigned commands;  // the commands this row is for (one option may have a row per command)
  bool repeatable;    // every value is kept, in order
  OptionValue kind;
  const char* choices;      // the values of a choice, separated by spaces; else null
  const char* description;  // sentences without line breaks: each use lays them out
};

// The rows, in the order the help lists them.
std::span<const OptionInfo> option_table();

// The commands' names and bits, in the order the manual lists them.
struct CommandName {
  const char* name;
  PelvrmlCommand bit;
  // What its arguments are, in order: "world", "picture", and "worlds" for any number of worlds
  // and folders; with the option `many_with` given, any number of worlds and folders.
  const char* arguments;
  const char* many_with;
};
std::span<const CommandName> command_names();

// The option as a command line gives it: its name and its value's placeholder ("--size WxH").
std::string option_usage(const OptionInfo& option);

// The commands of `commands` by name: "import, convert".
std::string command_list(unsigned commands);

// What the parser accepts for `command` (the table's rows for it).
std::vector<OptionSpec> option_specs(PelvrmlCommand command);

// "options:" and a line or more per option of `command`, the descriptions wrapped to 80
// columns.
std::string options_help(PelvrmlCommand command);
