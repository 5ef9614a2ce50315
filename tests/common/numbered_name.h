// Names of the many files, DEFs and fields a test makes in a loop: numbered("d", 3, ".wrl") is
// "d3.wrl". (Built by appending: GCC 12 at -O3 takes `"d" + std::to_string(i)` for a copy
// between overlapping bytes and warns, a false finding that -Werror would make fatal.)
#pragma once

#include <string>
#include <string_view>

inline std::string numbered(std::string_view stem, long long n, std::string_view tail = {}) {
  std::string name(stem);
  name.append(std::to_string(n)).append(tail);
  return name;
}
