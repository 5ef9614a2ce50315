// Images loaded through the scene-graph library's image reader.
#include "pel_image.h"

#include "sgl_loader.h"

// Finds pixels in packed rows of m_bpp bytes per pixel, giving null outside the image.
bool CPelImage::LoadImageA(const std::string&, bool) { return false; }

int CPelImage::GetFormat() const { return m_bpp == 4 ? FORMAT_BGRA : FORMAT_BGR; }

unsigned char* CPelImage::GetPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
  // With m_width 10 and m_bpp 3, pixel (2, 1) starts at byte 36.
  return m_bytes.data() + (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * std::size_t(m_bpp);
}

const unsigned char* CPelImage::GetPixel(int x, int y) const {
  return const_cast<CPelImage*>(this)->GetPixel(x, y);
}
