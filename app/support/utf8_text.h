// UTF-8 as pelvrml's outputs need it: where a valid sequence starts and how long it is.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when none starts there
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
