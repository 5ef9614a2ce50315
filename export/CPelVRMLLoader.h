#pragma once
// The exporter object of one VRML97 export: progress counters, the host application object and
// the output file name. The host reaches it through writeModelWRL.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "PelDoc.h"
#include "PelSG.h"

namespace pel_export {
struct GeometryPlan;   // what one IndexedFaceSet block writes, checked before it is written
class ExportState;     // the failures and texture files of one export
class ShapeSharing;    // the nodes of one export written once and used again
struct NodeUse;        // how a Shape writes one of them
struct AppearanceKey;  // what an Appearance is written from
}  // namespace pel_export

// Exported from the module with its members, as the host may use it.
class [[gnu::visibility("default")]] CPelVRMLLoader {
 public:
  CPelVRMLLoader();
  CPelVRMLLoader(const CPelVRMLLoader& other);
  CPelVRMLLoader& operator=(const CPelVRMLLoader& other);
  ~CPelVRMLLoader();

  void SetVantor(CPelVantor * vantor);
  void SetFileName(const std::string& file_name);

  // Writes the tree below `root` into the named file; returns the number of primitives met,
  // 0 when nothing could be written.
  long WriteSceneGraph(const std::string& file_name, CPelAssyNode* root);
  // How the last WriteSceneGraph into a named file ended: 0 when the file and every texture
  // image it names were written whole, otherwise the errno value of the first failure
  // (EINVAL without a root). The failures are on the host log, one message each.
  int GetWriteError() const;

 private:
  long WriteSceneGraph(FILE * file, CPelAssyNode * node);
  // The two walks behind it (assembly_writer.cpp).
  class SharingFinder;
  class TreeWriter;
  // The Shapes of one actor's geode and its progress report; the primitive count.
  long WriteActorShapes(FILE * file, CPelActor & actor, pel_export::ShapeSharing & sharing);
  void Head(FILE * file) const;
  void End(FILE * file) const;
  void CreateVRMLName(std::string & name) const;

  void AddViews(FILE * file) const;
  void AddBackground(FILE * file) const;
  void WriteView(FILE * file, const sglVec3<float>& position, const sglVec3<float>& z_axis,
                 const sglVec3<float>& y_axis, const std::string& description,
                 const float& field_of_view) const;
  void ConvertCameraModel(const sglVec3<float>& eye, const sglVec3<float>& center,
                          const sglVec3<float>& up, sglVec3<float>& axis, float& angle) const;

  void WriteAttributes(FILE * file, CPelActor * actor, sglGeoSet * geoset,
                       const std::string& geode_name) const;
  // "Shape{" and the Appearance of a set the geometry writer writes, in full or as `use` says.
  void WriteAppearance(FILE * file, CPelActor * actor, sglGeoSet * geoset,
                       const pel_export::NodeUse& use) const;
  pel_export::AppearanceKey AppearanceKeyOf(CPelActor * actor, sglGeoSet * geoset) const;
  bool HasTextureRepeated(CPelActor * actor) const;

  void WriteSglTriangleSet(FILE * file, CPelActor * actor, sglTriangleSet * set) const;
  void WriteSglIndexedTriangleSet(FILE * file, CPelActor * actor, sglIndexedTriangleSet * set)
      const;
  void WriteSglIndexedTriangleStripSet(FILE * file, CPelActor * actor,
                                       sglIndexedTriangleStripSet * set) const;
  void WriteSglMonoIndexedTriangleStripSet(FILE * file, CPelActor * actor,
                                           sglMonoIndexedTriangleStripSet * set) const;
  // The geometry of a Shape and its close, from a writable plan: its IndexedFaceSet block (a
  // plain triangle set's with the merged index lists), under a DEF name or as a USE where
  // `use` says so.
  void WriteGeometry(FILE * file, CPelActor * actor, sglGeoSet * set, pel_export::GeometryPlan plan,
                     const pel_export::NodeUse& use) const;
  // The IndexedFaceSet block the four writers share, from the counts and lists of a plan that
  // was checked against the set's arrays; `def_name` ("" for none) names it.
  void WriteGeometryBlock(FILE * file, CPelActor * actor, sglGeoSet * set,
                          const pel_export::GeometryPlan& plan, const std::string& def_name) const;
  void WriteData(FILE * file, char* name, sglVec3<float>* data, unsigned int count) const;
  void WriteTextureData(FILE * file, CPelActor * actor, char* name, sglVec2<float>* data,
                        unsigned int count) const;
  void WriteIndexIndexed(FILE * file, unsigned int* indices, unsigned int triangles) const;
  void WriteIndexIndexedStrip(FILE * file, unsigned int* indices, unsigned int* lengths,
                              unsigned int strips) const;
  void GetTexCoordArray(CPelActor * actor, sglDrawable * drawable, sglVec2<float> * *result) const;
  // What GetTexCoordArray finds: the texture coordinates the block of `set` would write.
  sglVec2<float>* TexCoordsWritten(CPelActor * actor, sglDrawable * set) const;
  // The plan of the block of `set` of `actor`; not writable for a set of another kind.
  pel_export::GeometryPlan PlanOf(CPelActor * actor, sglGeoSet * set) const;
  // Whether the geometry writer writes a block for `set` of `actor` (it has primitives and
  // its coordinate indices and counts stay inside its arrays); the traversal opens no Shape
  // for a set that answers false.
  bool IsGeoSetWritable(CPelActor * actor, sglGeoSet * set) const;

  uint32_t m_num_actors = 0;
  uint32_t m_num_done = 0;
  CPelVantor* m_vantor = nullptr;
  std::string m_file_name;
  // Made anew by each WriteSceneGraph into a named file; a copy of the loader starts its own.
  std::shared_ptr<pel_export::ExportState> m_state;

  friend class CPelVRMLLoader_test_access;    // unit tests of the private writers
  friend class CPelVRMLLoader_writer_access;  // the writers the benchmarks time (and the tests)
};

// Fills `indices` (n entries) so that vertices within `tolerance` of each other and with
// matching normals share the index of their group's first vertex.
void MergeVertices(sglVec3<float>* coords, int32_t n, unsigned int* indices, double tolerance,
                   sglVec3<float>* normals, double normal_tolerance);
