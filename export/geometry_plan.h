// What one IndexedFaceSet block of a host geoset writes, worked out before anything is
// written: its counts and lists, each checked against the element counts of the host arrays.
// What would reach past its array is left out: texture coordinates, normals or colours out of
// range are dropped from the block, and a geoset whose coordinate indices reach past its
// points is not writable at all.
#pragma once

#include <cstdint>

#include "PelSG.h"

namespace pel_export {

// What one geometry block writes, worked out before anything is written.
struct GeometryPlan {
  bool writable = false;
  std::uint64_t prims = 0;    // the set's primitive count: triangles, or strips
  std::uint64_t entries = 0;  // entries of each index list the block reads
  // A plain triangle set: its index lists (null here) come from the merge of its vertices.
  bool merge = false;
  sglVec3<float>* coords = nullptr;
  std::uint64_t coord_count = 0;
  sglVec2<float>* texcoords = nullptr;  // null: no texture coordinates written
  std::uint64_t texcoord_count = 0;
  bool with_normals = false;
  sglVec3<float>* normals = nullptr;
  std::uint64_t normal_count = 0;
  unsigned int* coord_index = nullptr;
  unsigned int* texcoord_index = nullptr;
  unsigned int* normal_index = nullptr;
  // Colours per vertex (3 or 4 floats each, the first three written), or null; a colour index
  // list of their own, or null when the coordinate indices serve (VRML97's rule too).
  const float* colors = nullptr;
  int color_components = 0;
  std::uint64_t color_count = 0;
  unsigned int* color_index = nullptr;
  // Strip sets: the index lists are strips of these lengths, unfolded into triangles; every
  // other kind lists independent triangles.
  bool strips = false;
  unsigned int* lengths = nullptr;
  // The faces are drawn from both sides (solid FALSE), or face front where they turn
  // clockwise (ccw FALSE): the set's state says so.
  bool two_sided = false;
  bool clockwise = false;
};

// A host array as the writers see it: whether the geoset has the list, its elements (null
// when it has none or holds none), and how many there are.
template <typename T>
struct HostArray {
  bool present = false;
  T* data = nullptr;
  std::uint64_t size = 0;
};

template <typename T>
inline HostArray<T> array_of(const sglDataPtr* list) {
  HostArray<T> a;
  if (!list) return a;
  a.present = true;
  a.data = static_cast<T*>(list->getData());
  if (a.data) a.size = list->getNumElements();
  return a;
}

// The first texture-coordinate set of state 0, as GetTexCoordArray finds it.
HostArray<sglVec2<float>> first_texcoords(const sglDrawable& drawable);

// The plan of each of the four kinds; `texcoords` are the texture coordinates the block is to
// write, or null.
GeometryPlan plan_of(const sglIndexedTriangleSet& set, sglVec2<float>* texcoords);
GeometryPlan plan_of(const sglIndexedTriangleStripSet& set, sglVec2<float>* texcoords);
GeometryPlan plan_of(const sglMonoIndexedTriangleStripSet& set, sglVec2<float>* texcoords);
GeometryPlan plan_of(const sglTriangleSet& set, sglVec2<float>* texcoords);
// The plan of a set of one of the four kinds (its kind as getPrimType says, checked against its
// class); any other set is not writable.
GeometryPlan plan_of_any(sglGeoSet& set, sglVec2<float>* texcoords);

}  // namespace pel_export
