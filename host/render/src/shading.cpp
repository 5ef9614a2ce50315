// Surface state, texture sampling and lighting of the renderer. Values follow OpenGL's
// fixed-function meaning of the statelets (the host hands them through unchanged).
#include "shading.h"

#include <algorithm>
#include <cmath>

namespace pelrender {
namespace {

// Every field is overwritten, so a later material replaces an earlier one whole instead of merging
// with it. Only the front values are read, and they serve both sides of a face. An alpha below 1
// left here makes resolve() mark the surface as blended.
void apply_material(Surface& s, const sglMaterial& m) {
  s.diffuse = m.getFrontDiffuse();
  s.ambient = m.getFrontAmbient();
  s.specular = m.getFrontSpecular();
  s.emission = m.getFrontEmission();
  s.shininess = std::clamp(m.getFrontShininess(), 0.0f, 128.0f);
  s.alpha = std::clamp(m.getFrontAlpha(), 0.0f, 1.0f);
}

// What a statelet sets, taken in this order (a statelet of several kinds counts as the first).
StateletKind statelet_kind(const sglStatelet& st) {
  if (dynamic_cast<const sglLighting*>(&st)) return StateletKind::lighting;
  if (dynamic_cast<const sglMaterial*>(&st)) return StateletKind::material;
  if (dynamic_cast<const sglTransparency*>(&st)) return StateletKind::transparency;
  if (dynamic_cast<const sglAlphaTest*>(&st)) return StateletKind::alpha_test;
  if (dynamic_cast<const sglCullMode*>(&st)) return StateletKind::cull;
  if (dynamic_cast<const sglFrontFace*>(&st)) return StateletKind::front_face;
  if (dynamic_cast<const sglTexEnv*>(&st)) return StateletKind::tex_env;
  if (dynamic_cast<const sglTexture2D*>(&st)) return StateletKind::texture_2d;
  return StateletKind::other;
}

// `kind` must be what statelet_kind() gives for this same statelet: the static_casts below rely on
// it and check nothing. Settings go straight into `s`, except the transparency switch, which
// resolve() combines with the final alpha once all statelets are in.
void apply_statelet(Surface& s, const sglStatelet& st, StateletKind kind, bool& transparency_on) {
  switch (kind) {
    case StateletKind::lighting:
      s.lighting = static_cast<const sglLighting&>(st).getEnable();
      break;
    case StateletKind::material: apply_material(s, static_cast<const sglMaterial&>(st)); break;
    case StateletKind::transparency:
      transparency_on = static_cast<const sglTransparency&>(st).getEnable();
      break;
    case StateletKind::alpha_test: {
      const auto& a = static_cast<const sglAlphaTest&>(st);
      // The statelet's mere presence turns the test on; no enable flag is read.
      s.alpha_test = true;
      s.alpha_func = a.getFunc();
      s.alpha_ref = a.getRef();
      break;
    }
    case StateletKind::cull: s.cull = static_cast<const sglCullMode&>(st).getMode(); break;
    case StateletKind::front_face:
      s.front_clockwise = static_cast<const sglFrontFace&>(st).getMode() == sgl_gl::kClockwise;
      break;
    case StateletKind::tex_env: s.texture_env = static_cast<const sglTexEnv&>(st).getMode(); break;
    case StateletKind::texture_2d: {
      const auto& tex = static_cast<const sglTexture2D&>(st);
      // texel() reads the image without a bounds check, so the size is proved here: 4 x 2 texels
      // of 3 components need at least 24 bytes. Widening before the multiplication keeps large
      // sizes from overflowing int.
      const bool has_image =
          tex.getWidth() > 0 && tex.getHeight() > 0 && tex.getNumComponents() > 0 &&
          tex.getImage().size() >= std::size_t(tex.getWidth()) * std::size_t(tex.getHeight()) *
                                       std::size_t(tex.getNumComponents());
      // A texture without a usable image also clears one set earlier, and shade() then skips
      // texturing. The surface only points at the statelet, which must outlive it.
      s.texture = has_image ? &tex : nullptr;
      break;
    }
    case StateletKind::other: break;
  }
}

// Brings a texel index into 0 to n - 1; n must be at least 1.
int wrap(int i, int n, bool repeat) {
  if (repeat) {
    i %= n;
    // The remainder keeps the sign of i: with n = 4, -1 stays -1 and becomes 3 here.
    return i < 0 ? i + n : i;
  }
  return std::clamp(i, 0, n - 1);
}

// x and y must already lie inside the image, which wrap() sees to. One or two components are grey,
// the second being alpha; images without alpha read as opaque.
Color4 texel(const sglTexture2D& t, int x, int y) {
  const int n = t.getNumComponents();
  const std::uint8_t* p =
      t.getImage().data() + (std::size_t(y) * std::size_t(t.getWidth()) + std::size_t(x)) * n;
  const float k = 1.0f / 255.0f;
  switch (n) {
    case 1: return {p[0] * k, p[0] * k, p[0] * k, 1.0f};
    case 2: return {p[0] * k, p[0] * k, p[0] * k, p[1] * k};
    case 3: return {p[0] * k, p[1] * k, p[2] * k, 1.0f};
    default: return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
  }
}

Color4 mix(const Color4& a, const Color4& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Needs a non-null s.texture. Replace drops the lit colour and its alpha alike; decal keeps the
// lit alpha and uses the texel's only as a weight: lit 0.8 and texel 0.4 at alpha 0.25 give 0.7.
Color4 apply_texture(const Surface& s, const Color4& lit, const Fragment& f) {
  const Color4 t = sample_texture(*s.texture, f.u, f.v);
  switch (s.texture_env) {
    case sgl_gl::kReplace: return t;
    case sgl_gl::kDecal:
      return {lit.r + (t.r - lit.r) * t.a, lit.g + (t.g - lit.g) * t.a, lit.b + (t.b - lit.b) * t.a,
              lit.a};
    default:  // modulate
      return {lit.r * t.r, lit.g * t.g, lit.b * t.b, lit.a * t.a};
  }
}

}  // namespace

Surface SurfaceResolver::resolve(const sglDrawable& drawable) {
  Surface s;
  bool transparency_on = false;
  if (const sglDrawable::StateElement* state = drawable.getState(0))
    for (const sglStatelet* st : state->getStatelets())
      if (st) apply_statelet(s, *st, kind_of(*st), transparency_on);
  // Decided after the loop because material and transparency statelets may come in either order.
  s.blend = s.alpha < 1.0f || transparency_on;
  return s;
}

int SurfaceResolver::cull(const sglDrawable& drawable) {
  // Starts from the same default as resolve(), so both agree when no cull-mode statelet is set.
  int mode = Surface().cull;
  if (const sglDrawable::StateElement* state = drawable.getState(0))
    for (const sglStatelet* st : state->getStatelets())
      if (st && kind_of(*st) == StateletKind::cull)
        mode = static_cast<const sglCullMode*>(st)->getMode();
  return mode;
}

StateletKind SurfaceResolver::kind_of(const sglStatelet& st) {
  return m_kinds.get(st, [](const sglStatelet& s) { return statelet_kind(s); });
}

Color4 sample_texture(const sglTexture2D& t, float u, float v) {
  const int w = t.getWidth(), h = t.getHeight();
  // NaN or infinity would make the conversions to int below undefined, so such coordinates take
  // the first texel.
  if (!std::isfinite(u) || !std::isfinite(v)) return texel(t, 0, 0);
  const bool repeat_s = t.getWrapModeS() == sglTexture2D::REPEAT;
  const bool repeat_t = t.getWrapModeT() == sglTexture2D::REPEAT;
  // Keep far-off coordinates in a range where float still resolves texels.
  if (repeat_s) u -= std::floor(u);
  if (repeat_t) v -= std::floor(v);
  // Texel centres lie at half steps: u = 0.5 over 4 texels gives x = 1.5, an even mix of columns 1
  // and 2. The clamp keeps huge unrepeated coordinates within int range while still reaching one
  // step past either edge, where wrap() picks the neighbour.
  const float x = std::clamp(u * float(w) - 0.5f, -1.0f, float(w));
  const float y = std::clamp(v * float(h) - 0.5f, -1.0f, float(h));
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const int xa = wrap(x0, w, repeat_s), xb = wrap(x0 + 1, w, repeat_s);
  const int ya = wrap(y0, h, repeat_t), yb = wrap(y0 + 1, h, repeat_t);
  const Color4 bottom = mix(texel(t, xa, ya), texel(t, xb, ya), fx);
  const Color4 top = mix(texel(t, xa, yb), texel(t, xb, yb), fx);
  return mix(bottom, top, fy);
}

Color4 shade(const Surface& s, const Fragment& f, const Vec3& to_eye, const Vec3& light_dir) {
  // Vertex colours stand for the diffuse colour, as in VRML97's lighting model.
  const Vec3 base = f.has_color ? Vec3{f.color.r, f.color.g, f.color.b} : s.diffuse;
  // Material and vertex alpha multiply: 0.5 and 0.5 give 0.25.
  const float alpha = s.alpha * (f.has_color ? f.color.a : 1.0f);
  Color4 c;
  if (!s.lighting) {
    c = {base.x, base.y, base.z, alpha};
  } else {
    const Vec3 l = -light_dir;
    const float diffuse = std::max(0.0f, f.normal.dot(l));
    float specular = 0.0f;
    // With a shininess of 0 the power would be 1 everywhere, a full highlight over the whole face,
    // so 0 means no highlight.
    if (diffuse > 0.0f && s.shininess > 0.0f) {
      const Vec3 h = normalized(l + to_eye);
      specular = std::pow(std::max(0.0f, f.normal.dot(h)), s.shininess);
    }
    // A scene ambient of 0.2 on the material's ambient colour, plus the headlight.
    const float ambient = 0.2f;
    // A face square to the light gets 0.2 + 0.8 = 1 times its base colour, one edge-on 0.2. With
    // the default material, that is 0.04 + 0.8 = 0.84 against 0.04 + 0.16 = 0.2.
    c.r = s.emission.x + s.ambient.x * ambient + base.x * (ambient + 0.8f * diffuse) +
          s.specular.x * specular;
    c.g = s.emission.y + s.ambient.y * ambient + base.y * (ambient + 0.8f * diffuse) +
          s.specular.y * specular;
    c.b = s.emission.z + s.ambient.z * ambient + base.z * (ambient + 0.8f * diffuse) +
          s.specular.z * specular;
    c.a = alpha;
  }
  // Texturing comes before the clamp, so a lit value of 1.2 modulated by 0.5 gives 0.6, not 0.5.
  if (s.texture) c = apply_texture(s, c, f);
  c.r = std::clamp(c.r, 0.0f, 1.0f);
  c.g = std::clamp(c.g, 0.0f, 1.0f);
  c.b = std::clamp(c.b, 0.0f, 1.0f);
  c.a = std::clamp(c.a, 0.0f, 1.0f);
  return c;
}

bool passes_alpha_test(const Surface& s, float a) {
  if (!s.alpha_test) return true;
  const float ref = s.alpha_ref;
  switch (s.alpha_func) {
    case sgl_gl::kNever: return false;
    case sgl_gl::kLess: return a < ref;
    case sgl_gl::kEqual: return a == ref;
    case sgl_gl::kLessOrEqual: return a <= ref;
    case sgl_gl::kGreater: return a > ref;
    case sgl_gl::kNotEqual: return a != ref;
    case sgl_gl::kGreaterOrEqual: return a >= ref;
    // Covers the always-pass function and any unknown value.
    default: return true;
  }
}

}  // namespace pelrender
