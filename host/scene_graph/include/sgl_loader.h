// Loader settings of the host (one copy per process, shared by the program and every
// module), the data search path, and image files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

  // Threads one import may use, the calling one included (1 by default: only the caller's;
  // a 0 counts as 1).
  static unsigned GetIOThreads();
  static void SetIOThreads(unsigned threads);

  // Folders an import is confined to (none by default: not confined). When there are some, a
  // loader opens the world and the files it names (inlined worlds, textures) only when their
  // path, links resolved, lies below one of them or of the data search path.
  static const std::vector<std::string>& GetIOConfinedFolders();
  static void SetIOConfinedFolders(const std::vector<std::string>& folders);

  // The node callback registered for a file extension (compared exactly, without the dot),
  // or null; writes its user data (null when there is none) when `user_data` is not null.
  static NodeCallback getCallback(const std::string& extension, void** user_data);
  // Registers (or with a null callback, removes) the callback of an extension.
  static void setCallback(const std::string& extension, NodeCallback callback, void* user_data);

  // Back to the defaults: no progress function, refinement 1.0, no merge, the default memory
  // limit, one thread, no confinement, no callbacks.
  static void resetSettings();
};

// File look-up through a data search path (POSIX paths).
class sglDataLoader {
 public:
  // The directory part of a path, with its trailing '/': "a/b/c.wrl" gives "a/b/",
  // "/c.wrl" gives "/", a bare name gives "".
  static std::string extractDirectoryFromPath(const std::string& path);

  // Looks for a regular file. An absolute `name` is only ever itself. A relative one is
  // looked for in `extra_directory` when it is not null (empty meaning the current directory,
  // the folder extractDirectoryFromPath gives for a bare name), then in each directory of the
  // data search path in order; with a null `extra_directory` the working directory is not
  // consulted. True with the path found in `found`; false leaves `found` unchanged.
  static bool findFile(const std::string& name, const char* extra_directory, std::string& found);
  // The same, and when nothing is found but a candidate exists that cannot be followed (a
  // symbolic link loop, a folder that may not be searched), false with that candidate in
  // `found` and the reason in `problem` ("symbolic link loop", ...); `problem` stays empty
  // when no candidate exists.
  static bool findFile(const std::string& name, const char* extra_directory, std::string& found,
                       std::string& problem);
  // The same with every candidate first put to `admit`, which gives the path to examine in
  // its place (its links resolved, say) or nothing to pass it over unexamined: so a confined
  // loader looks at nothing outside its folders, and what it opens is the path it admitted
  // (`found` is one). An empty `admit` admits every candidate as it is.
  using Admit = std::function<std::optional<std::string>(const std::string& candidate)>;
  static bool findFile(const std::string& name, const char* extra_directory, std::string& found,
                       std::string& problem, const Admit& admit);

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

// What an image file's header says of the picture it holds: enough to know the size of the
// decoded image (width * height * components bytes) before decoding it.
struct sglImageHeader {
  int width = 0;
  int height = 0;
  int components = 0;  // of the decoded image, as in sglImage
};

// Reading and writing image files through libpng and libjpeg.
class sglImageLoader {
 public:
  // Largest image accepted, in pixels (8192 x 8192): a few header bytes must not make the
  // reader allocate gigabytes.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;
  // Most scans a progressive JPEG may have: every scan is a pass over the whole picture, so a
  // small file of many empty scans would otherwise keep the decoder busy for minutes. Files
  // that real encoders write have about ten.
  static constexpr int kMaxJpegScans = 500;
  // Most blocks the decoder may visit, over all scans, for each byte of a JPEG file: every scan
  // visits every block of its components, whether or not it holds data for them. An arithmetic
  // decoder takes 70 to 100 ns for a block and arithmetic coding writes flat areas in almost
  // nothing (libjpeg writes a flat 8190 x 8190 grey picture in 125 bytes), so a small file
  // could otherwise hold seconds of decoding and a picture of many megabytes; libjpeg-turbo's
  // Huffman decoder passes an empty block in about 4 ns. Pictures with any detail come to at
  // most about 35 visits a byte with the usual scans, flat Huffman-coded ones to about 24.
  static constexpr std::uint64_t kMaxJpegArithmeticVisitsPerByte = 128;
  static constexpr std::uint64_t kMaxJpegHuffmanVisitsPerByte = 1024;

  // Reads the header of a PNG or JPEG file (told apart by its first bytes, not its name)
  // without decoding the picture. Refuses, as readImage would, a picture above kMaxPixels, one
  // that the file is far too short to hold, and a JPEG whose scans (counted from its markers)
  // are more than kMaxJpegScans or would cost more decoding than its size is worth. On failure
  // returns false and, if `error` is not null, says why.
  static bool readImageHeader(const std::string& file_name, sglImageHeader& header,
                              std::string* error = nullptr);
  // Reads a PNG or JPEG file. On failure returns false, leaves `image` empty and, if `error`
  // is not null, says why. Only regular files are opened.
  static bool readImage(const std::string& file_name, sglImage& image,
                        std::string* error = nullptr);
  // The same two for the bytes of a file held in memory.
  static bool readImageHeader(const std::uint8_t* data, std::size_t size, sglImageHeader& header,
                              std::string* error = nullptr);
  static bool readImage(const std::uint8_t* data, std::size_t size, sglImage& image,
                        std::string* error = nullptr);

  // Writes `pixels`, width * height R G B triples (3 bytes per pixel, top row first), to
  // the file: JPEG for a name ending in .jpg or .jpeg, PNG for .png (any case); other
  // names are written as JPEG. `format` and `type` describe the image the pixels were
  // taken from and do not change how many bytes are read; the last value is the JPEG
  // quality (1 to 100), 0 meaning the default of 90. False when nothing could be written.
  static bool writeImage(const std::string& file_name, unsigned char* pixels, int width, int height,
                         int format, int type, int quality);

  // Writes an image of 1, 2, 3 or 4 components (layout of sglImage). JPEG keeps the grey
  // or colour channels and drops alpha; PNG keeps everything.
  static bool writeImageData(const std::string& file_name, const std::uint8_t* pixels, int width,
                             int height, int components, int quality = 0);

  // Largest side a JPEG image can have, in pixels.
  static constexpr int kMaxJpegSide = 65500;

  // The bytes of the JPEG file that writeImageData would write for these pixels, into
  // `bytes`. False (bytes emptied) when they cannot be encoded: a side above kMaxJpegSide,
  // bad arguments, no memory.
  static bool encodeJPEG(const std::uint8_t* pixels, int width, int height, int components,
                         int quality, std::vector<std::uint8_t>& bytes);
};
