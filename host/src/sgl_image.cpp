// Image files through libpng and libjpeg.
#include "sgl_loader.h"

bool sglImageLoader::readImage(const std::string&, sglImage& image, std::string* error) {
  image = sglImage();
  if (error) *error = "not implemented yet";
  return false;
}

bool sglImageLoader::writeImage(const std::string& file_name, unsigned char* pixels, int width,
                                int height, int, int, int quality) {
  return writeImageData(file_name, pixels, width, height, 3, quality);
}

bool sglImageLoader::writeImageData(const std::string&, const std::uint8_t*, int, int, int, int) {
  return false;
}
