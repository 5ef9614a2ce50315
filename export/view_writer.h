// Module-wide state of the view writer.
#pragma once

#include <cstdint>

// Host identifiers of the navigator properties a saved view is read from. Each is looked up
// by name on the first export that meets a list of saved views and kept for the life of the
// module; 0 means not looked up yet (or refused by the host), so it is asked for again.
struct ViewPropertyIds {
  std::uint32_t location = 0;     // "Navigator.Camera.Location"
  std::uint32_t perspective = 0;  // "Navigator.Camera.Proj.Persp"
  std::uint32_t fov = 0;          // "Navigator.Camera.Fov"
};

// The identifiers in use (tests reset them to watch the look-up).
ViewPropertyIds& view_property_ids();
