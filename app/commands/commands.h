// pelvrml's sub-commands. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 the job failed, 2 wrong usage.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "option_table.h"

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

int run_import(std::span<const std::string> args);
int run_convert(std::span<const std::string> args);
int run_check(std::span<const std::string> args);
int run_render(std::span<const std::string> args);
// pelvrml --version: pelvrml's version, then the module's and its file.
int run_version();

// Writes "pelvrml COMMAND: MESSAGE" and a hint to --help on standard error; returns 2.
int usage_error(const char* command, const std::string& message);
// Writes "pelvrml COMMAND: MESSAGE" on standard error; returns 1.
// Why a job whose import stopped at the memory limit gives no output: a part of a world is
// not the world.
inline constexpr const char* kCutShort =
    "the world does not fit in the memory limit (--memory-limit sets it); the import stopped part "
    "way";

int job_failed(const char* command, const std::string& message);
// "pelvrml COMMAND: no world files (.wrl, .wrl.gz, .wrz) found in A, B" (the files and folders
// named); returns 1.
int no_worlds(const char* command, const std::vector<std::string>& args);
// What a sub-command does once its options are parsed: nothing (empty) when it is to run;
// otherwise it prints its help text, or writes the usage error, and gives the exit status.
std::optional<int> stop_after_parse(ParseOutcome outcome, const char* command,
                                    const std::string& help, const std::string& error);

// A command's --help: its usage lines, what it does, its options (from the option table) and
// its exit status, a blank line between them.
std::string command_help(PelvrmlCommand command, const char* usage, const char* about,
                         const char* exit_status);
