// What a world's first lines say it is: "#VRML V2.0 utf8", one of the variants real tools
// wrote, no header at all, or something that is not VRML97 (VRML 1.0, Inventor, X3D, binary).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrml97::detail {

inline constexpr const char* kHeader = "#VRML V2.0 utf8";

struct HeaderScan {
  enum class Kind {
    exact,    // "#VRML V2.0 utf8" on the first line
    variant,  // a VRML 2.0 header written otherwise or later: read, with `message` as warning
    none,     // no header line; the text starts with `first_word` (empty: with no name)
    refused,  // not a VRML97 world: `message` says what it is
  };
  Kind kind = Kind::none;
  int line = 1;           // line of the header, or of what was refused
  std::string line_text;  // that line
  size_t line_start = 0;  // its offset in the text
  std::string message;
  size_t header_end = 0;  // exact, variant: offset of the line end after the header
  std::string first_word;
  bool comments = false;  // none: comments came before the content
};

// Looks at the first bytes of a text (after a UTF-8 byte-order mark); `complete` tells that
// they are the whole text.
HeaderScan scan_header(std::string_view head, bool complete);

}  // namespace vrml97::detail
