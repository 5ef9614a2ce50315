// Images loaded through the scene-graph library's image reader, kept as B G R [A] bytes.
#include "pel_image.h"

#include "sgl_loader.h"

namespace {

// Writes one pixel of `comps` source bytes (grey, grey+alpha, RGB, RGBA) as B G R [A].
void to_bgr(const std::uint8_t* src, int comps, std::uint8_t* dst) {
  // Two and four components write four bytes and the others three, so the caller's pixel size must
  // follow the same split.
  switch (comps) {
    case 1: dst[0] = dst[1] = dst[2] = src[0]; break;
    case 2:
      dst[0] = dst[1] = dst[2] = src[0];
      dst[3] = src[1];
      break;
    case 3:
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      break;
    default:
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
      break;
  }
}

}  // namespace

bool CPelImage::LoadImageA(const std::string& path, bool bottom_up) {
  // Cleared before reading, so a failed load leaves an empty image and not the previous one.
  m_width = m_height = m_bpp = 0;
  m_bytes.clear();
  sglImage image;
  if (!sglImageLoader::readImage(path, image)) return false;
  const int comps = image.components;
  // Grey is spread over three channels, and alpha adds a fourth. Rows are packed without padding.
  const int bpp = (comps == 2 || comps == 4) ? 4 : 3;
  const std::size_t w = std::size_t(image.width), h = std::size_t(image.height);
  m_bytes.resize(w * h * std::size_t(bpp));
  for (std::size_t y = 0; y < h; ++y) {
    // With three rows and bottom_up, source row 0 lands in row 2 and row 2 in row 0.
    const std::size_t dst_row = bottom_up ? h - 1 - y : y;
    const std::uint8_t* src = image.pixels.data() + y * w * std::size_t(comps);
    std::uint8_t* dst = m_bytes.data() + dst_row * w * std::size_t(bpp);
    for (std::size_t x = 0; x < w; ++x)
      to_bgr(src + x * std::size_t(comps), comps, dst + x * std::size_t(bpp));
  }
  m_width = image.width;
  m_height = image.height;
  m_bpp = bpp;
  return true;
}

int CPelImage::GetFormat() const { return m_bpp == 4 ? FORMAT_BGRA : FORMAT_BGR; }

unsigned char* CPelImage::GetPixel(int x, int y) {
  // Before a successful load both sizes are 0, so every position gives null.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
  // Row y counts in stored order, so after a bottom_up load y = 0 is the picture's bottom row.
  // With width 4 and 3 bytes per pixel, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
  return m_bytes.data() +
         (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * std::size_t(m_bpp);
}

const unsigned char* CPelImage::GetPixel(int x, int y) const {
  // The cast is sound because the other overload only computes an address and changes nothing.
  return const_cast<CPelImage*>(this)->GetPixel(x, y);
}
