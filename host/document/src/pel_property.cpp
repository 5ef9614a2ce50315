// Property identifiers and property sets.
#include "pel_property.h"

// Maps property names to numeric ids and stores properties under those ids. A set addressed by
// name asks the server current at that moment for the id, then works by id alone, so ids obtained
// from one server must not be used with another.
CPelPropIDServer::~CPelPropIDServer() = default;

std::uint32_t CPelPropIDServer::GetPropID(const std::string& name) {
  if (name.empty()) return 0;
  const auto it = m_ids.find(name);
  if (it != m_ids.end()) return it->second;
  m_names.push_back(name);
  // The id is the count after the append, so the name for id n sits at n - 1 and 0 stays free for
  // the empty name.
  const auto id = static_cast<std::uint32_t>(m_names.size());  // 1, 2, ...
  m_ids.emplace(name, id);
  return id;
}

std::string CPelPropIDServer::GetPropName(std::uint32_t id) const {
  return id >= 1 && id <= m_names.size() ? m_names[id - 1] : std::string();
}

namespace {

CPelPropIDServer*& installed_server() {
  static CPelPropIDServer* server = nullptr;
  return server;
}

}  // namespace

CPelPropIDServer* GetPropIDServer() {
  static CPelPropIDServer process_server;
  CPelPropIDServer* installed = installed_server();
  return installed ? installed : &process_server;
}

// Only the pointer is kept: the caller's server must outlive its use, and null brings back the
// process-wide one.
void SetPropIDServer(CPelPropIDServer* server) { installed_server() = server; }

CPelProperty::~CPelProperty() = default;

template class CPelProp<bool>;
template class CPelProp<float>;
template class CPelProp<std::string>;
template class CPelProp<CPelLocation>;
template class CPelPropNumerical<float>;

CPelPropPath::~CPelPropPath() = default;
CPelPropLocation::~CPelPropLocation() = default;

CPelPropertySet::~CPelPropertySet() = default;

CPelProperty* CPelPropertySet::GetProperty(std::uint32_t id) const {
  const auto it = m_props.find(id);
  return it == m_props.end() ? nullptr : it->second.get();
}

void CPelPropertySet::SetProperty(std::uint32_t id, CPelProperty* property) {
  if (property) {
    auto& slot = m_props[id];
    // The set owns its properties; resetting a slot to the pointer it already holds would destroy
    // the object still in use.
    if (slot.get() != property) slot.reset(property);
  } else {
    m_props.erase(id);
  }
}

void CPelPropertySet::SetProperty(const std::string& name, CPelProperty* property) {
  SetProperty(GetPropIDServer()->GetPropID(name), property);
}
