// Reference counting, data arrays and texture-coordinate sets.
#include "sgl_object.h"

#include <ostream>
#include <typeinfo>

// Gives objects an optional name and a reference count that deletes them when it falls to zero,
// and lets texture-coordinate sets share data arrays through that count. Copying a set shares its
// array, moving hands the reference over, and destruction gives it back.
sglObject::~sglObject() = default;

// The string is allocated only for a non-empty name; an empty one frees it.
void sglObject::setName(const std::string& name) {
  if (name.empty()) {
    m_name.reset();
  } else if (m_name) {
    *m_name = name;
  } else {
    m_name = std::make_unique<std::string>(name);
  }
}

const std::string& sglObject::noName() {
  static const std::string none;
  return none;
}

// The count guard makes this do nothing on an object that was never referenced. Going from 1 to 0
// deletes it, so the caller must not touch it afterwards.
void sglObject::unref() const {
  if (m_ref_count > 0 && --m_ref_count == 0) delete this;
}

void sglObject::printInfo(std::ostream& os) const {
  os << typeid(*this).name() << " \"" << getName() << "\" refs " << m_ref_count;
}

sglDataPtr::~sglDataPtr() = default;

sglTexCoords::sglTexCoords(sglDataPtr* data, int type, int num_components, int stride, int offset)
    : m_type(type), m_num_components(num_components), m_stride(stride), m_offset(offset) {
  sglAssignRef(m_data, data);
}

sglTexCoords::sglTexCoords(const sglTexCoords& o)
    : m_type(o.m_type), m_num_components(o.m_num_components), m_stride(o.m_stride),
      m_offset(o.m_offset) {
  sglAssignRef(m_data, o.m_data);
}

sglTexCoords::sglTexCoords(sglTexCoords&& o) noexcept
    : m_data(o.m_data), m_type(o.m_type), m_num_components(o.m_num_components),
      m_stride(o.m_stride), m_offset(o.m_offset) {
  // The reference now belongs to the new set; the null keeps the source's destructor from giving
  // it back too.
  o.m_data = nullptr;
}

sglTexCoords& sglTexCoords::operator=(const sglTexCoords& o) {
  sglAssignRef(m_data, o.m_data);
  m_type = o.m_type;
  m_num_components = o.m_num_components;
  m_stride = o.m_stride;
  m_offset = o.m_offset;
  return *this;
}

sglTexCoords& sglTexCoords::operator=(sglTexCoords&& o) noexcept {
  // Without this test a self-move would null the pointer and release the set's own array.
  if (this != &o) {
    sglDataPtr* old = m_data;
    m_data = o.m_data;
    o.m_data = nullptr;
    if (old) old->unref();
    m_type = o.m_type;
    m_num_components = o.m_num_components;
    m_stride = o.m_stride;
    m_offset = o.m_offset;
  }
  return *this;
}

sglTexCoords::~sglTexCoords() {
  if (m_data) m_data->unref();
}
