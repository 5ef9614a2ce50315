/*
 * Keeps a bounded list of warnings: add lists, counts or drops each one, keyed by file and escaped
 * text but not by line, and finish, called once after the last add, turns the counts into closing
 * entries.
 */
#include "warning_list.h"

#include "lexer.h"

namespace vrml97::detail {

void WarningList::add(const std::string& file, int line, const std::string& message) {
  // Names and strings of the world are quoted in messages: control bytes in them are shown escaped.
  std::string text = escaped_for_report(message);
  const std::string key = file + '\n' + text;
  if (const auto it = m_repeats_of.find(key); it != m_repeats_of.end()) {
    Repeats& r = m_repeats[it->second];
    r.last_line = line;
    if (++r.times > kSameWarnings) return;
  } else if (m_list.size() < kMaxWarnings) {
    m_repeats_of.emplace(key, m_repeats.size());
    m_repeats.push_back({file, text, 1, line});
  }
  if (m_list.size() >= kMaxWarnings) {
    ++m_dropped;
    return;
  }
  m_list.push_back(Warning{file, line, std::move(text)});
}

void WarningList::finish(const std::string& name) {
  // 25 equal warnings, with room in the list, leave 10 listed and 15 summed up here. These entries
  // are pushed without testing kMaxWarnings, so the list may end longer than that.
  for (const Repeats& r : m_repeats)
    if (r.times > kSameWarnings)
      m_list.push_back(Warning{r.file, r.last_line,
                               r.text + " (" + std::to_string(r.times - kSameWarnings) +
                                   " more times, the last on this line)"});
  if (m_dropped != 0)
    m_list.push_back(Warning{name, 0, std::to_string(m_dropped) + " more warnings not listed"});
}

}  // namespace vrml97::detail
