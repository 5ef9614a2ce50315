// Small pieces of text the outlines and messages are made of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// printf into a string (at most 511 bytes: numbers and short names).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "1 child", "2 children".
std::string plural(std::size_t n, const char* one, const char* many);
