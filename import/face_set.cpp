// IndexedFaceSet geometry: every face set becomes at most one indexed triangle set whose
// attributes are all bound per corner through index lists.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deleteable_data_ptr.h"
#include "face_cuts.h"
#include "geometry_frame.h"
#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "tri_stripper.h"
#include "vrml97/vrml97.h"

namespace {

using vrml97::Node;

// Where the face walk reads the index of one attribute (normals, colours, texture coordinates).
struct IndexSource {
  const char* singular = "";  // the attribute's name in messages
  const char* plural = "";
  const char* field = "";           // the file's index field
  const Node* node = nullptr;       // the Normal, Color or TextureCoordinate node
  std::span<const float> values{};  // its vectors, colours or points, flattened
  bool used = false;
  bool per_corner = true;  // read at the corner's coordIndex position, else at the face number
  bool identity = false;   // no list: face k takes value k
  std::span<const int32_t> list{};
  uint32_t array_size = 0;  // elements of the array the values index
};

// What the pre-pass learns of coordIndex.
struct FaceCount {
  std::size_t faces = 0;
  std::size_t max_triangles = 0;
  std::size_t most_corners = 0;  // of the largest face
  uint32_t largest_corner = 0;   // largest coordIndex value other than -1, negatives counting huge
  bool has_corner = false;
};

FaceCount count_faces(std::span<const int32_t> coord_index) {
  FaceCount count;
  std::size_t corners = 0;
  uint32_t largest = 0;
  for (const int32_t v : coord_index) {
    if (v == -1) {
      ++count.faces;
      if (corners >= 3) count.max_triangles += corners - 2;
      count.most_corners = std::max(count.most_corners, corners);
      corners = 0;
    } else {
      ++corners;
      count.has_corner = true;
      largest = std::max(largest, static_cast<uint32_t>(v));
    }
  }
  if (corners > 0) {  // VRML97 lets the last face omit its -1
    ++count.faces;
    if (corners >= 3) count.max_triangles += corners - 2;
    count.most_corners = std::max(count.most_corners, corners);
  }
  count.largest_corner = largest;
  return count;
}

enum class IndexProblem { none, out_of_range, shorter_than_coord_index, fewer_than_faces };

// Whether any index the face walk will read lies outside the attribute's array, or the list
// ends before the walk does.
IndexProblem find_index_problem(const IndexSource& s, std::span<const int32_t> coord_index,
                                const FaceCount& count) {
  if (s.per_corner) {
    if (s.list.data() == coord_index.data())  // the corners' own coordinate indices
      return count.has_corner && count.largest_corner >= s.array_size ? IndexProblem::out_of_range
                                                                      : IndexProblem::none;
    if (s.list.size() < coord_index.size()) return IndexProblem::shorter_than_coord_index;
    unsigned outside = 0;  // without branches, so that the loop vectorises
    for (std::size_t i = 0; i < coord_index.size(); ++i)
      outside |= static_cast<unsigned>(coord_index[i] != -1) &
                 static_cast<unsigned>(static_cast<uint32_t>(s.list[i]) >= s.array_size);
    return outside ? IndexProblem::out_of_range : IndexProblem::none;
  }
  if (s.identity)
    return count.faces > s.array_size ? IndexProblem::fewer_than_faces : IndexProblem::none;
  if (s.list.size() < count.faces) return IndexProblem::fewer_than_faces;
  unsigned outside = 0;
  for (std::size_t k = 0; k < count.faces; ++k)
    outside |= static_cast<unsigned>(static_cast<uint32_t>(s.list[k]) >= s.array_size);
  return outside ? IndexProblem::out_of_range : IndexProblem::none;
}

std::string describe(const IndexSource& s, IndexProblem problem) {
  const std::string ignored = std::string(", ") + s.plural + " ignored";
  switch (problem) {
    case IndexProblem::out_of_range:
      return std::string(s.singular) + " index out of range" + ignored;
    case IndexProblem::shorter_than_coord_index:
      return std::string(s.field) + " shorter than coordIndex" + ignored;
    case IndexProblem::fewer_than_faces:
      return s.identity ? std::string("fewer ") + s.plural + " than faces" + ignored
                        : std::string(s.field) + " has fewer values than faces" + ignored;
    case IndexProblem::none: break;
  }
  return {};
}

// An attribute whose indices would reach outside its array, or whose list ends before the face
// walk does, is dropped for the whole face set with one warning: the host never receives an
// index it cannot follow, and the walk never reads past a list.
void validate(IndexSource& s, const Node* face_set, std::span<const int32_t> coord_index,
              const FaceCount& count) {
  if (!s.used) return;
  const IndexProblem problem = find_index_problem(s, coord_index, count);
  if (problem == IndexProblem::none) return;
  pel_import::warn_about(face_set, describe(s, problem));
  s.used = false;
}

// Finds the attribute's node, the face set's first child of `type`, and takes its values,
// `components` floats to an element. False when the face set has no such child.
bool find_values(IndexSource& s, const Node* face_set, std::string_view type,
                 std::string_view values_field, std::size_t components) {
  s.node = face_set->firstChildOfType(type);
  if (!s.node) return false;
  s.values = s.node->getFloats(values_field);
  s.array_size = static_cast<uint32_t>(s.values.size() / components);
  return true;
}

IndexSource normal_source(const Node* face_set, std::span<const int32_t> coord_index) {
  IndexSource s{.singular = "normal", .plural = "normals", .field = "normalIndex"};
  if (!find_values(s, face_set, "Normal", "vector", 3) || s.array_size == 0) return s;
  const auto normal_index = face_set->getInt32s("normalIndex");
  s.per_corner = face_set->getBool("normalPerVertex");
  s.used = true;
  if (s.per_corner) {
    if (normal_index.empty()) {
      s.list = coord_index;
    } else if (normal_index.size() == coord_index.size()) {
      s.list = normal_index;
    } else {
      s.used = false;  // a per-corner list that does not match coordIndex: no normals
    }
  } else if (normal_index.empty()) {
    s.identity = true;
  } else {
    s.list = normal_index;
  }
  return s;
}

IndexSource color_source(const Node* face_set, std::span<const int32_t> coord_index) {
  IndexSource s{.singular = "color", .plural = "colors", .field = "colorIndex"};
  if (!find_values(s, face_set, "Color", "color", 3)) return s;
  s.used = true;
  const auto color_index = face_set->getInt32s("colorIndex");
  s.per_corner = face_set->getBool("colorPerVertex");
  if (!color_index.empty()) {
    s.list = color_index;
  } else if (s.per_corner) {
    s.list = coord_index;
  } else {
    s.identity = true;
  }
  return s;
}

IndexSource tex_coord_source(const Node* face_set, std::span<const int32_t> coord_index,
                             bool textured) {
  IndexSource s{
      .singular = "texture coordinate", .plural = "texture coordinates", .field = "texCoordIndex"};
  if (!textured || !find_values(s, face_set, "TextureCoordinate", "point", 2)) return s;
  s.used = true;
  const auto tex_coord_index = face_set->getInt32s("texCoordIndex");
  s.list = tex_coord_index.empty() ? coord_index : tex_coord_index;
  return s;
}

// How the face walk reads one attribute: from a per-corner list at the corner's position, or
// one value for the whole face (the face's entry of a per-face list, or its number).
class AttributeReader {
 public:
  explicit AttributeReader(const IndexSource& s)
      : m_corner_list(s.used && s.per_corner ? s.list.data() : nullptr),
        m_face_list(s.used && !s.per_corner && !s.identity ? s.list.data() : nullptr),
        m_per_face(s.used && !s.per_corner) {}
  // Called at the first corner of each face, so only faces that exist are ever looked up.
  void startFace(std::size_t face_number) {
    if (m_per_face)
      m_face_value = m_face_list ? static_cast<uint32_t>(m_face_list[face_number])
                                 : static_cast<uint32_t>(face_number);
  }
  uint32_t at(std::size_t position) const {
    return m_corner_list ? static_cast<uint32_t>(m_corner_list[position]) : m_face_value;
  }

 private:
  const int32_t* m_corner_list;
  const int32_t* m_face_list;
  bool m_per_face;
  uint32_t m_face_value = 0;
};

// The `count` elements of an array of float tuples, copied into a host array.
template <typename Vec>
sglDataPtr* copy_tuples(std::span<const float> values, std::size_t count) {
  static_assert(sizeof(Vec) % sizeof(float) == 0 && alignof(Vec) == alignof(float));
  return host_copy(reinterpret_cast<const Vec*>(values.data()), count);
}

// The host's `count` vectors: the parsed floats themselves when they were taken out of the
// world (`taken`, when no other path reaches their node), else a copy of `values`.
template <typename Vec>
sglDataPtr* host_tuples(vrml97::TakenFloats taken, std::span<const float> values,
                        std::size_t count) {
  if (count > 0 && taken.size() == count * (sizeof(Vec) / sizeof(float)))
    return new sglDeleteableDataPtr<Vec>(taken.release(), static_cast<unsigned int>(count));
  return copy_tuples<Vec>(values, count);
}

// VRML97 colours are RGB; the host's carry alpha, here opaque.
sglDataPtr* copy_colors(std::span<const float> rgb, std::size_t count) {
  sglInlineDataPtr<sglVec4<float>>::Builder array(count);
  sglVec4<float>* out = array.data();
  for (std::size_t i = 0; i < count; ++i)
    out[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f};
  return array.finish(count);
}

// Reads the faces of coordIndex through the triangulator into the index arrays and counts them
// by corner count. A face with a coordinate index outside the coordinate array is counted but
// dropped: the host never receives an index it cannot follow.
pel_import::SourceFaces walk_faces(const Node* face_set, std::span<const int32_t> coord_index,
                                   const FaceCount& count, std::span<const float> points,
                                   const IndexSource& normals, const IndexSource& colors,
                                   const IndexSource& tex_coords,
                                   sglTriStripper<sglVertStructVNTC>& stripper,
                                   pel_import::IndexArrays& out) {
  pel_import::SourceFaces counted;
  const std::size_t num_points = points.size() / 3;
  // Only a face of four corners or more can be concave (and then only if the set says so).
  pel_import::ConcaveFaces concave(reinterpret_cast<const sglVec3<float>*>(points.data()),
                                   count.most_corners >= 4 && !face_set->getBool("convex"));
  AttributeReader normal_at(normals), color_at(colors), tex_coord_at(tex_coords);
  // The corners of one face; a face of more corners than the array holds takes the vector.
  constexpr std::size_t kShortFace = 32;
  sglVertStructVNTC short_face[kShortFace];
  std::vector<sglVertStructVNTC> long_face;
  const auto keep = [&out](const sglTriStripper<sglVertStructVNTC>::TriFace& tri) { out.add(tri); };
  const int32_t* const index = coord_index.data();
  const std::size_t size = coord_index.size();
  std::size_t face_number = 0;
  std::size_t faces_dropped = 0;
  // One face a turn: the values from `first` up to the next -1, or to the end (VRML97 lets the
  // last face omit its -1).
  for (std::size_t first = 0; first < size; ++face_number) {
    std::size_t last = first;
    bool in_range = true;
    for (; last < size && index[last] != -1; ++last)
      in_range &= static_cast<uint32_t>(index[last]) < num_points;
    const std::size_t corners = last - first;
    counted.count(corners);
    if (!in_range) {
      ++faces_dropped;
    } else {
      sglVertStructVNTC* face = short_face;
      if (corners > kShortFace) {
        long_face.resize(corners);
        face = long_face.data();
      }
      if (corners > 0) {
        normal_at.startFace(face_number);
        color_at.startFace(face_number);
        tex_coord_at.startFace(face_number);
      }
      for (std::size_t k = 0; k < corners; ++k) {
        const std::size_t i = first + k;
        face[k] = {static_cast<uint32_t>(index[i]), normal_at.at(i), tex_coord_at.at(i),
                   color_at.at(i)};
      }
      if (!concave.cut(face, corners, stripper, keep)) stripper.cutPolyFace(face, corners, keep);
    }
    first = last + 1;  // past the -1
  }
  if (faces_dropped > 0)
    pel_import::warn_about(face_set, std::to_string(faces_dropped) +
                                         (faces_dropped == 1 ? " face" : " faces") +
                                         " with a coordinate index out of range dropped");
  return counted;
}

// What the triangle set of a face set costs with `triangles` triangles: the set, its state, the
// arrays the translation below hands it, and the work of its triangles.
uint64_t triangle_set_bytes(uint64_t triangles, std::size_t num_points, const IndexSource& normals,
                            const IndexSource& colors, const IndexSource& tex_coords) {
  using pel_import::host_array_bytes;
  using pel_import::kHostBytes;
  const uint64_t index_lists = 1u + normals.used + colors.used + tex_coords.used;
  uint64_t bytes = kHostBytes<sglIndexedTriangleSet> + kHostBytes<sglDrawable::StateElement> +
                   host_array_bytes<sglVec3<float>>(num_points) +
                   index_lists * host_array_bytes<unsigned int>(3 * triangles) +
                   triangles * pel_import::kTriangleWorkBytes;
  if (colors.used) bytes += host_array_bytes<sglVec4<float>>(colors.array_size);
  if (normals.used) bytes += host_array_bytes<sglVec3<float>>(normals.array_size);
  if (tex_coords.used) bytes += host_array_bytes<sglVec2<float>>(tex_coords.array_size);
  return bytes;
}

}  // namespace

sglLoadFile_wrl::FaceSetResult sglLoadFile_wrl::translateFaceSet(const vrml97::Node* shape,
                                                                 const vrml97::Node* face_set,
                                                                 sglGeode* geode,
                                                                 StateletList& statelets,
                                                                 bool textured) {
  sglTriStripper<sglVertStructVNTC> stripper;
  nameGeode(geode, shape, face_set);
  addSidednessStatelets(face_set, statelets);

  const Node* coordinate = face_set->firstChildOfType("Coordinate");
  if (!coordinate) {
    pel_import::log_message("No Coordinate Nodes in IndexedFaceSet\n");
    pel_import::log_place(face_set->sourceFile(), face_set->sourceLine());
    return {false, textured};
  }
  const auto points = coordinate->getFloats("point");
  const std::size_t num_points = points.size() / 3;
  const auto coord_index = face_set->getInt32s("coordIndex");

  IndexSource normals = normal_source(face_set, coord_index);
  IndexSource colors = color_source(face_set, coord_index);
  IndexSource tex_coords = tex_coord_source(face_set, coord_index, textured);
  const FaceCount count = count_faces(coord_index);
  validate(normals, face_set, coord_index, count);
  validate(colors, face_set, coord_index, count);
  validate(tex_coords, face_set, coord_index, count);
  // Without usable texture coordinates the texture statelets stay, but nothing maps them.
  textured = tex_coords.used;
  const FaceSetResult result{true, textured};

  // Charged before anything is made: the triangle set with its index arrays made for as many
  // triangles as the faces can give.
  const uint64_t planned =
      triangle_set_bytes(count.max_triangles, num_points, normals, colors, tex_coords);
  if (!charge(planned)) return result;
  pel_import::IndexArrays indices(count.max_triangles, normals.used, tex_coords.used, colors.used);
  const pel_import::SourceFaces counted = walk_faces(face_set, coord_index, count, points, normals,
                                                     colors, tex_coords, stripper, indices);
  stripper.reportSuppressedWarnings();
  countSourceFaces(counted);

  // The face set's own lists are no longer read.
  releaseIfReachedOnce(face_set);

  const uint32_t num_tris = stripper.m_numtris;
  // The index arrays stay as made; the work of triangles the faces did not give is given back.
  refund(num_tris == 0 ? planned
                       : (count.max_triangles - num_tris) * pel_import::kTriangleWorkBytes);
  if (num_tris == 0) return result;

  const std::size_t num_indices = std::size_t(num_tris) * 3;
  TriangleSetArrays arrays;
  arrays.triangles = num_tris;
  arrays.coords =
      host_tuples<sglVec3<float>>(takeFloatsIfReachedOnce(coordinate, "point"), points, num_points);
  arrays.coord_index = indices.coord.finish(num_indices);
  if (colors.used) {
    arrays.colors = copy_colors(colors.values, colors.array_size);
    releaseIfReachedOnce(colors.node);
    arrays.color_index = indices.color.finish(num_indices);
  }
  if (normals.used) {
    arrays.normals = host_tuples<sglVec3<float>>(takeFloatsIfReachedOnce(normals.node, "vector"),
                                                 normals.values, normals.array_size);
    arrays.normal_index = indices.normal.finish(num_indices);
  }
  if (textured) {
    arrays.tex_coords =
        host_tuples<sglVec2<float>>(takeFloatsIfReachedOnce(tex_coords.node, "point"),
                                    tex_coords.values, tex_coords.array_size);
    arrays.tex_index = indices.tex.finish(num_indices);
  }
  addTriangleSet(geode, statelets, arrays);
  return result;
}
