// Every file of the real-world suites in the shared corpus (written by others): the valid ones
// load, those meant to be rejected fail at the right line or load with the right warning.
#include <filesystem>
#include <map>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using vrml97::SceneGraph;

// Where a file meant to be rejected stops, or warns, and a part of what it says.
struct Expectation {
  int line;
  std::string message;
};

// The files meant to be rejected that hold a syntax fault: the load fails there.
const std::map<std::string, Expectation>& syntax_faults() {
  // clang-format off
  static const std::map<std::string, Expectation> m = {
      {"openvrml/tests/vrml97/bad/is-outside-proto.wrl", {3, "IS outside a PROTO body"}},
      {"openvrml/tests/vrml97/bad/value-for-eventin-in-proto.wrl", {3, "eventIn 'set_children' cannot take a value"}},
      {"coin3d/models/io/incorrect/bug055-2.wrl", {10, "expected '{'"}},
      {"coin3d/models/io/incorrect/bug055-3.wrl", {8, "expected a node, PROTO or ROUTE"}},
      {"coin3d/models/io/incorrect/bug055-7.wrl", {10, "NULL is not a node of an MFNode list"}},
      {"coin3d/models/io/incorrect/bug055-8.wrl", {11, "expected a node or '['"}},
      {"coin3d/models/io/incorrect/bug055.wrl", {9, "expected a node or ']'"}},
      {"coin3d/models/io/incorrect/bug199-error-1.wrl", {4, "premature end of file in a string"}},
      {"coin3d/models/io/incorrect/bug199-error-2.wrl", {4, "premature end of file in a string"}},
      {"coin3d/models/io/incorrect/bug199-error-3.wrl", {4, "premature end of file in a string"}},
      {"xj3d/parsetest/error_handling/bad_field_value.wrl", {5, "expected 3 numbers"}},
      {"xj3d/parsetest/error_handling/eventIn_set.wrl", {5, "eventIn 'set_coordIndex' cannot take a value"}},
  };
  // clang-format on
  return m;
}

// The files meant to be rejected for a vocabulary fault (unknown nodes, fields, ROUTE events,
// X3D statements, header variants, IS faults, ...): they load, with this warning.
const std::map<std::string, Expectation>& vocabulary_faults() {
  // clang-format off
  static const std::map<std::string, Expectation> m = {
      {"openvrml/tests/vrml97/bad/exposedfield-in-script.wrl", {3, "exposedField in a Script"}},
      {"openvrml/tests/vrml97/bad/is-value-type-mismatch.wrl", {3, "IS type mismatch"}},
      {"openvrml/tests/vrml97/bad/proto-eventin-conflict.wrl", {4, "'foo' conflicts with an earlier declaration"}},
      {"openvrml/tests/vrml97/bad/proto-eventout-conflict.wrl", {4, "'foo_changed' conflicts"}},
      {"openvrml/tests/vrml97/bad/route-from-field.wrl", {6, "ROUTE ignored"}},
      {"openvrml/tests/vrml97/bad/route-sfint32-to-sfbool.wrl", {6, "ROUTE ignored"}},
      {"openvrml/tests/vrml97/bad/route-to-field.wrl", {6, "ROUTE ignored"}},
      {"openvrml/tests/vrml97/bad/unrecognized-field.wrl", {3, "unknown field"}},
      {"openvrml/tests/vrml97/bad/unrecognized-node.wrl", {2, "unknown node type"}},
      {"openvrml/tests/vrml97/bad/use-def-in-different-proto-default-value.wrl", {4, "USE of 'G' inside a PROTO"}},
      {"coin3d/models/io/incorrect/bug039.iv", {11, "'p' is not declared in the interface of Surface"}},
      {"xj3d/parsetest/error_handling/bad_field_name.wrl", {9, "unknown field"}},
      {"xj3d/parsetest/error_handling/bad_field_name2.wrl", {11, "unknown field"}},
      {"xj3d/parsetest/error_handling/import.wrl", {8, "X3D statement IMPORT skipped"}},
      {"xj3d/parsetest/error_handling/non_child_root.wrl", {5, "is not a child node"}},
      {"xj3d/parsetest/vrml97/bad_header1.wrl", {1, "header '# VRML V2.0 utf8' read as"}},
      {"xj3d/parsetest/vrml97/bad_header2.wrl", {1, "header '#VRML 2.0 utf8' read as"}},
      {"xj3d/parsetest/vrml97/bad_header3.wrl", {2, "on line 2"}},
      {"xj3d/parsetest/vrml97/bad_header4.wrl", {1, "header '#VRML V2.0' read as"}},
      {"xj3d/parsetest/vrml97/bad_header5.wrl", {1, "header '#VRMLV2.0utf8' read as"}},
  };
  // clang-format on
  return m;
}

// Folders whose files are all meant to be rejected; every one must be in the table above
// (double_def.wrl is there to be accepted: VRML97 allows a DEF name twice).
bool in_rejected_folder(const std::string& rel) {
  for (const char* f : {"openvrml/tests/vrml97/bad/", "coin3d/models/io/incorrect/",
                        "xj3d/parsetest/error_handling/"})
    if (rel.rfind(f, 0) == 0) return rel.find("double_def.wrl") == std::string::npos;
  return rel.find("xj3d/parsetest/vrml97/bad_header") == 0;
}

bool is_world(const fs::path& p) {
  std::string e = p.extension().string();
  return e == ".wrl" || e == ".wrz" || e == ".gz" || e == ".iv" || e == ".vrml";
}

TEST(Corpus, EveryFileLoadsOrFailsAsExpected) {
  fs::path root = fs::path(PEL_SHARED_DIR) / "corpus";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  size_t valid = 0, syntax = 0, vocabulary = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || !is_world(e.path())) continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    SCOPED_TRACE(rel);
    SceneGraph g;
    const vrml97::LoadResult r = g.load(e.path().string());
    if (auto it = syntax_faults().find(rel); it != syntax_faults().end()) {
      ++syntax;
      EXPECT_FALSE(r);
      EXPECT_EQ(r.status, vrml97::LoadStatus::syntax_error);
      EXPECT_EQ(r.line, it->second.line) << r.message;
      EXPECT_NE(r.message.find(it->second.message), std::string::npos) << r.message;
      continue;
    }
    EXPECT_TRUE(r) << r;
    auto it = vocabulary_faults().find(rel);
    if (it == vocabulary_faults().end()) {
      EXPECT_FALSE(in_rejected_folder(rel)) << "a file to reject that the tables do not know";
      ++valid;
      continue;
    }
    ++vocabulary;
    bool warned = false;
    for (const vrml97::Warning& w : g.warnings())
      warned = warned || (w.line == it->second.line &&
                          w.message.find(it->second.message) != std::string::npos);
    EXPECT_TRUE(warned) << "no warning '" << it->second.message << "' at line " << it->second.line;
  }
  EXPECT_EQ(syntax, syntax_faults().size());
  EXPECT_EQ(vocabulary, vocabulary_faults().size());
  EXPECT_GT(valid, 250u);
}

}  // namespace
