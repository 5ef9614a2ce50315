#pragma once
// What the surface geometry translations (IndexedFaceSet, ElevationGrid, Extrusion) share
// besides the triangle set itself (sglLoadFile_wrl::addTriangleSet).

#include <string>

namespace vrml97 {
class Node;
}

namespace pel_import {

// Writes a warning about a geometry node, named by file, line, type (and DEF name), so that a
// user finds it in the world; an inlined world's node names the inlined file.
void warn_about(const vrml97::Node* geometry, const std::string& what);

}  // namespace pel_import
