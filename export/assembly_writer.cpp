// The walk over the document's assembly tree: a named Transform per placed group, the Shapes
// of every visible mesh actor, a progress report per actor, and the DEF names.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "CPelVRMLLoader.h"
#include "export_state.h"

namespace {

// A VRML97 reader accepts no "nan" or "inf"; such a number is written as 0.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

// Rotation of an orthonormal matrix (rows are the images of the axes) as a quaternion,
// computed in single precision; its sign is left as it comes, so w may be negative.
Quaternion matrix_to_quaternion(const sglMat4<float>& n) {
  const float trace = n[0] + n[5] + n[10];
  Quaternion q;
  if (trace > 0.0f) {
    const float s = static_cast<float>(std::sqrt(static_cast<double>(trace) + 1.0));
    const float t = 0.5f / s;
    q.w = s * 0.5f;
    q.x = (n[6] - n[9]) * t;
    q.y = (n[8] - n[2]) * t;
    q.z = (n[1] - n[4]) * t;
    return q;
  }
  // Start from the largest diagonal element, where the division is best conditioned.
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (n[5] > n[0]) i = 1;
  if (n[10] > n[5 * i]) i = 2;
  const int j = next[i];
  const int k = next[j];
  const float diagonal = n[5 * i] - (n[5 * j] + n[5 * k]);
  const float s = static_cast<float>(std::sqrt(static_cast<double>(diagonal) + 1.0));
  const float t = s != 0.0f ? 0.5f / s : 0.0f;
  float v[3];
  v[i] = s * 0.5f;
  v[j] = (n[4 * i + j] + n[4 * j + i]) * t;
  v[k] = (n[4 * i + k] + n[4 * k + i]) * t;
  q.w = (n[4 * j + k] - n[4 * k + j]) * t;
  q.x = v[0];
  q.y = v[1];
  q.z = v[2];
  return q;
}

struct AxisAngle {
  double axis[3] = {0, 0, 0};
  double angle = 0;
};

// The VRML97 rotation of a unit quaternion; anything that is not one gives the null rotation
// (0 0 0 0).
AxisAngle quaternion_to_axis_angle(const Quaternion& q) {
  AxisAngle r;
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(std::fabs(norm - 1.0) < 0.0001)) return r;
  const double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  r.angle = 2.0 * std::atan2(l, q.w);
  if (l > 0.00001) {
    r.axis[0] = q.x / l;
    r.axis[1] = q.y / l;
    r.axis[2] = q.z / l;
  } else {
    r.axis[0] = 1.0;
  }
  return r;
}

// Length of a whole matrix row (four elements), in single precision.
float row_length(const sglMat4<float>& m, int row) {
  const float* r = &m[4 * row];
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

struct Placement {
  AxisAngle rotation;
  double scale[3] = {1, 1, 1};
  double translation[3] = {0, 0, 0};
};

// Splits a group's placement into rotation, scale and translation. The rotation is that of
// the orthonormalised frame; an axis the orthonormalisation had to reverse (a mirror) keeps
// its direction through a negative scale factor.
Placement decompose(const sglMat4<float>& m) {
  float scale[3] = {row_length(m, 0), row_length(m, 1), row_length(m, 2)};
  CPelFrame frame;
  frame.SetMatLocalToGlobal(m);
  const sglVec3<float> a = frame.GetVx(), b = frame.GetVy(), c = frame.GetVz();
  frame.NormalizeOrthoAlongZ();
  if (a.dot(frame.GetVx()) < 0.0f) scale[0] = -scale[0];
  if (b.dot(frame.GetVy()) < 0.0f) scale[1] = -scale[1];
  if (c.dot(frame.GetVz()) < 0.0f) scale[2] = -scale[2];

  const sglMat4<float>& n = frame.GetMatLocalToGlobal();
  Placement p;
  p.rotation = quaternion_to_axis_angle(matrix_to_quaternion(n));
  for (int i = 0; i < 3; ++i) {
    p.scale[i] = scale[i];
    p.translation[i] = n[12 + i];
  }
  return p;
}

void write_transform_header(FILE* file, const std::string& name, const Placement& p) {
  const AxisAngle& r = p.rotation;
  std::fprintf(file,
               "DEF %s Transform {\ncenter 0.0 0.0 0.0 rotation %f %f %f %f scale %f %f %f "
               "translation %f %f %f \nchildren[\n",
               name.c_str(), finite_or_zero(r.axis[0]), finite_or_zero(r.axis[1]),
               finite_or_zero(r.axis[2]), finite_or_zero(r.angle), finite_or_zero(p.scale[0]),
               finite_or_zero(p.scale[1]), finite_or_zero(p.scale[2]),
               finite_or_zero(p.translation[0]), finite_or_zero(p.translation[1]),
               finite_or_zero(p.translation[2]));
}

bool is_vrml_keyword(const std::string& name) {
  static const char* const keywords[] = {"DEF",  "EXTERNPROTO", "FALSE",   "IS",
                                         "NULL", "PROTO",       "ROUTE",   "TO",
                                         "TRUE", "USE",         "eventIn", "eventOut",
                                         "exposedField", "field"};
  for (const char* keyword : keywords)
    if (name == keyword) return true;
  return false;
}

// Bytes that cannot stand in a VRML97 name (ISO/IEC 14772-1): controls and space,
// quotes, the number sign (it starts a comment), signs, backslash, braces, brackets, the
// full stop, separators, grave accent and DEL.
bool is_forbidden_in_name(unsigned char byte) {
  if (byte <= 0x20 || byte == 0x7F) return true;
  switch (byte) {
    case 0x22: case 0x23: case 0x27: case 0x2B: case 0x2C: case 0x2D: case 0x2E:
    case 0x3A: case 0x3B: case 0x5B: case 0x5C: case 0x5D: case 0x60: case 0x7B: case 0x7D:
      return true;
    default:
      return false;
  }
}

// One more actor written: "done / total" and its fraction. A total of 0 (an actor handed in
// as the root) reads as complete rather than as a division by zero.
void report_actor_progress(uint32_t done, uint32_t total) {
  char text[64];
  std::snprintf(text, sizeof text, "%lu / %lu", static_cast<unsigned long>(done),
                static_cast<unsigned long>(total));
  const float fraction =
      total == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text);
}

// A geoset of one of the four kinds the geometry writers take, cast to its class. The kind
// decides the writer; the class is checked too, so a set that misreports its kind is
// skipped like any other unknown kind.
struct GeoSetKind {
  sglTriangleSet* triangles = nullptr;
  sglIndexedTriangleSet* indexed = nullptr;
  sglIndexedTriangleStripSet* strips = nullptr;
  sglMonoIndexedTriangleStripSet* mono_strips = nullptr;
  bool known() const { return triangles || indexed || strips || mono_strips; }
};

GeoSetKind classify(sglGeoSet* set) {
  GeoSetKind kind;
  switch (set->getPrimType()) {
    case sglGeoSet::TRIANGLES:
      kind.triangles = dynamic_cast<sglTriangleSet*>(set);
      break;
    case sglGeoSet::INDEXED_TRIANGLES:
      kind.indexed = dynamic_cast<sglIndexedTriangleSet*>(set);
      break;
    case sglGeoSet::INDEXED_TRIANGLE_STRIPS:
      kind.strips = dynamic_cast<sglIndexedTriangleStripSet*>(set);
      break;
    case sglGeoSet::MONO_INDEXED_TRIANGLE_STRIPS:
      kind.mono_strips = dynamic_cast<sglMonoIndexedTriangleStripSet*>(set);
      break;
    default:
      break;
  }
  return kind;
}

}  // namespace

void CPelVRMLLoader::CreateVRMLName(std::string& name) const {
  if (name.empty()) {
    name = "no_name";
    return;
  }
  if (is_vrml_keyword(name)) {
    name.insert(0, "_");
    return;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) continue;  // the host's 8-bit encoding passes unchanged
    const bool leading_digit = i == 0 && byte >= '0' && byte <= '9';
    if (leading_digit || is_forbidden_in_name(byte)) name[i] = '_';
  }
}

long CPelVRMLLoader::WriteSceneGraph(FILE* file, CPelAssyNode* node) {
  if (!node || !file) return 0;
  // After a failed write (a full disk) nothing more is written: the export has failed.
  if (m_state->failed()) return 0;

  auto* actor = dynamic_cast<CPelActor*>(node);
  if (actor) {
    if (!dynamic_cast<CPelActorMesh*>(actor)) return 0;
    if (!static_cast<CPelDraw*>(actor)->IsShown()) return 0;
  }

  const bool has_transform =
      dynamic_cast<CPelKAssyGroup*>(node) && !dynamic_cast<CPelAssyRoot*>(node);
  if (has_transform) {
    std::string name = node->GetName();
    CreateVRMLName(name);
    write_transform_header(file, name, decompose(node->GetMatLocalToParent()));
  }

  long primitives = 0;
  if (actor) {
    if (auto* geode = dynamic_cast<sglGeode*>(actor->GetPresentable())) {
      for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
        auto* set = dynamic_cast<sglGeoSet*>(geode->getGeometry(i));
        if (!set) continue;
        primitives += set->getNumPrims();
        const GeoSetKind kind = classify(set);
        if (!kind.known()) continue;
        // A Shape is opened only for a set that can be written whole, so none stays open.
        if (!IsGeoSetWritable(set)) continue;
        WriteAttributes(file, actor, set, geode->getName());
        if (kind.triangles) WriteSglTriangleSet(file, actor, kind.triangles);
        if (kind.indexed) WriteSglIndexedTriangleSet(file, actor, kind.indexed);
        if (kind.strips) WriteSglIndexedTriangleStripSet(file, actor, kind.strips);
        if (kind.mono_strips) WriteSglMonoIndexedTriangleStripSet(file, actor, kind.mono_strips);
        if (std::ferror(file)) {
          m_state->stream_failed(errno);
          break;
        }
      }
      report_actor_progress(++m_num_done, m_num_actors);
    }
  }

  if (auto* group = dynamic_cast<CPelAssyGroup*>(node)) {
    // A snapshot: whatever a progress function does to the children, the walk stays valid.
    const std::set<CPelAssyNode*> children = group->GetChilds();
    for (CPelAssyNode* child : children)
      if (child) primitives += WriteSceneGraph(file, child);
  }

  if (has_transform) std::fputs("]}\n", file);
  return primitives;
}
