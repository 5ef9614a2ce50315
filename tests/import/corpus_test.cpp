// Real-world worlds written by others: whatever they hold, the import never fails by crash or
// null result, agrees with the parser kit on whether the world loads, hands the host only
// indices that lie inside their arrays, and shows as many triangles as the established readers
// count in every world both of them load (or as many as the table says, and why).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus_peer_counts.h"
#include "import_support.h"
#include "shown_geosets.h"
#include "vrml97/vrml97.h"

namespace {

namespace fs = std::filesystem;

// Gives the worlds in sorted order, because directory iteration has no fixed order and a failure
// should show up at the same place in each run. A missing folder gives an empty list, which the
// test turns into a skip.
std::vector<std::string> corpus_worlds() {
  std::vector<std::string> files;
  const fs::path root = fs::path(PEL_SHARED_DIR) / "corpus";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    const std::string name = entry.path().string();
    // The suffix is compared with case, and on the whole path, which ends in the file name. The
    // regular-file check keeps out a directory that happens to be called something.wrl.
    if (entry.is_regular_file() &&
        (name.ends_with(".wrl") || name.ends_with(".wrl.gz") || name.ends_with(".wrz")))
      files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An ASSERT in the lambda leaves only the lambda, so a bad coordinate list does not stop the
// normals, colors and texture coordinates from being checked. A missing index list is fine, but a
// list without its array is a failure.
void expect_indices_inside(const sglIndexedTriangleSet* set, const std::string& where) {
  const auto inside = [&](const sglDataPtr* list, const sglDataPtr* array, const char* what) {
    if (!list) return;
    ASSERT_NE(array, nullptr) << where << ": " << what;
    EXPECT_EQ(list->getNumElements(), set->getNumPrims() * 3) << where << ": " << what;
    const auto* values = static_cast<const unsigned int*>(list->getData());
    for (unsigned int i = 0; i < list->getNumElements(); ++i)
      ASSERT_LT(values[i], array->getNumElements()) << where << ": " << what << " entry " << i;
  };
  inside(set->getCoordIndexList(), set->getCoordList(), "coordinates");
  inside(set->getNormalIndexList(), set->getNormalList(), "normals");
  inside(set->getColorIndexList(), set->getColorList(), "colors");
  const auto* state = set->getState(0);
  if (state && !state->getTexCoordList().empty())
    inside(set->getTexCoordIndexList(), state->getTexCoordList()[0].getDataPtr(),
           "texture coordinates");
}

// Walks every path from the node down. A null node is harmless here, since dynamic_cast of a null
// pointer gives null and both branches are passed over.
void check_scene(const sglNode* node, const std::string& where) {
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(i)))
        expect_indices_inside(set, where);
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      check_scene(group->getChild(i), where);
}

// The triangles the scene shows, as the peers count them.
std::size_t shown_triangles(const sglNode* root) {
  std::size_t count = 0;
  shown::for_each_shown_geoset(root,
                               [&](const sglGeoSet& set, const sglGeode&, const sglMat4<float>&) {
                                 count += pelrender::count_triangles(set);
                               });
  return count;
}

// The rows of the peers' table by file, each checked to say why where this import or the two
// peers differ.
std::map<std::string, const PeerCount*> peer_counts() {
  std::map<std::string, const PeerCount*> rows;
  for (const PeerCount& row : kPeerCounts) {
    const std::size_t ours = row.ours == PeerCount::kAsCoin ? row.coin : row.ours;
    if (ours != row.coin || row.coin != row.xite) {
      EXPECT_NE(std::string(row.why), "") << row.file << ": differs without a reason";
    }
    EXPECT_TRUE(rows.emplace(row.file, &row).second) << row.file << " listed twice";
  }
  return rows;
}

TEST(Corpus, EveryWorldImportsSafely) {
  const std::vector<std::string> files = corpus_worlds();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << PEL_SHARED_DIR "/corpus";
  const fs::path root = fs::path(PEL_SHARED_DIR) / "corpus";
  std::map<std::string, const PeerCount*> counts = peer_counts();
  int loaded = 0;
  for (const std::string& file : files) {
    const auto row = counts.find(fs::relative(file, root).string());
    const PeerCount* peers = row == counts.end() ? nullptr : row->second;
    if (row != counts.end()) counts.erase(row);
    vrml97::SceneGraph direct;
    const vrml97::LoadResult parses = direct.load(file);
    const Imported result = import_file(file);
    ASSERT_NE(result.root, nullptr) << file;
    for (const std::string& message : result.log)
      EXPECT_TRUE(!message.empty() && message.back() == '\n') << file << ": " << message;
    if (!parses) {
      EXPECT_EQ(result.scene(), nullptr) << file;
      // What the kit skipped before it stopped comes first, then the three error messages.
      std::size_t first = 0;
      while (first < result.log.size() &&
             result.log[first].rfind("sglLoadFile_wrl: Warning: ", 0) == 0)
        ++first;
      ASSERT_EQ(result.log.size(), first + 3) << file;
      EXPECT_EQ(result.log[first], "sglLoadFile_wrl: Error loading: " + file + "\n");
      EXPECT_EQ(result.log[first + 1].rfind("\tLine ", 0), 0u) << file;
      EXPECT_EQ(result.log[first + 2], "\t" + parses.file + ":" + std::to_string(parses.line) +
                                           ": " + parses.message + "\n")
          << file;
      continue;
    }
    ++loaded;
    if (peers) {
      const std::size_t expected = peers->ours == PeerCount::kAsCoin ? peers->coin : peers->ours;
      EXPECT_EQ(shown_triangles(result.scene()), expected)
          << file << ": Coin counts " << peers->coin << ", x_ite " << peers->xite << " "
          << peers->why;
    }
    if (!result.scene()) {
      ASSERT_FALSE(result.log.empty()) << file;
      EXPECT_EQ(result.log.back(), "sglLoadFile_wrl: file contained no scene\n") << file;
      continue;
    }
    EXPECT_NE(dynamic_cast<const sglTransform<float>*>(result.scene()), nullptr) << file;
    check_scene(result.scene(), file);
  }
  EXPECT_GT(loaded, 0);
  for (const auto& [file, row] : counts)
    ADD_FAILURE() << file << ": in the peers' table, not in the corpus";
}

}  // namespace
