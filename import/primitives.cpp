// Box, Cone, Cylinder and Sphere: the host's analytic primitives, each under a transform that
// moves it from the host's placement (see sgl_primitives.h) to where VRML97 puts it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>

#include "deleteable_data_ptr.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

namespace {

using vrml97::Node;
using Matrix = sglMat4<float>;

// Values the host receives unchanged.
constexpr int kOverall = sglGeoSet::OVERALL;  // 1
constexpr int kFloatData = sglGeoSet::FLOAT;  // 6
static_assert(kOverall == 1 && kFloatData == 6);

// Tessellation factors per primitive and count.
constexpr float kConeSegments = 30.0f;
constexpr float kCylinderSegments = 40.0f;
constexpr float kCylinderBands = 5.0f;
constexpr float kSphereSegments = 50.0f;
constexpr float kSphereBands = 15.0f;

// m_tess_factor times a factor, in single precision, truncated toward zero. A refinement that
// makes the product negative or not a number gives 0, one too large the largest count: the
// conversion never leaves the range of the count.
unsigned int tessellation_count(float tess_factor, float factor) {
  const float product = tess_factor * factor;
  if (!(product > 0.0f)) return 0;
  if (product >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<unsigned int>(product);
}

// -s/2, formed as the negated value widened to double, halved and rounded to float.
float minus_half(float s) { return static_cast<float>(static_cast<double>(-s) * 0.5); }

Matrix translation(float x, float y, float z) {
  Matrix m;
  m.makeTrans(x, y, z);
  return m;
}

Matrix rotation_about_x(double angle) {
  Matrix m;
  makeAxisAngleMatrix(m, angle, 1.0f, 0.0f, 0.0f);
  return m;
}

// Row-by-column product with each sum added from k = 0 to 3 in single precision, so that the
// placement has the same bits on every machine.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = a(i, 0) * b(0, j);
      for (int k = 1; k < 4; ++k) sum += a(i, k) * b(k, j);
      r(i, j) = sum;
    }
  return r;
}

// The first three values of a float field, zeros where the field is short.
sglVec3<float> three_floats(const Node* node, const char* field) {
  const std::span<const float> v = node->getFloats(field);
  if (v.size() < 3) return {};
  return {v[0], v[1], v[2]};
}

// The tessellation counts of the curved primitives for a tessellation factor.
struct Counts {
  unsigned int cone_segments, cylinder_segments, cylinder_bands, sphere_segments, sphere_bands;
};

Counts counts_for(float tess_factor) {
  return {tessellation_count(tess_factor, kConeSegments),
          tessellation_count(tess_factor, kCylinderSegments),
          tessellation_count(tess_factor, kCylinderBands),
          tessellation_count(tess_factor, kSphereSegments),
          tessellation_count(tess_factor, kSphereBands)};
}

// What the primitive for a geometry type costs once made: the host primitive with its vertex
// data and the work of its triangles, its colour and the transform that places it. 0 for a type
// that is not a primitive.
uint64_t primitive_bytes(const std::string& type, const Counts& c) {
  using pel_import::kHostBytes;
  sglPrimitiveSize size;
  if (type == "Box") {
    size = sglCube::sizeFor();
  } else if (type == "Cone") {
    size = sglCone::sizeFor(c.cone_segments);
  } else if (type == "Cylinder") {
    size = sglCylinder::sizeFor(c.cylinder_segments, c.cylinder_bands, true);
  } else if (type == "Sphere") {
    size = sglSphere::sizeFor(c.sphere_segments, c.sphere_bands);
  } else {
    return 0;
  }
  const uint64_t vertices = size.bytes() + size.triangles * pel_import::kTriangleWorkBytes;
  constexpr uint64_t kLargest = std::max(
      {kHostBytes<sglCube>, kHostBytes<sglCone>, kHostBytes<sglCylinder>, kHostBytes<sglSphere>});
  // Its coordinate, normal and index lists' wrappers with their vectors.
  constexpr uint64_t kLists =
      3 * (kHostBytes<sglVectorDataPtr<sglVec3<float>>> + pel_import::kBlockBytes);
  return vertices + kLargest + kLists + pel_import::host_array_bytes<sglVec4<float>>(1) +
         kHostBytes<sglTransform<float>> + kHostBytes<sglDrawable::StateElement>;
}

// The host primitive for `geometry` and, in `placement`, the matrix of its transform (with row
// vectors the left factor acts first). Null for a type that is not a primitive.
sglGeoSet* make_primitive(const Node* geometry, const Counts& counts, Matrix& placement) {
  constexpr double kHalfPi = std::numbers::pi / 2;
  constexpr double kPi = std::numbers::pi;
  const std::string& type = geometry->typeName();
  if (type == "Box") {
    const sglVec3<float> size = three_floats(geometry, "size");
    placement = translation(minus_half(size.x), minus_half(size.y), minus_half(size.z));
    return new sglCube(size.x, size.y, size.z);
  }
  if (type == "Cone") {
    const float height = geometry->getFloat("height");
    placement =
        multiply(multiply(translation(0.0f, 0.0f, minus_half(height)), rotation_about_x(kPi)),
                 rotation_about_x(kHalfPi));
    return new sglCone(counts.cone_segments, height, geometry->getFloat("bottomRadius"));
  }
  if (type == "Cylinder") {
    const float height = geometry->getFloat("height");
    const float radius = geometry->getFloat("radius");
    placement = multiply(translation(0.0f, 0.0f, minus_half(height)), rotation_about_x(kHalfPi));
    return new sglCylinder(counts.cylinder_segments, counts.cylinder_bands, height, radius, radius,
                           true);
  }
  if (type == "Sphere") {
    const float radius = geometry->getFloat("radius");
    const float shift = minus_half(radius);
    placement = multiply(translation(shift, shift, shift), rotation_about_x(kHalfPi));
    return new sglSphere(counts.sphere_segments, counts.sphere_bands, radius);
  }
  return nullptr;
}

// One colour for the whole primitive: the Material's diffuseColor, opaque. It is given beside
// the material statelet, also in colour-material mode, and is not counted as a material.
void set_overall_colour(sglGeoSet* primitive, const Node* material) {
  const std::span<const float> c = material->getFloats("diffuseColor");
  const sglVec4<float> colour = c.size() >= 3 ? sglVec4<float>(c[0], c[1], c[2], 1.0f)
                                              : sglVec4<float>(0.8f, 0.8f, 0.8f, 1.0f);
  primitive->setColorList(kOverall, host_copy(&colour, 1), kFloatData, 4, 0, 0);
}

}  // namespace

sglTransform<float>* sglLoadFile_wrl::translatePrimitive(const vrml97::Node* shape,
                                                         const vrml97::Node* geometry,
                                                         sglGeode* geode, StateletList& statelets) {
  nameGeode(geode, shape, geometry);
  const Counts counts = counts_for(m_tess_factor);
  // Charged from the counts before the primitive is made: its vertices cost the same whenever
  // the host generates them.
  const uint64_t bytes = primitive_bytes(geometry->typeName(), counts);
  if (bytes == 0 || !charge(bytes)) return nullptr;
  Matrix placement;
  sglGeoSet* const primitive = make_primitive(geometry, counts, placement);
  if (!primitive) return nullptr;

  auto* transform = new sglTransform<float>;
  transform->setMatrix(placement);
  if (const Node* appearance = shape->firstChildOfType("Appearance"))
    if (const Node* material = appearance->firstChildOfType("Material"))
      set_overall_colour(primitive, material);
  // Primitives carry no texture coordinates, whether or not the appearance applied a texture.
  primitive->setState(0, statelets, static_cast<sglTexCoords*>(nullptr));
  geode->addGeometry(primitive);
  return transform;
}
