// One piece of a long MF number array, converted on its own: the lexer cuts the text of a large
// array at separators, converts the pieces on several threads and then joins what they found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrml97::detail {

// What the conversion of one piece found.
struct NumberPiece {
  const char* begin = nullptr;  // the piece's text: numbers and separators
  const char* end = nullptr;
  // Why the piece stopped before `end`: at a byte that ends the numbers (']', a comment's '#',
  // a NUL byte), or at text that is no number the lexer would take (the serial path then reads
  // it again and reports it).
  enum class Stop : uint8_t { none, delimiter, refused } stop = Stop::none;
  const char* stop_at = nullptr;
  uint64_t lines = 0;                 // line ends before stop_at (or end)
  const char* line_start = nullptr;   // byte after the last of them, or null
  const char* last_number = nullptr;  // first byte of the last number converted, or null
  uint64_t lines_before_last = 0;     // line ends before it
  const char* line_start_before_last = nullptr;
};

// Converts the numbers of `piece` into `values` (cleared first), one per run of bytes between
// separators, exactly as the lexer reads them one by one. The bytes from piece.end on must hold
// a separator, a delimiter or the reader's NUL sentinel. `values` must have room for every
// number the piece can hold (half its length, and one), so that it never grows on a thread.
void convert_piece(NumberPiece& piece, std::vector<float>& values, size_t max_length);
void convert_piece(NumberPiece& piece, std::vector<int32_t>& values, size_t max_length);

// Whether a byte ends the numbers of an array: ']', the '#' of a comment, or NUL.
inline bool ends_numbers(char c) { return c == ']' || c == '#' || c == 0; }

}  // namespace vrml97::detail
