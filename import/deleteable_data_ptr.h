#pragma once
// The importer's owning data arrays: every array handed to the host travels inside one, and the
// host object that receives it keeps it and, through its reference count, deletes it.
// Their code lives in the module: hosts destroy imported scenes before they unload the module.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "PelSG.h"
#include "vrml97/vrml97.h"

// Floats the parser kit handed on, laid out as elements of T (a vector of floats): the host
// gets the parsed array itself, without a copy.
template <typename T>
class sglDeleteableDataPtr : public sglDataPtr {
 public:
  sglDeleteableDataPtr(vrml97::TakenFloats::Block block, unsigned int num_elements)
      : sglDataPtr(num_elements), m_data(reinterpret_cast<T*>(block.data)), m_block(block) {
    static_assert(sizeof(T) % sizeof(float) == 0 && alignof(T) == alignof(float));
  }
  ~sglDeleteableDataPtr() override { vrml97::TakenFloats::free(m_block); }

  void* getData() const override { return m_data; }

 private:
  T* m_data;
  vrml97::TakenFloats::Block m_block;
};

// An array made by the importer in one block with its wrapper, the elements right after it: one
// allocation, which the host frees with the wrapper. The elements are written through a
// Builder first; the wrapper is made once their number is known (it may be below the room).
template <typename T>
class sglInlineDataPtr final : public sglDataPtr {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static constexpr std::size_t kHeader =
      (sizeof(sglDataPtr) + alignof(T) - 1) / alignof(T) * alignof(T);

 public:
  class Builder {
   public:
    // A builder of no array, for an attribute that has none.
    Builder() = default;
    explicit Builder(std::size_t room) : m_block(::operator new(kHeader + room * sizeof(T))) {}
    Builder(Builder&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    Builder& operator=(Builder&& other) noexcept {
      std::swap(m_block, other.m_block);
      return *this;
    }
    ~Builder() { ::operator delete(m_block); }

    T* data() const { return reinterpret_cast<T*>(static_cast<char*>(m_block) + kHeader); }
    // The wrapper of the first `count` elements; the builder holds nothing afterwards.
    sglInlineDataPtr* finish(std::size_t count) {
      static_assert(sizeof(sglInlineDataPtr) <= kHeader);
      return new (std::exchange(m_block, nullptr)) sglInlineDataPtr(count);
    }

    bool empty() const { return m_block == nullptr; }

   private:
    void* m_block = nullptr;
  };

  void* getData() const override {
    return reinterpret_cast<char*>(const_cast<sglInlineDataPtr*>(this)) + kHeader;
  }
  // The block came from the global operator new, whole: the unsized form returns it whole.
  // (It is made by Builder and placed with placement new: no operator new of its own.)
  // NOLINTNEXTLINE(misc-new-delete-overloads)
  static void operator delete(void* block) { ::operator delete(block); }

 private:
  explicit sglInlineDataPtr(std::size_t count) : sglDataPtr(static_cast<unsigned int>(count)) {}
};

// `count` elements copied into a new array of the host.
template <typename T>
sglInlineDataPtr<T>* host_copy(const T* values, std::size_t count) {
  typename sglInlineDataPtr<T>::Builder array(count);
  if (count > 0) std::memcpy(static_cast<void*>(array.data()), values, count * sizeof(T));
  return array.finish(count);
}
