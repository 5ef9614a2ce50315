/*
 * Finds a path on disk for a scene texture, writing its pixels out when its name is no regular
 * file. path_for tries that name, then the PNGs already written, and only then makes the folder
 * and a new PNG. The destructor deletes what was written, so the path of such a PNG holds only
 * while the object lives.
 */
#include "texture_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "PelSG.h"

TextureFiles::~TextureFiles() {
  // rmdir removes only an empty folder, so the files go first.
  for (const std::string& f : m_files) std::remove(f.c_str());
  if (!m_folder.empty()) rmdir(m_folder.c_str());
}

bool TextureFiles::make_folder() {
  if (!m_folder.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelvrml-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  m_folder = pattern;
  return true;
}

std::string TextureFiles::path_for(const sglTexture2D& texture) {
  // The importer names an image texture after the file it read.
  struct stat st;
  if (!texture.getName().empty() && stat(texture.getName().c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return texture.getName();
  if (const auto it = m_written.find(&texture); it != m_written.end()) return it->second;
  const int w = texture.getWidth(), h = texture.getHeight(), n = texture.getNumComponents();
  const std::size_t row = std::size_t(w) * std::size_t(n);
  if (w <= 0 || h <= 0 || n <= 0 || texture.getImage().size() < row * std::size_t(h)) return "";
  if (!make_folder()) return "";
  // The texture keeps its rows bottom first; image files store the top row first.
  std::vector<std::uint8_t> top_first(row * std::size_t(h));
  // With h = 3, output row 0 comes from stored row 2.
  for (int y = 0; y < h; ++y)
    std::copy_n(texture.getImage().data() + std::size_t(h - 1 - y) * row, row,
                top_first.data() + std::size_t(y) * row);
  // The number counts successful writes: after a failed one it is used again.
  const std::string file = m_folder + "/pixel_texture_" + std::to_string(m_written.size() + 1) + ".png";
  if (!sglImageLoader::writeImageData(file, top_first.data(), w, h, n)) return "";
  m_files.push_back(file);
  m_written[&texture] = file;
  return file;
}
