// The hash: two 64-bit lanes fed 16 bytes at a time, each word multiplied, turned and mixed
// into both lanes, and a final avalanche (in the manner of MurmurHash3's 128-bit form).
#include "content_hash.h"

#include <cstring>

namespace pel_export {

namespace {

constexpr std::uint64_t kC1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fULL;

std::uint64_t turn(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t avalanche(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

struct Lanes {
  std::uint64_t h1, h2;

  void block(std::uint64_t k1, std::uint64_t k2) {
    h1 ^= turn(k1 * kC1, 31) * kC2;
    h1 = (turn(h1, 27) + h2) * 5 + 0x52dce729;
    h2 ^= turn(k2 * kC2, 33) * kC1;
    h2 = (turn(h2, 31) + h1) * 5 + 0x38495ab5;
  }
};

}  // namespace

Digest hash_bytes(const void* bytes, std::size_t size, Digest seed) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  Lanes lanes{seed.a ^ 0x9e3779b97f4a7c15ULL, seed.b};
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    std::uint64_t k[2];
    std::memcpy(k, p + i, 16);
    lanes.block(k[0], k[1]);
  }
  // The last bytes, padded with zeros; the length told apart what the padding hides.
  std::uint64_t rest[2] = {0, 0};
  if (i < size) std::memcpy(rest, p + i, size - i);
  lanes.block(rest[0], rest[1]);
  std::uint64_t h1 = lanes.h1 ^ size, h2 = lanes.h2 ^ size;
  h1 += h2;
  h2 += h1;
  h1 = avalanche(h1);
  h2 = avalanche(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

std::size_t DigestIndex::slot_of(const Digest& d) const {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t at = static_cast<std::size_t>(d.a) & mask;
  while (m_slots[at].value != kAbsent && !(m_slots[at].digest == d)) at = (at + 1) & mask;
  return at;
}

std::uint32_t DigestIndex::find(const Digest& d) const { return m_slots[slot_of(d)].value; }

std::uint32_t& DigestIndex::at(const Digest& d, std::uint32_t value) {
  if (2 * (m_used + 1) > m_slots.size()) grow();
  Slot& slot = m_slots[slot_of(d)];
  if (slot.value == kAbsent) {
    slot = {d, value};
    ++m_used;
  }
  return slot.value;
}

void DigestIndex::grow() {
  std::vector<Slot> old(m_slots.size() * 2);
  old.swap(m_slots);
  for (const Slot& slot : old)
    if (slot.value != kAbsent) m_slots[slot_of(slot.digest)] = slot;
}

}  // namespace pel_export
