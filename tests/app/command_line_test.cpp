// Option parsing of pelvrml's sub-commands: what each accepts, and what is a usage error.
#include <gtest/gtest.h>

#include "command_line.h"

namespace {

std::vector<std::string> words(std::initializer_list<const char*> w) { return {w.begin(), w.end()}; }

TEST(CommandLine, ImportOptionsInEitherFormAndAnyOrder) {
  ImportOptions o;
  std::string error;
  ASSERT_EQ(parse_import_options(words({"--json", "a.wrl", "--refinement=2.5", "--merge"}), o, error),
            ParseOutcome::run) << error;
  EXPECT_EQ(o.file, "a.wrl");
  EXPECT_DOUBLE_EQ(o.refinement, 2.5);
  EXPECT_TRUE(o.merge);
  EXPECT_TRUE(o.json);

  ImportOptions d;
  ASSERT_EQ(parse_import_options(words({"--refinement", "0", "--", "-odd name.wrl"}), d, error),
            ParseOutcome::run) << error;
  EXPECT_EQ(d.file, "-odd name.wrl");
  EXPECT_DOUBLE_EQ(d.refinement, 0.0);
  EXPECT_FALSE(d.merge);
  EXPECT_FALSE(d.json);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {words({}), "missing FILE.wrl"},
      {words({"a.wrl", "b.wrl"}), "unexpected argument 'b.wrl'"},
      {words({"a.wrl", "--bogus"}), "unknown option '--bogus'"},
      {words({"a.wrl", "--refinement"}), "needs a value"},
      {words({"a.wrl", "--refinement", "lots"}), "not 'lots'"},
      {words({"a.wrl", "--refinement", "-1"}), "from 0 to 20"},
      {words({"a.wrl", "--refinement", "21"}), "from 0 to 20"},
      {words({"a.wrl", "--refinement", "nan"}), "from 0 to 20"},
      {words({"a.wrl", "--refinement", "1.5x"}), "not '1.5x'"},
      {words({"a.wrl", "--merge=yes"}), "takes no value"},
  };
  for (const Case& c : cases) {
    ImportOptions o;
    std::string error;
    EXPECT_EQ(parse_import_options(c.args, o, error), ParseOutcome::usage_error) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(CommandLine, HelpWinsOverEverythingElse) {
  ImportOptions i;
  ConvertOptions c;
  CheckOptions k;
  RenderOptions r;
  std::string error;
  EXPECT_EQ(parse_import_options(words({"--help"}), i, error), ParseOutcome::help);
  EXPECT_EQ(parse_convert_options(words({"x.wrl", "-h"}), c, error), ParseOutcome::help);
  EXPECT_EQ(parse_check_options(words({"--help", "a", "b", "c"}), k, error), ParseOutcome::help);
  EXPECT_EQ(parse_render_options(words({"--help"}), r, error), ParseOutcome::help);
}

TEST(CommandLine, RenderSizeAndPictureName) {
  RenderOptions r;
  std::string error;
  ASSERT_EQ(parse_render_options(words({"w.wrl", "out/p.PNG", "--size", "320x200"}), r, error),
            ParseOutcome::run) << error;
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(r.output, "out/p.PNG");
  RenderOptions d;
  ASSERT_EQ(parse_render_options(words({"w.wrl", "p.jpg"}), d, error), ParseOutcome::run);
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);

  for (const char* size : {"320", "0x200", "320x", "x200", "-3x4", "320x200x1", "9000x10", "8192x8192", " 3x4"}) {
    RenderOptions o;
    EXPECT_EQ(parse_render_options(words({"w.wrl", "p.png", "--size", size}), o, error),
              ParseOutcome::usage_error) << size;
  }
  RenderOptions o;
  EXPECT_EQ(parse_render_options(words({"w.wrl", "picture.bmp"}), o, error), ParseOutcome::usage_error);
  EXPECT_NE(error.find(".png or .jpg"), std::string::npos);

  RenderOptions v;
  ASSERT_EQ(parse_render_options(words({"w.wrl", "p.png", "--view", "top", "--background", "#FF8000"}), v, error),
            ParseOutcome::run) << error;
  EXPECT_EQ(v.view, pelrender::View::top);
  EXPECT_TRUE(v.has_background);
  EXPECT_EQ(v.background[0], 255);
  EXPECT_EQ(v.background[1], 128);
  EXPECT_EQ(v.background[2], 0);
  EXPECT_EQ(d.view, pelrender::View::standard);
  EXPECT_FALSE(d.has_background);
}

TEST(CommandLine, BackgroundColours) {
  struct Case {
    const char* text;
    bool ok;
    int r, g, b;
  } cases[] = {
      {"#000000", true, 0, 0, 0},   {"#ffFFff", true, 255, 255, 255}, {"#0a1B2c", true, 10, 27, 44},
      {"1,0.5,0", true, 255, 128, 0}, {"0,0,0", true, 0, 0, 0},       {"white", true, 255, 255, 255},
      {"grey", true, 128, 128, 128}, {"gray", true, 128, 128, 128},   {"#12345", false, 0, 0, 0},
      {"#12345g", false, 0, 0, 0},   {"1,0.5", false, 0, 0, 0},       {"1,0.5,0,1", false, 0, 0, 0},
      {"1.5,0,0", false, 0, 0, 0},   {"-0.1,0,0", false, 0, 0, 0},    {"red", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t rgb[3] = {7, 7, 7};
    EXPECT_EQ(parse_color(c.text, rgb), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(rgb[0], c.r) << c.text;
    EXPECT_EQ(rgb[1], c.g) << c.text;
    EXPECT_EQ(rgb[2], c.b) << c.text;
  }
}

TEST(CommandLine, ConvertAndCheckTakeTheirFiles) {
  ConvertOptions c;
  std::string error;
  ASSERT_EQ(parse_convert_options(words({"in.wrl", "out.wrl"}), c, error), ParseOutcome::run);
  EXPECT_EQ(c.input, "in.wrl");
  EXPECT_EQ(c.output, "out.wrl");
  EXPECT_EQ(parse_convert_options(words({"in.wrl"}), c, error), ParseOutcome::usage_error);
  EXPECT_NE(error.find("missing IN.wrl and OUT.wrl"), std::string::npos);
  CheckOptions k;
  ASSERT_EQ(parse_check_options(words({"a.wrl", "dir", "--json", "-j3"}), k, error), ParseOutcome::run) << error;
  EXPECT_EQ(k.files, (std::vector<std::string>{"a.wrl", "dir"}));
  EXPECT_TRUE(k.json);
  EXPECT_EQ(k.jobs, 3);
  EXPECT_EQ(parse_check_options(words({"--json"}), k, error), ParseOutcome::usage_error);
  EXPECT_NE(error.find("missing FILE.wrl"), std::string::npos);

  // Many worlds into a folder; the search path keeps every folder, in order.
  ConvertOptions b;
  ASSERT_EQ(parse_convert_options(words({"a.wrl", "dir", "b.wrl", "--out-dir=out", "-j", "2", "--search-path",
                                         "s1", "--search-path=s2"}),
                                  b, error),
            ParseOutcome::run) << error;
  EXPECT_EQ(b.inputs, (std::vector<std::string>{"a.wrl", "dir", "b.wrl"}));
  EXPECT_EQ(b.out_dir, "out");
  EXPECT_EQ(b.jobs, 2);
  EXPECT_EQ(b.search_paths, (std::vector<std::string>{"s1", "s2"}));
  for (const auto& bad : {words({"--out-dir", "out"}), words({"a.wrl", "--out-dir="}), words({"a", "b", "c"}),
                          words({"a", "b", "-j", "x"}), words({"a", "b", "-j", "1025"})})
    EXPECT_EQ(parse_convert_options(bad, b, error), ParseOutcome::usage_error) << bad.size();
}

TEST(CommandLine, MemoryLimitInBytesOrWithASuffix) {
  const std::pair<const char*, std::uint64_t> good[] = {
      {"2G", std::uint64_t(2) << 30}, {"512M", std::uint64_t(512) << 20}, {"1536k", 1536 << 10},
      {"1000", 1000},                 {"3g", std::uint64_t(3) << 30},     {"17179869183G", ~std::uint64_t(0) << 30}};
  for (const auto& [text, bytes] : good) {
    std::uint64_t parsed = 0;
    EXPECT_TRUE(parse_memory_size(text, parsed)) << text;
    EXPECT_EQ(parsed, bytes) << text;
  }
  for (const char* bad : {"", "0", "0G", "G", "2GB", "-1", "1.5G", "2 G", "+2G", "17179869184G",
                          "99999999999999999999"}) {
    std::uint64_t parsed = 7;
    EXPECT_FALSE(parse_memory_size(bad, parsed)) << bad;
    EXPECT_EQ(parsed, 7u) << bad;
  }
  // Every command that loads a world takes it.
  std::string error;
  ImportOptions i;
  ASSERT_EQ(parse_import_options(words({"a.wrl", "--memory-limit", "2G"}), i, error), ParseOutcome::run);
  EXPECT_EQ(i.memory_limit, std::uint64_t(2) << 30);
  ConvertOptions c;
  ASSERT_EQ(parse_convert_options(words({"a.wrl", "b.wrl", "--memory-limit=64M"}), c, error),
            ParseOutcome::run);
  EXPECT_EQ(c.memory_limit, std::uint64_t(64) << 20);
  CheckOptions k;
  ASSERT_EQ(parse_check_options(words({"--memory-limit", "1K", "a.wrl"}), k, error), ParseOutcome::run);
  EXPECT_EQ(k.memory_limit, 1024u);
  RenderOptions r;
  ASSERT_EQ(parse_render_options(words({"a.wrl", "b.png", "--memory-limit", "1000"}), r, error),
            ParseOutcome::run);
  EXPECT_EQ(r.memory_limit, 1000u);
  ImportOptions fresh;
  EXPECT_EQ(parse_import_options(words({"a.wrl"}), fresh, error), ParseOutcome::run);
  EXPECT_EQ(fresh.memory_limit, 0u);  // the host's default
  EXPECT_EQ(parse_import_options(words({"a.wrl", "--memory-limit", "2X"}), fresh, error),
            ParseOutcome::usage_error);
  EXPECT_EQ(error, "--memory-limit wants a size in bytes, or with a K, M or G suffix (2G), not '2X'");
}

}  // namespace
