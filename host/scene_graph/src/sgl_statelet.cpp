// Render-state objects.
#include "sgl_statelet.h"

#include <cstdint>

// Gives materials separate settings for front and back, and textures an image checked against its
// format. Every material setter passes its change to forSide, which picks the side records to
// apply it to. setImage stores an image only after all its checks pass.
sglStatelet::~sglStatelet() = default;
sglLighting::~sglLighting() = default;
sglTransparency::~sglTransparency() = default;
sglAlphaTest::~sglAlphaTest() = default;
sglCullMode::~sglCullMode() = default;
sglFrontFace::~sglFrontFace() = default;
sglTexEnv::~sglTexEnv() = default;
sglTexture::~sglTexture() = default;
sglTexture2D::~sglTexture2D() = default;

sglMaterial::sglMaterial() = default;
sglMaterial::~sglMaterial() = default;

template <typename F>
void sglMaterial::forSide(int side, F change) {
  if (side == FRONT_AND_BACK) {
    change(m_front);
    // An existing back record takes the same change but is kept, so values set for one side alone
    // survive.
    if (m_back) change(*m_back);
    return;
  }
  // One side changing alone parts the two.
  if ((side == FRONT || side == BACK) && !m_back) m_back = std::make_unique<Side>(m_front);
  // m_back already holds a copy of the old front here: with alpha 1 on both, setting FRONT to 0.5
  // leaves the back at 1.
  if (side == FRONT) change(m_front);
  if (side == BACK) change(*m_back);
}

void sglMaterial::setDiffuse(int side, float r, float g, float b) {
  forSide(side, [&](Side& s) { s.diffuse = {r, g, b}; });
}
void sglMaterial::setAmbient(int side, float r, float g, float b) {
  forSide(side, [&](Side& s) { s.ambient = {r, g, b}; });
}
void sglMaterial::setSpecular(int side, float r, float g, float b) {
  forSide(side, [&](Side& s) { s.specular = {r, g, b}; });
}
void sglMaterial::setEmission(int side, float r, float g, float b) {
  forSide(side, [&](Side& s) { s.emission = {r, g, b}; });
}
void sglMaterial::setShininess(int side, float shininess) {
  forSide(side, [&](Side& s) { s.shininess = shininess; });
}
void sglMaterial::setAlpha(int side, float alpha) {
  forSide(side, [&](Side& s) { s.alpha = alpha; });
}
void sglMaterial::setColorMaterial(int side, int mode) {
  forSide(side, [&](Side& s) { s.color_material = mode; });
}

int sglTexture2D::componentsOfFormat(int format) {
  switch (format) {
    case sgl_gl::kLuminance: return 1;
    case sgl_gl::kLuminanceAlpha: return 2;
    case sgl_gl::kRgb: return 3;
    case sgl_gl::kRgba: return 4;
    default: return 0;
  }
}

bool sglTexture2D::setImage(int width, int height, int format, std::vector<std::uint8_t> bytes) {
  const int comps = componentsOfFormat(format);
  // Negative sizes must go before the casts below, which would turn them into huge unsigned
  // numbers.
  if (comps == 0 || width < 0 || height < 0) return false;
  const std::uint64_t expected =
      std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(comps);
  // Rows are packed without padding: 4 by 2 in kRgb needs exactly 24 bytes. A refusal leaves the
  // previous image untouched.
  if (bytes.size() != expected) return false;
  m_width = width;
  m_height = height;
  m_bytes = std::move(bytes);
  setInternalFormat(format);
  return true;
}

int sglTexture2D::getNumComponents() const { return componentsOfFormat(getInternalFormat()); }
