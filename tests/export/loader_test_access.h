// Test access to the private operations of CPelVRMLLoader, and small helpers shared by the
// exporter's tests: output captured in memory, temporary folders, documents built from the
// host stand-in, a recorder for progress reports. Every test file of the exporter uses this
// one definition of CPelVRMLLoader_test_access.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CPelVRMLLoader.h"
#include "PelDoc.h"
#include "PelSG.h"
#include "geometry_writer_access.h"

// The triangle set writers come from CPelVRMLLoader_writer_access, the rest from here.
class CPelVRMLLoader_test_access : public CPelVRMLLoader_writer_access {
 public:
  static long WriteSceneGraph(CPelVRMLLoader& l, FILE* f, CPelAssyNode* node) {
    return l.WriteSceneGraph(f, node);
  }
  static void Head(const CPelVRMLLoader& l, FILE* f) { l.Head(f); }
  static void End(const CPelVRMLLoader& l, FILE* f) { l.End(f); }
  static void CreateVRMLName(const CPelVRMLLoader& l, std::string& name) { l.CreateVRMLName(name); }
  static void AddViews(const CPelVRMLLoader& l, FILE* f) { l.AddViews(f); }
  static void AddBackground(const CPelVRMLLoader& l, FILE* f) { l.AddBackground(f); }
  static void WriteView(const CPelVRMLLoader& l, FILE* f, const sglVec3<float>& position,
                        const sglVec3<float>& z_axis, const sglVec3<float>& y_axis,
                        const std::string& description, const float& fov) {
    l.WriteView(f, position, z_axis, y_axis, description, fov);
  }
  static void ConvertCameraModel(const CPelVRMLLoader& l, const sglVec3<float>& eye,
                                 const sglVec3<float>& center, const sglVec3<float>& up,
                                 sglVec3<float>& axis, float& angle) {
    l.ConvertCameraModel(eye, center, up, axis, angle);
  }
  static void WriteAttributes(const CPelVRMLLoader& l, FILE* f, CPelActor* actor, sglGeoSet* set,
                              const std::string& geode_name) {
    l.WriteAttributes(f, actor, set, geode_name);
  }
  static bool HasTextureRepeated(const CPelVRMLLoader& l, CPelActor* actor) {
    return l.HasTextureRepeated(actor);
  }
  static bool IsGeoSetWritable(const CPelVRMLLoader& l, CPelActor* actor, sglGeoSet* set) {
    return l.IsGeoSetWritable(actor, set);
  }
  static void WriteSglIndexedTriangleStripSet(const CPelVRMLLoader& l, FILE* f, CPelActor* a,
                                              sglIndexedTriangleStripSet* s) {
    l.WriteSglIndexedTriangleStripSet(f, a, s);
  }
  static void WriteSglMonoIndexedTriangleStripSet(const CPelVRMLLoader& l, FILE* f, CPelActor* a,
                                                  sglMonoIndexedTriangleStripSet* s) {
    l.WriteSglMonoIndexedTriangleStripSet(f, a, s);
  }
  static void WriteData(const CPelVRMLLoader& l, FILE* f, char* name, sglVec3<float>* data,
                        unsigned int count) {
    l.WriteData(f, name, data, count);
  }
  static void WriteTextureData(const CPelVRMLLoader& l, FILE* f, CPelActor* a, char* name,
                               sglVec2<float>* data, unsigned int count) {
    l.WriteTextureData(f, a, name, data, count);
  }
  static void WriteIndexIndexed(const CPelVRMLLoader& l, FILE* f, unsigned int* indices,
                                unsigned int triangles) {
    l.WriteIndexIndexed(f, indices, triangles);
  }
  static void WriteIndexIndexedStrip(const CPelVRMLLoader& l, FILE* f, unsigned int* indices,
                                     unsigned int* lengths, unsigned int strips) {
    l.WriteIndexIndexedStrip(f, indices, lengths, strips);
  }
  static void GetTexCoordArray(const CPelVRMLLoader& l, CPelActor* a, sglDrawable* d,
                               sglVec2<float>** result) {
    l.GetTexCoordArray(a, d, result);
  }
  static uint32_t NumActors(const CPelVRMLLoader& l) { return l.m_num_actors; }
  static uint32_t NumDone(const CPelVRMLLoader& l) { return l.m_num_done; }
  static CPelVantor* Vantor(const CPelVRMLLoader& l) { return l.m_vantor; }
  static const std::string& FileName(const CPelVRMLLoader& l) { return l.m_file_name; }
};

namespace export_test {

// What `write` puts into a stream, read back as text.
inline std::string capture(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream allocates and grows the buffer itself. The pointer and size are dependable only
  // after a flush or close, so the text is copied after fclose, and the buffer is then ours to
  // free.
  FILE* f = open_memstream(&buffer, &size);
  if (!f) return "<open_memstream failed>";
  write(f);
  std::fclose(f);
  // Built from the size rather than from a terminator, so a zero byte written by the code under
  // test stays in the result instead of cutting it short.
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Reads in binary mode, so line endings reach the test unchanged. A file that can't be opened
// gives an empty string, just as an empty file does, so a test that cares must check for existence
// separately.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    // The base folder comes from the environment (TMPDIR, for example) and is /tmp only when
    // nothing else is set. The six X characters must stay at the end, because mkdtemp replaces
    // them in place, which is why the string is not const.
    std::string pattern = (std::filesystem::temp_directory_path() / "pel_export_XXXXXX").string();
    // On failure the path stays empty, and that is what the destructor tests before it removes
    // anything.
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object is still
  // using it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Collects the host log's messages while it lives; the default sink comes back after.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds this object's address, so the object must neither be copied nor die before
    // the sink is reset. The integer argument is dropped; only the texts are kept, in order of
    // arrival.
    sglOStream::setSink([this](int, const std::string& text) { m_texts.push_back(text); });
  }
  // Goes back to the default sink, not to the one that was set before. Captures therefore don't
  // nest: when an inner one ends, the outer one receives nothing more.
  ~LogCapture() { sglOStream::resetSink(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  std::vector<std::string> m_texts;
};

// Records every progress report while it lives, and restores the host's setting after.
class ProgressRecorder {
 public:
  // The previous callback is saved before ours replaces it, and the list is emptied first so that
  // reports from an earlier recorder don't mix with the new ones.
  ProgressRecorder() : m_saved(sglModelLoader::GetCallbackProgress()) {
    reports().clear();
    sglModelLoader::SetCallbackProgress(&record);
  }
  ~ProgressRecorder() { sglModelLoader::SetCallbackProgress(m_saved); }
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;
  // Static because the callback is a plain function with no object to reach. The list is shared by
  // all recorders and outlives them, so it can still be read after a recorder is gone, until the
  // next one clears it.
  static std::vector<std::pair<float, std::string>>& reports() {
    static std::vector<std::pair<float, std::string>> r;
    return r;
  }

 private:
  static void record(float fraction, const char* text) {
    // A null text is recorded as a visible marker, since building a std::string from a null
    // pointer is undefined.
    reports().emplace_back(fraction, text ? text : "<null>");
  }
  sglModelLoader::ProgressCallback m_saved;
};

// Lays out an affine matrix for row vectors, p' = p * M, with the translation in the last row. The
// point (1, 0, 0) with w = 1 thus goes to x + t, while a direction with w = 0 ignores t.
inline sglMat4<float> matrix_of_rows(const sglVec3<float>& x, const sglVec3<float>& y,
                                     const sglVec3<float>& z, const sglVec3<float>& t) {
  sglMat4<float> m;
  m.setRow(0, x, 0.0f);
  m.setRow(1, y, 0.0f);
  m.setRow(2, z, 0.0f);
  m.setRow(3, t, 1.0f);
  return m;
}

// A random rotation, from a uniformly drawn unit quaternion: the rows of an orthonormal
// right-handed frame, the images of the axes (row-vector convention). Draws four values.
inline std::array<sglVec3<float>, 3> random_rotation(std::mt19937& rng,
                                                     std::normal_distribution<double>& normal) {
  double q[4];
  double len = 0;
  for (double& e : q) {
    e = normal(rng);
    len += e * e;
  }
  len = std::sqrt(len);
  const double x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
  auto f = [](double v) { return static_cast<float>(v); };
  return {
      sglVec3<float>(f(1 - 2 * (y * y + z * z)), f(2 * (x * y + w * z)), f(2 * (x * z - w * y))),
      sglVec3<float>(f(2 * (x * y - w * z)), f(1 - 2 * (x * x + z * z)), f(2 * (y * z + w * x))),
      sglVec3<float>(f(2 * (x * z + w * y)), f(2 * (y * z - w * x)), f(1 - 2 * (x * x + y * y)))};
}

// One indexed triangle (coordinates 0, 2, 1 of three points) with a material in state 0;
// triangles of different offsets differ in their points and their material's blue.
inline sglIndexedTriangleSet* make_indexed_triangle(float offset = 0.0f) {
  auto* set = new sglIndexedTriangleSet;
  set->setCoordList(
      new sglVectorDataPtr<sglVec3<float>>({{offset, 0, 0}, {offset + 1, 0, 0}, {offset, 1, 0}}),
      sglGeoSet::FLOAT, 3, 0, 0);
  set->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 2, 1}), 0, 0);
  set->setNumPrims(1);
  auto* material = new sglMaterial;
  material->setDiffuse(sglMaterial::FRONT_AND_BACK, 0.5f, 0.25f, 1.0f - offset / 64.0f);
  set->setState(0, std::vector<sglStatelet*>{material}, nullptr);
  return set;
}

// A geode named `geode_name` holding `sets`, made the presentable of `actor`.
inline void give_geode(CPelActor* actor, std::vector<sglDrawable*> sets,
                       const std::string& geode_name = "geode") {
  auto* geode = new sglGeode;
  geode->setName(geode_name);
  for (sglDrawable* s : sets) geode->addGeometry(s);
  actor->SetPresentable(geode);
}

// A shown mesh actor named `name` with one indexed triangle.
inline CPelActorMesh* make_mesh_actor(const std::string& name, float offset = 0.0f) {
  auto* actor = new CPelActorMesh;
  actor->SetName(name);
  give_geode(actor, {make_indexed_triangle(offset)});
  return actor;
}

// What the appearance and geometry writers produce for each geoset of the actor's geode, in
// order, as the traversal is to place it.
inline std::string shapes_of(CPelActor* actor) {
  auto* geode = dynamic_cast<sglGeode*>(actor->GetPresentable());
  if (!geode) return "";
  CPelVRMLLoader loader;
  using A = CPelVRMLLoader_test_access;
  return capture([&](FILE* f) {
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
      auto* set = dynamic_cast<sglGeoSet*>(geode->getGeometry(i));
      if (!set || !A::IsGeoSetWritable(loader, actor, set)) continue;
      if (auto* indexed = dynamic_cast<sglIndexedTriangleSet*>(set)) {
        A::WriteAttributes(loader, f, actor, set, geode->getName());
        A::WriteSglIndexedTriangleSet(loader, f, actor, indexed);
      } else if (auto* triangles = dynamic_cast<sglTriangleSet*>(set)) {
        A::WriteAttributes(loader, f, actor, set, geode->getName());
        A::WriteSglTriangleSet(loader, f, actor, triangles);
      } else if (auto* strips = dynamic_cast<sglIndexedTriangleStripSet*>(set)) {
        A::WriteAttributes(loader, f, actor, set, geode->getName());
        A::WriteSglIndexedTriangleStripSet(loader, f, actor, strips);
      } else if (auto* mono = dynamic_cast<sglMonoIndexedTriangleStripSet*>(set)) {
        A::WriteAttributes(loader, f, actor, set, geode->getName());
        A::WriteSglMonoIndexedTriangleStripSet(loader, f, actor, mono);
      }
    }
  });
}

}  // namespace export_test
