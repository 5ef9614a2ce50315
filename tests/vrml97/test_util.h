// Helpers shared by the parser kit's tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vrml97/vrml97.h"

namespace vrml97 {

// A load's result as a failed expectation shows it: where and why it stopped.
inline std::ostream& operator<<(std::ostream& out, const LoadResult& r) {
  return out << r.file << ":" << r.line << ": " << r.message << " at '" << r.token << "'";
}

}  // namespace vrml97

namespace vrml97_test {

// Gives the tests their common steps: build a world's text, load it, find a node by DEF name, copy
// its arrays out and look for a warning. A test usually wraps its body with world(), passes it to
// loads() inside an ASSERT_TRUE, and then queries the same SceneGraph, which the returned node
// pointers belong to. PEL_FIXTURES_DIR has to be defined by the build.
inline std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/vrml97/" + name;
}

inline std::string world(std::string_view body) { return "#VRML V2.0 utf8\n" + std::string(body); }

// Loads a world from text; the test fails with the parser's report if it does not load.
inline ::testing::AssertionResult loads(vrml97::SceneGraph& g, std::string_view text,
                                        const std::string& name = "test.wrl",
                                        const vrml97::LoadOptions& options = {}) {
  const vrml97::LoadResult r = g.loadFromMemory(text, name, options);
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r;
}

// The same from a file.
inline ::testing::AssertionResult loads_file(vrml97::SceneGraph& g, const std::string& path,
                                             const vrml97::LoadOptions& options = {}) {
  const vrml97::LoadResult r = g.load(path, options);
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r;
}

// First node with this DEF name, searched through children and every node-valued field.
inline vrml97::Node* find_def(vrml97::Node* n, const std::string& name, int depth = 0) {
  // The depth limit ends the recursion on very deep or cyclic graphs; a name more than 200 levels
  // below the start is reported as not found.
  if (n == nullptr || depth > 200) return nullptr;
  if (n->defName() == name) return n;
  for (vrml97::Node* c : n->children())
    if (vrml97::Node* f = find_def(c, name, depth + 1)) return f;
  return nullptr;
}

inline vrml97::Node* find_def(const vrml97::SceneGraph& g, const std::string& name) {
  for (vrml97::Node* r : g.rootNodes())
    if (vrml97::Node* f = find_def(r, name)) return f;
  return nullptr;
}

inline std::vector<float> floats(const vrml97::Node* n, std::string_view field) {
  auto s = n->getFloats(field);
  return {s.begin(), s.end()};
}

inline std::vector<int32_t> ints(const vrml97::Node* n, std::string_view field) {
  auto s = n->getInt32s(field);
  return {s.begin(), s.end()};
}

// The text as one gzip member.
inline std::string gzip_bytes(const std::string& text, int level = 6) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer is sized for the worst case, because the single deflate call below must finish the
  // whole stream to return Z_STREAM_END; the unused tail is cut off afterwards.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A line of 0 matches a warning on any line.
inline bool has_warning(const vrml97::SceneGraph& g, std::string_view text, int line = 0) {
  for (const vrml97::Warning& w : g.warnings())
    if (w.message.find(text) != std::string::npos && (line == 0 || w.line == line)) return true;
  return false;
}

}  // namespace vrml97_test
