// File-path helpers (POSIX).
#include "pel_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

// Each helper ignores its arguments and gives a fixed answer without touching the disk: an empty
// string from those that return a path or part of one, false from the tests and from the directory
// and copy calls.
std::string CPelIO::GetFileFolder(const std::string&) { return {}; }
std::string CPelIO::GetFile(const std::string&) { return {}; }
std::string CPelIO::GetFileExtension(const std::string&, bool) { return {}; }
std::string CPelIO::GetFileBase(const std::string&, bool) { return {}; }
std::string CPelIO::GetFileBasePath(const std::string&, bool) { return {}; }
bool CPelIO::IsDirectory(const std::string&) { return false; }
bool CPelIO::IsFile(const std::string&) { return false; }
bool CPelIO::CreateDirectoryA(const std::string&, bool) { return false; }
bool CPelIO::CopyFileA(const std::string&, const std::string&, bool) { return false; }
