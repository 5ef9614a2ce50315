// TEMPORARY placeholders for the appearance and geometry writers, which are being written on
// their own branch. They let the driver, the traversal and the views build and be tested; a
// placeholder Shape is "Shape{\n" ... "}\n" with nothing inside. Delete this file when the
// real writers are merged.
#include <cstdio>

#include "CPelVRMLLoader.h"

void CPelVRMLLoader::WriteAttributes(FILE* file, CPelActor* actor, sglGeoSet* geoset,
                                     const std::string&) const {
  if (file && actor && geoset) std::fputs("Shape{\n", file);
}

bool CPelVRMLLoader::HasTextureRepeated(CPelActor*) const { return false; }

namespace {
void close_placeholder_shape(FILE* file, CPelActor* actor, sglGeoSet* set) {
  if (file && actor && set && set->getNumPrims() != 0) std::fputs("}\n", file);
}
}  // namespace

void CPelVRMLLoader::WriteSglTriangleSet(FILE* file, CPelActor* actor, sglTriangleSet* set) const {
  close_placeholder_shape(file, actor, set);
}
void CPelVRMLLoader::WriteSglIndexedTriangleSet(FILE* file, CPelActor* actor,
                                                sglIndexedTriangleSet* set) const {
  close_placeholder_shape(file, actor, set);
}
void CPelVRMLLoader::WriteSglIndexedTriangleStripSet(FILE* file, CPelActor* actor,
                                                     sglIndexedTriangleStripSet* set) const {
  close_placeholder_shape(file, actor, set);
}
void CPelVRMLLoader::WriteSglMonoIndexedTriangleStripSet(
    FILE* file, CPelActor* actor, sglMonoIndexedTriangleStripSet* set) const {
  close_placeholder_shape(file, actor, set);
}
void CPelVRMLLoader::WriteData(FILE*, char*, sglVec3<float>*, unsigned int) const {}
void CPelVRMLLoader::WriteTextureData(FILE*, CPelActor*, char*, sglVec2<float>*,
                                      unsigned int) const {}
void CPelVRMLLoader::WriteIndexIndexed(FILE*, unsigned int*, unsigned int) const {}
void CPelVRMLLoader::WriteIndexIndexedStrip(FILE*, unsigned int*, unsigned int*,
                                            unsigned int) const {}
void CPelVRMLLoader::GetTexCoordArray(CPelActor*, sglDrawable*, sglVec2<float>**) const {}

bool CPelVRMLLoader::IsGeoSetWritable(sglGeoSet* set) const {
  return set && set->getNumPrims() != 0;
}

void MergeVertices(sglVec3<float>*, int32_t n, unsigned int* indices, double,
                   sglVec3<float>*, double) {
  for (int32_t i = 0; indices && i < n; ++i) indices[i] = static_cast<unsigned int>(i);
}
