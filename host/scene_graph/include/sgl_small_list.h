// A list of plain values whose first N live inside the list itself: scene nodes hold a few
// children or drawables each, and a list of their own for those would cost an allocation per
// node. More than N go to an array of their own, which doubles as it fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

template <class T, std::size_t N>
class sglSmallList {
  static_assert(std::is_trivially_copyable_v<T> && N > 0);

 public:
  sglSmallList() = default;
  sglSmallList(const sglSmallList&) = delete;
  sglSmallList& operator=(const sglSmallList&) = delete;
  // Takes what `other` holds; `other` is left empty.
  sglSmallList(sglSmallList&& other) noexcept : m_size(other.m_size), m_capacity(other.m_capacity) {
    if (other.m_data == other.m_in_place) {
      std::copy(other.m_in_place, other.m_in_place + other.m_size, m_in_place);
    } else {
      m_data = other.m_data;
    }
    other.m_data = other.m_in_place;
    other.m_size = 0;
    other.m_capacity = N;
  }
  sglSmallList& operator=(sglSmallList&&) = delete;
  ~sglSmallList() {
    if (m_data != m_in_place) delete[] m_data;
  }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }

  void push_back(const T& value) {
    if (m_size == m_capacity) {
      T* data = new T[2 * std::size_t(m_capacity)];
      std::copy(m_data, m_data + m_size, data);
      if (m_data != m_in_place) delete[] m_data;
      m_data = data;
      m_capacity *= 2;
    }
    m_data[m_size++] = value;
  }
  // Removes entry `i`, keeping the order of the others.
  void erase(std::size_t i) {
    std::copy(m_data + i + 1, m_data + m_size, m_data + i);
    --m_size;
  }

 private:
  T m_in_place[N];
  T* m_data = m_in_place;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = N;
};
