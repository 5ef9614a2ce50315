// File-path helpers of the document libraries (POSIX paths, '/' separates components).
#pragma once

#include <string>

class CPelIO {
 public:
  // The folder of a path, without a trailing '/': "a/b/c.png" gives "a/b"; a bare name
  // gives "."; a file directly under the root gives "/".
  static std::string GetFileFolder(const std::string& path);
  // The last component: "a/b/c.png" gives "c.png".
  static std::string GetFile(const std::string& path);
  // The extension of the last component, with the dot when `with_dot`: "c.png" gives
  // "png" (or ".png"); "" when there is none ("c", ".profile", "a.b/c").
  static std::string GetFileExtension(const std::string& path, bool with_dot);
  // The last component without its extension: "a/b/c.png" gives "c" (or "c." when `with_dot`).
  static std::string GetFileBase(const std::string& path, bool with_dot);
  // The whole path without the extension: "a/b/c.png" gives "a/b/c" (or "a/b/c." when `with_dot`).
  static std::string GetFileBasePath(const std::string& path, bool with_dot);

  static bool IsDirectory(const std::string& path);
  // True for an existing regular file.
  static bool IsFile(const std::string& path);
  // Creates a folder; with `recursive` its missing parents too. True when it exists afterwards.
  static bool CreateDirectoryA(const std::string& folder, bool recursive);
  // Copies a regular file, replacing `destination` unless `fail_if_exists`. True on success.
  static bool CopyFileA(const std::string& source, const std::string& destination,
                        bool fail_if_exists = false);
};
