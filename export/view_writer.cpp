// The cameras and the background of an export: a group of Viewpoints for the current camera
// and the saved views, and a Background from the selected viewport's colours.
#include <cmath>
#include <cstdio>
#include <string>

#include "CPelVRMLLoader.h"
#include "def_names.h"
#include "number_format.h"
#include "view_writer.h"

ViewPropertyIds& view_property_ids() {
  static ViewPropertyIds ids;
  return ids;
}

namespace {

using Vec3 = sglVec3<float>;

// A rotation as a quaternion (x, y, z, w), single precision.
struct Quat {
  float x, y, z, w;
};

// Hamilton product a * b: b is applied first.
Quat multiply(const Quat& a, const Quat& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Unit length, the reciprocal taken in double; a zero vector stays zero.
Vec3 normalized(Vec3 v) {
  const float l = std::sqrt(v.dot(v));
  if (l != 0.0f) v = v * static_cast<float>(1.0 / static_cast<double>(l));
  return v;
}

bool nearly_zero(float squared_length) { return static_cast<double>(squared_length) < 1e-8; }

// The rotation about the unit `axis` whose angle has the cosine `c`.
Quat rotation_of_cosine(const Vec3& axis, float c) {
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  const float h = std::acos(c) * 0.5f;
  const float s = std::sin(h);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// The rotation that takes VRML97's default view direction (0, 0, -1) onto the unit `d`.
Quat view_direction_rotation(const Vec3& d) {
  Vec3 axis(d.y, -d.x, 0.0f);
  if (nearly_zero(axis.x * axis.x + axis.y * axis.y + 0.0f * 0.0f)) {
    // Along the Z axis: a half turn about Y when looking along +Z, nothing otherwise.
    return d.z > 0.0f ? Quat{0.0f, 1.0f, 0.0f, 0.0f} : Quat{0.0f, 0.0f, 0.0f, 1.0f};
  }
  return rotation_of_cosine(normalized(axis), -d.z);
}

// The turn about the view direction `d` that takes the turned default up `r` onto the
// camera's up `u` (both perpendicular to `d`). Its signed angle comes from the sine and the
// cosine together: the cosine alone cannot tell angles near 0 or a half turn apart in single
// precision, and the axis of r x u, normalised, is lost to rounding there and undefined for
// an upside-down camera, where only a half turn about `d` keeps the view direction.
Quat up_rotation(const Vec3& r, const Vec3& u, const Vec3& d) {
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float half = std::atan2(r.cross(u).dot(d), r.dot(u)) * 0.5f;
  const float s = std::sin(half);
  return {d.x * s, d.y * s, d.z * s, std::cos(half)};
}

// The camera of the selected viewport's navigator, or null.
CPelCamera* main_camera(CPelViewport* viewport) {
  CPelNavigator* navigator = viewport ? viewport->GetNavigator() : nullptr;
  return navigator ? navigator->GetCamera() : nullptr;
}

void look_up_view_property_ids() {
  ViewPropertyIds& ids = view_property_ids();
  CPelPropIDServer* server = GetPropIDServer();
  if (!server) return;
  if (ids.location == 0) ids.location = server->GetPropID("Navigator.Camera.Location");
  if (ids.perspective == 0) ids.perspective = server->GetPropID("Navigator.Camera.Proj.Persp");
  if (ids.fov == 0) ids.fov = server->GetPropID("Navigator.Camera.Fov");
}

// The field of view a saved view was taken with: its value when the view was perspective,
// else 0 (no fieldOfView line).
float saved_view_fov(const CPelPropertySet& properties) {
  const ViewPropertyIds& ids = view_property_ids();
  const auto* perspective = dynamic_cast<CPelProp<bool>*>(properties.GetProperty(ids.perspective));
  if (!perspective || !perspective->GetValue()) return 0.0f;
  const auto* fov = dynamic_cast<CPelPropNumerical<float>*>(properties.GetProperty(ids.fov));
  return fov ? fov->GetValue() : 0.0f;
}

}  // namespace

void CPelVRMLLoader::AddViews(FILE* file) const {
  if (!file || !m_vantor) return;
  CPelViewportManager* manager = m_vantor->GetViewportManager();
  if (!manager) return;
  CPelCamera* camera = main_camera(manager->GetViewportSelected());
  if (!camera) return;

  std::fputs("Group {\nchildren [", file);
  const float camera_fov =
      camera->IsPerspective() ? static_cast<float>(camera->GetFOVPaper()) : 0.0f;
  const CPelFrame camera_frame = static_cast<CPelDraw*>(camera)->GetFrameInParent();
  WriteView(file, camera_frame.GetOrigin(), camera_frame.GetVz(), camera_frame.GetVy(),
            "Zorbix Vantor Main Camera", camera_fov);

  CPelFList<CPelView>* views = manager->GetViews();
  if (views) {
    look_up_view_property_ids();
    for (CPelView* view : *views) {
      if (!view) continue;
      const CPelPropertySet* properties = view->GetNavigatorProperties();
      if (!properties) continue;
      const auto* location =
          dynamic_cast<CPelPropLocation*>(properties->GetProperty(view_property_ids().location));
      if (!location) continue;
      const CPelFrame& frame = location->GetLocation().GetFrame();
      WriteView(file, frame.GetOrigin(), frame.GetVz(), frame.GetVy(), view->GetName(),
                saved_view_fov(*properties));
    }
  }
  std::fputs("] \n}", file);
}

void CPelVRMLLoader::WriteView(FILE* file, const sglVec3<float>& position,
                               const sglVec3<float>& z_axis, const sglVec3<float>& y_axis,
                               const std::string& description, const float& field_of_view) const {
  if (!file) return;
  const Vec3 center = position - z_axis;  // the camera looks along -Z of its frame
  Vec3 axis;
  float angle = 0.0f;
  ConvertCameraModel(position, center, y_axis, axis, angle);

  pel_export::TextBuffer out(file);
  out.put("Viewpoint { \ndescription");
  out.put(pel_export::quoted(description));
  // A view wider than a right angle, or none at all, is left to the browser's default.
  if (field_of_view > 0.0f && static_cast<double>(field_of_view) < 1.5707963267948966) {
    out.put("\nfieldOfView ");
    out.put_fixed6_each({field_of_view}, " ");
  }
  out.put("\norientation ");
  out.put_fixed6_each({axis.x, axis.y, axis.z, angle}, " ");
  out.put("\nposition ");
  out.put_fixed6_each({position.x, position.y, position.z}, " ");
  out.put("\n}\n");
}

void CPelVRMLLoader::ConvertCameraModel(const sglVec3<float>& eye, const sglVec3<float>& center,
                                        const sglVec3<float>& up, sglVec3<float>& axis,
                                        float& angle) const {
  const Vec3 d = normalized(center - eye);
  const Vec3 u = normalized(up);
  const Vec3 u_perp = normalized(u - d * u.dot(d));

  const Quat q1 = view_direction_rotation(d);
  const Quat turned_up = multiply(multiply(q1, Quat{0.0f, 1.0f, 0.0f, 0.0f}), conjugate(q1));
  const Vec3 r(turned_up.x, turned_up.y, turned_up.z);
  const Quat q = multiply(up_rotation(r, u_perp, d), q1);

  // Rounding may carry w a hair past 1 in magnitude; acos would then give NaN.
  const float w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
  const float h = std::acos(w);
  const float s = std::sin(h);
  angle = h + h;
  if (static_cast<double>(s) > -1e-8 && static_cast<double>(s) < 1e-8) {
    axis.set(1.0f, 0.0f, 0.0f);
  } else {
    const float inv = 1.0f / s;
    axis.set(q.x * inv, q.y * inv, q.z * inv);
  }
}

void CPelVRMLLoader::AddBackground(FILE* file) const {
  if (!m_vantor || !file) return;
  CPelViewportManager* manager = m_vantor->GetViewportManager();
  CPelViewport* viewport = manager ? manager->GetViewportSelected() : nullptr;
  if (!viewport) return;

  const CPelColor top = viewport->GetRenderer().GetBkColor();
  const CPelColor foot = viewport->GetRenderer().GetBkFootColor();
  pel_export::TextBuffer out(file);
  // One sky colour: its channels, the first two followed by a space.
  const auto put_color = [&out](const CPelColor& c, float factor) {
    for (int i = 0; i < 3; ++i) {
      if (i) out.put_literal(" ");
      out.put_fixed6(static_cast<double>(static_cast<float>(c[i]) * factor / 255.0f));
    }
  };
  // The sky runs from the top colour at the zenith to the foot colour at the nadir, through
  // half the top colour at the horizon; sky angles lie in [0, pi].
  out.put("DEF ");
  out.put(pel_export::kBackgroundName);
  out.put(" Background { skyAngle [0, 3.14159] skyColor [");
  put_color(top, 1.0f);
  out.put_literal(", ");
  put_color(top, 0.5f);
  out.put_literal(", ");
  put_color(foot, 1.0f);
  out.put_literal("] }");
}
