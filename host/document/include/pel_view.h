// The application object and what it shows: scene manager, viewports, navigators, cameras,
// saved views and renderer colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pel_assembly.h"
#include "pel_property.h"

// An ordered list of pointers; the list owns its elements (null entries allowed).
template <typename T>
class CPelFList {
 public:
  using iterator = typename std::vector<T*>::const_iterator;

  CPelFList() = default;
  ~CPelFList() {
    for (T* e : m_items) delete e;
  }
  CPelFList(const CPelFList&) = delete;
  CPelFList& operator=(const CPelFList&) = delete;

  void AddTail(T* element) { m_items.push_back(element); }
  std::size_t GetCount() const { return m_items.size(); }
  iterator begin() const { return m_items.begin(); }
  iterator end() const { return m_items.end(); }
  std::size_t size() const { return m_items.size(); }

 private:
  std::vector<T*> m_items;
};

// An 8-bit colour: bytes 0 to 3 are red, green, blue and alpha.
class CPelColor {
 public:
  CPelColor() = default;
  CPelColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
      : m_c{r, g, b, a} {}
  std::uint8_t operator[](std::size_t i) const { return i < 4 ? m_c[i] : 0; }
  std::uint8_t& operator[](std::size_t i) { return m_c[i < 4 ? i : 3]; }

 private:
  std::uint8_t m_c[4] = {0, 0, 0, 255};
};

// Draws a viewport; keeps its background colours (top and foot of the gradient).
class CPelRenderer {
 public:
  CPelColor GetBkColor() const { return m_bk; }
  CPelColor GetBkFootColor() const { return m_bk_foot; }
  void SetBkColor(const CPelColor& c) { m_bk = c; }
  void SetBkFootColor(const CPelColor& c) { m_bk_foot = c; }

 private:
  CPelColor m_bk{255, 255, 255};
  CPelColor m_bk_foot{255, 255, 255};
};

// A camera: placed like any drawn object (it looks along -Z of its frame, Y up).
class CPelCamera : public CPelModifiable, public CPelDraw {
 public:
  CPelCamera() = default;
  ~CPelCamera() override;
  bool IsPerspective() const { return m_perspective; }
  void SetPerspective(bool on) { m_perspective = on; }
  // Field of view of the perspective projection, in radians.
  double GetFOVPaper() const { return m_fov; }
  void SetFOVPaper(double fov) { m_fov = fov; }

 private:
  bool m_perspective = true;
  double m_fov = 0.785398163397448;
};

// Moves a camera; owns it.
class CPelNavigator {
 public:
  CPelNavigator() = default;
  ~CPelNavigator();
  CPelNavigator(const CPelNavigator&) = delete;
  CPelNavigator& operator=(const CPelNavigator&) = delete;
  // The camera, or null.
  CPelCamera* GetCamera() const { return m_camera.get(); }
  // Takes ownership (null removes the camera).
  void SetCamera(CPelCamera* camera) { m_camera.reset(camera); }

 private:
  std::unique_ptr<CPelCamera> m_camera;
};

// One view on the document: a navigator (owned, may be absent) and a renderer.
class CPelViewport {
 public:
  CPelViewport() = default;
  ~CPelViewport();
  CPelViewport(const CPelViewport&) = delete;
  CPelViewport& operator=(const CPelViewport&) = delete;
  CPelNavigator* GetNavigator() const { return m_navigator.get(); }
  void SetNavigator(CPelNavigator* navigator) { m_navigator.reset(navigator); }
  CPelRenderer& GetRenderer() { return m_renderer; }
  const CPelRenderer& GetRenderer() const { return m_renderer; }

 private:
  std::unique_ptr<CPelNavigator> m_navigator;
  CPelRenderer m_renderer;
};

// A saved view: a name and the navigator's properties at the time it was saved
// ("Navigator.Camera.Location", "Navigator.Camera.Proj.Persp", "Navigator.Camera.Fov", ...).
class CPelView : public CPelModifiable {
 public:
  CPelView() = default;
  ~CPelView() override;
  // The navigator properties, or null while there are none.
  CPelPropertySet* GetNavigatorProperties() const { return m_nav_props.get(); }
  // The navigator properties, created when missing.
  CPelPropertySet* GetOrCreateNavigatorProperties();

 private:
  std::unique_ptr<CPelPropertySet> m_nav_props;
};

// The viewports (one may be selected) and the saved views of the document.
class CPelViewportManager {
 public:
  CPelViewportManager() = default;
  ~CPelViewportManager();
  CPelViewportManager(const CPelViewportManager&) = delete;
  CPelViewportManager& operator=(const CPelViewportManager&) = delete;

  // Adopts a viewport and returns it; the first one added becomes the selected one.
  CPelViewport* AddViewport(CPelViewport* viewport);
  // Selects one of the viewports (null selects none); false for a foreign viewport.
  bool SelectViewport(CPelViewport* viewport);
  // The selected viewport, or null.
  CPelViewport* GetViewportSelected() const { return m_selected; }

  // The saved views in their order, or null while none was ever added.
  CPelFList<CPelView>* GetViews() const { return m_views.get(); }
  // The list of saved views, created (empty) when missing.
  CPelFList<CPelView>* GetOrCreateViews();
  // Appends a saved view (owned; null entries are kept as given), creating the list.
  void AddView(CPelView* view) { GetOrCreateViews()->AddTail(view); }

 private:
  std::vector<std::unique_ptr<CPelViewport>> m_viewports;
  CPelViewport* m_selected = nullptr;
  std::unique_ptr<CPelFList<CPelView>> m_views;
};

// Holds the document's assembly tree.
class CPelSceneManager {
 public:
  CPelSceneManager() = default;
  ~CPelSceneManager();
  CPelSceneManager(const CPelSceneManager&) = delete;
  CPelSceneManager& operator=(const CPelSceneManager&) = delete;
  // The assembly root, or null.
  CPelAssyRoot* GetAssyRoot() const { return m_root.get(); }
  // Takes ownership of `root` (null allowed), deleting the tree held before.
  void SetAssyRoot(CPelAssyRoot* root) { m_root.reset(root); }

 private:
  std::unique_ptr<CPelAssyRoot> m_root;
};

// The application object.
class CPelVantor {
 public:
  CPelVantor() = default;
  ~CPelVantor();
  CPelVantor(const CPelVantor&) = delete;
  CPelVantor& operator=(const CPelVantor&) = delete;
  CPelSceneManager* GetSceneManager() { return &m_scene_manager; }
  CPelViewportManager* GetViewportManager() { return &m_viewport_manager; }

 private:
  CPelSceneManager m_scene_manager;
  CPelViewportManager m_viewport_manager;
};
