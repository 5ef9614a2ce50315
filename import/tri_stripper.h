#pragma once
// The face triangulator: cuts the faces of one IndexedFaceSet into triangles in a fixed
// zig-zag order and keeps those that are not degenerate, in order.

#include <cstdint>
#include <vector>

#include "import_log.h"

// One corner of a face: indices into the coordinate, normal, texture-coordinate and colour
// lists of its face set.
struct sglVertStructVNTC {
  uint32_t m_vindex = 0;
  uint32_t m_nindex = 0;
  uint32_t m_tindex = 0;
  uint32_t m_cindex = 0;
};

template <typename Vert>
class sglTriStripper {
 public:
  // One triangle; the order of its corners is its winding.
  struct TriFace {
    Vert corner[3];
  };

  sglTriStripper() = default;
  virtual ~sglTriStripper() = default;
  sglTriStripper(const sglTriStripper&) = delete;
  sglTriStripper& operator=(const sglTriStripper&) = delete;

  // Room for `count` triangles, so that a face set whose size is known fills the list without
  // moving it.
  void reserve(std::size_t count) { m_trilist.reserve(count); }

  // Cuts a face (its corners in coordIndex order) into triangles: (P0, P1, Pn-1), (Pn-1, P1,
  // P2), (Pn-1, P2, Pn-2), ..., the new corner taken alternately from the front and the back,
  // so every triangle keeps the face's winding. Exact for convex faces.
  void addPolyFace(const std::vector<Vert>& face);

  // Keeps the triangle at the end of the list, or drops it with a warning when two of its
  // corners are the same point (equal coordinate index; the other indices play no part).
  void addTriangleFace(const TriFace& tri);

  // Cuts the face of `n` corners as addPolyFace does, with the same warnings and count, but
  // hands each triangle kept to `keep(const TriFace&)` instead of the list: the face-set
  // translation writes them straight into the host's index arrays, with no list between.
  template <typename Keep>
  void cutPolyFace(const Vert* face, std::size_t n, Keep&& keep);

  // Hands one triangle of a face cut elsewhere to `keep(const TriFace&)` as cutPolyFace hands
  // its own: counted, or dropped with the same warning when two of its corners are one point.
  template <typename Keep>
  void keepCutTriangle(const TriFace& tri, Keep&& keep) {
    if (keepTriangle(tri)) keep(tri);
  }

  // Writes, for each kind of warning given more than kWarningsPerKind times, one line with the
  // count of the rest. Called once the face set's faces are all in.
  void reportSuppressedWarnings() const;

  // Triangles kept, and the triangles themselves in the order kept. The stripper owns them.
  uint32_t m_numtris = 0;
  std::vector<TriFace> m_trilist;

  // Warnings of one kind written for one face set; the rest are only counted, so that a face
  // set of a million empty faces (USEd many times) writes a few lines, not millions.
  static constexpr uint64_t kWarningsPerKind = 10;

 private:
  // Writes the warning while fewer than kWarningsPerKind of its kind were written.
  static void warn(uint64_t& given, const char* where, const char* what);
  // Counts the triangle, or warns of it when it is degenerate; true when it is kept.
  bool keepTriangle(const TriFace& tri);
  uint64_t m_face_warnings = 0;
  uint64_t m_triangle_warnings = 0;
};

template <typename Vert>
void sglTriStripper<Vert>::warn(uint64_t& given, const char* where, const char* what) {
  if (given++ >= kWarningsPerKind) return;
  sglOStream out(pel_import::kLogLevel);
  out.getOStream() << where << " warning: " << what << std::endl;
}

template <typename Vert>
void sglTriStripper<Vert>::reportSuppressedWarnings() const {
  const struct {
    uint64_t given;
    const char* where;
    const char* what;
  } kinds[] = {{m_face_warnings, "sglTriStripper::addPolyFace()", "degenerate faces"},
               {m_triangle_warnings, "sglTriStripper::addTriangleFace()", "degenerate triangles"}};
  for (const auto& kind : kinds) {
    if (kind.given <= kWarningsPerKind) continue;
    sglOStream out(pel_import::kLogLevel);
    out.getOStream() << kind.where << " warning: " << kind.given - kWarningsPerKind << " more "
                     << kind.what << " ignored" << std::endl;
  }
}

template <typename Vert>
void sglTriStripper<Vert>::addPolyFace(const std::vector<Vert>& face) {
  cutPolyFace(face.data(), face.size(), [this](const TriFace& tri) { m_trilist.push_back(tri); });
}

template <typename Vert>
template <typename Keep>
void sglTriStripper<Vert>::cutPolyFace(const Vert* face, std::size_t n, Keep&& keep) {
  if (n < 3) {
    warn(m_face_warnings, "sglTriStripper::addPolyFace()", "ignoring degenerate face");
    return;
  }
  std::size_t a = 0, b = 1, c = n - 1;
  std::size_t front = 2, back = n - 2;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const TriFace tri{{face[a], face[b], face[c]}};
    if (keepTriangle(tri)) keep(tri);
    if (i % 2 == 0) {
      a = c;
      c = front++;
    } else {
      b = c;
      c = back--;
    }
  }
}

template <typename Vert>
void sglTriStripper<Vert>::addTriangleFace(const TriFace& tri) {
  if (keepTriangle(tri)) m_trilist.push_back(tri);
}

template <typename Vert>
bool sglTriStripper<Vert>::keepTriangle(const TriFace& tri) {
  const uint32_t v0 = tri.corner[0].m_vindex;
  const uint32_t v1 = tri.corner[1].m_vindex;
  const uint32_t v2 = tri.corner[2].m_vindex;
  if (v0 == v1 || v1 == v2 || v0 == v2) {
    warn(m_triangle_warnings, "sglTriStripper::addTriangleFace()", "ignoring degenerate triangle");
    return false;
  }
  ++m_numtris;
  return true;
}
