// The words of the import's host log that a host reads to tell how an import ended: the
// import writes its messages with them, pelvrml looks for them to choose its exit reason.
#pragma once

#include <string_view>

namespace module_log {

// Every message of the import starts with the loader's name.
inline constexpr char kImportPrefix[] = "sglLoadFile_wrl: ";
// "sglLoadFile_wrl: memory limit of 2M reached at FILE, line N (TYPE); the rest of the world
// is skipped": the import stopped part way, its scene is a part of the world.
inline constexpr char kMemoryLimit[] = "memory limit of ";
// "sglLoadFile_wrl: Error loading: FILE" (then the line and token of a parse error, or
// ": REASON" for a load that failed otherwise): no scene.
inline constexpr char kErrorLoading[] = "Error loading: ";
// "sglLoadFile_wrl: file contained no scene": the world parsed but gave the host nothing.
inline constexpr char kNoScene[] = "file contained no scene";

// In the reason of a load that failed ("Error loading: FILE: out of memory", or the parser
// kit's "FILE:LINE: out of memory" after it): the process could not have the memory it asked
// for (ulimit -v, the machine), whatever the memory limit said.
inline constexpr char kOutOfMemory[] = "out of memory";

// How an import ended, as its log says.
enum class ImportEnd { complete, cut_short, load_failed, no_scene };

// What one message of the import's log says of its end: `complete` for any other message.
inline ImportEnd import_end_of(std::string_view message) {
  if (!message.starts_with(kImportPrefix)) return ImportEnd::complete;
  message.remove_prefix(std::string_view(kImportPrefix).size());
  if (message.starts_with(kMemoryLimit)) return ImportEnd::cut_short;
  if (message.starts_with(kErrorLoading)) return ImportEnd::load_failed;
  if (message.starts_with(kNoScene)) return ImportEnd::no_scene;
  return ImportEnd::complete;
}

}  // namespace module_log
