// The Viewpoints of the current camera and the saved views, their orientations and fields of
// view, and the Background from the viewport's colours.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "loader_test_access.h"
#include "view_writer.h"

namespace {

using export_test::capture;
using export_test::matrix_of_rows;
using V = sglVec3<float>;
using A = CPelVRMLLoader_test_access;

// An application object with a selected viewport; `camera` is its navigator's camera.
struct Scene {
  CPelVantor vantor;
  CPelViewport* viewport = nullptr;
  // Stays null unless the constructor gets both flags as true, so a test that sets up the camera
  // needs a default Scene.
  CPelCamera* camera = nullptr;
  // Declared after vantor and so destroyed before it, which keeps the pointer given to SetVantor
  // valid for the loader's whole life.
  CPelVRMLLoader loader;

  // Without a navigator there is nothing to hold a camera, so with_camera has no effect when
  // with_navigator is false.
  explicit Scene(bool with_navigator = true, bool with_camera = true) {
    viewport = vantor.GetViewportManager()->AddViewport(new CPelViewport);
    if (with_navigator) {
      viewport->SetNavigator(new CPelNavigator);
      if (with_camera) {
        camera = new CPelCamera;
        viewport->GetNavigator()->SetCamera(camera);
      }
    }
    loader.SetVantor(&vantor);
  }
  std::string views() {
    return capture([&](FILE* f) { A::AddViews(loader, f); });
  }
  std::string background() {
    return capture([&](FILE* f) { A::AddBackground(loader, f); });
  }
};

// A frame from its axes (rows) and origin.
CPelFrame frame(const V& x, const V& y, const V& z, const V& origin = V()) {
  return CPelFrame(matrix_of_rows(x, y, z, origin));
}

// The Viewpoint text of a camera at `f` with the given description and field of view.
std::string viewpoint(const CPelFrame& f, const std::string& description = "d", float fov = 0) {
  // A loader without an application object is enough, because everything the Viewpoint needs comes
  // in as arguments. The direction passed is the frame's Z axis, and the camera looks the opposite
  // way. Other tests build their expected text with this helper, so they check which Viewpoints
  // appear and in what order; the exact layout is pinned in CameraCasesAsExactText.
  CPelVRMLLoader loader;
  return capture([&](FILE* out) {
    A::WriteView(loader, out, f.GetOrigin(), f.GetVz(), f.GetVy(), description, fov);
  });
}

// The text between "orientation " and " \nposition".
std::string orientation_of(const std::string& view) {
  const std::size_t start = view.find("\norientation ");
  const std::size_t end = view.find(" \nposition");
  // With a marker missing, the result equals no expected orientation and cannot be parsed by
  // turn(), so a comparison fails and shows the whole view.
  if (start == std::string::npos || end == std::string::npos) return "<none in: " + view + ">";
  // 13 is the length of the start marker: the newline, the eleven letters of "orientation" and the
  // space.
  return view.substr(start + 13, end - start - 13);
}

TEST(ViewWriter, CameraCasesAsExactText) {
  struct Case {
    const char* what;
    CPelFrame f;
    const char* orientation;
  };
  // clang-format off
  const Case cases[] = {
      {"identity: looking along -Z", frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
       "1.000000 0.000000 0.000000 0.000000"},
      {"looking along +Z", frame({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}),
       "0.000000 1.000000 0.000000 3.141593"},
      {"looking along +Y", frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}),
       "1.000000 0.000000 0.000000 1.570796"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rotation must take VRML's default view, along -Z with +Y up, to the camera's. For
    // looking along +Y that is a quarter turn about X, which moves (0, 0, -1) to (0, 1, 0).
    EXPECT_EQ(orientation_of(viewpoint(c.f)), c.orientation);
  }
  // A field of view of 0 writes no fieldOfView line, so the orientation follows the description
  // directly. The spaces before the line breaks are part of the expected text.
  EXPECT_EQ(viewpoint(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5f, -2, 1e3f}), "Front", 0),
            "Viewpoint { \ndescription\"Front\"\norientation 1.000000 0.000000 0.000000 0.000000 "
            "\nposition 1.500000 -2.000000 1000.000000 \n}\n");
  // Numbers a VRML97 reader could not take (here the position, and the orientation derived
  // from it) are written as 0.
  EXPECT_EQ(viewpoint(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {NAN, INFINITY, -INFINITY})),
            "Viewpoint { \ndescription\"d\"\norientation 0.000000 0.000000 0.000000 0.000000 "
            "\nposition 0.000000 0.000000 0.000000 \n}\n");
}

// Turns `v` by the written orientation "x y z angle".
std::array<double, 3> turn(const std::string& orientation, const std::array<double, 3>& v) {
  double k[3], angle;
  // Text without four numbers becomes NaN, which is never near anything, so EXPECT_NEAR fails
  // instead of comparing uninitialised values.
  if (std::sscanf(orientation.c_str(), "%lf %lf %lf %lf", &k[0], &k[1], &k[2], &angle) != 4)
    return {NAN, NAN, NAN};
  const double c = std::cos(angle), s = std::sin(angle);
  const double d = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                         k[0] * v[1] - k[1] * v[0]};
  std::array<double, 3> r;
  // Rodrigues' rotation formula, which needs a unit axis. With axis (0, 1, 0), angle pi and v =
  // (0, 0, -1), d is 0 and c is -1, so the result is (0, 0, 1) up to rounding.
  for (int i = 0; i < 3; ++i) r[i] = v[i] * c + kxv[i] * s + k[i] * d * (1 - c);
  return r;
}

// Checks the meaning of the orientation rather than its digits, since one rotation can be written
// in several ways. Both directions are needed: the view direction alone would leave the roll about
// it unchecked. The tolerance has to cover float arithmetic and the six written decimals.
void expect_turns_like_frame(const CPelFrame& f, double tolerance) {
  const std::string o = orientation_of(viewpoint(f));
  const std::array<double, 3> view = turn(o, {0, 0, -1});
  const std::array<double, 3> up = turn(o, {0, 1, 0});
  const V z = f.GetVz(), y = f.GetVy();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(view[i], -z[i], tolerance) << o;
    EXPECT_NEAR(up[i], y[i], tolerance) << o;
  }
}

TEST(ViewWriter, RandomRightHandedFramesAreReproduced) {
  // The fixed seed repeats the same frames on each run, so a traced trial number can be
  // reproduced.
  std::mt19937 rng(1977);
  std::normal_distribution<double> n(0.0, 1.0);
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE(trial);
    const std::array<V, 3> axes = export_test::random_rotation(rng, n);
    auto f = [](double v) { return static_cast<float>(v); };
    // The origin varies too, although only the orientation is compared, so a rotation that wrongly
    // depended on the position would show up.
    const CPelFrame camera = frame(axes[0], axes[1], axes[2], V(f(n(rng)), f(n(rng)), f(n(rng))));
    expect_turns_like_frame(camera, 1e-5);
  }
}

// Upside-down cameras: the default up, once turned onto the view direction, points opposite
// to the camera's up, so the second turn is a half turn, which has to be about the view
// direction for the camera to keep looking where it looks.
TEST(ViewWriter, UpsideDownCamerasKeepTheirViewDirection) {
  // Each frame has Y = (0, -1, 0) and is right-handed, X x Y = Z. In the last one the camera looks
  // along (0.8, 0, 0.6), so the half turn is also tried off the coordinate axes.
  const CPelFrame cases[] = {
      frame({0, 0, -1}, {0, -1, 0}, {-1, 0, 0}),  // looking along +X
      frame({0, 0, 1}, {0, -1, 0}, {1, 0, 0}),    // looking along -X
      frame({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}),   // looking along -Z
      frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1}),   // looking along +Z
      frame({0.6f, 0, -0.8f}, {0, -1, 0}, {-0.8f, 0, -0.6f}),
  };
  for (const CPelFrame& c : cases) expect_turns_like_frame(c, 1e-5);
}

TEST(ViewWriter, OrientationIsNeverNaN) {
  // Nearly the identity: q.w rounds to 1 or a hair above.
  const float e = 1e-7f;
  // The all-zero frame has no direction at all, so any normalisation on the way would divide by
  // zero unless it is guarded.
  for (const CPelFrame& f :
       {frame({1, e, 0}, {-e, 1, e}, {0, -e, 1}), frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
        frame({0, 0, 0}, {0, 0, 0}, {0, 0, 0})}) {
    const std::string o = orientation_of(viewpoint(f));
    EXPECT_EQ(o.find("nan"), std::string::npos) << o;
    EXPECT_EQ(o.find("inf"), std::string::npos) << o;
  }
  CPelVRMLLoader loader;
  V axis;
  float angle = -1;
  // Asks the conversion directly, because the writer puts 0 in place of numbers that are not
  // finite and the text checks above would then miss a NaN.
  A::ConvertCameraModel(loader, V(0, 0, 0), V(e, 0, -1), V(0, 1, 0), axis, angle);
  EXPECT_TRUE(std::isfinite(angle) && std::isfinite(axis.x));
}

TEST(ViewWriter, FieldOfViewLineOnlyBetweenZeroAndRightAngle) {
  struct Case {
    float fov;
    bool written;
  };
  // Both ends are excluded. 1.5707964f is the float nearest to a right angle and lies just above
  // it, so it is left out, while 1.5707f is still written.
  const Case cases[] = {{0.785398f, true}, {1.6f, false},  {1.5707964f, false}, {1.5707f, true},
                        {0.0f, false},     {-0.5f, false}, {NAN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fov);
    const std::string view = viewpoint(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), "d", c.fov);
    char line[64];
    std::snprintf(line, sizeof line, "\"d\"\nfieldOfView %f \norientation", c.fov);
    // The first search pins the value and its place between description and orientation. The
    // second catches a fieldOfView line written anywhere else or with another number.
    EXPECT_EQ(view.find(line) != std::string::npos, c.written) << view;
    EXPECT_EQ(view.find("fieldOfView") != std::string::npos, c.written) << view;
  }
}

TEST(ViewWriter, MainCameraFieldOfViewOnlyWhenPerspective) {
  Scene scene;
  scene.camera->SetFOVPaper(0.785398);
  EXPECT_NE(scene.views().find("\"Zorbix Vantor Main Camera\"\nfieldOfView 0.785398 \n"),
            std::string::npos);
  scene.camera->SetFOVPaper(1.6);
  EXPECT_EQ(scene.views().find("fieldOfView"), std::string::npos);
  // Back to a field of view that would be written, so that only the switch to a parallel
  // projection can explain its absence below.
  scene.camera->SetFOVPaper(0.5);
  scene.camera->SetPerspective(false);
  EXPECT_EQ(scene.views().find("fieldOfView"), std::string::npos);
}

TEST(ViewWriter, DescriptionEscapesQuoteAndBackslash) {
  // Each quote and each backslash gains a backslash in front; a bare quote would end the VRML
  // string early.
  EXPECT_EQ(viewpoint(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), "say \"hi\" C:\\v"),
            "Viewpoint { \ndescription\"say \\\"hi\\\" C:\\\\v\"\norientation 1.000000 0.000000 "
            "0.000000 0.000000 \nposition 0.000000 0.000000 0.000000 \n}\n");
}

// A saved view with navigator properties: its location and, optionally, the perspective
// flag and the field of view.
CPelView* saved_view(const std::string& name, const CPelFrame& f, int perspective = -1,
                     float fov = 0, bool fov_property = true) {
  // A perspective of -1 stores no flag at all, which differs from 0, a stored false. The location
  // is always stored; tests that need it missing or of another class replace it afterwards.
  auto* view = new CPelView;
  view->SetName(name);
  CPelPropertySet* p = view->GetOrCreateNavigatorProperties();
  p->SetProperty("Navigator.Camera.Location", new CPelPropLocation(CPelLocation(f)));
  if (perspective >= 0)
    p->SetProperty("Navigator.Camera.Proj.Persp", new CPelProp<bool>(perspective));
  if (fov_property) p->SetProperty("Navigator.Camera.Fov", new CPelPropNumerical<float>(fov));
  return view;
}

TEST(ViewWriter, MainCameraThenSavedViewsInListOrder) {
  Scene scene;
  // A parallel main camera writes no fieldOfView, which matches the default fov of 0 in the
  // expected viewpoint() text.
  scene.camera->SetPerspective(false);
  scene.camera->SetMatLocalToParent(matrix_of_rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
  const CPelFrame side = frame({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {7, 0, 0});
  const CPelFrame top = frame({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 9, 0});
  CPelViewportManager* manager = scene.vantor.GetViewportManager();
  manager->AddView(saved_view("Side", side, 1, 0.5f));
  // The stored 0.5 must not appear for "Top", because its perspective flag is false.
  manager->AddView(saved_view("Top", top, 0, 0.5f));
  const CPelFrame main_frame = scene.camera->GetFrameInParent();
  // The Viewpoints follow each other without a separator, and the group ends without a line break.
  EXPECT_EQ(scene.views(), "Group {\nchildren [" +
                               viewpoint(main_frame, "Zorbix Vantor Main Camera") +
                               viewpoint(side, "Side", 0.5f) + viewpoint(top, "Top") + "] \n}");
}

TEST(ViewWriter, SavedViewsWithoutWhatTheyNeedAreLeftOut) {
  Scene scene;
  scene.camera->SetPerspective(false);
  CPelViewportManager* manager = scene.vantor.GetViewportManager();
  const CPelFrame f = frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3});
  // The list may hold null entries, and the export has to step over them.
  manager->AddView(nullptr);
  auto* no_properties = new CPelView;
  no_properties->SetName("no properties");
  manager->AddView(no_properties);
  auto* no_location = saved_view("no location", f, 1, 0.5f);
  no_location->GetNavigatorProperties()->SetProperty("Navigator.Camera.Location", nullptr);
  manager->AddView(no_location);
  auto* wrong_kind = saved_view("wrong kind", f);
  // Holds the same location as CPelPropLocation would, but in another property class, so the view
  // counts as having none.
  wrong_kind->GetNavigatorProperties()->SetProperty("Navigator.Camera.Location",
                                                    new CPelProp<CPelLocation>(CPelLocation(f)));
  manager->AddView(wrong_kind);
  // Kept, but without fieldOfView: perspective without a field-of-view property, or one of
  // another class, or no perspective flag at all.
  manager->AddView(saved_view("no fov", f, 1, 0, false));
  auto* plain_fov = saved_view("plain fov", f, 1, 0, false);
  plain_fov->GetNavigatorProperties()->SetProperty("Navigator.Camera.Fov",
                                                   new CPelProp<float>(0.5f));
  manager->AddView(plain_fov);
  manager->AddView(saved_view("no flag", f, -1, 0.5f));

  const CPelFrame main_frame = scene.camera->GetFrameInParent();
  // Of the seven entries added, the last three remain, in the order they were added.
  EXPECT_EQ(scene.views(), "Group {\nchildren [" +
                               viewpoint(main_frame, "Zorbix Vantor Main Camera") +
                               viewpoint(f, "no fov") + viewpoint(f, "plain fov") +
                               viewpoint(f, "no flag") + "] \n}");
}

TEST(ViewWriter, NoViewListGivesTheMainCameraOnly) {
  Scene scene;
  // Guards the precondition: the list is still null here, not merely empty, because no view has
  // been added.
  ASSERT_EQ(scene.vantor.GetViewportManager()->GetViews(), nullptr);
  const CPelFrame main_frame = scene.camera->GetFrameInParent();
  // A new camera is perspective with this field of view, so its line is written without any setup.
  EXPECT_EQ(scene.views(), "Group {\nchildren [" +
                               viewpoint(main_frame, "Zorbix Vantor Main Camera", 0.785398163f) +
                               "] \n}");
}

TEST(ViewWriter, BackgroundColoursAsText) {
  Scene scene;
  scene.viewport->GetRenderer().SetBkColor(CPelColor(255, 128, 0));
  scene.viewport->GetRenderer().SetBkFootColor(CPelColor(0, 0, 255));
  // Channels are divided by 255, so 128 gives 0.501961. The middle colour is the first one halved,
  // not a blend with the foot colour: its blue stays 0.
  EXPECT_EQ(scene.background(),
            "DEF browns Background { skyAngle [0, 3.14159] skyColor [1.000000 0.501961 0.000000, "
            "0.500000 0.250980 0.000000, 0.000000 0.000000 1.000000] }");
}

TEST(ViewWriter, WhatIsWrittenWithoutViewportNavigatorOrCamera) {
  {
    CPelVantor vantor;  // no viewport at all
    CPelVRMLLoader loader;
    loader.SetVantor(&vantor);
    // Nothing at all is written, not even an empty Group.
    EXPECT_EQ(capture([&](FILE* f) {
                A::AddViews(loader, f);
                A::AddBackground(loader, f);
              }),
              "");
  }
  {
    CPelVRMLLoader no_vantor;
    EXPECT_EQ(capture([&](FILE* f) {
                A::AddViews(no_vantor, f);
                A::AddBackground(no_vantor, f);
              }),
              "");
  }
  for (bool navigator : {false, true}) {
    Scene scene(navigator, false);
    EXPECT_EQ(scene.views(), "");
    // The colours come from the viewport's renderer, so the Background needs neither navigator nor
    // camera. Searching back from position 0 tests for a prefix.
    EXPECT_EQ(scene.background().rfind("DEF browns Background {", 0), 0u);
  }
}

// Hands out the process-wide identifiers, except a 0 for the first question about one name.
class ForgetfulServer : public CPelPropIDServer {
 public:
  ForgetfulServer(CPelPropIDServer* real, std::string refused) : m_real(real), m_refused(refused) {}
  std::uint32_t GetPropID(const std::string& name) override {
    const int n = ++asked[name];
    if (name == m_refused && n == 1) return 0;
    // Forwards to the real server so that the identifiers match those the saved view's properties
    // are stored under.
    return m_real->GetPropID(name);
  }
  std::map<std::string, int> asked;

 private:
  CPelPropIDServer* m_real;
  std::string m_refused;
};

TEST(ViewWriter, PropertyIdentifiersLookedUpOnceAndAgainWhileZero) {
  Scene scene;
  scene.camera->SetPerspective(false);
  const CPelFrame f = frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  // Added before the counting server is installed, so lookups made while building the view are not
  // counted.
  scene.vantor.GetViewportManager()->AddView(saved_view("v", f, 1, 0.5f));
  ForgetfulServer server(GetPropIDServer(), "Navigator.Camera.Fov");
  const ViewPropertyIds saved = view_property_ids();
  // Earlier exports in this process may have filled the identifiers; without clearing them no
  // lookup would happen and the counts would stay 0.
  view_property_ids() = ViewPropertyIds{};
  SetPropIDServer(&server);

  const std::string first = scene.views();
  const std::string second = scene.views();
  // The server is a local object, so it is taken out before the checks, and the saved identifiers
  // are put back for later tests.
  SetPropIDServer(nullptr);
  view_property_ids() = saved;

  EXPECT_EQ(server.asked["Navigator.Camera.Location"], 1);
  EXPECT_EQ(server.asked["Navigator.Camera.Proj.Persp"], 1);
  // A 0 is not kept as an answer, so the second export asks again; the other two identifiers are
  // reused after one question.
  EXPECT_EQ(server.asked["Navigator.Camera.Fov"], 2);
  // Refused the first time, the field of view is missing only from the first export.
  EXPECT_NE(first.find("\"v\"\norientation"), std::string::npos) << first;
  EXPECT_NE(second.find("\"v\"\nfieldOfView 0.500000 "), std::string::npos) << second;
}

}  // namespace
