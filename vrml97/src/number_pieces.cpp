#include "number_pieces.h"

#include "lexer.h"
#include "number_scan.h"

namespace vrml97::detail {
namespace {

template <class T>
ScanResult scan(const char* p, const char*& end, T& out) {
  if constexpr (std::is_same_v<T, float>)
    return scan_float(p, end, out);
  else
    return scan_int32(p, end, out);
}

// Works on locals only and writes the piece and the array once at the end: the pieces of one
// array sit side by side in memory, and writes to them while converting would share cache lines
// between the threads.
template <class T>
void convert(NumberPiece& out, std::vector<T>& out_values, size_t max_length) {
  NumberPiece piece = out;
  std::vector<T> values;
  values.swap(out_values);
  values.clear();
  const char* p = piece.begin;
  const char* const end = piece.end;
  uint64_t lines = 0;
  const char* line_start = nullptr;
  for (;;) {
    // Separators, counting line ends as the lexer does: LF, CR LF or a lone CR.
    while (p < end && is_space(static_cast<unsigned char>(*p))) {
      if (*p == '\n' || (*p == '\r' && p[1] != '\n')) {
        ++lines;
        line_start = p + 1;
      }
      ++p;
    }
    if (p >= end) break;
    if (ends_numbers(*p)) {
      piece.stop = NumberPiece::Stop::delimiter;
      piece.stop_at = p;
      break;
    }
    const char* stop;
    T v;
    if (scan<T>(p, stop, v) != ScanResult::ok || static_cast<size_t>(stop - p) > max_length ||
        !(is_space(static_cast<unsigned char>(*stop)) || ends_numbers(*stop))) {
      piece.stop = NumberPiece::Stop::refused;
      piece.stop_at = p;
      break;
    }
    piece.last_number = p;
    piece.lines_before_last = lines;
    piece.line_start_before_last = line_start;
    values.push_back(v);
    p = stop;
  }
  piece.lines = lines;
  piece.line_start = line_start;
  out = piece;
  values.swap(out_values);
}

}  // namespace

void convert_piece(NumberPiece& piece, std::vector<float>& values, size_t max_length) {
  convert(piece, values, max_length);
}

void convert_piece(NumberPiece& piece, std::vector<int32_t>& values, size_t max_length) {
  convert(piece, values, max_length);
}

}  // namespace vrml97::detail
