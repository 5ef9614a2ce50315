// pelvrml's sub-commands. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 the job failed, 2 wrong usage.
#pragma once

#include <span>
#include <string>

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

int run_import(std::span<const std::string> args);
int run_convert(std::span<const std::string> args);
int run_check(std::span<const std::string> args);
int run_render(std::span<const std::string> args);

// Writes "pelvrml COMMAND: MESSAGE" and a hint to --help on standard error; returns 2.
int usage_error(const char* command, const std::string& message);
// Writes "pelvrml COMMAND: MESSAGE" on standard error; returns 1.
int job_failed(const char* command, const std::string& message);
