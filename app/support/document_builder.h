// Turns an imported host scene graph into a host document, as the authoring application
// does when it opens a file: an assembly group per grouping node, a mesh actor per geode,
// the actors' textures, and a viewport whose camera frames the scene.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PelDoc.h"
#include "scene_render.h"

struct DocumentSettings {
  pelrender::Camera camera;  // the main camera of the selected viewport
  CPelColor background{51, 56, 69};
  CPelColor background_foot{150, 156, 168};
  // The image file to name in an actor's "Texture.Map.Path" for a texture; "" for none.
  std::function<std::string(const sglTexture2D&)> texture_file;
};

struct DocumentCounts {
  std::size_t groups = 0;
  std::size_t actors = 0;
  std::size_t shown_actors = 0;
  std::size_t shown_triangles = 0;  // in the drawables of the shown actors
};

// The document for `scene` (null gives an assembly root without children). The document
// holds references on the scene's geodes, drawables and textures, so it may outlive the
// database root the scene came in.
//
// Every host group becomes a CPelKAssyGroup under its parent's, with the group's name and
// (for a transform) its matrix. Every geode becomes a CPelActorMesh presenting it, named
// after it; a geode whose drawables carry different textures is presented by one actor per
// texture, each with a geode of its own holding that texture's drawables, since an actor
// has one texture. Actors are shown unless they lie under a level of detail other than the
// first (finest) one or under an unselected switch choice.
std::unique_ptr<CPelVantor> build_document(sglNode* scene, const DocumentSettings& settings,
                                           DocumentCounts* counts = nullptr);

// The frame of a camera placed as `camera` says: origin at the eye, Z pointing back (away
// from the target), Y up.
sglMat4<float> camera_frame(const pelrender::Camera& camera);
