#pragma once
// The importer's owning data array: every array handed to the host travels inside one, and the
// host object that receives it keeps it and, through its reference count, deletes it.
// Its code lives in the module: hosts destroy imported scenes before they unload the module.

#include "PelSG.h"
#include "vrml97/vrml97.h"

template <typename T>
class sglDeleteableDataPtr : public sglDataPtr {
 public:
  // Takes `data`, an array of `num_elements` elements made with array new and already filled.
  sglDeleteableDataPtr(T* data, unsigned int num_elements)
      : sglDataPtr(num_elements), m_data(data) {}
  // Takes floats the parser kit handed on, laid out as `num_elements` elements of T (a vector
  // of floats): the host gets the parsed array itself, without a copy.
  sglDeleteableDataPtr(vrml97::TakenFloats::Block block, unsigned int num_elements)
      : sglDataPtr(num_elements), m_data(reinterpret_cast<T*>(block.data)), m_block(block) {
    static_assert(sizeof(T) % sizeof(float) == 0 && alignof(T) == alignof(float));
  }
  ~sglDeleteableDataPtr() override {
    if (m_block.data != nullptr)
      vrml97::TakenFloats::free(m_block);
    else
      delete[] m_data;
  }

  void* getData() const override { return m_data; }

 private:
  T* m_data;
  vrml97::TakenFloats::Block m_block;  // set when the floats came from the parser kit
};
