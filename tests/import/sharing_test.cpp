// A node reached by more than one path (USE, a PROTO instanced or used again, a file inlined
// twice) is drawn whole every time: the importer hands parsed arrays over to the host, or frees
// them, only where no other path of its walk can reach them again. Each world is compared with
// the same world written out without sharing, parsed on one thread and on several.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_support.h"
#include "scene_triangles.h"

namespace {

// Sets the host's thread count for imports, which the module gives the parser kit, while it
// lives, and puts back what was there.
class ThreadCount {
 public:
  // The old count is read in the initializer list, before the body sets the new one. Swapping the
  // two would save the new value and restore nothing.
  explicit ThreadCount(unsigned threads) : m_old(sglModelLoader::GetIOThreads()) {
    sglModelLoader::SetIOThreads(threads);
  }
  // Runs also when a failed ASSERT returns early from the test, so a changed count cannot leak
  // into later tests of the same process. Copying is deleted because a second object would put the
  // same old value back a second time, possibly in the middle of another import.
  ~ThreadCount() { sglModelLoader::SetIOThreads(m_old); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  unsigned m_old;
};

// The arrays of the worlds: long enough that the parser kit cuts them into pieces for its
// threads (from half a megabyte of text on) and keeps them in mappings of their own.
constexpr int kPoints = 36000;

// Writes count items of per_item values, asking value(i, k) for component k of item i. A space
// follows each value and a comma each item, the last one included. The first two items of points()
// come out as "0 0 0 ," and "0.05 0.07 0 ,".
std::string numbers(int count, int per_item, auto value) {
  std::string text;
  // Eight characters a value is more than the arrays here need, as their longest value with its
  // space takes five ("9.95 "). The cast makes the product a size_t before it is multiplied out.
  text.reserve(std::size_t(count) * per_item * 8);
  char buf[32];
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < per_item; ++k) {
      // Four significant digits hold the values used here without loss, since none needs more than
      // three. A generator with finer steps would have its values rounded in the text.
      std::snprintf(buf, sizeof buf, "%.4g ", value(i, k));
      text += buf;
    }
    text += ",";
  }
  return text;
}

// The text is built on the first call and kept for the whole run, so the shared and the unshared
// world of a case, at either thread count, receive the very same characters. The other array
// functions work the same way.
const std::string& points() {
  static const std::string s = numbers(kPoints, 3, [](int i, int k) {
    const int row = i / 200;
    // Lays the points out as a grid of 200 columns and 180 rows, x from 0 to 9.95 and z from 0 to
    // 8.95, with small bumps in y. Point 201 is in row 1, column 1: x 0.05, y 0.03 (1407 % 13 is
    // 3), z 0.05. A width under 10 keeps the copies that the worlds move by 20 and 40 clear of
    // each other.
    return k == 0 ? (i % 200) * 0.05 : k == 1 ? ((i * 7) % 13) * 0.01 : row * 0.05;
  });
  return s;
}
const std::string& normals() {
  // The vectors lean a little along x and z and are not of unit length. They repeat only every 17
  // items, so values taken from the wrong place in the array are likely to differ from the right
  // ones.
  static const std::string s =
      numbers(kPoints, 3, [](int i, int k) { return k == 1 ? 1.0 : (i % 17) * 0.01; });
  return s;
}
const std::string& colors() {
  // The remainder keeps each component between 0 and 1, the range a VRML colour must stay in: at i
  // + k = 10 it is 10 * 0.1 = 1, and at 11 it starts again from 0.
  static const std::string s =
      numbers(kPoints, 3, [](int i, int k) { return ((i + k) % 11) * 0.1; });
  return s;
}
const std::string& tex_coords() {
  // The two components step through the 29 values at different rates, 3 and 4 per item, so u and v
  // differ for most items. Item 1 is 0.09 0.12.
  static const std::string s =
      numbers(kPoints, 2, [](int i, int k) { return ((i * (k + 3)) % 29) * 0.03; });
  return s;
}
// A triangle on every three points in a row but the last two.
const std::string& index() {
  static const std::string s = [] {
    std::string text;
    // The bound leaves room for i + 2, so the last face is 35997 35998 35999 and there are kPoints
    // - 2 = 35998 faces. The test counts with that same number. The three indices of a face always
    // differ, so no face is degenerate by its indices, which would add a warning to the log.
    for (int i = 0; i + 2 < kPoints; ++i)
      text +=
          std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " -1 ";
    return text;
  }();
  return s;
}

// Replaces every $WORD of `text` by its array; $FACES is a whole face set of the arrays.
std::string expand(std::string text) {
  // The order matters: the text for $FACES itself contains $POINTS and $INDEX, which are replaced
  // only because their turns come later. A new word whose text uses other words must stand before
  // them. No word may be the beginning of another either, or the shorter one would match inside
  // the longer.
  const std::pair<const char*, std::string> words[] = {
      {"$FACES", "IndexedFaceSet { coord Coordinate { point [$POINTS] } coordIndex [$INDEX] }"},
      {"$POINTS", points()},
      {"$NORMALS", normals()},
      {"$COLORS", colors()},
      {"$TEXCOORDS", tex_coords()},
      {"$INDEX", index()},
      {"$TEXTURED", "Appearance { texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 } }"}};
  // Each word gets one pass over the whole text. The search goes on behind the text just inserted,
  // which saves scanning half a megabyte or so of numbers again for every use and would keep a
  // value containing its own word from being replaced for ever.
  for (const auto& [word, value] : words)
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + value.size()))
      text.replace(at, std::string_view(word).size(), value);
  return text;
}

// One row of the table. The worlds are written with the $WORDs of expand() and without the header
// line, which import_case() adds. Both must draw their triangles in the same order, since the two
// lists are compared as they stand, so the unshared text keeps the order of the shared one.
struct SharingCase {
  const char* name;
  const char* shared;
  const char* unshared;   // the same world with every use written out
  // Left out by rows that inline nothing; the empty default tells import_case() to write no second
  // file. The unshared world is imported without it, so that world must not contain an Inline.
  const char* part = "";  // part.wrl beside the world, for the cases that inline it
};

// What one import draws and says.
struct Drawn {
  std::vector<DrawnTriangle> triangles;
  std::vector<std::string> messages;  // the log without the statistics report
};

// Writes the world, and the part if there is one, imports the world and returns what it drew and
// logged. Both texts go through expand(), so a part can use the same $WORDs.
Drawn import_case(const std::string& world, const std::string& part) {
  const std::string path = write_world("#VRML V2.0 utf8\n" + expand(world) + "\n");
  // The part goes into the world's own directory because the Inline nodes name it by the relative
  // url "part.wrl". The stream is a temporary that is closed at the end of this statement, so the
  // file is complete before the import below opens it.
  if (!part.empty())
    std::ofstream(std::filesystem::path(path).parent_path() / "part.wrl") << "#VRML V2.0 utf8\n"
                                                                          << expand(part) << "\n";
  const Imported imported = import_file(path);
  // Triangles and messages are gathered while the import is still alive; it is destroyed when this
  // function returns, and the test works on the returned lists alone.
  return {drawn_triangles(imported.scene()), messages_without_report(imported.log)};
}

// clang-format off
const SharingCase kCases[] = {
    {"GeometryUsedAgain",
     "Shape { geometry DEF F $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry USE F } }\n"
     "Transform { translation 40 0 0 children Shape { geometry USE F } }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }\n"
     "Transform { translation 40 0 0 children Shape { geometry $FACES } }"},
    {"GeometryUsedAgainUnderOneGroup",
     "Group { children [ Shape { geometry DEF F $FACES } Shape { geometry USE F } ] }",
     "Group { children [ Shape { geometry $FACES } Shape { geometry $FACES } ] }"},
    {"CoordinateUsedAgain",
     "Shape { geometry IndexedFaceSet { coord DEF C Coordinate { point [$POINTS] } coordIndex [$INDEX] } }\n"
     "Transform { translation 0 0 20 children Shape { geometry IndexedFaceSet { coord USE C coordIndex [$INDEX] } } }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 0 0 20 children Shape { geometry $FACES } }"},
    {"NormalUsedAgain",
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } normal DEF N Normal { vector [$NORMALS] } coordIndex [$INDEX] } }\n"
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } normal USE N coordIndex [$INDEX] } }",
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } normal Normal { vector [$NORMALS] } coordIndex [$INDEX] } }\n"
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } normal Normal { vector [$NORMALS] } coordIndex [$INDEX] } }"},
    {"ColorUsedAgain",
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } color DEF K Color { color [$COLORS] } coordIndex [$INDEX] } }\n"
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } color USE K coordIndex [$INDEX] } }",
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } color Color { color [$COLORS] } coordIndex [$INDEX] } }\n"
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } color Color { color [$COLORS] } coordIndex [$INDEX] } }"},
    {"TextureCoordinateUsedAgain",
     "Shape { appearance $TEXTURED geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } texCoord DEF T TextureCoordinate { point [$TEXCOORDS] } coordIndex [$INDEX] } }\n"
     "Shape { appearance $TEXTURED geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } texCoord USE T coordIndex [$INDEX] } }",
     "Shape { appearance $TEXTURED geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } texCoord TextureCoordinate { point [$TEXCOORDS] } coordIndex [$INDEX] } }\n"
     "Shape { appearance $TEXTURED geometry IndexedFaceSet { coord Coordinate { point [$POINTS] } texCoord TextureCoordinate { point [$TEXCOORDS] } coordIndex [$INDEX] } }"},
    {"ShapeUsedAgain",
     "Transform { children DEF S Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children USE S }",
     "Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"TopLevelNodeUsedAgainLater",
     "DEF G Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children USE G }",
     "Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children Transform { children Shape { geometry $FACES } } }"},
    {"DeepDefUsedInALaterTopLevelNode",
     "Transform { children Group { children Shape { geometry DEF F $FACES } } }\n"
     "Group { children Transform { translation 20 0 0 children Shape { geometry USE F } } }",
     "Transform { children Group { children Shape { geometry $FACES } } }\n"
     "Group { children Transform { translation 20 0 0 children Shape { geometry $FACES } } }"},
    {"ProtoInstanceUsedAgain",
     "PROTO P [] { Shape { geometry $FACES } }\n"
     "DEF I P {}\n"
     "Transform { translation 20 0 0 children USE I }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"ProtoInstancedTwice",
     "PROTO P [] { Shape { geometry $FACES } }\n"
     "P {}\n"
     "Transform { translation 20 0 0 children P {} }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"ProtoInstancedTwiceWithItsOwnValues",
     "PROTO P [ field SFVec3f at 0 0 0 ] { Transform { translation IS at children Shape { geometry $FACES } } }\n"
     "P {}\n"
     "P { at 20 0 0 }",
     "Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"ProtoGivenOneNodeTwice",
     "PROTO P [ field SFNode g NULL field SFVec3f at 0 0 0 ] { Transform { translation IS at children Shape { geometry IS g } } }\n"
     "P { g DEF F $FACES }\n"
     "P { at 20 0 0 g USE F }",
     "Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"ProtoDefaultNodeInstancedTwice",
     "PROTO P [ field SFNode g $FACES field SFVec3f at 0 0 0 ] { Transform { translation IS at children Shape { geometry IS g } } }\n"
     "P {}\n"
     "P { at 20 0 0 }",
     "Transform { children Shape { geometry $FACES } }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }"},
    {"FileInlinedTwice",
     "Inline { url \"part.wrl\" }\n"
     "Transform { translation 20 0 0 children Inline { url \"part.wrl\" } }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }",
     "Shape { geometry $FACES }"},
    {"InlineUsedAgain",
     "DEF I Inline { url \"part.wrl\" }\n"
     "Transform { translation 20 0 0 children USE I }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }",
     "Shape { geometry $FACES }"},
    {"InlinedWorldUsingItsOwnDefAgain",
     "Inline { url \"part.wrl\" }",
     "Shape { geometry $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry $FACES } }",
     "Shape { geometry DEF F $FACES }\n"
     "Transform { translation 20 0 0 children Shape { geometry USE F } }"},
};
// clang-format on

class Sharing : public testing::TestWithParam<SharingCase> {};

// Makes four imports for each row: the shared and the unshared world, on one thread and then on
// four. Within a round the shared world must match the unshared one; across rounds the shared
// world must match its own first result, so a difference that comes from threading alone shows up
// too.
TEST_P(Sharing, DrawsWhatTheWorldWrittenOutWithoutSharingDraws) {
  const SharingCase& c = GetParam();
  std::vector<DrawnTriangle> first_drawn;
  // One thread has to come first, since the first round supplies the reference that the message
  // "against one thread" speaks of.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Needs a name: an unnamed temporary would put the old count back at the end of this line,
    // before either import ran.
    const ThreadCount count(threads);
    const Drawn shared = import_case(c.shared, c.part);
    const Drawn unshared = import_case(c.unshared, "");
    // A world that draws correctly still fails if the importer logs anything besides its
    // statistics, for instance a warning about an array found empty at its second use.
    EXPECT_EQ(shared.messages, std::vector<std::string>{});
    EXPECT_EQ(unshared.messages, std::vector<std::string>{});
    // Every use of the face set draws all of its triangles.
    ASSERT_EQ(unshared.triangles.size() % (kPoints - 2), 0u);
    // Without this floor, two worlds that both drew nothing would pass as equal. Each row uses the
    // face set at least twice, so at least 2 * 35998 = 71996 triangles are due; the row with three
    // uses gives 107994.
    ASSERT_GE(unshared.triangles.size(), 2u * (kPoints - 2));
    // An empty string means the lists agree; otherwise the text returned appears in the failure.
    // As an EXPECT it lets the round on four threads run even if this one fails.
    EXPECT_EQ(first_difference(shared.triangles, unshared.triangles), "");
    // Still empty only in the first round, unless the shared world drew nothing there, and then
    // the comparison above has already failed.
    if (first_drawn.empty())
      first_drawn = shared.triangles;
    else
      EXPECT_EQ(first_difference(shared.triangles, first_drawn), "") << "against one thread";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Sharing, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SharingCase>& tested) {
                           // GoogleTest builds the test's name from this, so a row's name must be
                           // unique in the table and hold only letters, digits and underscores.
                           return tested.param.name;
                         });

}  // namespace
