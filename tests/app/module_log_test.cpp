// The words of the import's log that pelvrml reads to choose its exit reason: each way an
// import ends, brought about by a small world, is recognised in the log the module wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "PelDoc.h"
#include "host_session.h"
#include "module_log_phrases.h"
#include "process_runner.h"

namespace {

using module_log::ImportEnd;

std::string fixture(const char* name) { return std::string(PEL_FIXTURES_DIR) + "/app/" + name; }

// Runs one world per way of ending and checks that the log, the session's cut-short flag and the
// returned root agree on it.
TEST(ModuleLog, EachWayAnImportEndsIsRecognisedInItsLog) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  // Written in its own block so that the stream is flushed and closed before the import reads the
  // file.
  const std::string boxes = dir + "/boxes.wrl";
  {
    std::ofstream out(boxes);
    out << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 2000; ++i) out << "Shape { geometry Box {} }\n";
  }
  const struct Case {
    std::string world;
    std::uint64_t memory_limit;
    ImportEnd end;
    // clang-format off
  } cases[] = {
      {fixture("red_box.wrl"), 0, ImportEnd::complete},
      {fixture("syntax_error.wrl"), 0, ImportEnd::load_failed},
      {dir + "/missing.wrl", 0, ImportEnd::load_failed},
      {fixture("viewpoint_only.wrl"), 0, ImportEnd::no_scene},
      {boxes, std::uint64_t(2) << 20, ImportEnd::cut_short},
  };
  // clang-format on
  OpenModule module;
  std::string error;
  ASSERT_TRUE(module.open(error)) << error;
  for (const Case& c : cases) {
    LoaderSettings settings;
    settings.memory_limit = c.memory_limit;
    settings.echo_log = false;
    settings.progress = false;
    // A new session per case keeps the messages of one import out of the next one's log.
    HostSession session(module.get(), settings);
    const std::unique_ptr<CPelDBRoot> root = session.import(c.world);
    // A set, because several messages may tell of the same end. `complete` is what a message
    // without a known phrase yields, so it is skipped and a complete import leaves the set empty.
    std::set<ImportEnd> ends;
    for (const LogMessage& m : session.log())
      if (module_log::import_end_of(m.text) != ImportEnd::complete)
        ends.insert(module_log::import_end_of(m.text));
    EXPECT_EQ(ends,
              c.end == ImportEnd::complete ? std::set<ImportEnd>{} : std::set<ImportEnd>{c.end})
        << c.world;
    EXPECT_EQ(session.import_cut_short(), c.end == ImportEnd::cut_short) << c.world;
    // An import cut short still returns the scene built so far, while a failed load or a world
    // without a scene gives a root with a null scene.
    EXPECT_EQ(root->GetSglRoot() != nullptr,
              c.end == ImportEnd::complete || c.end == ImportEnd::cut_short)
        << c.world;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
