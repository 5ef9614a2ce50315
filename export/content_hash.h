// A 128-bit hash of byte strings, for telling content apart: two strings of different hashes
// differ; two of the same hash are compared before they are taken for the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pel_export {

struct Digest {
  std::uint64_t a = 0, b = 0;
  bool operator==(const Digest&) const = default;
};

// The hash of `size` bytes at `bytes`, continuing from `seed` (the digest of what came before,
// so that a sequence of strings hashes as one, their lengths included).
Digest hash_bytes(const void* bytes, std::size_t size, Digest seed = {});

// Digests to 32-bit values, in one open-addressing table (no allocation per entry).
class DigestIndex {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  // The value of `d`, or kAbsent.
  std::uint32_t find(const Digest& d) const;
  // The value of `d`, set to `value` first when absent.
  std::uint32_t& at(const Digest& d, std::uint32_t value);

 private:
  struct Slot {
    Digest digest;
    std::uint32_t value = kAbsent;  // kAbsent: empty
  };
  std::size_t slot_of(const Digest& d) const;
  void grow();

  std::vector<Slot> m_slots = std::vector<Slot>(64);
  std::size_t m_used = 0;
};

}  // namespace pel_export
