// The export entry point and driver: which file is written, its frame around the assembly
// tree, the access bracket, the progress reports and the primitive count.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <memory>
#include <string>

#include "bracket_balance.h"
#include "loader_test_access.h"
#include "module_entry_points.h"

namespace {

using export_test::ProgressRecorder;
using export_test::read_file;
using export_test::TempDir;
using Reports = std::vector<std::pair<float, std::string>>;

// The header, the turn from the host's z-up axes back into VRML97's y-up ones, and the root
// group; kClose ends the turn after the root group and the viewpoints.
const char kHead[] =
    "#VRML V2.0 utf8\nTransform {\nrotation 1 0 0 -1.570796\nchildren[\nGroup{\nchildren[\n";
// Closes only the Transform's children list and the Transform. The root group's own "]}\n" is
// spelled out in each expected text, because the viewpoints are written between the two.
const char kClose[] = "]}\n";

// A document with a root and a selected viewport whose camera sits at the origin.
struct Document {
  CPelVantor vantor;
  CPelAssyRoot* root = new CPelAssyRoot;
  // Passing false leaves the viewport manager empty, and the expected file then holds neither
  // viewpoints nor a Background.
  explicit Document(bool with_viewport = true) {
    vantor.GetSceneManager()->SetAssyRoot(root);
    if (!with_viewport) return;
    auto* viewport = vantor.GetViewportManager()->AddViewport(new CPelViewport);
    viewport->SetNavigator(new CPelNavigator);
    viewport->GetNavigator()->SetCamera(new CPelCamera);
    // Both sky colours are black, which is why all three skyColor entries in kBackground are zero.
    viewport->GetRenderer().SetBkColor(CPelColor(0, 0, 0));
    viewport->GetRenderer().SetBkFootColor(CPelColor(0, 0, 0));
  }
};

// Compared byte for byte, trailing spaces included. The field of view 0.785398 is pi / 4, or 45
// degrees. There is no newline at the end, so kClose follows the last brace directly.
const char kViews[] =
    "Group {\nchildren [Viewpoint { \ndescription\"Zorbix Vantor Main Camera\"\nfieldOfView "
    "0.785398 \norientation 1.000000 0.000000 0.000000 0.000000 \nposition 0.000000 0.000000 "
    "0.000000 \n}\n] \n}";
// Outside the turn: a Background follows rotations, and its zenith must stay up.
const char kBackground[] =
    "DEF browns Background { skyAngle [0, 3.14159] skyColor [0.000000 "
    "0.000000 0.000000, 0.000000 0.000000 0.000000, 0.000000 0.000000 0.000000] }";

TEST(ExportDriver, EmptyRootWritesFrameViewsAndBackground) {
  TempDir dir;
  Document doc;
  ProgressRecorder progress;
  writeModelWRL(dir.file("empty.wrl"), &doc.vantor);
  EXPECT_EQ(read_file(dir.file("empty.wrl")),
            std::string(kHead) + "]}\n" + kViews + kClose + kBackground);
  EXPECT_EQ(ProgressRecorder::reports(), (Reports{{0.0f, ""}, {1.0f, ""}}));
  // The root is held for reading exactly once around the write.
  EXPECT_EQ(doc.root->GetNumBeginAccess(), 1);
  EXPECT_EQ(doc.root->GetNumEndAccess(), 1);
  EXPECT_EQ(doc.root->GetLastAccessMode(), 1);
  EXPECT_EQ(doc.root->GetAccessDepth(), 0);
}

TEST(ExportDriver, WithoutViewportTheFileEndsWithTheRootGroup) {
  TempDir dir;
  Document doc(false);
  // The loader is not given doc.vantor, so this also covers a direct call that has no application
  // object to take a viewport from.
  CPelVRMLLoader loader;
  EXPECT_EQ(loader.WriteSceneGraph(dir.file("a.wrl"), doc.root), 0);
  EXPECT_EQ(read_file(dir.file("a.wrl")), std::string(kHead) + "]}\n" + kClose);
}

// Three ways to have nothing to export: no application object, one without a root, and a null root
// passed straight to the loader. None may create the file or even send the opening report of 0.
TEST(ExportDriver, NothingHappensWithoutApplicationObjectOrRoot) {
  TempDir dir;
  const std::string name = dir.file("none.wrl");
  ProgressRecorder progress;
  writeModelWRL(name, nullptr);
  CPelVantor no_root;
  writeModelWRL(name, &no_root);
  CPelVRMLLoader loader;
  EXPECT_EQ(loader.WriteSceneGraph(name, nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_TRUE(ProgressRecorder::reports().empty());
}

TEST(ExportDriver, OutputInMissingFolderWritesNothingAndReportsNothing) {
  TempDir dir;
  Document doc;
  // Gives the export something it would report on, so the empty progress list below is not just
  // due to an empty tree.
  doc.root->AddChild(export_test::make_mesh_actor("a"));
  const std::string name = dir.file("missing/out.wrl");
  ProgressRecorder progress;
  writeModelWRL(name, &doc.vantor);
  CPelVRMLLoader loader;
  EXPECT_EQ(loader.WriteSceneGraph(name, doc.root), 0);
  // Looks for the folder, not the file: the export must not create missing parent folders of its
  // output.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  EXPECT_TRUE(ProgressRecorder::reports().empty());
  EXPECT_EQ(doc.root->GetAccessDepth(), 0);
}

TEST(ExportDriver, ExistingFileIsReplaced) {
  TempDir dir;
  const std::string name = dir.file("old.wrl");
  {
    // The inner scope closes the stream, so all old bytes are on disk before the export opens the
    // same name.
    std::ofstream old(name);
    // Far longer than the 86 characters of the new file, so writing over the old content without
    // truncating it would leave a tail of x's.
    old << std::string(10000, 'x');
  }
  Document doc(false);
  writeModelWRL(name, &doc.vantor);
  EXPECT_EQ(read_file(name), std::string(kHead) + "]}\n" + kClose);
}

TEST(ExportDriver, ProgressCountsEveryActorAndStepsPerActorWritten) {
  struct Case {
    const char* what;
    bool hide_one;
    Reports expected;
  };
  // clang-format off
  const Case cases[] = {
      {"three shown mesh actors", false,
       {{0.0f, ""}, {1.0f / 3.0f, "1 / 3"}, {2.0f / 3.0f, "2 / 3"}, {1.0f, "3 / 3"}, {1.0f, ""}}},
      {"one of three hidden", true,
       {{0.0f, ""}, {1.0f / 3.0f, "1 / 3"}, {2.0f / 3.0f, "2 / 3"}, {1.0f, ""}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Document doc(false);
    auto* group = new CPelKAssyGroup;
    doc.root->AddChild(group);
    CPelActorMesh* actors[3] = {export_test::make_mesh_actor("a"),
                                export_test::make_mesh_actor("b"),
                                export_test::make_mesh_actor("c")};
    doc.root->AddChild(actors[0]);
    group->AddChild(actors[1]);
    group->AddChild(actors[2]);
    if (c.hide_one) actors[1]->SetShown(false);
    ProgressRecorder progress;
    CPelVRMLLoader loader;
    const long primitives = loader.WriteSceneGraph(dir.file("p.wrl"), doc.root);
    EXPECT_EQ(ProgressRecorder::reports(), c.expected);
    EXPECT_EQ(primitives, c.hide_one ? 2 : 3);
    EXPECT_EQ(CPelVRMLLoader_test_access::NumActors(loader), 3u);
  }
}

// The actor count takes every actor, also those the traversal leaves out and those below
// them; the counters start anew with every file.
TEST(ExportDriver, CountersRestartForEveryFile) {
  TempDir dir;
  Document doc(false);
  struct MeshActorGroup : CPelAssyGroup, CPelActorMesh {};
  auto* hidden = new MeshActorGroup;
  hidden->SetShown(false);
  export_test::give_geode(hidden, {export_test::make_indexed_triangle()});
  hidden->AddChild(export_test::make_mesh_actor("below"));
  auto* plain_actor = new CPelActor;  // not a mesh actor
  doc.root->AddChild(hidden);
  doc.root->AddChild(plain_actor);
  doc.root->AddChild(export_test::make_mesh_actor("shown"));
  CPelVRMLLoader loader;
  for (int run = 0; run < 2; ++run) {
    ProgressRecorder progress;
    EXPECT_EQ(loader.WriteSceneGraph(dir.file("c.wrl"), doc.root), 1);
    EXPECT_EQ(CPelVRMLLoader_test_access::NumActors(loader), 4u);
    EXPECT_EQ(CPelVRMLLoader_test_access::NumDone(loader), 1u);
    EXPECT_EQ(ProgressRecorder::reports(), (Reports{{0.0f, ""}, {0.25f, "1 / 4"}, {1.0f, ""}}));
  }
}

// An actor handed in as the root has no actors below it: its report reads as complete.
TEST(ExportDriver, ActorHandedInAsRootReportsComplete) {
  TempDir dir;
  // No tree takes this actor, so the test owns it.
  std::unique_ptr<CPelActorMesh> actor(export_test::make_mesh_actor("alone"));
  ProgressRecorder progress;
  CPelVRMLLoader loader;
  EXPECT_EQ(loader.WriteSceneGraph(dir.file("alone.wrl"), actor.get()), 1);
  // The total is 0 here, so the fraction must be set to 1 rather than divided, which would give
  // infinity.
  EXPECT_EQ(ProgressRecorder::reports(), (Reports{{0.0f, ""}, {1.0f, "1 / 0"}, {1.0f, ""}}));
  EXPECT_EQ(read_file(dir.file("alone.wrl")),
            std::string(kHead) + export_test::shapes_of(actor.get()) + "]}\n" + kClose);
}

TEST(ExportDriver, ExportRunsWithoutProgressFunction) {
  TempDir dir;
  Document doc(false);
  doc.root->AddChild(export_test::make_mesh_actor("a"));
  const auto saved = sglModelLoader::GetCallbackProgress();
  sglModelLoader::SetCallbackProgress(nullptr);
  CPelVRMLLoader loader;
  EXPECT_EQ(loader.WriteSceneGraph(dir.file("n.wrl"), doc.root), 1);
  sglModelLoader::SetCallbackProgress(saved);
  const std::string text = read_file(dir.file("n.wrl"));
  EXPECT_EQ(text.rfind(kHead, 0), 0u);
  EXPECT_NE(
      text.find(export_test::shapes_of(dynamic_cast<CPelActor*>(*doc.root->GetChilds().begin()))),
      std::string::npos);
}

// Whatever the geosets hold (every kind, none, empty, indices past their arrays), each brace
// and bracket opened in the file is closed, in order, and the background ends the file.
// The pairing check the test below and the export fuzz target rely on: each way a text can
// fail to pair up, and marks inside strings that do not count.
TEST(BracketBalance, FindsTheFirstFault) {
  struct Case {
    std::string text;
    bool fault;
    std::size_t at;
    std::string open;
  };
  // clang-format off
  const Case cases[] = {
      {"", false, 0, ""},
      {"a { b [ 1 2 ] c { } }", false, 0, ""},
      {"s \"{ [\" { }", false, 0, ""},
      {"s \"a \\\" {\" { }", false, 0, ""},
      {"}", true, 0, ""},
      {"{ ]", true, 2, "{"},
      {"[ { ] }", true, 4, "[{"},
      {"{ [ ]", true, 5, "{"},
      {"{ \"}", true, 4, "{\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fault = bracket_balance::first_fault(c.text);
    ASSERT_EQ(fault.has_value(), c.fault);
    if (!fault) continue;
    EXPECT_EQ(fault->at, c.at);
    EXPECT_EQ(fault->open, c.open);
  }
}

TEST(ExportDriver, EveryBraceAndBracketIsClosed) {
  TempDir dir;
  Document doc;
  auto* group = new CPelKAssyGroup;
  group->SetName("g");
  doc.root->AddChild(group);
  auto* actor = new CPelActorMesh;
  auto* triangles = new sglTriangleSet;
  triangles->setCoordList(new sglVectorDataPtr<sglVec3<float>>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                          sglGeoSet::FLOAT, 3, 0, 0);
  triangles->setNumPrims(1);
  auto* strips = new sglIndexedTriangleStripSet;
  strips->setCoordList(
      new sglVectorDataPtr<sglVec3<float>>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
      sglGeoSet::FLOAT, 3, 0, 0);
  strips->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 3}), 0, 0);
  strips->setPrimLengths(new sglVectorDataPtr<unsigned int>({4}));
  strips->setNumPrims(1);
  auto* mono = new sglMonoIndexedTriangleStripSet;
  mono->setCoordList(new sglVectorDataPtr<sglVec3<float>>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                     sglGeoSet::FLOAT, 3, 0, 0);
  mono->setIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2}), 0, 0);
  mono->setPrimLengths(new sglVectorDataPtr<unsigned int>({3}));
  mono->setNumPrims(1);
  auto* empty = export_test::make_indexed_triangle();
  empty->setNumPrims(0);
  auto* past_its_arrays = export_test::make_indexed_triangle();
  past_its_arrays->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 2, 9}), 0, 0);
  export_test::give_geode(actor, {triangles, strips, mono, empty, past_its_arrays,
                                  export_test::make_indexed_triangle(), new sglGeoSet});
  group->AddChild(actor);
  doc.root->AddChild(export_test::make_mesh_actor("second"));

  writeModelWRL(dir.file("all.wrl"), &doc.vantor);
  const std::string text = read_file(dir.file("all.wrl"));
  if (const auto fault = bracket_balance::first_fault(text))
    ADD_FAILURE() << "unbalanced at " << fault->at << " with '" << fault->open << "' open:\n"
                  << text;
  const std::string last = "] }";
  EXPECT_EQ(text.compare(text.size() - last.size(), last.size(), last), 0) << text;
}

// A document with one mesh actor, with a texture that is a picture of noise (a JPEG of
// several KB) unless `textured` is false.
struct TexturedDocument : Document {
  explicit TexturedDocument(bool textured = true) : Document(false) {
    if (!textured) {
      root->AddChild(export_test::make_mesh_actor("plain"));
      return;
    }
    auto* texture = new sglTexture2D;
    std::vector<std::uint8_t> noise(64 * 64 * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : noise)
      b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    texture->setImage(64, 64, 0x1907, noise);
    CPelActorMesh* actor = export_test::make_mesh_actor("noisy");
    actor->AddTexture(new CPelTexture(texture));
    root->AddChild(actor);
  }
};

// Files may grow to `bytes` at most while it lives; writing past that fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    // By default SIGXFSZ ends the process; only when it is ignored does the write return EFBIG. It
    // is therefore set before the limit is lowered, and put back after the limit is restored.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    // Lowers the soft limit only. The hard limit stays as it was, so the destructor may raise the
    // soft one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  rlimit m_saved{};
  void (*m_signal)(int);
};

// A write that fails is a failed export: writeModelWRL answers with the errno of the first
// failure and the host log names the file; no URL names a texture that was not written, and
// no texture file is left cut short.
TEST(ExportDriver, FailedWritesAreReportedWithTheirReason) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string output;
    bool textured;
    rlim_t size_limit;
    int error;
    // The path the log must name. It differs from output when the world file can be opened but its
    // texture folder or texture file fails.
    std::string failed_file;
  };
  // clang-format off
  const Case cases[] = {
      {"disk full", "/dev/full", false, RLIM_INFINITY, ENOSPC, "/dev/full"},
      {"file size limit reached in the world", dir.file("short/out.wrl"), false, 200, EFBIG,
       dir.file("short/out.wrl")},
      {"no such folder", dir.file("missing/out.wrl"), true, RLIM_INFINITY, ENOENT,
       dir.file("missing/out.wrl")},
      {"Textures is a regular file", dir.file("blocked/out.wrl"), true, RLIM_INFINITY, ENOTDIR,
       dir.file("blocked/Textures/")},
      {"texture file too large to be written", dir.file("limited/out.wrl"), true, 3000, EFBIG,
       dir.file("limited/Textures/pixel_texture.jpg")},
  };
  // clang-format on
  for (const char* folder : {"blocked", "limited", "short"})
    std::filesystem::create_directories(dir.path() / folder);
  // Takes the name the export needs for its texture folder. The temporary stream is closed at the
  // end of this statement, so the file is in place before the loop.
  std::ofstream(dir.file("blocked/Textures")) << "a file";
  struct stat dev_full;
  // Requires a character device, so an ordinary file of that name does not count.
  const bool have_dev_full = stat("/dev/full", &dev_full) == 0 && S_ISCHR(dev_full.st_mode);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.output == "/dev/full" && !have_dev_full) continue;  // no such device here
    TexturedDocument doc(c.textured);
    export_test::LogCapture log;
    int error = 0;
    {
      // The inner block lifts the limit before the checks below read files or print failures.
      FileSizeLimit limit(c.size_limit);
      error = writeModelWRL(c.output, &doc.vantor);
    }
    EXPECT_EQ(error, c.error) << std::strerror(error);
    ASSERT_FALSE(log.texts().empty());
    // Only the first message is fixed, matching the errno of the first failure; later messages are
    // allowed.
    EXPECT_EQ(log.texts().front(), "CPelVRMLLoader: Error: cannot write " + c.failed_file + ": " +
                                       std::strerror(c.error) + "\n");
    // True only for the oversized texture: the world file itself was written and must simply lack
    // the ImageTexture node.
    if (c.textured && c.error == EFBIG) {
      EXPECT_FALSE(std::filesystem::exists(c.failed_file));
      EXPECT_EQ(read_file(c.output).find("ImageTexture"), std::string::npos);
    }
  }
  // The same entry point after the failures: success gives 0, while a missing root or application
  // object gives EINVAL.
  Document written(false);
  EXPECT_EQ(writeModelWRL(dir.file("fine.wrl"), &written.vantor), 0);
  CPelVantor no_root;
  EXPECT_EQ(writeModelWRL(dir.file("none.wrl"), &no_root), EINVAL);
  EXPECT_EQ(writeModelWRL(dir.file("none.wrl"), nullptr), EINVAL);
}

TEST(ExportDriver, CopiesShareTheApplicationObject) {
  CPelVantor vantor;
  CPelVRMLLoader a;
  a.SetVantor(&vantor);
  a.SetFileName("one.wrl");
  CPelVRMLLoader b(a);
  CPelVRMLLoader c;
  c = a;
  // Renaming the source after both copies were made shows that each copy holds its own file name,
  // while the application object stays the same pointer in all of them.
  a.SetFileName("two.wrl");
  for (const CPelVRMLLoader* l : {&b, &c}) {
    EXPECT_EQ(CPelVRMLLoader_test_access::Vantor(*l), &vantor);
    EXPECT_EQ(CPelVRMLLoader_test_access::FileName(*l), "one.wrl");
  }
}

}  // namespace
