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
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    uint64_t h = hash(s);
    for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.name == nullptr) {
        slot.name = &m_storage.emplace_back(s);
        slot.hash = h;
        ++m_count;
        return slot.name;
      }
      if (slot.hash == h && *slot.name == s) return slot.name;
    }
  }
  size_t size() const { return m_count; }

 private:
  struct Slot {
    uint64_t hash = 0;
    const std::string* name = nullptr;
  };
  static uint64_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  void grow() {
    std::vector<Slot> old(m_slots.size() < 64 ? 128 : m_slots.size() * 2);
    old.swap(m_slots);
    m_mask = m_slots.size() - 1;
    for (const Slot& s : old) {
      if (s.name == nullptr) continue;
      size_t i = s.hash & m_mask;
      while (m_slots[i].name != nullptr) i = (i + 1) & m_mask;
      m_slots[i] = s;
    }
  }

  std::deque<std::string> m_storage;
  std::vector<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_count = 0;
};

// A map from pointers (interned names) to small values.
template <class Key, class Value>
class PointerMap {
 public:
  Value* find(const Key* key) {
    if (m_slots.empty()) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & m_mask) {
      if (m_slots[i].key == key) return &m_slots[i].value;
      if (m_slots[i].key == nullptr) return nullptr;
    }
  }
  const Value* find(const Key* key) const { return const_cast<PointerMap*>(this)->find(key); }
  Value& operator[](const Key* key) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    for (size_t i = slot_of(key);; i = (i + 1) & m_mask) {
      if (m_slots[i].key == key) return m_slots[i].value;
      if (m_slots[i].key == nullptr) {
        m_slots[i].key = key;
        ++m_count;
        return m_slots[i].value;
      }
    }
  }
  // Calls f(key, value) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : m_slots)
      if (s.key != nullptr) f(s.key, s.value);
  }

 private:
  struct Slot {
    const Key* key = nullptr;
    Value value{};
  };
  size_t slot_of(const Key* key) const {
    // Fibonacci hashing: pointers differ mostly in their middle bits.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) &
           m_mask;
  }
  void grow() {
    std::vector<Slot> old(m_slots.size() < 8 ? 16 : m_slots.size() * 2);
    old.swap(m_slots);
    m_mask = m_slots.size() - 1;
    for (Slot& s : old) {
      if (s.key == nullptr) continue;
      size_t i = slot_of(s.key);
      while (m_slots[i].key != nullptr) i = (i + 1) & m_mask;
      m_slots[i] = std::move(s);
    }
  }

  std::vector<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_count = 0;
};

}  // namespace vrml97::detail
