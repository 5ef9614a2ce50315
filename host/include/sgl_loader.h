// Loader settings of the host (one copy per process, shared by the program and every
// module), the data search path, and image files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class sglNode;

// Settings and callbacks that the host's file loaders read.
class sglModelLoader {
 public:
  // Progress function: a fraction from 0 to 1 and a text.
  using ProgressCallback = void (*)(float fraction, const char* text);
  // Node callback: host node (may be null), the loader's own node (opaque), the event
  // name, and the user data registered with it; false vetoes the node.
  using NodeCallback = bool (*)(sglNode* node, void* source_node, std::string& event,
                                void* user_data);

  // The name the host shows for a file: the last component of the path.
  static std::string GetFileName(const std::string& path);

  static ProgressCallback GetCallbackProgress();
  static void SetCallbackProgress(ProgressCallback callback);

  // Tessellation refinement of curved primitives (1.0 by default).
  static double GetIORefinement();
  static void SetIORefinement(double refinement);

  // Whether an imported file is to be merged into one actor (false by default).
  static bool GetIOMergeFileInOneActor();
  static void SetIOMergeFileInOneActor(bool merge);

  // The most memory one import may take, in bytes: the parsed file, the scene it builds, the
  // vertices of its primitives and its decoded textures. By default (and after a 0) half the
  // physical memory of the machine; Get returns the limit in force.
  static std::uint64_t GetIOMemoryLimit();
  static void SetIOMemoryLimit(std::uint64_t bytes);

  // The node callback registered for a file extension (compared exactly, without the dot),
  // or null; writes its user data (null when there is none) when `user_data` is not null.
  static NodeCallback getCallback(const std::string& extension, void** user_data);
  // Registers (or with a null callback, removes) the callback of an extension.
  static void setCallback(const std::string& extension, NodeCallback callback, void* user_data);

  // Back to the defaults: no progress function, refinement 1.0, no merge, the default memory
  // limit, no callbacks.
  static void resetSettings();
};

// File look-up through a data search path (POSIX paths).
class sglDataLoader {
 public:
  // The directory part of a path, with its trailing '/': "a/b/c.wrl" gives "a/b/",
  // "/c.wrl" gives "/", a bare name gives "".
  static std::string extractDirectoryFromPath(const std::string& path);

  // Looks for a regular file: `name` itself, then (for a relative name) `extra_directory`
  // (may be null or empty) joined with it, then each directory of the data search path in
  // order. True with the path found in `found`; false leaves `found` unchanged.
  static bool findFile(const std::string& name, const char* extra_directory, std::string& found);

  // Replaces the search path by the directories of a ':'-separated list (empty entries skipped).
  static void setDataSearchPath(const std::string& directories);
  static void addDataSearchPath(const std::string& directory);
  static void clearDataSearchPath();
  static const std::vector<std::string>& getDataSearchPath();
};

// An 8-bit image read from a file: rows top first (the file's order), pixels tightly
// packed with `components` bytes each: 1 grey, 2 grey and alpha, 3 R G B, 4 R G B A.
struct sglImage {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;
};

// Reading and writing image files through libpng and libjpeg.
class sglImageLoader {
 public:
  // Largest image accepted, in pixels (8192 x 8192): a few header bytes must not make the
  // reader allocate gigabytes.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;

  // Reads a PNG or JPEG file (told apart by its first bytes, not its name).
  // On failure returns false, leaves `image` empty and, if `error` is not null, says why.
  static bool readImage(const std::string& file_name, sglImage& image, std::string* error = nullptr);

  // Writes `pixels`, width * height R G B triples (3 bytes per pixel, top row first), to
  // the file: JPEG for a name ending in .jpg or .jpeg, PNG for .png (any case); other
  // names are written as JPEG. `format` and `type` describe the image the pixels were
  // taken from and do not change how many bytes are read; the last value is the JPEG
  // quality (1 to 100), 0 meaning the default of 90. False when nothing could be written.
  static bool writeImage(const std::string& file_name, unsigned char* pixels, int width,
                         int height, int format, int type, int quality);

  // Writes an image of 1, 2, 3 or 4 components (layout of sglImage). JPEG keeps the grey
  // or colour channels and drops alpha; PNG keeps everything.
  static bool writeImageData(const std::string& file_name, const std::uint8_t* pixels,
                             int width, int height, int components, int quality = 0);
};
