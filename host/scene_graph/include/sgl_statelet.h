// Render-state objects ("statelets") of the host scene graph, textures included.
// Values handed to them are OpenGL enumeration values (sgl_gl_values.h), kept as given (for
// example the side kFrontAndBack, the texture environment kModulate).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sgl_gl_values.h"
#include "sgl_math.h"
#include "sgl_object.h"

class sglStatelet : public sglObject {
 public:
  ~sglStatelet() override;
};

// Lighting on or off for the drawables of the state.
class sglLighting : public sglStatelet {
 public:
  explicit sglLighting(bool enable = true) : m_enable(enable) {}
  ~sglLighting() override;
  void setEnable(bool enable) { m_enable = enable; }
  bool getEnable() const { return m_enable; }

 private:
  bool m_enable;
};

// Surface material, kept for the front and the back face. Every setter takes the side first:
// front, back or both; any other side value changes nothing.
class sglMaterial : public sglStatelet {
 public:
  enum SideEnum {
    FRONT = sgl_gl::kFront,
    BACK = sgl_gl::kBack,
    FRONT_AND_BACK = sgl_gl::kFrontAndBack
  };

  sglMaterial();
  ~sglMaterial() override;

  void setDiffuse(int side, float r, float g, float b);
  void setAmbient(int side, float r, float g, float b);
  void setSpecular(int side, float r, float g, float b);
  void setEmission(int side, float r, float g, float b);
  void setShininess(int side, float shininess);
  void setAlpha(int side, float alpha);
  // Makes the colour of `mode` (e.g. sgl_gl::kAmbientAndDiffuse) follow the vertex colours;
  // mode 0 switches colour tracking off.
  void setColorMaterial(int side, int mode);

  const sglVec3<float>& getFrontDiffuse() const { return m_front.diffuse; }
  const sglVec3<float>& getFrontAmbient() const { return m_front.ambient; }
  const sglVec3<float>& getFrontSpecular() const { return m_front.specular; }
  const sglVec3<float>& getFrontEmission() const { return m_front.emission; }
  float getFrontShininess() const { return m_front.shininess; }
  float getFrontAlpha() const { return m_front.alpha; }
  int getFrontColorMaterial() const { return m_front.color_material; }

  const sglVec3<float>& getBackDiffuse() const { return back().diffuse; }
  const sglVec3<float>& getBackAmbient() const { return back().ambient; }
  const sglVec3<float>& getBackSpecular() const { return back().specular; }
  float getBackShininess() const { return back().shininess; }
  float getBackAlpha() const { return back().alpha; }
  int getBackColorMaterial() const { return back().color_material; }

 private:
  struct Side {
    sglVec3<float> diffuse{0.8f, 0.8f, 0.8f};
    sglVec3<float> ambient{0.2f, 0.2f, 0.2f};
    sglVec3<float> specular{0.0f, 0.0f, 0.0f};
    sglVec3<float> emission{0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    float alpha = 1.0f;
    int color_material = 0;
  };
  template <typename F>
  void forSide(int side, F change);
  const Side& back() const { return m_back ? *m_back : m_front; }

  Side m_front;
  // Null while the back is the same as the front (set together, as most materials are).
  std::unique_ptr<Side> m_back;
};

// Blending of translucent drawables: on or off, and a blending mode kept as given.
class sglTransparency : public sglStatelet {
 public:
  explicit sglTransparency(bool enable = true, int mode = 0) : m_enable(enable), m_mode(mode) {}
  ~sglTransparency() override;
  bool getEnable() const { return m_enable; }
  int getMode() const { return m_mode; }

 private:
  bool m_enable;
  int m_mode;
};

// Alpha test: a fragment passes when its alpha compares true (func, e.g. sgl_gl::kGreater) to
// ref.
class sglAlphaTest : public sglStatelet {
 public:
  explicit sglAlphaTest(int func = sgl_gl::kAlways, float ref = 0.0f) : m_func(func), m_ref(ref) {}
  ~sglAlphaTest() override;
  int getFunc() const { return m_func; }
  float getRef() const { return m_ref; }

 private:
  int m_func;
  float m_ref;
};

// Face culling mode, kept as given. A drawable without one has its back faces culled, as
// fits closed surfaces; 1 draws both sides (what importers give surfaces that are not
// solid), 2 culls front faces, 3 both.
class sglCullMode : public sglStatelet {
 public:
  enum CullEnum { CULL_BACK = 0, CULL_NONE = 1, CULL_FRONT = 2, CULL_FRONT_AND_BACK = 3 };
  explicit sglCullMode(int mode = CULL_BACK) : m_mode(mode) {}
  ~sglCullMode() override;
  int getMode() const { return m_mode; }

 private:
  int m_mode;
};

// Which winding faces front: counter-clockwise (the default) or clockwise.
class sglFrontFace : public sglStatelet {
 public:
  enum FrontFaceEnum { CW = sgl_gl::kClockwise, CCW = sgl_gl::kCounterClockwise };
  explicit sglFrontFace(int mode = CCW) : m_mode(mode) {}
  ~sglFrontFace() override;
  int getMode() const { return m_mode; }

 private:
  int m_mode;
};

// How a texture combines with the surface colour (sgl_gl::kModulate, kReplace, kDecal).
class sglTexEnv : public sglStatelet {
 public:
  sglTexEnv() = default;
  ~sglTexEnv() override;
  void setMode(int mode) { m_mode = mode; }
  int getMode() const { return m_mode; }

 private:
  int m_mode = sgl_gl::kModulate;
};

// A texture: filtering, mipmaps, compression, and the format of the image it holds.
class sglTexture : public sglStatelet {
 public:
  // OpenGL filter values.
  enum FilterEnum {
    NEAREST = sgl_gl::kNearest,
    LINEAR = sgl_gl::kLinear,
    NEAREST_MIPMAP_NEAREST = sgl_gl::kNearestMipmapNearest,
    LINEAR_MIPMAP_NEAREST = sgl_gl::kLinearMipmapNearest,
    NEAREST_MIPMAP_LINEAR = sgl_gl::kNearestMipmapLinear,
    LINEAR_MIPMAP_LINEAR = sgl_gl::kLinearMipmapLinear
  };
  // Compression asked of the renderer; NONE keeps the texels as they are.
  enum CompressionLevelEnum { NONE = 0, LOW = 1, MEDIUM = 2, HIGH = 3 };

  sglTexture() = default;
  ~sglTexture() override;

  void setMinFilter(FilterEnum filter) { m_min_filter = filter; }
  void setMagFilter(FilterEnum filter) { m_mag_filter = filter; }
  FilterEnum getMinFilter() const { return m_min_filter; }
  FilterEnum getMagFilter() const { return m_mag_filter; }
  void setAutoMipmapFlag(bool on) { m_auto_mipmap = on; }
  bool getAutoMipmapFlag() const { return m_auto_mipmap; }
  void setCompressionLevel(CompressionLevelEnum level) { m_compression = level; }
  CompressionLevelEnum getCompressionLevel() const { return m_compression; }
  // The OpenGL format of the image held (sgl_gl::kLuminance, kLuminanceAlpha, kRgb, kRgba);
  // 0 while the texture holds no image.
  int getInternalFormat() const { return m_internal_format; }

 protected:
  void setInternalFormat(int format) { m_internal_format = format; }

 private:
  FilterEnum m_min_filter = LINEAR_MIPMAP_LINEAR;
  FilterEnum m_mag_filter = LINEAR;
  bool m_auto_mipmap = false;
  CompressionLevelEnum m_compression = NONE;
  int m_internal_format = 0;
};

// A two-dimensional texture with wrap modes and an 8-bit image.
class sglTexture2D : public sglTexture {
 public:
  // Wrap values: 0 repeats the image, 1 clamps to its edge.
  enum WrapEnum { REPEAT = 0, CLAMP = 1 };

  sglTexture2D() = default;
  ~sglTexture2D() override;

  void setWrapMode(int s, int t) {
    m_wrap_s = s;
    m_wrap_t = t;
  }
  void getWrapMode(int& s, int& t) const {
    s = m_wrap_s;
    t = m_wrap_t;
  }
  int getWrapModeS() const { return m_wrap_s; }
  int getWrapModeT() const { return m_wrap_t; }

  // Takes the image: `format` one of sgl_gl::kLuminance, kLuminanceAlpha, kRgb, kRgba (1 to 4
  // bytes per pixel), `bytes` holding width * height pixels, rows bottom first (OpenGL order).
  // Refuses (false, texture unchanged) an unknown format or a byte count that does not fit.
  bool setImage(int width, int height, int format, std::vector<std::uint8_t> bytes);
  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  // Bytes per pixel of the image held (0 without image).
  int getNumComponents() const;
  const std::vector<std::uint8_t>& getImage() const { return m_bytes; }

  // Bytes per pixel for an OpenGL format value, 0 for an unknown one.
  static int componentsOfFormat(int format);

 private:
  int m_wrap_s = REPEAT;
  int m_wrap_t = REPEAT;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_bytes;
};
