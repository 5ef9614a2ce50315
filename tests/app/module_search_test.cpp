// Where pelvrml finds the module: beside itself, else in the installed plug-in folder (found
// from its own folder), else the file $PELVRML_MODULE names; the first that exists is the one
// opened. pelvrml runs from a copy in a scratch tree, so that the module of the build folder is
// not beside it; `pelvrml --version` names the module it opened.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "process_runner.h"

namespace {

namespace fs = std::filesystem;

enum class Place { none, real, broken };

struct Tree {
  fs::path bin, plugin;
};

// A scratch tree: bin/pelvrml with the host libraries beside it, and the module beside it and
// in the plug-in folder as asked.
Tree make_tree(const fs::path& root, Place beside, Place installed) {
  const fs::path build = PEL_BIN_DIR;
  Tree t{root / "bin", (root / "bin" / PEL_BIN_TO_PLUGIN).lexically_normal()};
  fs::create_directories(t.bin);
  fs::create_directories(t.plugin);
  fs::copy_file(build / "pelvrml", t.bin / "pelvrml");  // its own folder is where it looks
  for (const char* lib : {"libPelSG.so", "libPelDoc.so", "libPelRender.so"})
    fs::create_symlink(build / lib, t.bin / lib);
  const auto place = [&](Place p, const fs::path& folder) {
    if (p == Place::real)
      fs::create_symlink(build / "libPelInteropVRML.so", folder / "libPelInteropVRML.so");
    if (p == Place::broken) std::ofstream(folder / "libPelInteropVRML.so") << "not a module";
  };
  place(beside, t.bin);
  place(installed, t.plugin);
  return t;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ModuleSearch, BesideThenPluginFolderThenEnvironment) {
  const std::string real_module = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";
  struct Case {
    Place beside, installed;
    const char* env;     // $PELVRML_MODULE: null unset, "real" the build's module
    const char* opened;  // "beside", "plugin", "env", or null when pelvrml must fail
    const char* error;   // a part of the error then ("BESIDE", "PLUGIN" stand for the paths)
    // clang-format off
  } cases[] = {
      {Place::none, Place::none, nullptr, nullptr,
       "cannot find the module: no libPelInteropVRML.so beside pelvrml (BESIDE) nor in the plug-in "
       "folder (PLUGIN), and $PELVRML_MODULE is not set"},
      {Place::none, Place::none, "/nonexistent/libPel.so", nullptr,
       "cannot load module /nonexistent/libPel.so: "},
      {Place::none, Place::none, "real", "env", nullptr},
      {Place::none, Place::real, "/nonexistent/libPel.so", "plugin", nullptr},
      {Place::real, Place::broken, "/nonexistent/libPel.so", "beside", nullptr},
      // The first that exists is opened: a broken one beside is not passed over.
      {Place::broken, Place::real, nullptr, nullptr, "cannot load module BESIDE: "},
  };
  // clang-format on
  int n = 0;
  for (const Case& c : cases) {
    const std::string root = test_process::temp_dir();
    ASSERT_FALSE(root.empty());
    const Tree tree = make_tree(root, c.beside, c.installed);
    const std::string beside = (tree.bin / "libPelInteropVRML.so").string();
    const std::string plugin = (tree.plugin / "libPelInteropVRML.so").string();
    std::vector<std::string> env;
    if (c.env)
      env.push_back("PELVRML_MODULE=" + (std::string(c.env) == "real" ? real_module : c.env));
    else
      env.push_back("PELVRML_MODULE=");  // set but empty counts as unset
    const auto r = test_process::run_program((tree.bin / "pelvrml").string(), {"--version"}, env);
    SCOPED_TRACE("case " + std::to_string(n++));
    EXPECT_EQ(r.out.rfind(std::string("pelvrml ") + PEL_PROJECT_VERSION + "\n", 0), 0u) << r.out;
    if (c.opened) {
      const std::string opened = std::string(c.opened) == "beside"   ? beside
                                 : std::string(c.opened) == "plugin" ? plugin
                                                                     : real_module;
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(
          contains(r.out, std::string("\nmodule ") + PEL_PROJECT_VERSION + " (" + opened + ")\n"))
          << r.out;
    } else {
      std::string error = c.error;
      for (const auto& [name, path] : {std::pair{"BESIDE", beside}, std::pair{"PLUGIN", plugin}})
        if (const auto at = error.find(name); at != std::string::npos)
          error.replace(at, std::strlen(name), path);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, "pelvrml: " + error)) << r.err;
    }
    fs::remove_all(root);
  }
}
