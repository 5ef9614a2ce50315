// What libPelInteropVRML.so shows a host: the C entry points and the two classes a host may
// use, nothing of the parser kit or of the module's other internals (a host carrying its own
// copy of a library of the same name, or another plug-in, must not bind to ours).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kModule = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";

// The defined dynamic symbols of a shared object, demangled, as `nm -D` lists them.
std::vector<std::string> exported_symbols(const std::string& file, int& status) {
  std::vector<std::string> names;
  FILE* nm = popen(("nm -DC --defined-only '" + file + "'").c_str(), "r");
  if (!nm) {
    status = -1;
    return names;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, nm)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // "<address> <kind> <name>"
    const auto kind = s.find(' ');
    const auto name = kind == std::string::npos ? kind : s.find(' ', kind + 1);
    if (name != std::string::npos) names.push_back(s.substr(name + 1));
  }
  status = pclose(nm);
  return names;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(ModuleSymbols, OnlyTheEntryPointsAndTheHostsClassesAreExported) {
  const std::set<std::string> entry_points = {"loadModelWRL", "writeModelWRL", "moduleVersionWRL"};
  const std::vector<std::string> classes = {"sglLoadFile_wrl", "CPelVRMLLoader"};
  const auto of_a_class = [&](const std::string& symbol) {
    for (const std::string& c : classes)
      if (starts_with(symbol, c + "::") || symbol == "vtable for " + c ||
          symbol == "typeinfo for " + c || symbol == "typeinfo name for " + c)
        return true;
    return false;
  };
  int status = 0;
  const std::vector<std::string> symbols = exported_symbols(kModule, status);
  ASSERT_EQ(status, 0) << "nm -D failed on " << kModule;
  for (const std::string& s : symbols) EXPECT_TRUE(entry_points.count(s) || of_a_class(s)) << s;

  // What a host calls is there.
  for (const std::string needed :
       {"loadModelWRL", "writeModelWRL", "moduleVersionWRL", "sglLoadFile_wrl::sglLoadFile_wrl()",
        "sglLoadFile_wrl::~sglLoadFile_wrl()", "sglLoadFile_wrl::loadFile(",
        "sglLoadFile_wrl::s_tex_map", "CPelVRMLLoader::CPelVRMLLoader()",
        "CPelVRMLLoader::~CPelVRMLLoader()", "CPelVRMLLoader::SetVantor(",
        "CPelVRMLLoader::SetFileName(", "CPelVRMLLoader::WriteSceneGraph(std::"}) {
    bool found = false;
    for (const std::string& s : symbols) found = found || starts_with(s, needed);
    EXPECT_TRUE(found) << needed;
  }
}

TEST(ModuleSymbols, TheModuleCarriesTheProjectsVersion) {
  void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using VersionFn = const char* (*)();
  const auto version = reinterpret_cast<VersionFn>(dlsym(handle, "moduleVersionWRL"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), PEL_PROJECT_VERSION);
  dlclose(handle);
}
