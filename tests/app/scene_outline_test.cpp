// The outline `pelvrml import` prints for a host scene, as text and as JSON.
#include <gtest/gtest.h>

#include "host_scene_builders.h"
#include "json_writer.h"
#include "scene_outline.h"

namespace {

using namespace test_scenes;

// The scene that three of the tests measure against: a Transform by (1, 2, 3) over a geode with a
// quad and a cube, and an empty switch. Their expected texts spell out its counts and bounds, so
// any change here must be carried into each of them. It comes back as a raw pointer, which each
// caller puts into an sglRef.
sglNode* sample_scene() {
  auto* lit = new sglLighting(true);
  auto* mat = material(1, 0, 0, 0.75f);
  // `lit` is one object used by both drawables, and the outline lists it under each. The material
  // and the cull mode belong to the quad alone.
  auto* set = quad(0, 0, 1, 1, 0, {lit, mat, new sglCullMode(1)});
  auto* cube = new sglCube(2, 4, 6);
  cube->setState(0, {lit}, static_cast<sglTexCoords*>(nullptr));
  auto* g = geode({set, cube});
  g->setName("Walls");
  // No children, yet the switch still counts as a node and gets its own line, with the selection
  // printed as the raw number.
  auto* sw = group<sglSwitch>({});
  sw->setSelectedChild(-2);
  auto* top = translate(1, 2, 3, {g, sw});
  top->setName("Car");
  return top;
}

TEST(SceneOutline, OneLinePerNodeAndDrawableWithASummary) {
  sglRef<sglNode> scene(sample_scene());
  const std::string text = outline_text(scene.get());
  // The whole text is compared, so indentation, order and line ends matter. The translation stands
  // in the last matrix row, and 14 triangles are the quad's 2 plus the cube's 12.
  const std::string expected =
      "sglTransform \"Car\" matrix (1 0 0 0, 0 1 0 0, 0 0 1 0, 1 2 3 1), 2 children\n"
      "  sglGeode \"Walls\", 2 drawables\n"
      "    - sglIndexedTriangleSet [12] 2 triangles, 4 vertices; statelets: sglLighting(on) "
      "sglMaterial(diffuse 1 0 0, alpha 0.75) sglCullMode(1)\n"
      "    - sglCube [12] 12 triangles, 24 vertices, normals per vertex; statelets: "
      "sglLighting(on)\n"
      "  sglSwitch \"\" selected -2, 0 children\n"
      "3 nodes, 1 geode, 2 drawables, 14 triangles\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(outline_text(nullptr), "no scene\n");
}

TEST(SceneOutline, SummaryCountsKindsDistinctStateletsAndDrawnBounds) {
  sglRef<sglNode> sample(sample_scene());
  // The bounds are in world space: the cube reaches from 0 0 0 to 2 4 6 and the Transform adds 1 2
  // 3, giving 1 2 3 to 3 6 9. The quad lies inside that range.
  EXPECT_EQ(summary_text(sample.get()),
            "nodes: 3 (1 sglGeode, 1 sglSwitch, 1 sglTransform)\n"
            "drawables: 2 (1 sglCube, 1 sglIndexedTriangleSet)\n"
            "triangles: 14\n"
            "textures: 0\n"
            "materials: 1\n"
            "bounds: 1 2 3 to 3 6 9 (size 2 4 6)\n");
  EXPECT_EQ(summary_text(nullptr), "no scene\n");

  // One material and one texture shared by two squares count once; the coarser level of the
  // LOD and the points no triangle uses are not drawn, so they stay out of the bounds.
  auto* shared_material = material(1, 1, 1);
  auto* shared_texture = texture(1, 1, 0x1907, {1, 2, 3});
  auto* a = quad(0, 0, 1, 1, 0, {shared_material, shared_texture});
  auto* b = quad(1, 0, 2, 1, 0, {shared_material, shared_texture});
  // The fourth point is in no triangle; if it counted, the bounds would reach 50 on each axis. The
  // separate material makes the second distinct one.
  auto* spare =
      triangles({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {50, 50, 50}}, {0, 1, 2}, {material(0, 1, 0)});
  auto* far_level = geode({quad(100, 100, 101, 101, 0, {})});
  auto* lod = group<sglLOD>({geode({a, b, spare}), far_level});
  sglRef<sglNode> scene(lod);
  // Counts and bounds follow different rules. The far level is left out of the bounds but still
  // adds its geode, its drawable and its 2 triangles: 2 + 2 + 1 + 2 = 7.
  EXPECT_EQ(summary_text(scene.get()),
            "nodes: 3 (2 sglGeode, 1 sglLOD)\n"
            "drawables: 4 (4 sglIndexedTriangleSet)\n"
            "triangles: 7\n"
            "textures: 1\n"
            "materials: 2\n"
            "bounds: 0 0 0 to 2 0 1 (size 2 0 1)\n");
}

TEST(SceneOutline, JsonCarriesLogSceneAndSummary) {
  sglRef<sglNode> scene(sample_scene());
  const std::string json = outline_json("w.wrl", scene.get(), {{2, "Texture: a.png not found.\n"}});
  // Each fragment is only searched for somewhere in the output, so their order and the text
  // between them go unchecked.
  for (const char* part :
       {"{\"file\":\"w.wrl\",\"log\":[{\"level\":2,\"text\":\"Texture: a.png not found.\\n\"}]",
        "\"scene\":{\"kind\":\"sglTransform\",\"name\":\"Car\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,"
        "1,2,3,1]",
        "{\"kind\":\"sglIndexedTriangleSet\",\"primType\":12,\"triangles\":2,\"vertices\":4,"
        "\"normals\":\"none\",\"colors\":\"none\",\"texCoords\":false,\"statelets\":[{\"kind\":"
        "\"sglLighting\",\"enable\":true},{\"kind\":\"sglMaterial\",\"diffuse\":[1,0,0]",
        "\"alpha\":0.75", "{\"kind\":\"sglCullMode\",\"mode\":1}",
        "{\"kind\":\"sglSwitch\",\"name\":\"\",\"selected\":-2,\"children\":[]}",
        "\"summary\":{\"nodes\":3,\"geodes\":1,\"drawables\":2,\"triangles\":14,"
        "\"nodeKinds\":{\"sglGeode\":1,\"sglSwitch\":1,\"sglTransform\":1},"
        "\"drawableKinds\":{\"sglCube\":1,\"sglIndexedTriangleSet\":1},\"textures\":0,"
        "\"materials\":1,"
        "\"bounds\":{\"min\":[1,2,3],\"max\":[3,6,9]}}}\n"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n in \n" << json;
  // Without a scene the JSON keeps its full shape, with zero counts and null bounds, where the
  // text forms print just "no scene".
  EXPECT_EQ(outline_json("x", nullptr, {}),
            "{\"file\":\"x\",\"log\":[],\"scene\":null,\"summary\":{\"nodes\":0,\"geodes\":0,"
            "\"drawables\":0,\"triangles\":0,\"nodeKinds\":{},\"drawableKinds\":{},\"textures\":0,"
            "\"materials\":0,\"bounds\":null}}\n");
}

TEST(SceneOutline, JsonStringsAreValidWhateverTheHostBytes) {
  struct Case {
    std::string in, out;
    // clang-format off
  } cases[] = {
      {"plain", "\"plain\""},
      {"quote\" back\\ tab\t nl\n", "\"quote\\\" back\\\\ tab\\t nl\\n\""},
      {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // UTF-8 passes through
      {"caf\xe9", "\"caf\xc3\xa9\""},                 // a Latin-1 byte becomes its code point
      {"\xc3", "\"\xc3\x83\""},                       // a cut sequence too
      {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},  // an encoded surrogate is not UTF-8
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

}  // namespace
