/*
 * Builds short strings for messages; a formatted result too long for the fixed buffer is cut, not
 * reported.
 */
#include "text_format.h"

#include <cstdarg>
#include <cstdio>

std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
