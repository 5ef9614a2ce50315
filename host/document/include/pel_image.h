// An image of the document libraries, loaded from a PNG or JPEG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPelImage {
 public:
  // Values of GetFormat() (OpenGL values): B G R, or B G R A, bytes per pixel.
  enum { FORMAT_BGR = 0x80E0, FORMAT_BGRA = 0x80E1 };
  // Value of GetType(): unsigned bytes.
  enum { TYPE_UNSIGNED_BYTE = 0x1401 };

  CPelImage() = default;

  // Loads a PNG or JPEG file. Pixels are kept as B, G, R (and A when the file has alpha);
  // grey images become B = G = R. Row 0 is the file's top row, or its bottom row when
  // `bottom_up`. False (image emptied) when the file cannot be read.
  bool LoadImageA(const std::string& path, bool bottom_up);

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // 3 or 4 bytes per pixel; 0 while empty.
  int GetFormat() const;
  int GetType() const { return TYPE_UNSIGNED_BYTE; }
  // The bytes of pixel (x, y) (column, row), or null outside the image.
  unsigned char* GetPixel(int x, int y);
  const unsigned char* GetPixel(int x, int y) const;

 private:
  int m_width = 0;
  int m_height = 0;
  int m_bpp = 0;
  std::vector<std::uint8_t> m_bytes;
};
