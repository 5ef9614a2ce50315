// Image round trips through libpng and libjpeg, and CPelImage's B G R [A] view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "PelDoc.h"
#include "image_bytes.h"
#include "numbered_name.h"

namespace fs = std::filesystem;

namespace {

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("pel_img_" + std::to_string(::getpid()) + "_" + info->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  fs::path m_dir;
};

// A smooth test picture (JPEG keeps smooth pictures close) with a distinct value per channel.
std::vector<std::uint8_t> picture(int w, int h, int comps) {
  std::vector<std::uint8_t> p(std::size_t(w) * h * comps);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < comps; ++c)
        p[(std::size_t(y) * w + x) * comps + c] =
            static_cast<std::uint8_t>(c == 0   ? x * 255 / (w - 1)
                                      : c == 1 ? y * 255 / (h - 1)
                                      : c == 2 ? 200
                                               : 77);
  return p;
}

TEST_F(Images, PngRoundTripIsExactForEveryChannelCount) {
  for (int comps = 1; comps <= 4; ++comps) {
    SCOPED_TRACE(comps);
    const auto pixels = picture(7, 5, comps);
    const std::string file = path(numbered("p", comps, ".PNG"));
    ASSERT_TRUE(sglImageLoader::writeImageData(file, pixels.data(), 7, 5, comps));
    sglImage image;
    std::string error;
    ASSERT_TRUE(sglImageLoader::readImage(file, image, &error)) << error;
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.components, comps);
    EXPECT_EQ(image.pixels, pixels);
  }
}

TEST_F(Images, JpegRoundTripKeepsThePicture) {
  const int w = 32, h = 16;
  auto rgb = picture(w, h, 3);
  const std::string file = path("t.jpg");
  // Format and type name the source image; the buffer is R G B whatever they say.
  ASSERT_TRUE(sglImageLoader::writeImage(file, rgb.data(), w, h, CPelImage::FORMAT_BGRA,
                                         CPelImage::TYPE_UNSIGNED_BYTE, 0));
  sglImage image;
  ASSERT_TRUE(sglImageLoader::readImage(file, image));
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  ASSERT_EQ(image.components, 3);
  int worst = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i)
    worst = std::max(worst, std::abs(int(image.pixels[i]) - int(rgb[i])));
  // The limit is on the largest error of any single channel, not on an average. Swapped red and
  // blue would therefore show at once: at x = 0 red is 0 while blue is 200.
  EXPECT_LE(worst, 12);

  // Grey stays grey; alpha is dropped.
  const auto ga = picture(w, h, 2);
  // Two channels are grey plus alpha, and the file read back has one.
  ASSERT_TRUE(sglImageLoader::writeImageData(path("g.jpeg"), ga.data(), w, h, 2));
  ASSERT_TRUE(sglImageLoader::readImage(path("g.jpeg"), image));
  EXPECT_EQ(image.components, 1);
  // The bottom right pixel is the end of the horizontal ramp, 31 * 255 / 31 = 255, give or take
  // the JPEG loss.
  EXPECT_NEAR(image.pixels[std::size_t(h - 1) * w + (w - 1)], 255, 12);
}

TEST_F(Images, CPelImageGivesBgrPixelsInEitherRowOrder) {
  const std::uint8_t rgba[] = {10, 20,  30,  40,  50,  60,  70,  80,    // row 0
                               90, 100, 110, 120, 130, 140, 150, 160};  // row 1
  const std::string file = path("two_by_two.png");
  ASSERT_TRUE(sglImageLoader::writeImageData(file, rgba, 2, 2, 4));

  CPelImage image;
  ASSERT_TRUE(image.LoadImageA(file, false));
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetFormat(), CPelImage::FORMAT_BGRA);
  EXPECT_EQ(image.GetType(), CPelImage::TYPE_UNSIGNED_BYTE);
  const unsigned char* p = image.GetPixel(1, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{70, 60, 50, 80}));
  EXPECT_EQ(image.GetPixel(2, 0), nullptr);
  EXPECT_EQ(image.GetPixel(0, -1), nullptr);

  ASSERT_TRUE(image.LoadImageA(file, true));  // bottom row first
  p = image.GetPixel(0, 0);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{110, 100, 90, 120}));

  const std::uint8_t grey[] = {5, 250};
  ASSERT_TRUE(sglImageLoader::writeImageData(path("grey.png"), grey, 2, 1, 1));
  ASSERT_TRUE(image.LoadImageA(path("grey.png"), false));
  EXPECT_EQ(image.GetFormat(), CPelImage::FORMAT_BGR);
  p = image.GetPixel(1, 0);
  EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{250, 250, 250}));
}

TEST_F(Images, BrokenFilesAreRefusedWithAReason) {
  const auto pixels = picture(16, 16, 3);
  ASSERT_TRUE(sglImageLoader::writeImageData(path("good.png"), pixels.data(), 16, 16, 3));
  ASSERT_TRUE(sglImageLoader::writeImageData(path("good.jpg"), pixels.data(), 16, 16, 3));
  // Writes the first half of one file's bytes under another name. Both streams are opened as
  // binary so that no byte is translated on the way.
  const auto truncate_copy = [&](const std::string& from, const std::string& to) {
    std::ifstream in(path(from), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(path(to), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  };
  truncate_copy("good.png", "cut.png");
  std::ofstream(path("text.png")) << "not an image at all";
  // A JPEG that ends inside its header.
  std::ofstream(path("header_only.jpg"), std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4);

  for (const char* name : {"cut.png", "text.png", "header_only.jpg", "missing.png"}) {
    SCOPED_TRACE(name);
    sglImage image;
    // Set to a wrong value first, so that the check for 0 below proves a failed read resets the
    // image and does not merely leave it alone.
    image.width = 3;
    std::string error;
    EXPECT_FALSE(sglImageLoader::readImage(path(name), image, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
    CPelImage pel;
    EXPECT_FALSE(pel.LoadImageA(path(name), false));
    // After a failed load there is no picture, so even (0, 0) is out of range.
    EXPECT_EQ(pel.GetPixel(0, 0), nullptr);
  }
  // The reader goes by content, not by name.
  fs::copy_file(path("good.png"), path("really_png.jpg"));
  sglImage image;
  EXPECT_TRUE(sglImageLoader::readImage(path("really_png.jpg"), image));
}

TEST_F(Images, HugeDimensionsInAHeaderAreRefusedBeforeAllocation) {
  std::ofstream(path("huge.png"), std::ios::binary)
      << image_bytes::png_claiming(path("scratch.png"), 20000, 20000, 1);
  sglImage image;
  std::string error;
  EXPECT_FALSE(sglImageLoader::readImage(path("huge.png"), image, &error));
  // The wording matters: it shows the size limit refused the picture, and not the shortage of data
  // behind the header, which has its own message in a later test.
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// The in-memory encoder gives the very bytes the file writer writes, for every channel count
// and quality, and refuses what JPEG cannot hold.
TEST_F(Images, JpegEncodedInMemoryIsTheFileWritten) {
  for (int comps = 1; comps <= 4; ++comps)
    for (int quality : {0, 40, 100}) {
      SCOPED_TRACE(std::to_string(comps) + " components, quality " + std::to_string(quality));
      const auto pixels = picture(9, 6, comps);
      ASSERT_TRUE(
          sglImageLoader::writeImageData(path("f.jpg"), pixels.data(), 9, 6, comps, quality));
      std::ifstream in(path("f.jpg"), std::ios::binary);
      const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(sglImageLoader::encodeJPEG(pixels.data(), 9, 6, comps, quality, bytes));
      EXPECT_EQ(bytes, file);
    }
  const auto row = picture(2, 2, 3);
  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(
      sglImageLoader::encodeJPEG(row.data(), sglImageLoader::kMaxJpegSide + 1, 1, 3, 0, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(sglImageLoader::encodeJPEG(nullptr, 2, 2, 3, 0, bytes));
  EXPECT_FALSE(sglImageLoader::encodeJPEG(row.data(), 2, 2, 5, 0, bytes));
}

// The header gives the decoded size without decoding; it agrees with what readImage makes,
// from a file and from the same bytes in memory.
TEST_F(Images, HeaderTellsTheDecodedSize) {
  struct Case {
    const char* name;
    int width, height, components, decoded_components;
  };
  const Case cases[] = {{"grey.png", 9, 4, 1, 1},  {"ga.png", 9, 4, 2, 2},
                        {"rgb.png", 9, 4, 3, 3},   {"rgba.png", 9, 4, 4, 4},
                        {"grey.jpg", 17, 9, 1, 1}, {"rgb.jpg", 17, 9, 3, 3},
                        {"rgba.jpg", 17, 9, 4, 3}};  // JPEG drops alpha
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = picture(c.width, c.height, c.components);
    ASSERT_TRUE(sglImageLoader::writeImageData(path(c.name), pixels.data(), c.width, c.height,
                                               c.components));
    const std::string bytes = image_bytes::read_file(path(c.name));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    sglImageHeader from_file, from_memory;
    ASSERT_TRUE(sglImageLoader::readImageHeader(path(c.name), from_file));
    ASSERT_TRUE(sglImageLoader::readImageHeader(data, bytes.size(), from_memory));
    sglImage image, in_memory;
    ASSERT_TRUE(sglImageLoader::readImage(path(c.name), image));
    ASSERT_TRUE(sglImageLoader::readImage(data, bytes.size(), in_memory));
    for (const sglImageHeader& h : {from_file, from_memory}) {
      EXPECT_EQ(h.width, c.width);
      EXPECT_EQ(h.height, c.height);
      EXPECT_EQ(h.components, c.decoded_components);
    }
    EXPECT_EQ(image.components, c.decoded_components);
    EXPECT_EQ(image.pixels.size(), std::size_t(c.width) * c.height * c.decoded_components);
    EXPECT_EQ(in_memory.pixels, image.pixels);
  }
}

// A header may claim a picture just inside the size limit that the few bytes after it cannot
// possibly hold: refused from the header, before the picture is allocated. Large pictures that
// really compress that well still read.
TEST_F(Images, PictureTheFileCannotHoldIsRefusedFromTheHeader) {
  // The complete text is compared, so every entry point must give this same reason. A refusal for
  // some other defect in the forged bytes would not pass.
  const std::string claims = "the file is too short for a 8190 x 8190 picture";
  const std::string forged[] = {
      image_bytes::png_claiming(path("scratch.png"), 8190, 8190, 3),
      image_bytes::png_claiming(path("scratch.png"), 8190, 8190, 1),
      image_bytes::jpeg_claiming(path("scratch.jpg"), 8190, 8190),
  };
  for (const std::string& bytes : forged) {
    // The helpers return an empty string when the scratch picture cannot be written. Without this
    // stop, an empty file would be refused for the wrong reason.
    ASSERT_FALSE(bytes.empty());
    // DEFLATE expands by little more than 1000 to 1, so under 1000 bytes give about a megabyte at
    // best, while 8190 x 8190 x 3 needs some 201 million.
    EXPECT_LT(bytes.size(), 1000u);
    // The name has no extension, so the reader has just the content to tell PNG from JPEG.
    std::ofstream(path("forged"), std::ios::binary) << bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    sglImageHeader header;
    sglImage image;
    std::string error;
    EXPECT_FALSE(sglImageLoader::readImageHeader(path("forged"), header, &error));
    EXPECT_EQ(error, claims);
    EXPECT_FALSE(sglImageLoader::readImageHeader(data, bytes.size(), header, &error));
    EXPECT_EQ(error, claims);
    EXPECT_FALSE(sglImageLoader::readImage(path("forged"), image, &error));
    EXPECT_EQ(error, claims);
    // A refused picture must leave no pixels behind.
    EXPECT_TRUE(image.pixels.empty());
  }
  // Flat pictures compress about as well as the formats allow.
  const std::vector<std::uint8_t> flat(std::size_t(2048) * 2048, 0);
  // The other side of the bound: 2048 * 2048 = 4194304 equal bytes shrink to very little, and both
  // files must still be accepted. A stricter bound on data per pixel would break here.
  for (const char* name : {"flat.png", "flat.jpg"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sglImageLoader::writeImageData(path(name), flat.data(), 2048, 2048, 1));
    sglImage image;
    std::string error;
    EXPECT_TRUE(sglImageLoader::readImage(path(name), image, &error)) << error;
    EXPECT_EQ(image.width, 2048);
  }
}

// The four ways a file is read: header and picture, from a file and from memory. Each must
// refuse `bytes` with `reason`, the picture left empty; written through `scratch`.
void expect_refused_everywhere(const std::string& bytes, const std::string& scratch,
                               const std::string& reason) {
  std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  sglImageHeader header;
  sglImage image;
  std::string error;
  EXPECT_FALSE(sglImageLoader::readImageHeader(scratch, header, &error));
  EXPECT_EQ(error, reason);
  error.clear();
  EXPECT_FALSE(sglImageLoader::readImageHeader(data, bytes.size(), header, &error));
  EXPECT_EQ(error, reason);
  error.clear();
  EXPECT_FALSE(sglImageLoader::readImage(scratch, image, &error));
  EXPECT_EQ(error, reason);
  EXPECT_TRUE(image.pixels.empty());
  error.clear();
  EXPECT_FALSE(sglImageLoader::readImage(data, bytes.size(), image, &error));
  EXPECT_EQ(error, reason);
}

// The same four ways must read `bytes` as a `width` x `height` picture.
void expect_read_everywhere(const std::string& bytes, const std::string& scratch, int width,
                            int height) {
  std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  sglImageHeader header;
  sglImage image;
  std::string error;
  EXPECT_TRUE(sglImageLoader::readImageHeader(scratch, header, &error)) << error;
  EXPECT_TRUE(sglImageLoader::readImageHeader(data, bytes.size(), header, &error)) << error;
  EXPECT_EQ(header.width, width);
  EXPECT_TRUE(sglImageLoader::readImage(scratch, image, &error)) << error;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_TRUE(sglImageLoader::readImage(data, bytes.size(), image, &error)) << error;
  EXPECT_EQ(image.height, height);
}

// Deflate restores at most 1032 bytes for every byte it reads: a PNG header whose picture
// data (the rows, without their filter bytes) would need more is refused; at exactly that
// ratio the header is taken. Every colour type and bit depth counts its row bytes, so each
// case's width makes a row of 1032 bytes and the height is the file's size.
TEST_F(Images, PngHeaderIsHeldToTheDeflateRatio) {
  struct Case {
    int colour_type, bit_depth;
    std::uint32_t width;
  };
  const Case cases[] = {{0, 1, 8256}, {0, 2, 4128}, {0, 4, 2064}, {0, 8, 1032}, {0, 16, 516},
                        {2, 8, 344},  {2, 16, 172}, {3, 1, 8256}, {3, 4, 2064}, {3, 8, 1032},
                        {4, 8, 516},  {4, 16, 258}, {6, 8, 258},  {6, 16, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE("colour type " + std::to_string(c.colour_type) + ", " +
                 std::to_string(c.bit_depth) + " bits");
    const std::size_t size =
        image_bytes::png_header_file(c.width, 1, c.bit_depth, c.colour_type).size();
    const auto height = std::uint32_t(size + 8);
    const std::string at_bound =
        image_bytes::png_header_file(c.width, height, c.bit_depth, c.colour_type, 8);
    const std::string over =
        image_bytes::png_header_file(c.width, height, c.bit_depth, c.colour_type, 7);
    ASSERT_EQ(at_bound.size(), height);
    const auto* data = reinterpret_cast<const std::uint8_t*>(at_bound.data());
    sglImageHeader header;
    std::string error;
    EXPECT_TRUE(sglImageLoader::readImageHeader(data, at_bound.size(), header, &error)) << error;
    EXPECT_EQ(header.width, int(c.width));
    EXPECT_EQ(header.height, int(height));
    expect_refused_everywhere(over, path("over.png"),
                              "the file is too short for a " + std::to_string(c.width) + " x " +
                                  std::to_string(height) + " picture");
  }
}

// Every scan of a progressive JPEG is a pass over the whole picture: a file of many empty scans
// is given up after kMaxJpegScans instead of keeping the decoder busy, whatever its coding.
// The scans are counted from the markers, past the data's stuffed bytes and restart markers.
// The standard script of a grey picture has six scans.
TEST_F(Images, ProgressiveJpegWithTooManyScansIsGivenUp) {
  const int at_cap = sglImageLoader::kMaxJpegScans - 6;
  struct Case {
    int extra_scans;
    bool readable;
  };
  for (bool arithmetic : {false, true})
    for (bool restarts : {false, true})
      for (const Case c :
           {Case{0, true}, Case{100, true}, Case{at_cap, true}, Case{at_cap + 1, false}}) {
        SCOPED_TRACE(std::to_string(c.extra_scans) + (arithmetic ? " arithmetic" : " Huffman") +
                     (restarts ? " with restarts" : ""));
        const std::string bytes =
            image_bytes::progressive_jpeg(64, 48, c.extra_scans, arithmetic, restarts);
        ASSERT_FALSE(bytes.empty());
        if (c.readable)
          expect_read_everywhere(bytes, path("scans.jpg"), 64, 48);
        else
          expect_refused_everywhere(bytes, path("scans.jpg"), "too many scans");
      }
}

// Arithmetic coding writes flat areas in almost nothing, so the file's size bounds the
// picture at kMaxJpegArithmeticVisitsPerByte blocks a byte: a flat picture as libjpeg writes it,
// one byte short of that, is refused from the header; padded to it, it reads.
TEST_F(Images, ArithmeticCodedPictureIsHeldToTheFileSize) {
  struct Case {
    int side, components;
  };
  for (const Case c : {Case{2048, 1}, Case{2048, 3}}) {
    SCOPED_TRACE(std::to_string(c.side) + " x " + std::to_string(c.components));
    image_bytes::JpegRecipe recipe;
    recipe.width = recipe.height = c.side;
    recipe.components = c.components;
    recipe.detail = false;
    recipe.arithmetic = true;
    const std::string flat = image_bytes::encoded_jpeg(recipe);
    ASSERT_FALSE(flat.empty());
    // Blocks of all components: colour comes as full-size luminance and quarter-size chrominance.
    const std::uint64_t luma = std::uint64_t(c.side / 8) * std::uint64_t(c.side / 8);
    const std::uint64_t blocks = c.components == 1 ? luma : luma + luma / 2;
    const std::uint64_t rate = sglImageLoader::kMaxJpegArithmeticVisitsPerByte;
    const std::size_t needed = std::size_t((blocks + rate - 1) / rate);
    ASSERT_LT(flat.size() + 4, needed);
    const std::string claims = "the file is too short for a " + std::to_string(c.side) + " x " +
                               std::to_string(c.side) + " picture";
    expect_refused_everywhere(flat, path("flat.jpg"), claims);
    expect_refused_everywhere(image_bytes::jpeg_padded_to(flat, needed - 1), path("flat.jpg"),
                              claims);
    expect_read_everywhere(image_bytes::jpeg_padded_to(flat, needed), path("flat.jpg"), c.side,
                           c.side);
  }
}

// Scans cost their blocks: a file whose scans visit more blocks than its size allows (a rate a
// byte for each coding) is refused before anything is decoded, one byte short of the bound, and
// read at it. Empty scans over a flat picture are what the bound is for. Each scan costs the
// blocks of the components it names: the standard script of a colour picture has ten scans,
// six of luminance (full size) and four of each chrominance (a quarter of it), the first and the
// seventh naming all three; the extra scans repeat the last, of luminance. Restart markers in
// the data stand alone and hide no scan.
TEST_F(Images, ScansCostingMoreThanTheFileSizeAreRefused) {
  struct Case {
    int side;
    bool arithmetic;
    int extra_scans;
    int components;
    bool restarts;
  };
  for (const Case c : {Case{512, true, 100, 1, false}, Case{2048, false, 350, 1, false},
                       Case{512, true, 100, 1, true}, Case{512, true, 100, 3, false}}) {
    SCOPED_TRACE(std::to_string(c.side) + (c.arithmetic ? " arithmetic" : " Huffman") + " x " +
                 std::to_string(c.components) + (c.restarts ? " with restarts" : ""));
    image_bytes::JpegRecipe recipe;
    recipe.width = recipe.height = c.side;
    recipe.components = c.components;
    recipe.detail = false;
    recipe.progressive = true;
    recipe.arithmetic = c.arithmetic;
    recipe.restarts = c.restarts;
    recipe.extra_scans = c.extra_scans;
    const std::string bytes = image_bytes::encoded_jpeg(recipe);
    ASSERT_FALSE(bytes.empty());
    const std::uint64_t luma_scans = 6 + std::uint64_t(c.extra_scans);
    const std::uint64_t scans = luma_scans + (c.components == 3 ? 4 : 0);
    const std::uint64_t luma = std::uint64_t(c.side / 8) * std::uint64_t(c.side / 8);
    const std::uint64_t visits = luma_scans * luma + (c.components == 3 ? 2 * 4 * (luma / 4) : 0);
    const std::uint64_t rate = c.arithmetic ? sglImageLoader::kMaxJpegArithmeticVisitsPerByte
                                            : sglImageLoader::kMaxJpegHuffmanVisitsPerByte;
    const std::size_t needed = std::size_t((visits + rate - 1) / rate);
    ASSERT_LT(bytes.size() + 4, needed);
    const std::string claims = "the file is too short for " + std::to_string(scans) +
                               " scans of a " + std::to_string(c.side) + " x " +
                               std::to_string(c.side) + " picture";
    expect_refused_everywhere(bytes, path("scans.jpg"), claims);
    expect_refused_everywhere(image_bytes::jpeg_padded_to(bytes, needed - 1), path("scans.jpg"),
                              claims);
    expect_read_everywhere(image_bytes::jpeg_padded_to(bytes, needed), path("scans.jpg"), c.side,
                           c.side);
  }
}

// Pictures that real encoders write with arithmetic coding read: detail or not, grey or colour,
// sequential or progressive.
TEST_F(Images, ArithmeticCodedPicturesWithDetailRead) {
  for (int components : {1, 3})
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(std::to_string(components) + (progressive ? " progressive" : " sequential"));
      image_bytes::JpegRecipe recipe;
      recipe.width = 300;
      recipe.height = 200;
      recipe.components = components;
      recipe.progressive = progressive;
      recipe.arithmetic = true;
      const std::string bytes = image_bytes::encoded_jpeg(recipe);
      expect_read_everywhere(bytes, path("arith.jpg"), 300, 200);
      sglImage image;
      ASSERT_TRUE(sglImageLoader::readImage(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size(), image));
      const std::size_t at = (std::size_t(50) * 300 + 40) * std::size_t(components);
      EXPECT_NEAR(image.pixels[at], image_bytes::recipe_sample(recipe, 40, 50, 0), 16);
    }
}

// Four-component JPEGs come out as RGB, each colour channel scaled by the black one (the way
// Adobe writes CMYK, inverted), the header saying three components as the picture has. Full
// channels come through the coding whole, and full by full is full: exactly 255.
TEST_F(Images, CmykJpegIsReadAsRgb) {
  struct Case {
    std::uint8_t cmyk[4];
    int rgb[3];
    int tolerance;  // of the coding
  };
  const Case cases[] = {{{255, 255, 255, 255}, {255, 255, 255}, 0},
                        {{200, 100, 50, 128}, {100, 50, 25}, 4},
                        {{255, 0, 128, 255}, {255, 0, 128}, 4},
                        {{255, 255, 255, 0}, {0, 0, 0}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cmyk[1]));
    image_bytes::JpegRecipe recipe;
    recipe.height = 8;
    recipe.components = 4;
    recipe.detail = false;
    std::copy(c.cmyk, c.cmyk + 4, recipe.flat);
    const std::string bytes = image_bytes::encoded_jpeg(recipe);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    sglImageHeader header;
    ASSERT_TRUE(sglImageLoader::readImageHeader(data, bytes.size(), header));
    EXPECT_EQ(header.components, 3);
    sglImage image;
    ASSERT_TRUE(sglImageLoader::readImage(data, bytes.size(), image));
    ASSERT_EQ(image.components, 3);
    ASSERT_EQ(image.pixels.size(), std::size_t(16) * 8 * 3);
    for (const std::size_t pixel : {std::size_t(0), std::size_t(16 * 8 - 1)})
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(image.pixels[pixel * 3 + std::size_t(k)], c.rgb[k], c.tolerance) << k;
  }
}

// The largest picture taken is kMaxPixels: a header of exactly that many is read, one row more
// is refused before the file's size is looked at.
TEST_F(Images, PictureSizeLimitIsExact) {
  const std::uint32_t side = 8192;
  ASSERT_EQ(std::uint64_t(side) * side, sglImageLoader::kMaxPixels);
  // One-bit grey rows of 1024 bytes: the file is padded far enough for the deflate bound.
  const std::string at_limit = image_bytes::png_header_file(side, side, 1, 0, 8200);
  const auto* data = reinterpret_cast<const std::uint8_t*>(at_limit.data());
  sglImageHeader header;
  std::string error;
  EXPECT_TRUE(sglImageLoader::readImageHeader(data, at_limit.size(), header, &error)) << error;
  EXPECT_EQ(header.height, int(side));
  const std::string over = image_bytes::png_header_file(side, side + 1, 1, 0, 8200);
  EXPECT_FALSE(sglImageLoader::readImageHeader(reinterpret_cast<const std::uint8_t*>(over.data()),
                                               over.size(), header, &error));
  EXPECT_EQ(error, "image too large");
}

// Only regular files are opened: a FIFO named like an image must not block the reader.
TEST_F(Images, OnlyRegularFilesAreOpened) {
  // Nobody ever writes to this FIFO. A plain blocking open for reading would wait for a writer and
  // hang the whole test run.
  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);
  fs::create_directories(path("folder.png"));
  // The link names itself as its target, so following it can never reach a file.
  fs::create_symlink(path("loop.png"), path("loop.png"));
  struct Case {
    const char* name;
    std::string error;
  };
  const Case cases[] = {{"fifo.png", "not a regular file"},
                        {"folder.png", "not a regular file"},
                        {"loop.png", "symbolic link loop"},
                        {"missing.png", "cannot open file: No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sglImage image;
    sglImageHeader header;
    std::string error;
    EXPECT_FALSE(sglImageLoader::readImage(path(c.name), image, &error));
    EXPECT_EQ(error, c.error);
    // The header reader must apply the same checks as the full reader, with the same words, as it
    // opens files too.
    EXPECT_FALSE(sglImageLoader::readImageHeader(path(c.name), header, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(Images, WritesRefuseBadArguments) {
  const auto pixels = picture(4, 4, 3);
  // Missing directories are not created on the way.
  EXPECT_FALSE(sglImageLoader::writeImageData(path("no/dir/x.jpg"), pixels.data(), 4, 4, 3));
  EXPECT_FALSE(sglImageLoader::writeImageData(path("x.jpg"), nullptr, 4, 4, 3));
  EXPECT_FALSE(sglImageLoader::writeImageData(path("x.jpg"), pixels.data(), 0, 4, 3));
  EXPECT_FALSE(sglImageLoader::writeImageData(path("x.jpg"), pixels.data(), 4, 4, 5));
  // None of the three refused calls above may leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(path("x.jpg")));
}

// A write that fails leaves no cut file, and never removes what it was written to when that
// is no file of its own (a device written through a link, as /dev/full).
TEST_F(Images, AFailedWriteRemovesItsCutFileAndNoDevice) {
  const auto pixels = picture(64, 64, 3);
  for (const char* name : {"cut.png", "cut.jpg"}) {
    SCOPED_TRACE(name);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Once
    // ignored, the write fails with an error instead, and that is the case to be tested.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    small.rlim_cur = 100;  // bytes: every picture here is larger
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = sglImageLoader::writeImageData(path(name), pixels.data(), 64, 64, 3);
    // Limit and signal handler are restored before the checks, so that neither outlives the one
    // write it is meant for.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(path(name)));
  }
  struct stat st;
  // Writes to /dev/full fail for lack of space. The skip comes after the loop above, so the size
  // limit part has run even where the device does not exist.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
  for (const char* name : {"full.png", "full.jpg"}) {
    SCOPED_TRACE(name);
    fs::create_symlink("/dev/full", path(name));
    EXPECT_FALSE(sglImageLoader::writeImageData(path(name), pixels.data(), 64, 64, 3));
    // Looks at the device itself, not at the link: it must still be there and still be a character
    // device after the failed write.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

}  // namespace
