#pragma once
// How the importer writes to the host log: one sglOStream object per message, print level 2;
// and how it adds to the counters of its report.

#include <cstdint>
#include <ostream>
#include <string>

#include "PelSG.h"
#include "vrml97/vrml97.h"

namespace pel_import {

inline constexpr auto kLogLevel = sglOStream::WARN;
static_assert(kLogLevel == 2, "the importer's messages go out at print level 2");

// Writes `text` as one message, exactly as given.
inline void log_message(const std::string& text) {
  sglOStream out(kLogLevel);
  out.getOStream() << text;
}

// A file name as a message shows it: its control bytes as \x0a, as the parser kit's reports
// show them (a line end in a name would make a message line of its own, an escape sequence
// would reach the terminal).
inline std::string escaped_name(const std::string& name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A name from the world (a url, a path) as a message shows it: escaped, and a long one cut to
// its first 240 bytes, between UTF-8 sequences, with "..." (a url can be a gigabyte long).
inline std::string shown_name(const std::string& name) {
  constexpr std::size_t kShown = 240;
  if (name.size() <= kShown) return escaped_name(name);
  return escaped_name(name.substr(0, vrml97::utf8CutBefore(name, kShown))) + "...";
}

// Where in the world the message just written is about, as a message of its own after it
// ("\tat sub/w.wrl, line 3"): the messages of the host log keep their words, and a world of many
// nodes of one kind still tells which one a message means.
inline void log_place(const std::string& file, int line) {
  log_message("\tat " + shown_name(file) + ", line " + std::to_string(line) + "\n");
}

// Adds to a counter of the statistics report in 32-bit arithmetic, wrapping rather than
// overflowing: the counters only feed the report, and a world within the memory budget of a
// large machine may make more than 2^31 triangles.
inline void add_wrapping(int32_t& counter, uint64_t amount) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

}  // namespace pel_import
