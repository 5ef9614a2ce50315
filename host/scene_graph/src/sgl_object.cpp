// Reference counting, data arrays and texture-coordinate sets.
#include "sgl_object.h"

#include <mutex>

sglObject::~sglObject() { releaseName(m_name); }

void sglObject::setName(const std::string& name) {
  Name* const given = name.empty() ? nullptr : sharedName(name);
  releaseName(m_name);  // after sharedName: `name` may be this very name
  m_name = given;
}

// The name given last is kept, and an object given an equal name next holds the same one: an
// importer names runs of objects after their parent, so most names are held once per run
// without a table of them all.
sglObject::Name* sglObject::sharedName(const std::string& name) {
  struct Last {
    std::mutex lock;
    Name* name = nullptr;
    ~Last() { releaseName(name); }
  };
  static Last last;
  Name* dropped = nullptr;
  Name* given;
  {
    std::lock_guard<std::mutex> hold(last.lock);
    if (last.name == nullptr || last.name->text != name) {
      dropped = last.name;
      last.name = new Name{{1}, name};  // the one held by `last`
    }
    given = last.name;
    given->holders.fetch_add(1, std::memory_order_relaxed);
  }
  releaseName(dropped);
  return given;
}

void sglObject::releaseName(Name* name) {
  if (name != nullptr && name->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete name;
}

const std::string& sglObject::noName() {
  static const std::string none;
  return none;
}

void sglObject::unref() const {
  if (m_ref_count > 0 && --m_ref_count == 0) delete this;
}

sglDataPtr::~sglDataPtr() = default;

sglTexCoords::sglTexCoords(sglDataPtr* data, int type, int num_components, int stride, int offset)
    : m_type(type), m_num_components(num_components), m_stride(stride), m_offset(offset) {
  sglAssignRef(m_data, data);
}

sglTexCoords::sglTexCoords(const sglTexCoords& o)
    : m_type(o.m_type),
      m_num_components(o.m_num_components),
      m_stride(o.m_stride),
      m_offset(o.m_offset) {
  sglAssignRef(m_data, o.m_data);
}

sglTexCoords::sglTexCoords(sglTexCoords&& o) noexcept
    : m_data(o.m_data),
      m_type(o.m_type),
      m_num_components(o.m_num_components),
      m_stride(o.m_stride),
      m_offset(o.m_offset) {
  o.m_data = nullptr;
}

sglTexCoords& sglTexCoords::operator=(const sglTexCoords& o) {
  if (this == &o) return *this;
  sglAssignRef(m_data, o.m_data);
  m_type = o.m_type;
  m_num_components = o.m_num_components;
  m_stride = o.m_stride;
  m_offset = o.m_offset;
  return *this;
}

sglTexCoords& sglTexCoords::operator=(sglTexCoords&& o) noexcept {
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
