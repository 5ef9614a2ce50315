#include "load_charges.h"

#include <vector>

#include "memory_account.h"

namespace vrml97::detail {
namespace {

// PROTO instancing may make this much data beyond what the text itself holds, plus a multiple
// of the text read: enough for any real world, and a wall against nested-PROTO blow-ups.
constexpr uint64_t kInstancingBase = uint64_t(256) << 20;
constexpr uint64_t kInstancingPerByte = 64;

}  // namespace

uint64_t value_heap_bytes(const Value& v) {
  uint64_t bytes = 0;
  if (const auto* nodes = std::get_if<NodeList>(&v)) {
    bytes = nodes->heap_bytes();
  } else if (const auto* strings = std::get_if<std::vector<std::string>>(&v)) {
    bytes = strings->capacity() * sizeof(std::string);
    for (const std::string& s : *strings) bytes += string_heap_bytes(s);
  }
  return bytes;
}

uint64_t copied_value_bytes(const Value& v) {
  if (auto* a = std::get_if<PodArray<float>>(&v)) return a->size() * sizeof(float);
  if (auto* a = std::get_if<PodArray<int32_t>>(&v)) return a->size() * sizeof(int32_t);
  if (auto* a = std::get_if<PodArray<double>>(&v)) return a->size() * sizeof(double);
  // NOLINTNEXTLINE(bugprone-sizeof-expression): the bytes of an array of pointers
  if (auto* a = std::get_if<NodeList>(&v)) return a->size() * sizeof(Node*);
  if (auto* a = std::get_if<std::vector<std::string>>(&v)) {
    uint64_t n = 0;
    for (const std::string& s : *a) n += s.size() + sizeof(std::string);
    return n;
  }
  return sizeof(Value);
}

bool instancing_within_bounds(uint64_t instanced, uint64_t text_read) {
  return instanced <= kInstancingBase + kInstancingPerByte * text_read;
}

}  // namespace vrml97::detail
