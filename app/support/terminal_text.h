// Text as pelvrml shows it on a terminal: a file name, a url or a message from a world may
// hold control characters, escape sequences (which would set the terminal's title or move
// its cursor), line ends (which would forge a line of their own) and bytes that are no UTF-8.
// They are shown escaped, as the parser kit's reports show them: a control byte as \x1b, a C1
// control as \u009B, a byte of no valid UTF-8 sequence as \xff; the rest as it is.
#pragma once

#include <string>
#include <string_view>

// `text` escaped; a tab is kept, and with `keep_line_ends` the line ends of a message of
// several lines (the host log's) are kept too.
std::string terminal_text(std::string_view text, bool keep_line_ends = false);
