#pragma once
// Runs whole imports for the tests: a world given as text or as a fixture file goes through
// loadModelWRL; the test gets the database root (released with it) and the host log.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "log_capture.h"
#include "sglLoadFile_wrl.h"

inline const std::string kFixtures = PEL_IMPORT_FIXTURES;

struct Imported {
  std::unique_ptr<CPelDBRoot> root;
  std::vector<std::string> log;
  std::string file;

  sglNode* scene() const { return root ? root->GetSglRoot() : nullptr; }
  sglGroup* top() const { return dynamic_cast<sglGroup*>(scene()); }
};

inline Imported import_file(const std::string& path) {
  Imported result;
  LogCapture capture;
  result.file = path;
  result.root.reset(loadModelWRL(path, 0));
  result.log = capture.texts();
  return result;
}

// Writes `text` to a new file in a new folder of the test's temporary folder. The folder's name
// is made unique by mkdtemp: a name made of the process id meets the folder of an earlier
// process with that id, as every test case runs in a process of its own.
// The folders go when the test process ends.
class ScratchFolders {
 public:
  ~ScratchFolders() {
    std::error_code ignored;
    for (const std::string& dir : m_dirs) std::filesystem::remove_all(dir, ignored);
  }
  void keep(const std::string& dir) { m_dirs.push_back(dir); }

 private:
  std::vector<std::string> m_dirs;
};

inline std::string write_world(const std::string& text, const std::string& name = "world.wrl") {
  static ScratchFolders folders;
  std::string dir = testing::TempDir() + "pel_import_XXXXXX";
  EXPECT_NE(::mkdtemp(dir.data()), nullptr);
  folders.keep(dir);
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

inline Imported import_world(const std::string& body) {
  return import_file(write_world("#VRML V2.0 utf8\n" + body + "\n"));
}

// The log without the statistics report.
inline std::vector<std::string> messages_without_report(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  bool in_report = false;
  for (const std::string& line : log) {
    if (line.rfind("-- Statistics for: ", 0) == 0) in_report = true;
    if (!in_report) out.push_back(line);
    if (line.rfind("   S3TC Cmp+Mipped: ", 0) == 0) in_report = false;
  }
  return out;
}

// The integer that follows `label` in the report ("   Num S.Tris     : " ...), or -1.
inline int report_value(const std::vector<std::string>& log, const std::string& label) {
  for (const std::string& line : log)
    if (line.rfind(label, 0) == 0) return std::stoi(line.substr(label.size()));
  return -1;
}

// A compact outline of a host scene: kind, ":name" when named, a geode's drawable count in
// braces, a group's children in brackets. Example: T:Car[E{0} T:Car[E{1}]].
inline std::string outline(const sglNode* node) {
  if (!node) return "null";
  std::string kind;
  if (dynamic_cast<const sglLOD*>(node))
    kind = "LOD";
  else if (dynamic_cast<const sglSwitch*>(node))
    kind = "Switch";
  else if (dynamic_cast<const sglBillboard*>(node))
    kind = "BB";
  else if (dynamic_cast<const sglTransform<float>*>(node))
    kind = "T";
  else if (dynamic_cast<const sglGroup*>(node))
    kind = "G";
  else if (dynamic_cast<const sglGeode*>(node))
    kind = "E";
  else
    kind = typeid(*node).name();
  std::string out = kind;
  if (!node->getName().empty()) out += ":" + node->getName();
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    out += "{" + std::to_string(geode->getNumGeometries()) + "}";
  if (const auto* group = dynamic_cast<const sglGroup*>(node)) {
    out += "[";
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      out += (i ? " " : "") + outline(group->getChild(i));
    out += "]";
  }
  return out;
}

// Restores the host's loader settings and search path around a test.
class HostSettings : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    sglModelLoader::resetSettings();
    sglDataLoader::clearDataSearchPath();
  }
};
