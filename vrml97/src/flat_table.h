// Open-addressing hash tables for the reader's name look-ups. A world with a million DEF names
// does a million look-ups and inserts: node-based std::unordered_map spends them on allocations
// and cache misses, these tables on one probe into one array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrml97::detail {

// Interned strings: one stable std::string per distinct text.
class NameTable {
 public:
  const std::string* intern(std::string_view s) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    uint64_t h = hash(s);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.name == nullptr) {
        slot.name = &storage_.emplace_back(s);
        slot.hash = h;
        ++count_;
        return slot.name;
      }
      if (slot.hash == h && *slot.name == s) return slot.name;
    }
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    const std::string* name = nullptr;
  };
  static uint64_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  void grow() {
    std::vector<Slot> old(slots_.size() < 64 ? 128 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.name == nullptr) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].name != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::deque<std::string> storage_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// A map from pointers (interned names) to small values.
template <class Key, class Value>
class PointerMap {
 public:
  Value* find(const Key* key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }
  const Value* find(const Key* key) const { return const_cast<PointerMap*>(this)->find(key); }
  Value& operator[](const Key* key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == nullptr) {
        slots_[i].key = key;
        ++count_;
        return slots_[i].value;
      }
    }
  }

 private:
  struct Slot {
    const Key* key = nullptr;
    Value value{};
  };
  size_t slot_of(const Key* key) const {
    // Fibonacci hashing: pointers differ mostly in their middle bits.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() < 8 ? 16 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (Slot& s : old) {
      if (s.key == nullptr) continue;
      size_t i = slot_of(s.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace vrml97::detail
