// Growable array of trivially copyable values for MF field data.
//
// Large arrays live in their own memory mapping and grow with mremap: growing moves page tables,
// not bytes, and the untouched tail of the reservation is not resident. Peak memory while a
// 40 MB index list is read is therefore the list itself, not the 2x of copy-and-double growth.
//
// What an array takes and releases is counted in the memory account of the load running on the
// thread (memory_account.h): growth past the load's limit throws before the memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "memory_account.h"

#if defined(__SANITIZE_ADDRESS__)
#define VRML97_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRML97_PLAIN_HEAP 1
#endif
#endif
#if !defined(__linux__)
#define VRML97_PLAIN_HEAP 1
#endif

namespace vrml97::detail {

template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& v : values) m_data[m_size++] = v;
  }
  PodArray(const PodArray& other) { assign(other.m_data, other.m_size); }
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(const PodArray& other) {
    if (this != &other) {
      m_size = 0;
      assign(other.m_data, other.m_size);
    }
    return *this;
  }
  PodArray& operator=(PodArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PodArray() { release(); }

  void swap(PodArray& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    size_t capacity = m_capacity;
    bool mapped = m_mapped;
    m_capacity = other.m_capacity;
    m_mapped = other.m_mapped;
    other.m_capacity = capacity;
    other.m_mapped = mapped;
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const T* data() const { return m_data; }
  T* data() { return m_data; }
  T& operator[](size_t i) { return m_data[i]; }
  const T& operator[](size_t i) const { return m_data[i]; }
  std::span<const T> view() const { return {m_data, m_size}; }
  void clear() { m_size = 0; }
  // Adds `n` values at the end.
  void append(const T* values, size_t n) {
    if (n == 0) return;
    reserve(m_size + n);
    std::memcpy(static_cast<void*>(m_data + m_size), values, n * sizeof(T));
    m_size += n;
  }
  // Sets the size; elements beyond the old size are left unset, for the caller to fill.
  void resize(size_t n) {
    reserve(n);
    m_size = n;
  }

  void push_back(T value) {
    if (m_size == m_capacity) grow(m_size + 1);
    m_data[m_size++] = value;
  }
  void reserve(size_t n) {
    if (n > m_capacity) grow(n);
  }
  size_t capacity() const { return m_capacity; }
  // The capacity an array of capacity `from` has once `n` values were pushed one by one.
  static size_t capacity_as_pushed(size_t from, size_t n) {
    size_t capacity = from;
    while (capacity < n && capacity < kMaxCapacity) {
      capacity = capacity < 16 ? 16 : capacity * 2;  // as grow() for one value more
      if (capacity > kMaxCapacity) capacity = kMaxCapacity;
#if !defined(VRML97_PLAIN_HEAP)
      if (capacity * sizeof(T) >= kMapBytes)
        capacity = page_round(capacity * sizeof(T)) / sizeof(T);
#endif
    }
    return capacity;
  }
  // Gives back what the array holds beyond what pushing its values one by one, from a capacity
  // of `from`, would have made it hold (in a mapping or on the heap alike), and the charge for
  // it: then the array and its charge are the same however its values came.
  void shrink_as_pushed(size_t from) {
    const size_t capacity = capacity_as_pushed(from, m_size);
    if (capacity >= m_capacity) return;
    const size_t held = held_bytes();
    const size_t bytes = capacity * sizeof(T);
#if !defined(VRML97_PLAIN_HEAP)
    if (m_mapped && bytes >= kMapBytes) {  // fewer pages of the same mapping (it stays in place)
      if (mremap(m_data, held, bytes, 0) == MAP_FAILED) return;
    } else if (m_mapped) {  // on the heap, where an array of that size lives
      void* p = std::malloc(bytes);
      if (p == nullptr) return;
      if (m_size != 0) std::memcpy(p, static_cast<void*>(m_data), m_size * sizeof(T));
      munmap(m_data, held);
      m_data = static_cast<T*>(p);
      m_mapped = false;
    } else
#endif
    {
      void* p = std::realloc(m_data, bytes);
      if (p == nullptr) return;
      m_data = static_cast<T*>(p);
    }
    m_capacity = capacity;
    give_memory(held - held_bytes());
  }
  // Gives back slack once an array is complete: heap slack, and the unused tail of a mapping.
  void shrink_to_fit() {
#if !defined(VRML97_PLAIN_HEAP)
    if (m_mapped) {
      shrink_mapped();
      return;
    }
#endif
    if (m_capacity - m_size <= m_size / 8 + 4) return;
    if (m_size == 0) {
      release();
      return;
    }
    void* p = std::realloc(m_data, m_size * sizeof(T));
    if (p != nullptr) {
      give_memory((m_capacity - m_size) * sizeof(T));
      m_data = static_cast<T*>(p);
      m_capacity = m_size;
    }
  }

 private:
  static constexpr size_t kMapBytes = size_t(1) << 20;  // arrays from 1 MB up get a mapping

  // What the array takes, as grow() charged it.
  size_t held_bytes() const {
#if !defined(VRML97_PLAIN_HEAP)
    if (m_mapped) return page_round(m_capacity * sizeof(T));
#endif
    return m_capacity * sizeof(T);
  }

  void assign(const T* values, size_t n) {
    reserve(n);
    if (n != 0) std::memcpy(static_cast<void*>(m_data), values, n * sizeof(T));
    m_size = n;
  }

  static constexpr size_t kMaxCapacity = (size_t(1) << 40) / sizeof(T);

  void grow(size_t needed) {
    const size_t limit = kMaxCapacity;
    if (needed > limit) throw std::bad_alloc();
    size_t capacity = m_capacity < 16 ? 16 : m_capacity * 2;
    if (capacity < needed) capacity = needed;
    if (capacity > limit) capacity = limit;
    size_t bytes = capacity * sizeof(T);
    const size_t held = held_bytes();
#if !defined(VRML97_PLAIN_HEAP)
    if (bytes >= kMapBytes) {
      take_memory(page_round(bytes) - held);
      grow_mapped(bytes);
      m_capacity = bytes / sizeof(T);
      return;
    }
#endif
    take_memory(bytes - held);
    void* p = std::realloc(m_data, bytes);
    if (p == nullptr) {
      give_memory(bytes - held);
      throw std::bad_alloc();
    }
    m_data = static_cast<T*>(p);
    m_capacity = capacity;
  }

#if !defined(VRML97_PLAIN_HEAP)
  static size_t page_round(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }

  void grow_mapped(size_t& bytes) {
    bytes = page_round(bytes);
    void* p;
    if (m_mapped) {
      p = mremap(m_data, page_round(m_capacity * sizeof(T)), bytes, MREMAP_MAYMOVE);
    } else {
      p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED && m_size != 0)
        std::memcpy(p, static_cast<void*>(m_data), m_size * sizeof(T));
      if (p != MAP_FAILED) std::free(m_data);
    }
    if (p == MAP_FAILED) {
      give_memory(bytes - m_capacity * sizeof(T));
      throw std::bad_alloc();
    }
    m_data = static_cast<T*>(p);
    m_mapped = true;
  }

  // Unmaps the whole pages past the last element (a shrinking mremap stays in place).
  void shrink_mapped() {
    const size_t held = page_round(m_capacity * sizeof(T));
    const size_t needed = page_round(m_size * sizeof(T) == 0 ? 1 : m_size * sizeof(T));
    if (needed >= held || mremap(m_data, held, needed, 0) == MAP_FAILED) return;
    give_memory(held - needed);
    m_capacity = needed / sizeof(T);
  }
#endif

  void release() {
    give_memory(held_bytes());
    free_block(m_data, held_bytes(), m_mapped);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
  }

 public:
  // Gives up the memory of the values: the array is empty afterwards, and `held` bytes at
  // `data` are the caller's to free with free_block(data, held, mapped).
  void take(T*& data, size_t& size, size_t& held, bool& mapped) {
    give_memory(held_bytes());
    data = m_data;
    size = m_size;
    held = held_bytes();
    mapped = m_mapped;
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
  }
  static void free_block(void* data, size_t held, bool mapped) {
#if !defined(VRML97_PLAIN_HEAP)
    if (mapped) {
      munmap(data, held);
      return;
    }
#endif
    (void)held;
    (void)mapped;
    std::free(data);
  }

 private:
  T* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity : 63 = 0;
  bool m_mapped : 1 = false;  // in the same word: a value stays three words
};

}  // namespace vrml97::detail
