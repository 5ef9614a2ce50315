#pragma once
// The importer's owning data array: every array handed to the host travels inside one, and the
// host object that receives it keeps it and, through its reference count, deletes it.
// Its code lives in the module: hosts destroy imported scenes before they unload the module.

#include "PelSG.h"

template <typename T>
class sglDeleteableDataPtr : public sglDataPtr {
 public:
  // Takes `data`, an array of `num_elements` elements made with array new and already filled.
  sglDeleteableDataPtr(T* data, unsigned int num_elements)
      : sglDataPtr(num_elements), m_data(data) {}
  ~sglDeleteableDataPtr() override { delete[] m_data; }

  void* getData() const override { return m_data; }

 private:
  T* m_data;
};
