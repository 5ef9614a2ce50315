#pragma once
// What the import charges its memory budget (sglLoadFile_wrl::charge) for the host objects it
// makes: each object with its heap block and its slot in the list of whoever holds it.

#include <cstdint>

#include "deleteable_data_ptr.h"

namespace pel_import {

// The allocator's own share of every block, and a slot in a holder's list.
inline constexpr uint64_t kBlockBytes = 16;
inline constexpr uint64_t kSlotBytes = 16;

template <typename T>
inline constexpr uint64_t kHostBytes = sizeof(T) + kBlockBytes + kSlotBytes;

// An array of `count` elements handed to the host, in one block with its owning wrapper.
template <typename T>
constexpr uint64_t host_array_bytes(uint64_t count) {
  return count * sizeof(T) + kHostBytes<sglInlineDataPtr<T>>;
}

// Work counted as memory, so that the budget bounds time as well as memory: a node the walk
// visits (its share of the walk's own work, whatever host nodes it makes); a host node made (a
// group or a Shape's geode: what a host does with it later, an assembly group or an actor of a
// document, its export, its drawing: about 10 microseconds); a triangle made (drawn, written or
// tessellated later at about a microsecond, more than the 20 to 40 bytes it holds would tell).
inline constexpr uint64_t kVisitBytes = 64;
inline constexpr uint64_t kNodeWorkBytes = 512;
inline constexpr uint64_t kTriangleWorkBytes = 128;

}  // namespace pel_import
