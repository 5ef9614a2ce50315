// vrml97: a reader for VRML97 worlds (ISO/IEC 14772-1:1997).
//
// One owning object, SceneGraph, loads a world (plain or gzip-compressed text) and keeps every
// node it made, every inlined or external-prototype world and every interned name. Nodes are
// handed out as raw pointers that live as long as the SceneGraph (or until its next load).
// Nothing here prints, throws or aborts: a load returns what became of it (LoadResult).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the kit's shared library shows other programs (libvrml97.so); everything else in it
// stays inside. A program that links the kit into a shared object of its own keeps it from
// being seen there with a version script (as the plug-in module does).
#define VRML97_API [[gnu::visibility("default")]]

namespace vrml97 {

// Deepest nesting of nodes a world may have (counted through PROTO bodies and Inline worlds).
// Parsing, and any walk that recurses once per level, stays far inside an 8 MiB stack.
inline constexpr int kMaxDepth = 1000;

// A vocabulary fault that was skipped while loading (unknown node or field, unresolved
// EXTERNPROTO or Inline, ...). The load still succeeds.
struct Warning {
  std::string file;  // file in which the fault lies
  int line = 0;      // 1-based
  std::string message;
};

// Outcome of a load, by kind of failure.
enum class LoadStatus {
  ok,
  not_loaded,      // nothing loaded yet
  io_error,        // the file cannot be opened or read, or its gzip stream is corrupt
  bad_header,      // not a VRML97 file: missing or wrong "#VRML V2.0 utf8" header
  syntax_error,    // malformed text, wrong value type, undefined USE, ...
  limit_exceeded,  // nesting too deep, a token or count too large, the memory limit reached
  internal_error,  // a fault of the reader itself (its node table, an unexpected exception)
};

// Settings of one load, chosen by the caller: the kit reads no environment variable and
// starts no thread it was not given. A value made with {} loads on the calling thread alone
// under the default memory limit.
struct LoadOptions {
  // Threads the load may use, the calling one included: the long number arrays of a large
  // world are converted on them. 0 and 1 keep everything on the calling thread; more than
  // kMaxThreads count as kMaxThreads.
  unsigned threads = 1;
  static constexpr unsigned kMaxThreads = 8;  // beyond this the arrays' memory bandwidth rules
  // The most memory the load may hold, by the kit's estimate of what it keeps (nodes, field
  // values, names, the buffers of open files). A load that needs more fails with
  // LoadStatus::limit_exceeded and a message naming the limit. 0: half the physical memory.
  uint64_t memory_limit = 0;
  // Folders where a relative Inline or EXTERNPROTO url is looked for, in order, after the
  // folder of the file that names it.
  std::vector<std::string> search_path;
  // When not empty, the load is confined: the world and the files its Inlines and EXTERNPROTOs
  // name are opened only when their path, with every symbolic link resolved, lies below one of
  // these folders or of the search path. Anything else is "outside the confined folder" and is
  // never opened: the world fails (LoadStatus::io_error), an Inline or EXTERNPROTO gets that
  // warning and gives nothing.
  std::vector<std::string> confine;
};

// Where a file may be opened under a load's confinement (see LoadOptions::confine).
struct ConfinedPath {
  enum class Verdict {
    inside,   // `resolved` is the path to open
    outside,  // outside the confined folder: not to be opened
    missing,  // not there, or not to be followed (a link loop): as a missing file is reported
  };
  Verdict verdict = Verdict::missing;
  std::string resolved;
};

// The verdict of a confined load with these options on a path; a load that is not confined
// takes every path as it is. For files a reader of the world opens itself (its textures).
VRML97_API ConfinedPath confinedPath(const std::string& path, const LoadOptions& options);

// What a load gives back: its status and, when it failed, where and why it stopped.
struct [[nodiscard]] LoadResult {
  LoadStatus status = LoadStatus::not_loaded;
  std::string file;       // file holding the error (an Inline target may differ from the world)
  int line = 0;           // 1-based line where the reader stopped (0: none)
  uint64_t offset = 0;    // byte offset of that token in the file's text (after gzip inflation)
  std::string token;      // text of the token it was reading ("" at end of file)
  std::string line_text;  // text of that source line, without its line end
  std::string message;    // short description, e.g. "expected '}'"

  bool ok() const { return status == LoadStatus::ok; }
  explicit operator bool() const { return ok(); }
};

// The VRML97 field types, then the X3D types that real worlds declare in PROTO and Script
// interfaces (read with a warning): double values come through getTimes, float values through
// getFloats, MFBool (0 or 1) and MFImage (the images' integers one after another) through
// getInt32s.
enum class FieldType : uint8_t {
  SFBool,
  SFColor,
  SFFloat,
  SFImage,
  SFInt32,
  SFNode,
  SFRotation,
  SFString,
  SFTime,
  SFVec2f,
  SFVec3f,
  MFColor,
  MFFloat,
  MFInt32,
  MFNode,
  MFRotation,
  MFString,
  MFTime,
  MFVec2f,
  MFVec3f,
  SFDouble,
  MFDouble,
  SFVec2d,
  MFVec2d,
  SFVec3d,
  MFVec3d,
  SFVec4f,
  MFVec4f,
  SFVec4d,
  MFVec4d,
  SFColorRGBA,
  MFColorRGBA,
  SFMatrix3f,
  MFMatrix3f,
  SFMatrix4f,
  MFMatrix4f,
  SFMatrix3d,
  MFMatrix3d,
  SFMatrix4d,
  MFMatrix4d,
  MFBool,
  MFImage,
};

class Node;

// The floats of a field taken out of a loaded world (SceneGraph::takeFloats): they belong to
// the holder from then on, whether or not the world still exists. Move-only; frees them when
// destroyed, unless handed on with release().
class VRML97_API TakenFloats {
 public:
  // The memory behind the floats, once handed on: free it with TakenFloats::free.
  struct Block {
    float* data = nullptr;
    std::size_t held = 0;  // bytes reserved at data
    bool mapped = false;   // a memory mapping of its own, else the heap
  };

  TakenFloats() = default;
  TakenFloats(Block block, std::size_t size) : m_block(block), m_size(size) {}
  TakenFloats(TakenFloats&& other) noexcept { *this = std::move(other); }
  TakenFloats& operator=(TakenFloats&& other) noexcept {
    std::swap(m_block, other.m_block);
    std::swap(m_size, other.m_size);
    return *this;
  }
  ~TakenFloats() { free(m_block); }

  const float* data() const { return m_block.data; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Gives up the floats: the block is the caller's to free.
  Block release() {
    Block b = m_block;
    m_block = Block{};
    m_size = 0;
    return b;
  }
  static void free(const Block& block);

 private:
  Block m_block;
  std::size_t m_size = 0;
};

namespace detail {
struct GraphData;
}  // namespace detail

// Owns a loaded world. Non-copyable; destroying it frees every node.
class VRML97_API SceneGraph {
 public:
  SceneGraph();
  ~SceneGraph();
  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;

  // Loads a world from a file (plain or gzip), instancing PROTOs and resolving EXTERNPROTO and
  // Inline references against the file's folder (then the options' search path). A file they
  // name that is missing or broken gives a warning, and nothing where it was named. Replaces
  // whatever was loaded before.
  [[nodiscard]] LoadResult load(const std::string& path, const LoadOptions& options = {});
  // The same from text in memory; `name` names it in reports, and relative Inline/EXTERNPROTO
  // urls resolve against the folder of `name` (the current directory when it has none).
  [[nodiscard]] LoadResult loadFromMemory(std::string_view text, const std::string& name,
                                          const LoadOptions& options = {});

  const std::vector<Warning>& warnings() const;  // in the order met
  std::span<Node* const> rootNodes() const;      // top-level nodes in file order
  // Bytes of world text the last load read: the file and every Inline and EXTERNPROTO target,
  // after gzip inflation.
  uint64_t textBytesRead() const;
  // The three below change a node of this world; a node of another world is left as it is.
  // Frees the number arrays of a node's fields (MF numbers, SFImage): they read as empty from
  // then on. For a reader done with a node, so that its copy of the data and the world's are
  // not held both. memoryUsed() drops by what is freed.
  void releaseArrays(const Node* node);
  // Takes the floats of a float field (MFVec3f, MFVec2f, ...) out of a node, without a copy: the
  // field reads as empty from then on. Empty when the node has no such field of its own.
  TakenFloats takeFloats(const Node* node, std::string_view field);
  // Frees what a node holds, its field values and its children list, and the same below it for
  // every node that no other parent lists: those read as nodes without fields given or
  // children from then on (type, DEF name and source stay). For a reader done with a whole
  // subtree that no other path of its walk reaches. memoryUsed() drops by what is freed.
  void releaseSubtree(const Node* node);

  // The memory limit the last load ran under (LoadOptions::memory_limit, the default resolved).
  uint64_t memoryLimit() const;
  // What the last load holds by that estimate.
  uint64_t memoryUsed() const;

 private:
  std::unique_ptr<detail::GraphData> m_data;
};

// A memory size as the limit messages name it: "2G", "512M", "1536K", or "1000 bytes".
VRML97_API std::string memory_size_text(uint64_t bytes);

// One node of a loaded world. A USE yields the DEF'd node itself (same pointer), so a node may
// have several parents. A PROTO instance appears as the first node of its body, with the
// instance's values applied through IS.
class VRML97_API Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& typeName() const;    // as VRML97 spells it, e.g. "IndexedFaceSet"
  const std::string& defName() const;     // empty when none
  const std::string& sourceFile() const;  // file whose text made this node
  int sourceLine() const;                 // 1-based line of its type name there

  // Scene-graph children in file order: `children` of the grouping nodes (not Collision's
  // `proxy`), LOD `level`, Switch `choice`, an Inline's world roots, Shape `appearance` and
  // `geometry`, and the SFNode fields of Appearance and geometry nodes (`material`, `texture`,
  // `textureTransform`, `coord`, `normal`, `color`, `texCoord`, `fontStyle`). Never the nodes
  // held by a Script's fields.
  std::span<Node* const> children() const;
  Node* firstChildOfType(std::string_view typeName) const;  // null if none
  // How often the node is listed among the world's top-level nodes and its parents' children
  // (each USE, each inlining of its file counts). A walk from the roots through nodes listed
  // once each reaches the node by one path only.
  uint32_t referenceCount() const;

  // Field access by name. Absent fields yield the VRML97 default. A name the node does not have,
  // or a field of another type, yields false / 0 / an empty span.
  bool hasField(std::string_view field) const;      // the node's type declares it
  bool isFieldGiven(std::string_view field) const;  // its value came from the file or an IS
  std::optional<FieldType> fieldType(std::string_view field) const;  // nothing if no such field

  bool getBool(std::string_view field) const;      // SFBool
  int32_t getInt32(std::string_view field) const;  // SFInt32
  float getFloat(std::string_view field) const;    // SFFloat
  double getTime(std::string_view field) const;    // SFTime
  // SFFloat, SFColor, SFVec2f, SFVec3f, SFRotation and their MF forms, flattened.
  std::span<const float> getFloats(std::string_view field) const;
  // SFInt32, MFInt32, and SFImage as its integer list (width, height, components, pixels...).
  std::span<const int32_t> getInt32s(std::string_view field) const;
  std::span<const double> getTimes(std::string_view field) const;         // SFTime, MFTime
  std::span<const std::string> getStrings(std::string_view field) const;  // SFString, MFString
  std::span<Node* const> getNodes(std::string_view field) const;          // SFNode (0 or 1), MFNode

  // Transform's local matrix T*C*R*SR*S*-SR*-C as 16 floats for row vectors (p' = p*M),
  // translation in elements 12 to 14. The identity for any other node.
  std::array<float, 16> localMatrix() const;

 protected:
  Node() = default;
  ~Node() = default;
};

// The local file names a url may stand for, in the order an Inline tries them: as written,
// with percent escapes decoded, and with a backslash read as '/'; a "file:" or "file://host"
// prefix and a "#fragment" are taken off. Relative names stay relative. Empty for a url of
// another scheme (http:, urn:, ...) and for an empty one.
VRML97_API std::vector<std::string> localFileNames(const std::string& url);

// Where a long text (a token, a line, a url) may be cut for a report without splitting a
// UTF-8 sequence: `at` moved back, or forward, past the continuation bytes (10xxxxxx) there.
// A position at or past the end is the end.
inline bool continuesUtf8(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
inline size_t utf8CutBefore(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && continuesUtf8(text[at])) --at;
  return at;
}
inline size_t utf8CutAfter(std::string_view text, size_t at) {
  while (at < text.size() && continuesUtf8(text[at])) ++at;
  return at < text.size() ? at : text.size();
}

}  // namespace vrml97
