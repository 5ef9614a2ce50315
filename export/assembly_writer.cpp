// The walk over the document's assembly tree: a named Transform per placed group, the Shapes
// of every visible mesh actor, a progress report per actor, and the DEF names.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "export_state.h"
#include "number_format.h"

namespace {

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

// Rotation of an orthonormal matrix (rows are the images of the axes, elements as in
// sglMat4) as a quaternion, computed in the precision T (single precision for the placements
// without shear); its sign is left as it comes, so w may be negative.
template <typename T, typename Matrix>
Quaternion matrix_to_quaternion(const Matrix& n) {
  const T trace = n[0] + n[5] + n[10];
  Quaternion q;
  if (trace > T(0)) {
    const T s = static_cast<T>(std::sqrt(static_cast<double>(trace) + 1.0));
    const T t = T(0.5) / s;
    q.w = s * T(0.5);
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
  const T diagonal = n[5 * i] - (n[5 * j] + n[5 * k]);
  const T s = static_cast<T>(std::sqrt(static_cast<double>(diagonal) + 1.0));
  const T t = s != T(0) ? T(0.5) / s : T(0);
  T v[3];
  v[i] = s * T(0.5);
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
  bool sheared = false;  // the scale is along scale_orientation's axes
  AxisAngle scale_orientation;
  double translation[3] = {0, 0, 0};
};

// Placements without shear: the rotation is that of the orthonormalised frame; an axis the
// orthonormalisation had to reverse (a mirror) keeps its direction through a negative scale
// factor.
Placement decompose_unsheared(const sglMat4<float>& m) {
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
  p.rotation = quaternion_to_axis_angle(matrix_to_quaternion<float>(n));
  for (int i = 0; i < 3; ++i) {
    p.scale[i] = scale[i];
    p.translation[i] = n[12 + i];
  }
  return p;
}

// 3 x 3 matrices in double precision, element [r][c], acting on column vectors.
using Mat3 = std::array<std::array<double, 3>, 3>;

double determinant(const Mat3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Whether the rows of the placement's 3 x 3 part (the images of the axes) are orthogonal, so
// that it is a rotation times a diagonal scale, up to the rounding of single precision.
bool is_rotation_times_scale(const sglMat4<float>& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      double dot = 0, li = 0, lj = 0;
      for (int c = 0; c < 3; ++c) {
        dot += double(m[4 * i + c]) * m[4 * j + c];
        li += double(m[4 * i + c]) * m[4 * i + c];
        lj += double(m[4 * j + c]) * m[4 * j + c];
      }
      if (std::fabs(dot) > 1e-5 * std::sqrt(li * lj)) return false;
    }
  return true;
}

// a = u * diag(sigma) * v^T, u and v proper rotations: a reflection shows as a negative sigma.
struct SingularValues {
  Mat3 u{};
  double sigma[3] = {0, 0, 0};
  Mat3 v{};
};

// The singular-value decomposition by one-sided Jacobi rotations (the columns of a * v are
// made orthogonal).
SingularValues singular_values(const Mat3& a) {
  SingularValues d;
  Mat3& u = d.u;
  Mat3& v = d.v;
  double* const sigma = d.sigma;
  Mat3 b = a;
  v = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (int r = 0; r < 3; ++r) {
          alpha += b[r][p] * b[r][p];
          beta += b[r][q] * b[r][q];
          gamma += b[r][p] * b[r][q];
        }
        if (gamma == 0.0 || std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta)) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
        for (Mat3* m : {&b, &v})
          for (int r = 0; r < 3; ++r) {
            const double mp = (*m)[r][p], mq = (*m)[r][q];
            (*m)[r][p] = c * mp - s * mq;
            (*m)[r][q] = s * mp + c * mq;
          }
      }
    if (!rotated) break;
  }
  // The columns of b are u's columns times sigma; a column of zero length (a singular
  // placement) is made perpendicular to the others.
  int zero = -1;
  for (int c = 0; c < 3; ++c) {
    sigma[c] = std::sqrt(b[0][c] * b[0][c] + b[1][c] * b[1][c] + b[2][c] * b[2][c]);
    if (sigma[c] == 0.0) {
      zero = c;
      continue;
    }
    for (int r = 0; r < 3; ++r) u[r][c] = b[r][c] / sigma[c];
  }
  if (zero >= 0) {
    const int c1 = (zero + 1) % 3, c2 = (zero + 2) % 3;
    if (sigma[c1] == 0.0 || sigma[c2] == 0.0) {
      // Two or three zero columns: any frame will do, the scale flattens it anyway.
      u = v;
    } else {
      for (int r = 0; r < 3; ++r)
        u[r][zero] = u[(r + 1) % 3][c1] * u[(r + 2) % 3][c2] - u[(r + 2) % 3][c1] * u[(r + 1) % 3][c2];
    }
  }
  for (Mat3* m : {&v, &u})
    if (determinant(*m) < 0) {
      for (int r = 0; r < 3; ++r) (*m)[r][0] = -(*m)[r][0];
      sigma[0] = -sigma[0];
    }
  return d;
}

// A rotation acting on column vectors, as the quaternion of the row-vector matrix (its
// transpose) that matrix_to_quaternion reads.
AxisAngle axis_angle_of(const Mat3& r) {
  std::array<double, 16> n{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) n[std::size_t(4 * i + j)] = r[j][i];
  return quaternion_to_axis_angle(matrix_to_quaternion<double>(n));
}

// A sheared placement, exactly: VRML97 composes rotation R, scale orientation SR and scale S
// as R * SR * S * SR^T, which the singular-value decomposition A = U S V^T gives with
// SR = V and R = U V^T.
Placement decompose_sheared(const sglMat4<float>& m) {
  Mat3 a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[4 * c + r];  // column r is the image of axis r
  const SingularValues svd = singular_values(a);
  const Mat3& u = svd.u;
  const Mat3& v = svd.v;
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += u[i][k] * v[j][k];
  Placement p;
  p.sheared = true;
  p.rotation = axis_angle_of(r);
  p.scale_orientation = axis_angle_of(v);
  for (int i = 0; i < 3; ++i) {
    p.scale[i] = svd.sigma[i];
    p.translation[i] = m[12 + i];
  }
  return p;
}

// Splits a group's placement into rotation, scale (along a scale orientation where the
// placement shears) and translation.
Placement decompose(const sglMat4<float>& m) {
  return is_rotation_times_scale(m) ? decompose_unsheared(m) : decompose_sheared(m);
}

// A scale the decomposition found beyond float's range is written as 0 (finite_or_zero).
void write_transform_header(FILE* file, const std::string& name, const Placement& p) {
  pel_export::TextBuffer out(file);
  const AxisAngle& r = p.rotation;
  out.put("DEF ");
  out.put(name);
  out.put(" Transform {\ncenter 0.0 0.0 0.0 rotation ");
  out.put_fixed6_each({r.axis[0], r.axis[1], r.axis[2], r.angle}, " ");
  out.put("scale ");
  out.put_fixed6_each({p.scale[0], p.scale[1], p.scale[2]}, " ");
  if (p.sheared) {
    const AxisAngle& o = p.scale_orientation;
    out.put("scaleOrientation ");
    out.put_fixed6_each({o.axis[0], o.axis[1], o.axis[2], o.angle}, " ");
  }
  out.put("translation ");
  out.put_fixed6_each({p.translation[0], p.translation[1], p.translation[2]}, " ");
  out.put("\nchildren[\n");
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
  const std::string text = std::to_string(done) + " / " + std::to_string(total);
  const float fraction =
      total == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text.c_str());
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

// Deepest nesting of nodes that our parser kit (like most readers) accepts: 1000 levels. Above
// the assembly tree stand the axis turn and the root group; below a Transform, a Shape, its
// Appearance and the Material or texture in it. So Transforms nest 994 deep at most, and
// below that depth each actor's Shapes go into one Transform of the whole placement from
// there down, so that what the kit loaded, the export writes in a form it loads again.
constexpr unsigned int kMaxNestingLevels = 1000;
constexpr unsigned int kMaxNestedTransforms = kMaxNestingLevels - 2 - 1 - 3;

// Actors that are not mesh actors, or are hidden, are left out with everything below them.
bool left_out(CPelActor& actor) {
  return !dynamic_cast<CPelActorMesh*>(&actor) || !static_cast<CPelDraw&>(actor).IsShown();
}

// A group that is written as a Transform: a CPelKAssyGroup other than the assembly root.
bool is_placed_group(CPelAssyNode& node) {
  return dynamic_cast<CPelKAssyGroup*>(&node) && !dynamic_cast<CPelAssyRoot*>(&node);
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
  // A byte-order mark where a name starts reads as white space, which would leave the rest
  // to stand as a name of its own.
  if (name.compare(0, 3, "\xEF\xBB\xBF") == 0) name.replace(0, 3, "___");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) continue;  // the host's 8-bit encoding passes unchanged
    const bool leading_digit = i == 0 && byte >= '0' && byte <= '9';
    if (leading_digit || is_forbidden_in_name(byte)) name[i] = '_';
  }
}

long CPelVRMLLoader::WriteSceneGraph(FILE* file, CPelAssyNode* node) {
  return WriteNode(file, node, 0);
}

long CPelVRMLLoader::WriteNode(FILE* file, CPelAssyNode* node, unsigned int depth) {
  if (!node || !file) return 0;
  // After a failed write (a full disk) nothing more is written: the export has failed.
  if (m_state->failed()) return 0;

  auto* actor = dynamic_cast<CPelActor*>(node);
  if (actor && left_out(*actor)) return 0;

  const bool has_transform = is_placed_group(*node);
  if (has_transform) WriteTransformHeader(file, *node, node->GetMatLocalToParent());

  long primitives = actor ? WriteActorShapes(file, actor) : 0;

  if (auto* group = dynamic_cast<CPelAssyGroup*>(node)) {
    // Every group counts, placed or not, so that the walk's own recursion stays as bounded as
    // the nesting of the file.
    if (++depth >= kMaxNestedTransforms) {
      primitives += WriteFlattened(file, group);
    } else {
      // A snapshot: whatever a progress function does to the children, the walk stays valid.
      const std::vector<CPelAssyNode*> children = group->GetChilds();
      for (CPelAssyNode* child : children)
        if (child) primitives += WriteNode(file, child, depth);
    }
  }

  if (has_transform) std::fputs("]}\n", file);
  return primitives;
}

void CPelVRMLLoader::WriteTransformHeader(FILE* file, CPelAssyNode& node,
                                          const sglMat4<float>& placement) const {
  std::string name = node.GetName();
  CreateVRMLName(name);
  write_transform_header(file, name, decompose(placement));
}

long CPelVRMLLoader::WriteActorShapes(FILE* file, CPelActor* actor) {
  auto* geode = dynamic_cast<sglGeode*>(actor->GetPresentable());
  if (!geode) return 0;
  long primitives = 0;
  for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
    auto* set = dynamic_cast<sglGeoSet*>(geode->getGeometry(i));
    if (!set) continue;
    primitives += set->getNumPrims();
    const GeoSetKind kind = classify(set);
    if (!kind.known()) continue;
    // A Shape is opened only for a set that can be written whole, so none stays open.
    if (!IsGeoSetWritable(actor, set)) continue;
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
  return primitives;
}

long CPelVRMLLoader::WriteFlattened(FILE* file, CPelAssyGroup* group) {
  struct Pending {
    CPelAssyNode* node;
    sglMat4<float> parent_to_group;  // from the node's parent's frame to the group's
  };
  std::vector<Pending> stack;
  const auto push_children = [&](CPelAssyGroup& g, const sglMat4<float>& to_group) {
    const std::vector<CPelAssyNode*> children = g.GetChilds();
    for (auto it = children.rbegin(); it != children.rend(); ++it)  // the first on top
      if (*it) stack.push_back({*it, to_group});
  };
  push_children(*group, sglMat4<float>());
  long primitives = 0;
  while (!stack.empty() && !m_state->failed()) {
    const Pending next = stack.back();
    stack.pop_back();
    auto* actor = dynamic_cast<CPelActor*>(next.node);
    if (actor && left_out(*actor)) continue;
    const sglMat4<float> to_group = is_placed_group(*next.node)
                                        ? next.node->GetMatLocalToParent() * next.parent_to_group
                                        : next.parent_to_group;
    if (actor) {
      WriteTransformHeader(file, *next.node, to_group);
      primitives += WriteActorShapes(file, actor);
      std::fputs("]}\n", file);
    }
    if (auto* below = dynamic_cast<CPelAssyGroup*>(next.node)) push_children(*below, to_group);
  }
  return primitives;
}
