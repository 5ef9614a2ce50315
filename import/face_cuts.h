#pragma once
// What the geometry translations share to cut faces into host triangles: the index arrays they
// fill, three entries per triangle, and the cut of faces that may be concave.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

#include "deleteable_data_ptr.h"
#include "face_cutter.h"
#include "tri_stripper.h"

namespace pel_import {

// The faces of a surface by their number of corners, as the statistics report counts them.
struct SourceFaces {
  uint64_t tris = 0, quads = 0, polys = 0;
  void count(std::size_t corners) {
    if (corners == 3)
      ++tris;
    else if (corners == 4)
      ++quads;
    else
      ++polys;
  }
};

using IndexArray = sglInlineDataPtr<unsigned int>::Builder;

// A new index array with room for `count` entries, about to be filled from first to last. A
// large one has its pages made resident in one call first: on our machines that costs about a
// third less than taking a page fault for each page as the walk reaches it.
inline IndexArray new_index_array(std::size_t count) {
  IndexArray array(count);
#if defined(MADV_POPULATE_WRITE)
  const std::size_t bytes = count * sizeof(unsigned int);
  if (bytes >= (std::size_t(1) << 20)) {
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(array.data());
    const auto first = (start + kPage - 1) & ~(kPage - 1);
    const auto last = (start + bytes) & ~(kPage - 1);
    // Only a hint: a kernel without it leaves the pages to be faulted in as they are filled.
    if (last > first)
      (void)madvise(reinterpret_cast<char*>(array.data()) + (first - start), last - first,
                    MADV_POPULATE_WRITE);
  }
#endif
  return array;
}

// The host's four index arrays, three entries per triangle kept; an attribute that is not used
// has none. Made once, for the most triangles coordIndex can give.
struct IndexArrays {
  IndexArrays(std::size_t max_triangles, bool normals, bool tex_coords, bool colors)
      : coord(new_index_array(max_triangles * 3)),
        normal(normals ? new_index_array(max_triangles * 3) : IndexArray()),
        tex(tex_coords ? new_index_array(max_triangles * 3) : IndexArray()),
        color(colors ? new_index_array(max_triangles * 3) : IndexArray()),
        m_coord(coord.data()),
        m_normal(normal.empty() ? nullptr : normal.data()),
        m_tex(tex.empty() ? nullptr : tex.data()),
        m_color(color.empty() ? nullptr : color.data()) {}
  void add(const sglTriStripper<sglVertStructVNTC>::TriFace& tri) {
    for (const sglVertStructVNTC& c : tri.corner) {
      m_coord[filled] = c.m_vindex;
      if (m_normal) m_normal[filled] = c.m_nindex;
      if (m_tex) m_tex[filled] = c.m_tindex;
      if (m_color) m_color[filled] = c.m_cindex;
      ++filled;
    }
  }
  IndexArray coord;
  IndexArray normal, tex, color;  // empty for an attribute that is not used
  std::size_t filled = 0;

 private:
  unsigned int* m_coord;
  unsigned int* m_normal;
  unsigned int* m_tex;
  unsigned int* m_color;
};

// Faces that may be concave: each face of more than three corners that is not convex is cut
// inside its outline; every other face is left to the fixed cut.
class ConcaveFaces {
 public:
  // `points`: the array the corners' coordinate indices address; `active`: whether faces may be
  // concave at all (false: every face gets the fixed cut).
  ConcaveFaces(const sglVec3<float>* points, bool active) : m_points(points), m_active(active) {}
  // Cuts the face of `n` corners when it is concave, handing its triangles to `keep`; false
  // when it is left to the fixed cut.
  template <typename Keep>
  bool cut(const sglVertStructVNTC* face, std::size_t n,
           sglTriStripper<sglVertStructVNTC>& stripper, Keep&& keep) {
    if (!m_active || n < 4) return false;
    m_corners.resize(n);
    for (std::size_t k = 0; k < n; ++k) m_corners[k] = m_points[face[k].m_vindex];
    m_triangles.clear();
    if (!cut_concave_face(m_corners, m_work, m_triangles)) return false;
    for (const CornerTriangle& t : m_triangles)
      stripper.keepCutTriangle({{face[t[0]], face[t[1]], face[t[2]]}}, keep);
    return true;
  }

 private:
  const sglVec3<float>* m_points;
  bool m_active;
  std::vector<sglVec3<float>> m_corners;
  std::vector<CornerTriangle> m_triangles;
  FaceCutterWork m_work;
};

}  // namespace pel_import
