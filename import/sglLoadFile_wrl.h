#pragma once
// The importer object of one VRML97 import: options, host callback, texture base directory and
// statistics counters. The host reaches it through loadModelWRL.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PelDoc.h"
#include "PelSG.h"
#include "module_entry_points.h"
#include "sgl_type_memo.h"

namespace pel_import {
struct SourceFaces;
struct Surface;
struct SurfaceCost;
}  // namespace pel_import

namespace vrml97 {
class SceneGraph;
class Node;
class TakenFloats;
struct LoadResult;
struct LoadOptions;
}  // namespace vrml97

class CPelDBRoot;

// Exported from the module with its members, as the host may use it.
class [[gnu::visibility("default")]] sglLoadFile_wrl {
 public:
  sglLoadFile_wrl();
  virtual ~sglLoadFile_wrl();

  sglLoadFile_wrl(const sglLoadFile_wrl&) = delete;
  sglLoadFile_wrl& operator=(const sglLoadFile_wrl&) = delete;

  // Parses the file and returns a new database root holding the imported scene (null scene on
  // failure). The flags are not interpreted.
  CPelDBRoot* loadFile(const std::string& filename, unsigned int flags);

  // Textures shared by every import made while the module is loaded, keyed by the image file
  // itself (device and inode, so that every path to one file finds one texture; size and
  // modification time, so that a file rewritten since is read again) and by the two repeat
  // flags, which set the texture's wrap modes. The cache holds its own reference on each
  // texture.
  static std::map<std::string, sglTexture2D*> s_tex_map;

 private:
  using StateletList = std::vector<sglStatelet*>;

  // Scene walk and host callback protocol.
  // The top-level nodes under `top` (buildScene of the roots, freeing the parsed world as it goes).
  void buildWorld(sglGroup * top);
  void buildScene(sglGroup * parent, std::span<vrml97::Node* const> siblings);
  void travNode(sglGroup * parent, const vrml97::Node* node);
  // buildScene for the levels of a LOD or the choices of a Switch: one host child each.
  void buildChoices(sglGroup * parent, std::span<vrml97::Node* const> choices);
  bool doCallback(sglNode * host_node, const void* vrml_node, const std::string& prefix,
                  const std::string& type_name);

  // One Shape: statelets, geode, geometry, creation event, attachment.
  void travShapeNode(sglGroup * parent, const vrml97::Node* shape);

  // Pieces of travShapeNode.
  // Appends the Appearance's statelets; whether they include a texture.
  bool translateAppearance(const vrml97::Node* appearance, StateletList& statelets);
  void addTextureStatelets(sglTexture2D * texture, StateletList & statelets);
  void nameGeode(sglGeode * geode, const vrml97::Node* shape, const vrml97::Node* geometry);
  // What translateFaceSet made of a face set.
  struct FaceSetResult {
    bool has_coordinate = true;  // false without a Coordinate node: the Shape makes nothing
    bool textured = false;       // its texture coordinates map the Shape's texture
  };
  // `textured`: the Shape's Appearance gave it a texture.
  FaceSetResult translateFaceSet(const vrml97::Node* shape, const vrml97::Node* face_set,
                                 sglGeode* geode, StateletList& statelets, bool textured);
  // ElevationGrid and Extrusion: one triangle set each, in the same frame as a face set (the
  // geode named, the two-sided and clockwise statelets, texture coordinates where `textured`).
  // Input they cannot make a surface of gives a warning and no drawable.
  void translateElevationGrid(const vrml97::Node* shape, const vrml97::Node* grid, sglGeode* geode,
                              StateletList& statelets, bool textured);
  void translateExtrusion(const vrml97::Node* shape, const vrml97::Node* extrusion, sglGeode* geode,
                          StateletList& statelets, bool textured);
  // The arrays of one host triangle set, each in the wrapper the host keeps (null: the
  // attribute is not there); the index arrays hold three entries per triangle.
  struct TriangleSetArrays {
    uint32_t triangles = 0;
    sglDataPtr* coords = nullptr;
    sglDataPtr* coord_index = nullptr;
    sglDataPtr* colors = nullptr;  // RGBA
    sglDataPtr* color_index = nullptr;
    sglDataPtr* normals = nullptr;
    sglDataPtr* normal_index = nullptr;
    sglDataPtr* tex_coords = nullptr;  // only where the Shape's texture is mapped
    sglDataPtr* tex_index = nullptr;
  };
  // Makes the triangle set of a surface geometry node in the geode, with the Shape's statelets,
  // and counts its triangles.
  void addTriangleSet(sglGeode * geode, const StateletList& statelets,
                      const TriangleSetArrays& arrays);
  // Where a surface's colours or normals come from: the file's values (flattened, three floats
  // each), one per point or one per face; none when empty.
  struct SurfaceValues {
    std::span<const float> values;
    bool per_face = false;
  };
  // Makes the host triangle set of a surface that a geometry node describes by its own rules
  // (its cost charged before it was made: given back here, the working part and the work of
  // triangles it does not give): colours as given, normals as given or else made by the crease
  // angle, texture coordinates when the surface has them.
  void translateSurface(const pel_import::Surface& surface, const SurfaceValues& colors,
                        const SurfaceValues& normals, float crease_angle, bool ccw,
                        const pel_import::SurfaceCost& cost, sglGeode* geode,
                        const StateletList& statelets);
  // Adds a surface's faces to the statistics report.
  void countSourceFaces(const pel_import::SourceFaces& faces);
  // Appends the culling statelet of a surface that is not solid and the winding statelet of one
  // wound clockwise.
  void addSidednessStatelets(const vrml97::Node* geometry, StateletList& statelets);
  // Adds the primitive to the geode and returns the transform that places it (null when none
  // was made); the frame attaches the geode under that transform.
  sglTransform<float>* translatePrimitive(const vrml97::Node* shape, const vrml97::Node* geometry,
                                          sglGeode* geode, StateletList& statelets);

  // Texture makers.
  sglTexture2D* createTexture(const std::string& name, bool repeat_s, bool repeat_t);
  // What textureFromUrl gives for one url of an ImageTexture: the texture (null when none),
  // and whether a file was found for it, whether or not it could be read (a file that cannot
  // be read is reported once).
  struct UrlTexture {
    sglTexture2D* texture = nullptr;
    bool found_file = false;
  };
  UrlTexture textureFromUrl(const std::string& url, bool repeat_s, bool repeat_t);
  // The texture of the image file `found`: the cached one, or one read from it; null when it
  // cannot be read.
  sglTexture2D* textureFromFile(const std::string& found, bool repeat_s, bool repeat_t);
  // What findTextureFile finds: the file, or, when none is found but one stands in the way (a
  // symbolic link loop), that one with the reason in `problem`; `path` is empty when there is
  // neither.
  struct TextureFile {
    bool found = false;
    std::string path;
    std::string problem;
    bool outside = false;  // a candidate lay outside the confined folders (and was not looked at)
  };
  // The file a texture url names: beside the file holding the ImageTexture when that is an
  // inlined world, then through the host's search path, then beside the world. A confined
  // import passes over every candidate outside its folders unexamined, and finds a candidate
  // inside under its path with links resolved, the one it then opens.
  TextureFile findTextureFile(const std::string& url) const;
  // Writes "could not be read" for a texture file, once per file and import.
  void reportUnreadableTexture(const std::string& identity, const std::string& path,
                               const std::string& reason);
  // Counts a texture in this import's statistics.
  void countTexture(int format, uint32_t width, uint32_t height);
  sglTexture2D* createPixelTexture(uint32_t width, uint32_t height, uint32_t depth, void* pixels,
                                   bool repeat_s, bool repeat_t);
  // The buffer of a PixelTexture `image` field whose sizes have been checked: depth x height x
  // width bytes, the pixels in the reverse of the file's order.
  static std::vector<uint8_t> fillPixelBuffer(std::span<const int32_t> image);
  // A texture holding `pixels` (rows bottom first, `format` an OpenGL format) with the import's
  // wrap, filter, mipmap and compression settings; null if refused.
  sglTexture2D* newTexture(int format, uint32_t width, uint32_t height, std::vector<uint8_t> pixels,
                           bool repeat_s, bool repeat_t);

  void printStatistics(const std::string& filename) const;

  // Driver steps of loadFile.
  vrml97::LoadResult loadWithSearchPathRetry(const std::string& filename);
  // The parser kit's options from the host's loader settings (threads, memory limit, search
  // path, confined folders); textures are read under the same confinement.
  vrml97::LoadOptions kitOptions() const;
  void reportParseWarnings() const;
  void reportParseError(const std::string& filename, const vrml97::LoadResult& failure) const;
  // The geode a Shape under `parent` puts its drawables into, or null when it needs a new one.
  sglGeode* reusableGeode(sglGroup * parent, bool is_primitive);
  // Whether the host group addresses its children by position (levels, choices).
  bool addressesByPosition(const sglGroup& parent);

  // One budget for what an import takes, against the host's memory limit: the parsed world as
  // the parser kit counts it, then every host node, array, primitive vertex and decoded texel
  // the translation makes, each charged before it is made. A USE shares its node, so a few
  // lines of DEF/USE doublings expand into an exponentially large tree: every node the walk
  // visits is charged too, so that such a walk ends in time as well as in memory. Past the
  // limit the walk stops with one message and the rest of the world is skipped; what was
  // translated before is kept.
  // Charges `bytes`; false, once past the limit, for this and every later charge.
  bool charge(uint64_t bytes);
  // Gives back what a charge counted for memory freed again (a working array).
  void refund(uint64_t bytes);

  // Frees a node's arrays in the parsed world once the host holds its own copy of them, when no
  // other path of the walk can reach the node: every node from the roots down to it is listed
  // once in the world. The import then never holds both copies of a large face set.
  void releaseIfReachedOnce(const vrml97::Node* node);
  // Whether no other path of the walk reaches the node (see releaseIfReachedOnce).
  bool reachedOnce(const vrml97::Node* node) const;
  // The floats of the node's field taken out of the parsed world, for the host to keep without
  // a copy, when no other path reaches the node; empty otherwise.
  vrml97::TakenFloats takeFloatsIfReachedOnce(const vrml97::Node* node, std::string_view field);
  // One step of the walk down to `node`, for as long as it lives: from then on the path reaches
  // one node more, and is the only one only when that node is listed once in the world. Every
  // node the translation reads below (a Shape's geometry, a face set's Coordinate) is stepped
  // into before anything of it or below it is handed over or freed.
  class PathStep {
   public:
    PathStep(sglLoadFile_wrl& importer, const vrml97::Node* node);
    ~PathStep() { m_flag = m_outer; }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;

   private:
    bool& m_flag;
    bool m_outer;
  };

  std::string m_path;
  vrml97::SceneGraph* m_scene = nullptr;
  // Whether every node from the roots down to the one being translated is listed once in the
  // world (see releaseIfReachedOnce); false outside the walk.
  bool m_reached_once = false;

  bool m_print_stats = true;
  bool m_color_material = false;
  sglTexture::FilterEnum m_min_filter = sglTexture::LINEAR_MIPMAP_LINEAR;
  sglTexture::FilterEnum m_mag_filter = sglTexture::LINEAR;
  bool m_compress = false;
  sglTexture::CompressionLevelEnum m_compression_level = sglTexture::HIGH;  // 3
  bool m_alpha_test = true;
  float m_alpha_ref = 0.5f;
  float m_tess_factor = 0.0f;

  sglModelLoader::NodeCallback m_callback = nullptr;
  void* m_callback_data = nullptr;
  std::string m_event;                   // the event being handed to the callback
  StateletList m_shape_statelets;        // the statelets of the Shape being translated
  sglTypeMemo<bool> m_positional_types;  // see addressesByPosition

  int32_t m_num_src_quads = 0;
  int32_t m_num_src_polys = 0;
  int32_t m_num_src_tris = 0;
  int32_t m_num_strips = 0;
  int32_t m_num_indep_tris = 0;
  int32_t m_num_materials = 0;
  int32_t m_num_textures = 0;
  int32_t m_rgb_texels = 0;
  int32_t m_other_texels = 0;

  // The memory budget (see charge).
  uint64_t m_memory_limit = 0;
  unsigned m_threads = 1;  // the parser kit's, from the host's loader settings
  uint64_t m_memory_used = 0;
  // Folder of the file holding the ImageTexture being translated: the third place a texture
  // is looked for, after the search path and m_path (differs for inlined worlds).
  std::string m_texture_folder;
  bool m_over_budget = false;
  // The node the walk is in (its own travNode call is on the stack): the limit's message names it.
  const vrml97::Node* m_visiting = nullptr;
  // Cache keys of the image textures counted in this import's statistics.
  std::set<std::string> m_counted_textures;
  // Image files already reported as unreadable in this import.
  std::set<std::string> m_unreadable_textures;
  // The texture made for each PixelTexture node: a node USEd many times is decoded once.
  std::map<const vrml97::Node*, sglRef<sglTexture2D>> m_pixel_textures;

  friend class sglLoadFile_wrl_test_access;  // unit tests of the private translators
  friend class sglLoadFile_wrl_appearance_access;
};

// Drops the texture cache's references, as unloading the module does: textures that a scene
// still uses stay alive, the others are destroyed.
void release_texture_cache();

// Rotation by `angle` radians about (x, y, z), in the host's row-vector matrix layout.
void makeAxisAngleMatrix(sglMat4<float>& m, double angle, float x, float y, float z);
