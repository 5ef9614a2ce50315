#pragma once
// Reaches into the importer for what a test cannot see from outside: the options it fixed, its
// counters, and the report of arbitrary counter values.

#include <string>

#include "sglLoadFile_wrl.h"

class sglLoadFile_wrl_test_access {
 public:
  // Refers to the importer's own string, so it must not be used after the importer is gone.
  static const std::string& path(const sglLoadFile_wrl& l) { return l.m_path; }
  static float tessFactor(const sglLoadFile_wrl& l) { return l.m_tess_factor; }
  static sglModelLoader::NodeCallback callback(const sglLoadFile_wrl& l) { return l.m_callback; }
  static void* callbackData(const sglLoadFile_wrl& l) { return l.m_callback_data; }

  struct Counters {
    // Values given by position follow this order; swapping two fields would compile and mix up the
    // counters.
    int32_t src_tris, src_quads, src_polys, strips, indep_tris, materials, textures, rgb_texels,
        other_texels;
  };
  static void setCounters(sglLoadFile_wrl& l, const Counters& c) {
    l.m_num_src_tris = c.src_tris;
    l.m_num_src_quads = c.src_quads;
    l.m_num_src_polys = c.src_polys;
    l.m_num_strips = c.strips;
    l.m_num_indep_tris = c.indep_tris;
    l.m_num_materials = c.materials;
    l.m_num_textures = c.textures;
    l.m_rgb_texels = c.rgb_texels;
    l.m_other_texels = c.other_texels;
  }
  // Runs the face-set translation on its own, as the frame would, with the texture flag given.
  static sglLoadFile_wrl::FaceSetResult translateFaceSet(
      sglLoadFile_wrl& l, const vrml97::Node* shape, const vrml97::Node* face_set, sglGeode* geode,
      std::vector<sglStatelet*>& statelets, bool textured) {
    return l.translateFaceSet(shape, face_set, geode, statelets, textured);
  }
  static const vrml97::SceneGraph* scene(const sglLoadFile_wrl& l) { return l.m_scene; }
  static int32_t numSrcTris(const sglLoadFile_wrl& l) { return l.m_num_src_tris; }
  static int32_t numSrcQuads(const sglLoadFile_wrl& l) { return l.m_num_src_quads; }
  static int32_t numSrcPolys(const sglLoadFile_wrl& l) { return l.m_num_src_polys; }
  static int32_t numIndepTris(const sglLoadFile_wrl& l) { return l.m_num_indep_tris; }
  static void printStatistics(const sglLoadFile_wrl& l, const std::string& name) {
    l.printStatistics(name);
  }
};
