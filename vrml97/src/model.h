// The node model behind the public Node: field declarations, values, node types, PROTOs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pod_array.h"
#include "vrml97/vrml97.h"

namespace vrml97::detail {

enum class FieldKind : uint8_t { field, exposedField, eventIn, eventOut };

// SFColor, SFVec2f, SFVec3f, SFRotation: up to four floats, the count given by the field type.
struct Vec4 {
  float v[4] = {0, 0, 0, 0};
};

// Inside a PROTO body: the field takes the value of interface field `index` of the instance.
struct IsRef {
  uint32_t index;
};

// The nodes of an SFNode or MFNode value. One node, the most common value, is held in place;
// more live in an array of their own.
class NodeList {
 public:
  NodeList() = default;
  NodeList(const NodeList& other) { *this = other; }
  NodeList(NodeList&& other) noexcept { swap(other); }
  NodeList& operator=(const NodeList& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.m_size);
    for (Node* n : other) push_back(n);
    return *this;
  }
  NodeList& operator=(NodeList&& other) noexcept {
    swap(other);
    return *this;
  }
  ~NodeList() { clear(); }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  Node* const* data() const { return m_capacity > 1 ? m_many : &m_one; }
  Node* const* begin() const { return data(); }
  Node* const* end() const { return data() + m_size; }
  Node* operator[](size_t i) const { return data()[i]; }
  // Bytes held beside the list itself.
  // NOLINTNEXTLINE(bugprone-sizeof-expression): the bytes of an array of pointers
  size_t heap_bytes() const { return m_capacity > 1 ? m_capacity * sizeof(Node*) : 0; }

  void push_back(Node* n) {
    if (m_size == 0 && m_capacity <= 1) {
      m_one = n;
      m_size = 1;
      return;
    }
    if (m_size == m_capacity || m_capacity <= 1) reserve(m_size < 2 ? 4 : 2 * m_size);
    m_many[m_size++] = n;
  }
  void reserve(size_t n) {
    if (n <= 1 || n <= m_capacity) return;
    Node** many = new Node*[n];
    std::copy(begin(), end(), many);
    if (m_capacity > 1) delete[] m_many;
    m_many = many;
    m_capacity = static_cast<uint32_t>(n);
  }
  void swap(NodeList& other) noexcept {
    std::swap(m_one, other.m_one);
    std::swap(m_many, other.m_many);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  void clear() {
    if (m_capacity > 1) delete[] m_many;
    m_one = nullptr;
    m_many = nullptr;
    m_size = 0;
    m_capacity = 0;
  }
  Node* m_one = nullptr;    // the node, while the capacity is at most 1
  Node** m_many = nullptr;  // the nodes, from a capacity of 2 up
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;  // 0 or 1: held in place
};
static_assert(sizeof(NodeList) <= sizeof(std::vector<Node*>), "a field value stays three words");

// A cheap hash of a name by its length and its two ends, for the small tables of names met last
// (a node type's fields, the loader's interned words): names read again and again differ there.
inline size_t name_ends_hash(std::string_view name) {
  if (name.empty()) return 0;
  return name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 +
         static_cast<unsigned char>(name.back());
}

// One field value. SFString/SFNode/SFImage use their MF storage with one value (or none).
using Value =
    std::variant<std::monostate, bool, int32_t, float, double, Vec4, PodArray<float>,
                 PodArray<int32_t>, PodArray<double>, std::vector<std::string>, NodeList, IsRef>;

struct FieldDecl {
  std::string name;
  FieldType type;
  FieldKind kind;
  bool scene_child = false;  // its nodes are listed by Node::children()
  Value initial;             // default; monostate for events
};

class ProtoDef;

// Fields and events of one node type: a standard VRML97 type, a PROTO interface, or a Script
// node with its own declarations.
class NodeType {
 public:
  explicit NodeType(std::string name) : m_name(std::move(name)) {}
  NodeType(const NodeType&) = delete;
  NodeType& operator=(const NodeType&) = delete;

  const std::string& name() const { return m_name; }
  const std::vector<FieldDecl>& fields() const { return m_fields; }
  const FieldDecl& field(int index) const { return m_fields[static_cast<size_t>(index)]; }
  int find(std::string_view name) const {
    // Readers ask a type for the same few names again and again: the field a name found last
    // is tried first, checked by name, before the table.
    std::atomic<int32_t>& hint = m_hints[hint_slot(name)];
    const int32_t known = hint.load(std::memory_order_relaxed);
    if (known >= 0 && static_cast<size_t>(known) < m_fields.size() &&
        m_fields[static_cast<size_t>(known)].name == name)
      return known;
    auto it = m_index.find(name);
    if (it == m_index.end()) return -1;
    hint.store(it->second, std::memory_order_relaxed);
    return it->second;
  }
  // Adds a declaration; false when the name is taken.
  bool add(FieldDecl decl);

  bool child_node = false;  // may appear in a grouping node's children
  bool is_script = false;
  const ProtoDef* proto = nullptr;  // the PROTO whose interface this is, if any

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static size_t hint_slot(std::string_view name) { return name_ends_hash(name) % kHints; }
  static constexpr size_t kHints = 16;
  std::string m_name;
  std::vector<FieldDecl> m_fields;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_index;
  // Field numbers found last, by a hash of the name's length and ends (-1: none). Atomic: the
  // standard types serve every load of the process, on any thread.
  mutable std::atomic<int32_t> m_hints[kHints] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};
};

struct FieldSlot {
  int field;
  Value value;
};

// A node's fields, in the order given: a growable array of two words and two counts, so that a
// node stays small.
class SlotList {
 public:
  SlotList() = default;
  SlotList(const SlotList&) = delete;
  SlotList& operator=(const SlotList&) = delete;
  ~SlotList() { release(); }

  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  FieldSlot* begin() { return m_data; }
  FieldSlot* end() { return m_data + m_size; }
  const FieldSlot* begin() const { return m_data; }
  const FieldSlot* end() const { return m_data + m_size; }
  FieldSlot& operator[](size_t i) { return m_data[i]; }
  const FieldSlot& operator[](size_t i) const { return m_data[i]; }
  FieldSlot& back() { return m_data[m_size - 1]; }
  operator std::span<const FieldSlot>() const { return {m_data, m_size}; }

  void push_back(FieldSlot&& slot) {
    if (m_size == m_capacity) reserve(m_capacity < 2 ? 2 : 2 * size_t(m_capacity));
    new (m_data + m_size) FieldSlot(std::move(slot));
    ++m_size;
  }
  void reserve(size_t n) {
    if (n <= m_capacity) return;
    if (n > UINT32_MAX) throw std::bad_alloc();
    auto* data = static_cast<FieldSlot*>(::operator new(n * sizeof(FieldSlot)));
    for (size_t i = 0; i < m_size; ++i) {
      new (data + i) FieldSlot(std::move(m_data[i]));
      m_data[i].~FieldSlot();
    }
    ::operator delete(m_data);
    m_data = data;
    m_capacity = static_cast<uint32_t>(n);
  }
  // Drops the fields; the room stays.
  void clear() {
    for (size_t i = 0; i < m_size; ++i) m_data[i].~FieldSlot();
    m_size = 0;
  }
  // Drops the fields and gives the room back.
  void release() {
    clear();
    ::operator delete(m_data);
    m_data = nullptr;
    m_capacity = 0;
  }

 private:
  FieldSlot* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
};

class NodeImpl final : public Node {
 public:
  NodeImpl() : open(false), constant(true), shared(false) {}

  const NodeType* type = nullptr;
  const std::string* def = nullptr;   // never null once made
  const std::string* file = nullptr;  // never null once made
  SlotList slots;                     // fields given, in file order
  int line = 0;
  uint32_t references = 0;  // listings among the roots and parents' children, once loaded
  uint16_t height = 1;      // levels from this node down through its children, itself included
  bool open : 1;            // still being read: a USE of it would close a cycle
  bool constant : 1;        // PROTO body only: no IS below, can be shared by every instance
  bool shared : 1;          // PROTO body only: USEd inside the body

 private:
  uint32_t m_kid_count = 0;  // here, in what the flags leave of their word
  Node* const* m_kids = nullptr;

 public:
  // Scene-graph children: a view of the one field that lists them, of the load's store when
  // several do (see Loader::finish_node), or of an Inline's world roots.
  std::span<Node* const> kids() const { return {m_kids, m_kid_count}; }
  void set_kids(std::span<Node* const> kids) {
    m_kids = kids.data();
    m_kid_count = static_cast<uint32_t>(kids.size());
  }

  // PROTO body only: the PROTO of an instance waiting for IS values, else null.
  const ProtoDef* deferred() const { return m_rare ? m_rare->deferred : nullptr; }
  void defer(const ProtoDef* proto) { rare().deferred = proto; }

  const Value* find(int field) const {
    int i = slot_of(field);
    return i < 0 ? nullptr : &slots[static_cast<size_t>(i)].value;
  }
  Value& set(int field) {
    int i = slot_of(field);
    if (i >= 0) return slots[static_cast<size_t>(i)].value;
    slots.push_back(FieldSlot{field, {}});
    if (indexed()) {
      std::vector<int>& index = m_rare->index;
      size_t f = static_cast<size_t>(field);
      if (index.size() <= f) index.resize(f + 1, -1);
      index[f] = static_cast<int>(slots.size() - 1);
    } else if (slots.size() > kScanSlots) {
      index_slots();
    }
    return slots.back().value;
  }
  void clear_slots() {
    slots.clear();
    set_kids({});  // may view a slot's list
    if (m_rare) std::vector<int>().swap(m_rare->index);
  }
  // The same, giving the slots' memory back.
  void release_slots() {
    slots.release();
    set_kids({});
    if (m_rare) std::vector<int>().swap(m_rare->index);
  }
  const Value& value(int field) const {
    const Value* v = find(field);
    return v ? *v : type->field(field).initial;
  }

 private:
  // Nodes with many fields given (Scripts, PROTO instances with long interfaces) get an index
  // from field to slot, so that reading them stays linear.
  static constexpr size_t kScanSlots = 16;
  int slot_of(int field) const {
    if (indexed()) {
      const std::vector<int>& index = m_rare->index;
      return static_cast<size_t>(field) < index.size() ? index[static_cast<size_t>(field)] : -1;
    }
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].field == field) return static_cast<int>(i);
    return -1;
  }
  void index_slots() {
    std::vector<int>& index = rare().index;
    index.assign(type->fields().size(), -1);
    for (size_t i = 0; i < slots.size(); ++i) {
      size_t f = static_cast<size_t>(slots[i].field);
      if (index.size() <= f) index.resize(f + 1, -1);
      index[f] = static_cast<int>(i);
    }
  }
  bool indexed() const { return m_rare && !m_rare->index.empty(); }

  // What few nodes need, apart: most nodes hold only a null pointer for it.
  struct Rare {
    const ProtoDef* deferred = nullptr;
    std::vector<int> index;  // field -> slot (-1: not given), once many fields are given
  };
  Rare& rare() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
  }
  std::unique_ptr<Rare> m_rare;
};
static_assert(sizeof(NodeImpl) <= 72, "a node stays within 72 bytes");

// A PROTO (or an EXTERNPROTO and, once resolved, the PROTO it names).
class ProtoDef {
 public:
  explicit ProtoDef(std::string name) : iface(std::move(name)) {}
  NodeType iface;               // the interface; default values from the declaration
  std::vector<NodeImpl*> body;  // body roots as read; body[0] is what an instance shows
  const std::string* file = nullptr;
  bool external = false;
  bool defining = false;             // its body is being read: an instance now would recurse
  const ProtoDef* target = nullptr;  // EXTERNPROTO: the PROTO found, null if none
  std::vector<int> to_target;        // EXTERNPROTO: interface index -> target index (-1: none)
};

// Table of the 54 standard VRML97 node types; null for other names.
const NodeType* standard_node_type(std::string_view name);
std::vector<const NodeType*> standard_node_types();
// Whether the table was built (it is parsed from text once per process).
bool standard_table_ok();

// Number of floats in one value of a float-based field type (0 for the others).
int float_arity(FieldType t);
bool is_multi(FieldType t);
const char* field_type_name(FieldType t);
// Doubles in one value of SFTime, MFTime and the X3D double types (0 for the others).
int double_arity(FieldType t);
bool is_x3d_type(FieldType t);  // the X3D types after the VRML97 ones
std::optional<FieldType> field_type_from_name(std::string_view name);
const char* field_kind_name(FieldKind k);
inline bool is_event(FieldKind k) { return k == FieldKind::eventIn || k == FieldKind::eventOut; }
// A field kind by its VRML97 word, or by X3D's word for it (`x3d` set).
struct KindWord {
  FieldKind kind;
  bool x3d;
};
std::optional<KindWord> field_kind_from_word(std::string_view word);

}  // namespace vrml97::detail
