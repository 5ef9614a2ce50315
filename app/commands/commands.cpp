/*
 * Holds what the sub-commands share around their own work: reporting failures, building the help
 * text and deciding whether to go on after parsing. The reporting functions return the exit
 * status, so a caller can pass it straight on.
 */
#include "commands.h"

#include <cstdio>

#include "standard_output.h"
#include "terminal_text.h"

int usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "pelvrml %s: %s\nTry 'pelvrml %s --help'.\n", command,
               terminal_text(message).c_str(), command);
  return kExitUsage;
}

int job_failed(const char* command, const std::string& message) {
  std::fprintf(stderr, "pelvrml %s: %s\n", command, terminal_text(message).c_str());
  return kExitFailed;
}

int no_worlds(const char* command, const std::vector<std::string>& args) {
  std::string named;
  for (const std::string& a : args) named += (named.empty() ? "" : ", ") + a;
  return job_failed(command, "no world files (.wrl, .wrl.gz, .wrz) found in " + named);
}

std::string command_help(PelvrmlCommand command, const char* usage, const char* about,
                         const char* exit_status) {
  return std::string(usage) + "\n" + about + "\n" + options_help(command) + "\n" + exit_status;
}

// Help holds status 0, so callers must test whether the optional is set, not the number in it.
std::optional<int> stop_after_parse(ParseOutcome outcome, const char* command,
                                    const std::string& help, const std::string& error) {
  switch (outcome) {
    // Help that was asked for goes to standard output, unlike the usage error.
    case ParseOutcome::help: standard_output::write(help); return kExitOk;
    case ParseOutcome::usage_error: return usage_error(command, error);
    case ParseOutcome::run: break;
  }
  return std::nullopt;
}
