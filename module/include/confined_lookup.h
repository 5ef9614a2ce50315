#pragma once
// The host's file look-up (sglDataLoader::findFile) under a load's confinement, for the import
// and for a host that checks a world before it imports it: a candidate is judged by the parser
// kit's confinedPath before anything looks at it, so that whether a file outside exists changes
// nothing of what is done or said.

#include <optional>
#include <string>

#include "PelSG.h"
#include "vrml97/vrml97.h"

namespace confined_lookup {

// For a confined load: passes over the candidates outside its folders unexamined (setting
// `outside`) and those that are not there, and names each one inside by its path with links
// resolved, which is then the path examined and opened. Empty (every candidate as it is) for a
// load that is not confined. `options` and `outside` must outlive what it returns.
inline sglDataLoader::Admit admit(const vrml97::LoadOptions& options, bool& outside) {
  if (options.confine.empty()) return {};
  return [&options, &outside](const std::string& candidate) -> std::optional<std::string> {
    const vrml97::ConfinedPath place = vrml97::confinedPath(candidate, options);
    if (place.verdict == vrml97::ConfinedPath::Verdict::outside) outside = true;
    if (place.verdict != vrml97::ConfinedPath::Verdict::inside) return std::nullopt;
    return place.resolved;
  };
}

}  // namespace confined_lookup
