// The DEF names of one written file, each given once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pel_export {

// The Background's DEF name, which the file always holds.
inline constexpr char kBackgroundName[] = "browns";

class DefNames {
 public:
  DefNames();
  // `name` if the file has no node of that name yet, else the first of `name`_2, `name`_3,
  // ... that it has not (as texture files are named); the answer is taken from then on.
  std::string unique(const std::string& name);

 private:
  // Takes `name`; false when it was taken already.
  bool take(std::string_view name);
  std::string_view text_of(std::uint32_t entry) const;
  void grow();

  // The names taken, one after the other in one text, found through an open-addressing
  // table of their entries (a file of 100,000 groups takes 100,000 names: no allocation each).
  std::string m_text;
  std::vector<std::uint32_t> m_ends;   // end of each name in m_text
  std::vector<std::uint32_t> m_slots;  // entry + 1, 0 for an empty slot
  // For a name asked for more than once, the suffix to try next: many groups of one name
  // must not try every suffix given before.
  std::unordered_map<std::string, unsigned int> m_next_suffix;
};

}  // namespace pel_export
