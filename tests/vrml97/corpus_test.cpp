// Every file of the real-world suites in the shared corpus (written by others): the valid ones
// load, those meant to be rejected fail at the right line or load with the right warning.
#include <filesystem>
#include <map>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using vrml97::SceneGraph;

struct Expectation {
  bool loads;  // false: the load fails at `line`; true: it loads and warns at `line`
  int line;
};

// The files meant to be rejected, as this reader treats them: syntax faults stop the load,
// vocabulary faults (unknown nodes, fields, ROUTE events) are warnings.
const std::map<std::string, Expectation>& rejected() {
  static const std::map<std::string, Expectation> m = {
      {"openvrml/tests/vrml97/bad/exposedfield-in-script.wrl", {true, 3}},
      {"openvrml/tests/vrml97/bad/is-outside-proto.wrl", {false, 3}},
      {"openvrml/tests/vrml97/bad/is-value-type-mismatch.wrl", {false, 3}},
      {"openvrml/tests/vrml97/bad/proto-eventin-conflict.wrl", {false, 4}},
      {"openvrml/tests/vrml97/bad/proto-eventout-conflict.wrl", {false, 4}},
      {"openvrml/tests/vrml97/bad/route-from-field.wrl", {true, 6}},
      {"openvrml/tests/vrml97/bad/route-sfint32-to-sfbool.wrl", {true, 6}},
      {"openvrml/tests/vrml97/bad/route-to-field.wrl", {true, 6}},
      {"openvrml/tests/vrml97/bad/unrecognized-field.wrl", {true, 3}},
      {"openvrml/tests/vrml97/bad/unrecognized-node.wrl", {true, 2}},
      {"openvrml/tests/vrml97/bad/use-def-in-different-proto-default-value.wrl", {false, 4}},
      {"openvrml/tests/vrml97/bad/value-for-eventin-in-proto.wrl", {false, 3}},
      {"coin3d/models/io/incorrect/bug039.iv", {false, 11}},
      {"coin3d/models/io/incorrect/bug055-2.wrl", {false, 10}},
      {"coin3d/models/io/incorrect/bug055-3.wrl", {false, 8}},
      {"coin3d/models/io/incorrect/bug055-7.wrl", {false, 10}},
      {"coin3d/models/io/incorrect/bug055-8.wrl", {false, 11}},
      {"coin3d/models/io/incorrect/bug055.wrl", {false, 9}},
      {"coin3d/models/io/incorrect/bug199-error-1.wrl", {false, 4}},
      {"coin3d/models/io/incorrect/bug199-error-2.wrl", {false, 4}},
      {"coin3d/models/io/incorrect/bug199-error-3.wrl", {false, 4}},
      {"xj3d/parsetest/error_handling/bad_field_name.wrl", {true, 9}},
      {"xj3d/parsetest/error_handling/bad_field_name2.wrl", {true, 11}},
      {"xj3d/parsetest/error_handling/bad_field_value.wrl", {false, 5}},
      {"xj3d/parsetest/error_handling/eventIn_set.wrl", {false, 5}},
      {"xj3d/parsetest/error_handling/import.wrl", {false, 8}},
      {"xj3d/parsetest/error_handling/non_child_root.wrl", {true, 5}},
      {"xj3d/parsetest/vrml97/bad_header1.wrl", {false, 1}},
      {"xj3d/parsetest/vrml97/bad_header2.wrl", {false, 1}},
      {"xj3d/parsetest/vrml97/bad_header3.wrl", {false, 1}},
      {"xj3d/parsetest/vrml97/bad_header4.wrl", {false, 1}},
      {"xj3d/parsetest/vrml97/bad_header5.wrl", {false, 1}},
  };
  return m;
}

// Folders whose files are all meant to be rejected; every one must be in the table above
// (double_def.wrl is there to be accepted: VRML97 allows a DEF name twice).
bool in_rejected_folder(const std::string& rel) {
  for (const char* f : {"openvrml/tests/vrml97/bad/", "coin3d/models/io/incorrect/", "xj3d/parsetest/error_handling/"})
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
  size_t valid = 0, bad = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || !is_world(e.path())) continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    SCOPED_TRACE(rel);
    SceneGraph g;
    bool ok = g.load(e.path().string());
    auto it = rejected().find(rel);
    if (it == rejected().end()) {
      EXPECT_FALSE(in_rejected_folder(rel)) << "a file to reject that the table does not know";
      EXPECT_TRUE(ok) << g.errorFile() << ":" << g.errorLineNumber() << ": " << g.errorMessage();
      ++valid;
      continue;
    }
    ++bad;
    const Expectation& x = it->second;
    if (!x.loads) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(g.errorLineNumber(), x.line) << g.errorMessage();
      EXPECT_FALSE(g.errorMessage().empty());
    } else {
      EXPECT_TRUE(ok) << g.errorMessage();
      bool warned = false;
      for (const vrml97::Warning& w : g.warnings()) warned = warned || w.line == x.line;
      EXPECT_TRUE(warned) << "no warning at line " << x.line;
    }
  }
  EXPECT_EQ(bad, rejected().size());
  EXPECT_GT(valid, 250u);
}

}  // namespace
