// Standard output with every write, the flush and the close checked: an answer that does not
// reach its reader (a full disk, a closed pipe, /dev/full) makes the job a failure, not a
// success. Every command writes its standard output through these.
#pragma once

#include <string>
#include <string_view>

namespace standard_output {

void write(std::string_view text);
void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Pushes out what is buffered (before a fork, and where a reader waits for a line).
void flush();

// Flushes and closes standard output. False, with why in `reason`, when a write, the flush or
// the close failed.
bool close(std::string& reason);

}  // namespace standard_output
