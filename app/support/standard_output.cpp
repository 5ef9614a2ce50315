/*
 * Writes to standard output and remembers the first failure, so callers can write freely and learn
 * the outcome once, from close.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace standard_output {

namespace {

int g_error = 0;  // the errno of the first failed write; EIO when it left none

void note_failure() {
  if (g_error == 0) g_error = errno != 0 ? errno : EIO;
}

}  // namespace

void write(std::string_view text) {
  if (text.empty()) return;
  // Without this, an errno left by earlier code could be recorded as the cause.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
}

void print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  errno = 0;
  if (std::vfprintf(stdout, fmt, args) < 0) note_failure();
  va_end(args);
}

void flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) note_failure();
}

bool close(std::string& reason) {
  flush();
  // Also catches a failed write made on stdout outside these functions; an error already noted is
  // kept.
  if (std::ferror(stdout)) note_failure();
  errno = 0;
  if (std::fclose(stdout) != 0) note_failure();
  if (g_error == 0) return true;
  reason = std::strerror(g_error);
  return false;
}

}  // namespace standard_output
