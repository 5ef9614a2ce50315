/*
 * Reports a sub-command's failure on standard error and returns the matching exit status, so
 * callers can return the call itself.
 */
#include "commands.h"

#include <cstdio>

int usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "pelvrml %s: %s\nTry 'pelvrml %s --help'.\n", command, message.c_str(), command);
  return kExitUsage;
}

int job_failed(const char* command, const std::string& message) {
  std::fprintf(stderr, "pelvrml %s: %s\n", command, message.c_str());
  return kExitFailed;
}
