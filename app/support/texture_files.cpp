#include "texture_files.h"

#include <sys/stat.h>

#include "PelSG.h"

std::string TextureFiles::path_for(const sglTexture2D& texture) const {
  // The importer names an image texture after the file it read.
  struct stat st;
  if (!texture.getName().empty() && stat(texture.getName().c_str(), &st) == 0 &&
      S_ISREG(st.st_mode))
    return texture.getName();
  return "";
}
