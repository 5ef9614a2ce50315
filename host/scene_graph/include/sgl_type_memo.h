// Answers that depend on an object's dynamic type alone, worked out once per type for the
// length of one walk. A chain of dynamic_casts pays a string compare for every step that fails
// (the host's classes live in a library of their own), at every node of a scene that holds
// many nodes of few kinds.
#pragma once

#include <typeinfo>
#include <utility>
#include <vector>

template <typename Answer>
class sglTypeMemo {
 public:
  // The answer for the dynamic type of `object`: `work_out(object)` the first time that type
  // is met, the same answer from then on.
  template <typename T, typename WorkOut>
  Answer get(const T& object, WorkOut&& work_out) {
    const std::type_info* type = &typeid(object);
    for (const auto& [seen, answer] : m_answers)
      if (seen == type) return answer;
    m_answers.emplace_back(type, work_out(object));
    return m_answers.back().second;
  }

 private:
  // Keyed by the address of the type's type_info: a type that has more than one (one per
  // library emitting it) only takes one entry more, and two types never share one.
  std::vector<std::pair<const std::type_info*, Answer>> m_answers;
};
