// TEMPORARY placeholders, to be deleted when the appearance, texture and primitive translation
// lands (import/appearance.cpp, import/primitives.cpp). Until then a Shape gets no material,
// no texture and no primitive; the frame around these calls works as it will with them.
#include "sglLoadFile_wrl.h"

std::map<std::string, sglTexture2D*> sglLoadFile_wrl::s_tex_map;

void sglLoadFile_wrl::translateAppearance(const vrml97::Node*, StateletList&, bool&) {}

void sglLoadFile_wrl::addTextureStatelets(sglTexture2D*, StateletList&, bool&) {}

sglTexture2D* sglLoadFile_wrl::createTexture(const std::string&, bool, bool) { return nullptr; }

sglTexture2D* sglLoadFile_wrl::createPixelTexture(uint32_t, uint32_t, uint32_t, void*, bool,
                                                  bool) {
  return nullptr;
}

sglTransform<float>* sglLoadFile_wrl::translatePrimitive(const vrml97::Node*, const vrml97::Node*,
                                                         sglGeode*, StateletList&) {
  return nullptr;
}
