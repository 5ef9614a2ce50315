// The first half of every exported Shape: the Shape's opening, its Appearance with an
// optional ImageTexture, and the Material. The geometry writer closes the Shape.
//
// A texture image named by the actor's "Texture.Map.Path" property, or the pixels of a
// texture that has no image file, goes into a folder Textures beside the output file
// (export_state.h); the file refers to it by a relative URL.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "export_state.h"
#include "number_format.h"
#include "shape_sharing.h"

namespace {

// The host's identifier of "Texture.Map.Path", looked up on first use (0: not yet).
std::uint32_t s_texture_path_id = 0;

struct MaterialValues {
  bool present = false;  // a material statelet was found
  float diffuse[3] = {0, 0, 0};
  float specular[3] = {0, 0, 0};
  float shininess = 0;
  float transparency = 0;
};

// The last material of state 0 wins; without one (or without a state 0) there is none.
MaterialValues material_of(const sglGeoSet& set) {
  MaterialValues m;
  const sglDrawable::StateElement* state = set.getState(0);
  if (!state) return m;
  for (const sglStatelet* statelet : state->getStatelets()) {
    const auto* material = dynamic_cast<const sglMaterial*>(statelet);
    if (!material) continue;
    const sglVec3<float>& diffuse = material->getFrontDiffuse();
    const sglVec3<float>& specular = material->getFrontSpecular();
    for (int c = 0; c < 3; ++c) {
      m.diffuse[c] = diffuse[static_cast<std::size_t>(c)];
      m.specular[c] = specular[static_cast<std::size_t>(c)];
    }
    m.present = true;
    m.shininess = material->getFrontShininess();
    m.transparency = 1.0f - material->getFrontAlpha();
  }
  return m;
}

std::uint32_t texture_path_id() {
  if (s_texture_path_id == 0) {
    if (CPelPropIDServer* server = GetPropIDServer())
      s_texture_path_id = server->GetPropID("Texture.Map.Path");
  }
  return s_texture_path_id;
}

// The actor's texture image path, or "" when it has none.
std::string texture_path_of(const CPelActor& actor) {
  const std::uint32_t id = texture_path_id();  // looked up even without a property set
  const CPelPropertySet* properties = actor.GetProperties();
  if (!properties) return {};
  const auto* path = dynamic_cast<const CPelPropPath*>(properties->GetProperty(id));
  return path ? path->GetPath() : std::string();
}

// The URL of the actor's texture once it stands beside `output_file`; "" without one. The
// state keeps each texture's URL: it is converted and written once.
std::string texture_url(pel_export::ExportState& state, const CPelActor& actor,
                        const std::string& output_file) {
  const std::string source = texture_path_of(actor);
  if (!source.empty()) return state.place_image_file(source, output_file);
  // A texture made from pixels (a PixelTexture) has no file of its own: its pixels are written.
  const CPelTexture* texture = actor.GetTexture(0);
  const auto* texture_2d =
      texture ? dynamic_cast<const sglTexture2D*>(texture->GetTexture()) : nullptr;
  if (texture_2d && texture_2d->getNumComponents() > 0)
    return state.place_pixels(*texture_2d, output_file);
  return {};
}

// The host keeps shininess on OpenGL's scale of 0 to 128, VRML97 on one of 0 to 1.
double vrml_shininess(float host) {
  const double s = pel_export::finite_or_zero(host) / 128.0;
  return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
}

void put_material(pel_export::TextBuffer& out, const MaterialValues& m) {
  const auto put_triple = [&](const float* v) {
    for (int c = 0; c < 3; ++c) {
      if (c) out.put(" ");
      out.put_fixed6(pel_export::finite_or_zero(v[c]));
    }
  };
  out.put("\nmaterial Material {\ndiffuseColor ");
  put_triple(m.diffuse);
  out.put("\nspecularColor ");
  put_triple(m.specular);
  out.put("\nshininess ");
  out.put_fixed6(vrml_shininess(m.shininess));
  out.put("\ntransparency ");
  out.put_fixed6(pel_export::finite_or_zero(m.transparency));
  out.put("\n}\n}\n");
}

}  // namespace

void CPelVRMLLoader::WriteAttributes(FILE* file, CPelActor* actor, sglGeoSet* geoset,
                                     const std::string& /*geode_name*/) const {
  if (!file || !geoset || !actor) return;
  // The geometry writer writes nothing for such a set, and the Shape must not stay open.
  if (!IsGeoSetWritable(actor, geoset)) return;
  WriteAppearance(file, actor, geoset, {});
}

void CPelVRMLLoader::WriteAppearance(FILE* file, CPelActor* actor, sglGeoSet* geoset,
                                     const pel_export::NodeUse& use) const {
  pel_export::TextBuffer out(file);
  if (use.form == pel_export::NodeUse::Form::use) {
    out.put("Shape{\nappearance USE ");
    out.put(use.name);
    out.put("\n");
    return;
  }
  const MaterialValues material = material_of(*geoset);
  if (use.form == pel_export::NodeUse::Form::def) {
    out.put("Shape{\nappearance DEF ");
    out.put(use.name);
    out.put(" Appearance {");
  } else {
    out.put("Shape{\nappearance Appearance {");
  }
  // A relative URL with "/": inside a VRML97 string a backslash escapes the next byte.
  const std::string url = texture_url(*m_state, *actor, m_file_name);
  if (!url.empty()) {
    out.put("\ntexture ImageTexture { url [ ");
    out.put(pel_export::quoted(url));
    out.put(HasTextureRepeated(actor) ? "]repeatS TRUE repeatT TRUE }"
                                      : "]repeatS FALSE repeatT FALSE }");
  }
  // Without a material the Appearance has none: VRML97 then draws the Shape unlit, as the
  // host does without a material statelet, and a new import gives none either.
  if (material.present)
    put_material(out, material);
  else
    out.put("\n}\n");
}

pel_export::AppearanceKey CPelVRMLLoader::AppearanceKeyOf(CPelActor* actor,
                                                          sglGeoSet* geoset) const {
  pel_export::AppearanceKey key;
  const MaterialValues m = material_of(*geoset);
  key.material = m.present;
  if (m.present) {
    const float values[8] = {m.diffuse[0],  m.diffuse[1],  m.diffuse[2], m.specular[0],
                             m.specular[1], m.specular[2], m.shininess,  m.transparency};
    for (int i = 0; i < 8; ++i)
      key.material_bits[std::size_t(i)] = std::bit_cast<std::uint32_t>(values[i]);
  }
  // The texture is placed beside the output file here already, in the order the Shapes are
  // written; writing the Appearance then finds its URL again.
  key.texture_url = texture_url(*m_state, *actor, m_file_name);
  key.repeated = !key.texture_url.empty() && HasTextureRepeated(actor);
  return key;
}

bool CPelVRMLLoader::HasTextureRepeated(CPelActor* actor) const {
  if (!actor) return false;
  const CPelTexture* texture = actor->GetTexture(0);
  if (!texture) return false;
  const auto* texture_2d = dynamic_cast<const sglTexture2D*>(texture->GetTexture());
  if (!texture_2d) return false;
  int s = 0, t = 0;
  texture_2d->getWrapMode(s, t);
  // Both repeat fields follow the S mode; 0 is the wrap the import gives a repeating texture.
  return s == sglTexture2D::REPEAT;
}
