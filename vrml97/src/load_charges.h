// What a load charges to its memory account for what it keeps (the estimate behind
// SceneGraph::memoryUsed), and the wall against PROTO instancing that grows beyond its text.
#pragma once

#include <cstdint>
#include <string>

#include "model.h"

namespace vrml97::detail {

// A node in the node store, with its share of the store's block list.
inline constexpr uint64_t kNodeBytes = sizeof(NodeImpl) + 8;
// An interned name's string, its table slots and heap block, beyond its characters.
inline constexpr uint64_t kNameBytes = sizeof(std::string) + 48;

// Heap memory a field value holds beside its number arrays (a list of nodes or strings), as the
// load charges it; number arrays charge themselves as they grow.
uint64_t value_heap_bytes(const Value& v);

// What a copy of a value makes, as PROTO instancing counts it.
uint64_t copied_value_bytes(const Value& v);

// Whether `instanced` bytes made by PROTO instancing stay within what `text_read` bytes of
// text may make: a fixed allowance for any real world, plus a multiple of the text.
bool instancing_within_bounds(uint64_t instanced, uint64_t text_read);

}  // namespace vrml97::detail
