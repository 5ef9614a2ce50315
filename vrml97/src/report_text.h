// Text of reports: tokens, lines and messages escaped and cut to a bounded piece, so that a
// report never prints control bytes raw nor a 1 GB line whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrml97::detail {

// Text of a token or source line for a report: NUL and other control bytes (a tab excepted) as
// \x00, a UTF-8 byte-order mark as \uFEFF; every other byte as it is.
std::string escaped_for_report(std::string_view text);

// A report shows a bounded piece of a long token or line (a world of one 1 GB line would
// otherwise be printed whole, twice): at most `width` bytes around byte `at`, escaped, with
// "..." where it was cut, never inside a UTF-8 sequence.
constexpr size_t kReportedToken = 80;
constexpr size_t kReportedLine = 240;
std::string reported_piece(std::string_view text, size_t at, size_t width);
// The same piece, not yet escaped, and whether text was left out before and after it.
struct ReportWindow {
  std::string_view piece;
  bool cut_before, cut_after;
};
ReportWindow report_window(std::string_view text, size_t at, size_t width);

}  // namespace vrml97::detail
