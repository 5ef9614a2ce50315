// A host that runs with a decimal comma must still get VRML97 numbers with a decimal point.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader_test_access.h"

extern "C" int writeModelWRL(const std::string&, CPelVantor*);

namespace {

using export_test::make_mesh_actor;
using export_test::read_file;
using export_test::TempDir;

// Builds a German locale into `dir` with the system's localedef and switches LC_NUMERIC to it.
// False when this machine cannot make one (no localedef or no locale sources).
bool use_comma_locale(const std::string& dir) {
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  return std::string(text) == "0,5";
}

// A document whose file holds every kind of number the exporter writes: a placed group, a
// Shape's material and points, a Viewpoint with a field of view, the Background.
struct Document {
  CPelVantor vantor;
  Document() {
    auto* root = new CPelAssyRoot;
    vantor.GetSceneManager()->SetAssyRoot(root);
    auto* group = new CPelKAssyGroup;
    group->SetName("placed");
    sglMat4<float> m;
    m[0] = m[5] = m[10] = 1.5f;
    m[12] = 0.25f;
    group->SetMatLocalToParent(m);
    group->AddChild(make_mesh_actor("mesh", 0.5f));
    root->AddChild(group);
    auto* viewport = vantor.GetViewportManager()->AddViewport(new CPelViewport);
    viewport->SetNavigator(new CPelNavigator);
    auto* camera = new CPelCamera;
    camera->SetFOVPaper(0.5);
    viewport->GetNavigator()->SetCamera(camera);
    viewport->GetRenderer().SetBkColor(CPelColor(255, 128, 0));
    viewport->GetRenderer().SetBkFootColor(CPelColor(0, 0, 255));
  }
};

TEST(ExportLocale, FileIsTheSameUnderADecimalCommaLocale) {
  TempDir dir;
  Document doc;
  writeModelWRL(dir.file("c.wrl"), &doc.vantor);
  const std::string expected = read_file(dir.file("c.wrl"));
  ASSERT_NE(expected.find("0.250000"), std::string::npos);

  if (!use_comma_locale(dir.file(""))) GTEST_SKIP() << "no comma locale can be made here";
  writeModelWRL(dir.file("comma.wrl"), &doc.vantor);
  char after[16];
  std::snprintf(after, sizeof after, "%.1f", 0.5);
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  EXPECT_EQ(read_file(dir.file("comma.wrl")), expected);
  EXPECT_STREQ(after, "0,5");  // the host's locale is back after the export
}

}  // namespace
