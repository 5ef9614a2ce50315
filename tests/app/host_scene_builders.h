// Small host scenes built by hand, for the tests of pelvrml's pieces that take a host scene.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "PelSG.h"

namespace test_scenes {

using V3 = sglVec3<float>;

// An indexed triangle set over `points`, `indices` three per triangle, drawn with `statelets`.
inline sglIndexedTriangleSet* triangles(std::vector<V3> points, std::vector<unsigned int> indices,
                                        std::initializer_list<sglStatelet*> statelets) {
  auto* set = new sglIndexedTriangleSet;
  set->setCoordList(new sglVectorDataPtr<V3>(std::move(points)), sglGeoSet::FLOAT, 3, 0, 0);
  set->setNumPrims(static_cast<unsigned int>(indices.size() / 3));
  set->setCoordIndexList(new sglVectorDataPtr<unsigned int>(std::move(indices)), 0, 0);
  set->setState(0, std::vector<sglStatelet*>(statelets), static_cast<sglTexCoords*>(nullptr));
  return set;
}

// A square in the plane y = `y` from (x0, z0) to (x1, z1), counter-clockwise seen from -y,
// with texture coordinates (0, 0) to (1, 1) when `texcoords` is set.
inline sglIndexedTriangleSet* quad(float x0, float z0, float x1, float z1, float y,
                                   std::initializer_list<sglStatelet*> statelets,
                                   bool texcoords = false) {
  auto* set = triangles({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0, 1, 2, 0, 2, 3},
                        statelets);
  if (texcoords) {
    std::vector<sglVec2<float>> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    set->setTexCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 0, 2, 3}), 0, 0);
    sglTexCoords tc(new sglVectorDataPtr<sglVec2<float>>(std::move(uv)), sglGeoSet::FLOAT, 2, 0, 0);
    set->setState(0, std::vector<sglStatelet*>(set->getState(0)->getStatelets()), tc);
  }
  return set;
}

inline sglMaterial* material(float r, float g, float b, float alpha = 1.0f) {
  auto* m = new sglMaterial;
  m->setDiffuse(sglMaterial::FRONT_AND_BACK, r, g, b);
  m->setAlpha(sglMaterial::FRONT_AND_BACK, alpha);
  return m;
}

inline sglGeode* geode(std::initializer_list<sglDrawable*> drawables) {
  auto* g = new sglGeode;
  for (sglDrawable* d : drawables) g->addGeometry(d);
  return g;
}

template <typename G = sglGroup>
G* group(std::initializer_list<sglNode*> children) {
  auto* g = new G;
  for (sglNode* c : children) g->addChild(c, true);
  return g;
}

inline sglTransform<float>* translate(float x, float y, float z,
                                      std::initializer_list<sglNode*> children) {
  auto* t = group<sglTransform<float>>(children);
  sglMat4<float> m;
  m.makeTrans(x, y, z);
  t->setMatrix(m);
  return t;
}

inline sglTexture2D* texture(int w, int h, int format, std::vector<std::uint8_t> bytes,
                             int wrap = sglTexture2D::CLAMP) {
  auto* t = new sglTexture2D;
  t->setImage(w, h, format, std::move(bytes));
  t->setWrapMode(wrap, wrap);
  return t;
}

}  // namespace test_scenes
