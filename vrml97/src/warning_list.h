// The warnings of one load, in the order met. The same warning given again and again (one
// unknown node a million times) is listed the first few times, then counted, and summed up in
// one warning at the end of the load; past a bound the rest are only counted.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "vrml97/vrml97.h"

namespace vrml97::detail {

class WarningList {
 public:
  static constexpr size_t kMaxWarnings = 10000;
  static constexpr size_t kSameWarnings = 10;  // listings of one warning before it is counted

  // Lists a warning (its control bytes shown escaped), or counts it.
  void add(const std::string& file, int line, const std::string& message);
  // Ends the load's list: one warning for each that was given more often than it was listed,
  // and one under `name` for those past the bound.
  void finish(const std::string& name);
  const std::vector<Warning>& list() const { return m_list; }

 private:
  struct Repeats {
    std::string file, text;
    size_t times = 0;  // given in all
    int last_line = 0;
  };
  std::vector<Warning> m_list;
  size_t m_dropped = 0;
  std::unordered_map<std::string, size_t> m_repeats_of;  // by file and text of a listed warning
  std::vector<Repeats> m_repeats;
};

}  // namespace vrml97::detail
