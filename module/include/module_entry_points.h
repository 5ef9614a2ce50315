// The module's entry points: the C functions a host resolves by name with dlsym, declared once
// for the module that defines them, for the host (pelvrml) that resolves them, and for the tests,
// benchmarks and fuzz targets that call them directly.
#pragma once

#include <string>

class CPelDBRoot;
class CPelVantor;

extern "C" {

// Parses `filename` and returns a new database root that the caller owns; a failed import is a
// root whose scene is null (the host log says why). Null only when even that cannot be made.
[[gnu::visibility("default")]] CPelDBRoot* loadModelWRL(const std::string& filename,
                                                        unsigned int flags);

// Writes the document `vantor` holds to `file_name`, its texture images into a Textures folder
// beside it. 0 when the file and every image were written whole, else the errno value of the
// first failure (EINVAL: no document to write, ENOMEM: out of memory); the host log names what
// failed.
[[gnu::visibility("default")]] int writeModelWRL(const std::string& file_name, CPelVantor* vantor);

// The module's version, for a host that shows or checks which module it loaded.
[[gnu::visibility("default")]] const char* moduleVersionWRL();

}  // extern "C"

// The entry points' types, for a host that resolves them with dlsym.
using LoadModelFunction = decltype(&loadModelWRL);
using WriteModelFunction = decltype(&writeModelWRL);
using ModuleVersionFunction = decltype(&moduleVersionWRL);
