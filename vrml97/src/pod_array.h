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
    for (const T& v : values) data_[size_++] = v;
  }
  PodArray(const PodArray& other) { assign(other.data_, other.size_); }
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(const PodArray& other) {
    if (this != &other) {
      size_ = 0;
      assign(other.data_, other.size_);
    }
    return *this;
  }
  PodArray& operator=(PodArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PodArray() { release(); }

  void swap(PodArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    size_t capacity = capacity_;
    bool mapped = mapped_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.capacity_ = capacity;
    other.mapped_ = mapped;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  std::span<const T> view() const { return {data_, size_}; }
  void clear() { size_ = 0; }
  // Adds `n` values at the end.
  void append(const T* values, size_t n) {
    if (n == 0) return;
    reserve(size_ + n);
    std::memcpy(static_cast<void*>(data_ + size_), values, n * sizeof(T));
    size_ += n;
  }
  // Sets the size; elements beyond the old size are left unset, for the caller to fill.
  void resize(size_t n) {
    reserve(n);
    size_ = n;
  }

  void push_back(T value) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = value;
  }
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  // Gives back slack once an array is complete: heap slack, and the unused tail of a mapping.
  void shrink_to_fit() {
#if !defined(VRML97_PLAIN_HEAP)
    if (mapped_) {
      shrink_mapped();
      return;
    }
#endif
    if (capacity_ - size_ <= size_ / 8 + 4) return;
    if (size_ == 0) {
      release();
      return;
    }
    void* p = std::realloc(data_, size_ * sizeof(T));
    if (p != nullptr) {
      give_memory((capacity_ - size_) * sizeof(T));
      data_ = static_cast<T*>(p);
      capacity_ = size_;
    }
  }

 private:
  static constexpr size_t kMapBytes = size_t(1) << 20;  // arrays from 1 MB up get a mapping

  // What the array takes, as grow() charged it.
  size_t held_bytes() const {
#if !defined(VRML97_PLAIN_HEAP)
    if (mapped_) return page_round(capacity_ * sizeof(T));
#endif
    return capacity_ * sizeof(T);
  }

  void assign(const T* values, size_t n) {
    reserve(n);
    if (n != 0) std::memcpy(static_cast<void*>(data_), values, n * sizeof(T));
    size_ = n;
  }

  void grow(size_t needed) {
    const size_t limit = (size_t(1) << 40) / sizeof(T);
    if (needed > limit) throw std::bad_alloc();
    size_t capacity = capacity_ < 16 ? 16 : capacity_ * 2;
    if (capacity < needed) capacity = needed;
    if (capacity > limit) capacity = limit;
    size_t bytes = capacity * sizeof(T);
    const size_t held = held_bytes();
#if !defined(VRML97_PLAIN_HEAP)
    if (bytes >= kMapBytes) {
      take_memory(page_round(bytes) - held);
      grow_mapped(bytes);
      capacity_ = bytes / sizeof(T);
      return;
    }
#endif
    take_memory(bytes - held);
    void* p = std::realloc(data_, bytes);
    if (p == nullptr) {
      give_memory(bytes - held);
      throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
  }

#if !defined(VRML97_PLAIN_HEAP)
  static size_t page_round(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }

  void grow_mapped(size_t& bytes) {
    bytes = page_round(bytes);
    void* p;
    if (mapped_) {
      p = mremap(data_, page_round(capacity_ * sizeof(T)), bytes, MREMAP_MAYMOVE);
    } else {
      p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED && size_ != 0) std::memcpy(p, static_cast<void*>(data_), size_ * sizeof(T));
      if (p != MAP_FAILED) std::free(data_);
    }
    if (p == MAP_FAILED) {
      give_memory(bytes - capacity_ * sizeof(T));
      throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
    mapped_ = true;
  }

  // Unmaps the whole pages past the last element (a shrinking mremap stays in place).
  void shrink_mapped() {
    const size_t held = page_round(capacity_ * sizeof(T));
    const size_t needed = page_round(size_ * sizeof(T) == 0 ? 1 : size_ * sizeof(T));
    if (needed >= held || mremap(data_, held, needed, 0) == MAP_FAILED) return;
    give_memory(held - needed);
    capacity_ = needed / sizeof(T);
  }
#endif

  void release() {
    give_memory(held_bytes());
    free_block(data_, held_bytes(), mapped_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
  }

 public:
  // Gives up the memory of the values: the array is empty afterwards, and `held` bytes at
  // `data` are the caller's to free with free_block(data, held, mapped).
  void take(T*& data, size_t& size, size_t& held, bool& mapped) {
    give_memory(held_bytes());
    data = data_;
    size = size_;
    held = held_bytes();
    mapped = mapped_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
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
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ : 63 = 0;
  bool mapped_ : 1 = false;  // in the same word: a value stays three words
};

}  // namespace vrml97::detail
