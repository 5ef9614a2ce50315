/*
 * Hands out names that are distinct within one instance by recording each one it accepts. unique
 * tries the plain name through take, then numbered forms; take both tests and records. Slots hold
 * entry numbers, not text, so probing and rehashing go through text_of.
 */
#include "def_names.h"

#include <functional>

namespace pel_export {

DefNames::DefNames() : m_slots(1024, 0) { take(kBackgroundName); }

std::string_view DefNames::text_of(std::uint32_t entry) const {
  const std::uint32_t begin = entry == 0 ? 0 : m_ends[entry - 1];
  return std::string_view(m_text).substr(begin, m_ends[entry] - begin);
}

void DefNames::grow() {
  std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t entry = 0; entry < m_ends.size(); ++entry) {
    std::size_t at = std::hash<std::string_view>()(text_of(entry)) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = entry + 1;
  }
  m_slots.swap(slots);
}

bool DefNames::take(std::string_view name) {
  // Growing comes before probing because it moves entries. At most half the slots are filled, so a
  // probe always reaches an empty one; with 1024 slots, taking a 513th name doubles the table.
  if (2 * (m_ends.size() + 1) > m_slots.size()) grow();
  const std::size_t mask = m_slots.size() - 1;
  std::size_t at = std::hash<std::string_view>()(name) & mask;
  for (; m_slots[at] != 0; at = (at + 1) & mask)
    if (text_of(m_slots[at] - 1) == name) return false;
  m_text.append(name);
  m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
  m_slots[at] = static_cast<std::uint32_t>(m_ends.size());
  return true;
}

std::string DefNames::unique(const std::string& name) {
  if (take(name)) return name;
  unsigned int& suffix = m_next_suffix.try_emplace(name, 2).first->second;
  for (;; ++suffix) {
    std::string candidate = name + "_" + std::to_string(suffix);
    if (take(candidate)) {
      ++suffix;
      return candidate;
    }
  }
}

}  // namespace pel_export
