// Named properties of document objects. Property names map to 32-bit identifiers through one
// process-wide server (GetPropIDServer()); a property set maps identifiers to properties.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pel_frame.h"

// Hands out identifiers: the same name always gets the same identifier, never 0 for a
// non-empty name (an empty name gets 0).
class CPelPropIDServer {
 public:
  CPelPropIDServer() = default;
  virtual ~CPelPropIDServer();
  virtual std::uint32_t GetPropID(const std::string& name);
  // The name of an identifier handed out, or "" for an unknown one.
  virtual std::string GetPropName(std::uint32_t id) const;

 private:
  std::unordered_map<std::string, std::uint32_t> m_ids;
  std::vector<std::string> m_names;
};

// The server in use: the process-wide one, unless a replacement was installed.
CPelPropIDServer* GetPropIDServer();
// Installs a replacement (not owned; null restores the process-wide server).
void SetPropIDServer(CPelPropIDServer* server);

// Base of every property; kinds are told apart by run-time casts.
class CPelProperty {
 public:
  CPelProperty() = default;
  virtual ~CPelProperty();
};

// A property holding one value.
template <typename T>
class CPelProp : public CPelProperty {
 public:
  CPelProp() = default;
  explicit CPelProp(const T& value) : m_value(value) {}
  const T& GetValue() const { return m_value; }

 private:
  T m_value{};
};
extern template class CPelProp<bool>;
extern template class CPelProp<std::string>;
extern template class CPelProp<CPelLocation>;

// A numerical property.
template <typename T>
class CPelPropNumerical : public CPelProp<T> {
 public:
  CPelPropNumerical() = default;
  explicit CPelPropNumerical(const T& value) : CPelProp<T>(value) {}
};
extern template class CPelProp<float>;
extern template class CPelPropNumerical<float>;

// A file path.
class CPelPropPath : public CPelProp<std::string> {
 public:
  CPelPropPath() = default;
  explicit CPelPropPath(const std::string& path) : CPelProp<std::string>(path) {}
  const std::string& GetPath() const { return GetValue(); }
  ~CPelPropPath() override;
};

// A placement.
class CPelPropLocation : public CPelProp<CPelLocation> {
 public:
  CPelPropLocation() = default;
  explicit CPelPropLocation(const CPelLocation& location) : CPelProp<CPelLocation>(location) {}
  const CPelLocation& GetLocation() const { return GetValue(); }
  ~CPelPropLocation() override;
};

// Properties by identifier; the set owns them.
class CPelPropertySet {
 public:
  CPelPropertySet() = default;
  virtual ~CPelPropertySet();
  CPelPropertySet(const CPelPropertySet&) = delete;
  CPelPropertySet& operator=(const CPelPropertySet&) = delete;

  // The property of an identifier, or null.
  virtual CPelProperty* GetProperty(std::uint32_t id) const;
  // Stores `property` (owned; null removes) under `id`, replacing what was there.
  void SetProperty(std::uint32_t id, CPelProperty* property);
  // Same, under the identifier of `name` from GetPropIDServer().
  void SetProperty(const std::string& name, CPelProperty* property);
  std::size_t GetCount() const { return m_props.size(); }

 private:
  std::map<std::uint32_t, std::unique_ptr<CPelProperty>> m_props;
};
