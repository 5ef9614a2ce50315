// Application object, viewports, cameras and saved views.
#include "pel_view.h"

#include <algorithm>

// Manages a set of viewports with at most one selected, and creates a view's navigator properties
// and the manager's view list on first request, so later calls return the same object.
CPelCamera::~CPelCamera() = default;
CPelNavigator::~CPelNavigator() = default;
CPelViewport::~CPelViewport() = default;
CPelView::~CPelView() = default;

CPelPropertySet* CPelView::GetOrCreateNavigatorProperties() {
  if (!m_nav_props) m_nav_props = std::make_unique<CPelPropertySet>();
  return m_nav_props.get();
}

CPelViewportManager::~CPelViewportManager() = default;

CPelViewport* CPelViewportManager::AddViewport(CPelViewport* viewport) {
  if (!viewport) return nullptr;
  // The manager owns the viewport from here on, so the caller must not delete it.
  m_viewports.emplace_back(viewport);
  if (!m_selected) m_selected = viewport;
  return viewport;
}

bool CPelViewportManager::SelectViewport(CPelViewport* viewport) {
  if (!viewport) {
    m_selected = nullptr;
    return true;
  }
  const bool ours = std::any_of(m_viewports.begin(), m_viewports.end(),
                                [viewport](const auto& v) { return v.get() == viewport; });
  // A viewport that was not added here is refused, and the current selection stays as it was.
  if (ours) m_selected = viewport;
  return ours;
}

CPelFList<CPelView>* CPelViewportManager::GetOrCreateViews() {
  if (!m_views) m_views = std::make_unique<CPelFList<CPelView>>();
  return m_views.get();
}

CPelSceneManager::~CPelSceneManager() = default;
CPelVantor::~CPelVantor() = default;
