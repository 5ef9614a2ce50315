// MergeVertices: the vertices of a plain triangle set that lie within a tolerance of each
// other, with matching normals, share one index.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CPelVRMLLoader.h"

namespace {

// 24-byte vertex record of the merge, in the layout CPelGeomTools::compare reads.
struct MergeRecord {
  float x, y, z;
  std::uint32_t vertex;
  double distance;
};
static_assert(sizeof(MergeRecord) == 24 && offsetof(MergeRecord, vertex) == 12 &&
              offsetof(MergeRecord, distance) == 16);

bool same_position(const MergeRecord& a, const MergeRecord& b, double tolerance) {
  if (tolerance == 0.0) return a.x == b.x && a.y == b.y && a.z == b.z;
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
         std::fabs(a.z - b.z) < tolerance;
}

// Parallel or opposite: the cross product of the two normals is (nearly) zero.
bool normals_match(const sglVec3<float>& a, const sglVec3<float>& b, double tolerance) {
  return a.cross(b).length() < tolerance;
}

// The smallest float not below `tolerance`: for a float difference d, |d| < tolerance exactly
// when |d| < this limit, so the scan may compare in single precision.
float float_limit(double tolerance) {
  if (!(tolerance < double(std::numeric_limits<float>::max())))
    return std::numeric_limits<float>::infinity();
  float limit = static_cast<float>(tolerance);
  if (static_cast<double>(limit) < tolerance)
    limit = std::nextafter(limit, std::numeric_limits<float>::infinity());
  return limit;
}

// Whether the distance of a later sorted position is still within the tolerance of the
// representative's: their difference, rounded to single precision, lies in
// [-tolerance, tolerance] (never for a not-a-number difference).
bool within_window(double representative, double later, double tolerance) {
  const float d = static_cast<float>(representative - later);
  return d <= tolerance && d >= -tolerance;
}

// End of the scan of position k: the first later position outside the window. The records
// are sorted by ascending distance (not-a-number last), so along the scan the difference
// only falls and the window is a run of positions; and a later representative, being no
// nearer the reference point, has every position of an earlier window (after its own) in
// its window too. So the search starts from the end found last (`known_end`), gallops, then
// bisects.
std::size_t window_end(const std::vector<MergeRecord>& records, std::size_t k,
                       std::size_t known_end, double tolerance) {
  const std::size_t n = records.size();
  const double from = records[k].distance;
  if (!std::isfinite(from)) return k + 1;  // nothing differs from it by a number
  std::size_t inside = std::max(k, known_end == 0 ? k : known_end - 1);  // last known inside
  std::size_t step = 1;
  while (inside + step < n && within_window(from, records[inside + step].distance, tolerance)) {
    inside += step;
    step *= 2;
  }
  std::size_t lo = inside + 1, hi = std::min(n, inside + step);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (within_window(from, records[mid].distance, tolerance))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The first position in [from, end) whose x passes the position test against `centre`
// (exactly equal, or closer than `limit`), or `end`. In a dense mesh a window holds hundreds
// of records and the x test rules out nearly all of them, four at a time where SSE2 is there.
template <bool exact>
std::size_t next_x_candidate(const float* x, std::size_t from, std::size_t end, float centre,
                             float limit) {
#if defined(__SSE2__)
  const __m128 c = _mm_set1_ps(centre);
  const __m128 l = _mm_set1_ps(limit);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; from + 4 <= end; from += 4) {
    const __m128 v = _mm_loadu_ps(x + from);
    const __m128 hit =
        exact ? _mm_cmpeq_ps(v, c) : _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(v, c), magnitude), l);
    const int mask = _mm_movemask_ps(hit);
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(unsigned(mask)));
  }
#endif
  for (; from < end; ++from)
    if (exact ? x[from] == centre : std::fabs(x[from] - centre) < limit) return from;
  return end;
}

// The forward scan over the sorted records. For each representative, in sorted order, every
// later record of its window that is not merged yet and passes the position and normal tests
// is merged into it. The window is found at once and the candidates through their x, which
// gives the same merges as testing every record of the window in turn.
template <bool exact>
void scan_sorted(const std::vector<MergeRecord>& records, unsigned int* indices, double tolerance,
                 const sglVec3<float>* normals, double normal_tolerance) {
  const std::size_t n = records.size();
  std::vector<float> x(n);
  std::vector<unsigned char> merged(n, 0);
  for (std::size_t i = 0; i < n; ++i) x[i] = records[i].x;
  const float limit = float_limit(tolerance);
  std::size_t end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (merged[k]) continue;
    const MergeRecord& representative = records[k];
    indices[representative.vertex] = representative.vertex;
    merged[k] = 1;
    end = window_end(records, k, end, tolerance);
    for (std::size_t j = next_x_candidate<exact>(x.data(), k + 1, end, representative.x, limit);
         j < end; j = next_x_candidate<exact>(x.data(), j + 1, end, representative.x, limit)) {
      const MergeRecord& candidate = records[j];
      if (merged[j] || !same_position(representative, candidate, tolerance)) continue;
      if (normals && !normals_match(normals[representative.vertex], normals[candidate.vertex],
                                    normal_tolerance))
        continue;
      indices[candidate.vertex] = representative.vertex;
      merged[j] = 1;
    }
  }
}

}  // namespace

void MergeVertices(sglVec3<float>* coords, int32_t n, unsigned int* indices, double tolerance,
                   sglVec3<float>* normals, double normal_tolerance) {
  if (n <= 0 || !coords || !indices) return;
  // A tolerance that is not finite is none to work with: only identical vertices are merged.
  // (An infinite one would make every vertex a candidate of every other.)
  if (!std::isfinite(tolerance)) tolerance = 0.0;
  const std::size_t count = static_cast<std::size_t>(n);
  try {
    std::vector<MergeRecord> records(count);
    // Distances are measured from a point placed away from the data, so that few vertices
    // share a distance and each representative only scans a short run of the sorted records.
    const sglVec3<float>& first = coords[0];
    const float rx = static_cast<float>(static_cast<double>(first.x * 2.14f) + 2.14);
    const float ry = static_cast<float>(static_cast<double>(first.y * 2.14f) + 2.14);
    const float rz = static_cast<float>(static_cast<double>(first.z * 2.14f) + 2.14);
    for (std::size_t i = 0; i < count; ++i) {
      const sglVec3<float>& p = coords[i];
      const float dx = rx - p.x, dy = ry - p.y, dz = rz - p.z;
      records[i] = {p.x, p.y, p.z, static_cast<std::uint32_t>(i),
                    static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz))};
    }
    std::qsort(records.data(), count, sizeof(MergeRecord), CPelGeomTools::compare);
    if (tolerance == 0.0)
      scan_sorted<true>(records, indices, tolerance, normals, normal_tolerance);
    else
      scan_sorted<false>(records, indices, tolerance, normals, normal_tolerance);
  } catch (const std::bad_alloc&) {
    // No room for the records: the index array stays as the caller left it.
  }
}
