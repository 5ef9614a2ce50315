// Base of every shared scene-graph object, and the data arrays the drawables hold.
//
// Ownership: objects carry an intrusive reference count. A new object has count 0; whoever
// keeps it (a group for its children, a geode for its drawables, a drawable for its statelets
// and data pointers, a texture coordinate set for its data pointer, a database root for its
// scene) calls ref(), and unref() when it lets go; unref() deletes the object when the count
// reaches 0. An object that was never handed on may simply be deleted.
//
// Every polymorphic host class defines its destructor in the host library, so that its
// vtable lives there and not in each plug-in module that creates such objects.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class sglObject {
 public:
  sglObject() = default;
  virtual ~sglObject();
  sglObject(const sglObject&) = delete;
  sglObject& operator=(const sglObject&) = delete;

  void setName(const std::string& name);
  const std::string& getName() const { return m_name ? m_name->text : noName(); }

  // Takes one reference.
  void ref() const { ++m_ref_count; }
  // Drops one reference; deletes the object when none is left.
  void unref() const;
  int getRefCount() const { return m_ref_count; }

 private:
  // A name, held by every object given it in a row (see setName).
  struct Name {
    std::atomic<int> holders;
    const std::string text;
  };
  static const std::string& noName();
  static Name* sharedName(const std::string& name);
  static void releaseName(Name* name);
  // Most objects are never named: they hold no string, only a null pointer.
  Name* m_name = nullptr;
  mutable int m_ref_count = 0;
};

// Takes a reference on `incoming` and drops one on `held`, in that order, so that
// assigning an object to the slot that already holds it is safe.
template <typename T>
void sglAssignRef(T*& held, T* incoming) {
  if (incoming) incoming->ref();
  if (held) held->unref();
  held = incoming;
}

// A counted handle: holds one reference for as long as it lives.
template <typename T>
class sglRef {
 public:
  sglRef() = default;
  sglRef(T* p) { sglAssignRef(m_p, p); }  // NOLINT: implicit on purpose
  sglRef(const sglRef& o) { sglAssignRef(m_p, o.m_p); }
  sglRef(sglRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  sglRef& operator=(const sglRef& o) {
    if (this != &o) sglAssignRef(m_p, o.m_p);
    return *this;
  }
  sglRef& operator=(sglRef&& o) noexcept {
    if (this != &o) {
      T* old = m_p;
      m_p = std::exchange(o.m_p, nullptr);
      if (old) old->unref();
    }
    return *this;
  }
  ~sglRef() {
    if (m_p) m_p->unref();
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// A data array of a drawable (coordinates, normals, colours, texture coordinates, indices).
// It knows how many elements it holds, so readers never run past the array. The base class
// does not own the array; derived classes that own theirs override getData().
class sglDataPtr : public sglObject {
 public:
  // A view of `num_elements` elements at `data`, owned elsewhere.
  sglDataPtr(void* data, unsigned int num_elements) : m_data(data), m_num_elements(num_elements) {}
  ~sglDataPtr() override;

  // The array held (null when there is none).
  virtual void* getData() const { return m_data; }
  unsigned int getNumElements() const { return m_num_elements; }

 protected:
  // For derived classes that keep the array themselves and override getData().
  explicit sglDataPtr(unsigned int num_elements) : m_num_elements(num_elements) {}

 private:
  void* m_data = nullptr;
  unsigned int m_num_elements = 0;
};

// A data array that owns its elements in a vector; used by the host's own generators.
template <typename T>
class sglVectorDataPtr : public sglDataPtr {
 public:
  explicit sglVectorDataPtr(std::vector<T> values)
      : sglDataPtr(static_cast<unsigned int>(values.size())), m_values(std::move(values)) {}
  void* getData() const override { return const_cast<T*>(m_values.data()); }
  const std::vector<T>& values() const { return m_values; }

 private:
  std::vector<T> m_values;
};

// One set of texture coordinates of a drawable state: the data array and how to read it
// (data type, components per element, and two further values kept as given).
// Copies share the data array; each copy holds its own reference on it.
class sglTexCoords {
 public:
  sglTexCoords() = default;
  sglTexCoords(sglDataPtr* data, int type, int num_components, int stride, int offset);
  sglTexCoords(const sglTexCoords& o);
  sglTexCoords(sglTexCoords&& o) noexcept;
  sglTexCoords& operator=(const sglTexCoords& o);
  sglTexCoords& operator=(sglTexCoords&& o) noexcept;
  ~sglTexCoords();

  // True when a data array is held.
  bool isValid() const { return m_data != nullptr; }
  sglDataPtr* getDataPtr() const { return m_data; }
  int getType() const { return m_type; }
  int getNumComponents() const { return m_num_components; }
  int getStride() const { return m_stride; }
  int getOffset() const { return m_offset; }

 private:
  sglDataPtr* m_data = nullptr;
  int m_type = 0;
  int m_num_components = 0;
  int m_stride = 0;
  int m_offset = 0;
};
