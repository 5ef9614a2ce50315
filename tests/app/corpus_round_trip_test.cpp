// convert -> import over every world of the shared corpus (real-world worlds written by others)
// that converts: the converted world holds the same triangles, every corner within 1e-5 of
// where the first import put it. A world that does not convert gives no scene, or draws nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process_runner.h"
#include "round_trip_compare.h"

namespace {

namespace fs = std::filesystem;

// The world files a batch walks below `root`, sorted.
std::vector<fs::path> world_files(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() &&
        (name.ends_with(".wrl") || name.ends_with(".wrl.gz") || name.ends_with(".wrz")))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Where the batch puts the world `relative` (to its folder argument): under the output folder,
// named .wrl.
fs::path converted_name(const fs::path& out_dir, const fs::path& relative) {
  std::string name = relative.string();
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* ext : {".wrl.gz", ".wrz", ".wrl"})
    if (lower.ends_with(ext)) {
      name.resize(name.size() - std::string(ext).size());
      break;
    }
  return out_dir / (name + ".wrl");
}

TEST(CorpusRoundTrip, EveryWorldThatConvertsKeepsItsTrianglesInPlace) {
  const fs::path corpus = fs::path(PEL_SHARED_DIR) / "corpus";
  std::error_code ec;
  if (!fs::is_directory(corpus, ec)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string out = test_process::temp_dir();
  ASSERT_FALSE(out.empty());
  // Some of the corpus is meant to be refused: the batch then exits 1, having converted the rest.
  const auto r = test_process::run_pelvrml({"convert", corpus.string(), "--out-dir", out});
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;

  round_trip::Module module;
  ASSERT_TRUE(module.ok()) << dlerror();
  for (const fs::path& world : world_files(corpus)) {
    SCOPED_TRACE(world.string());
    const round_trip::Imported first = module.import(world.string());
    const fs::path converted = converted_name(out, fs::relative(world, corpus));
    if (!fs::exists(converted, ec)) {
      // Left out only when there is nothing to convert: no scene, or nothing drawn in it.
      EXPECT_TRUE(!first.scene || first.triangles.empty()) << "imports, but was not converted";
      continue;
    }
    const round_trip::Imported second = module.import(converted.string());
    EXPECT_TRUE(second.scene);
    round_trip::expect_same_triangles(first, second);
  }
  fs::remove_all(out, ec);
}

}  // namespace
