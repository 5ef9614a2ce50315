// Option parsing of pelvrml's sub-commands: what each accepts, and what is a usage error.
#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// Stands for what follows the sub-command's name. The iterators are of type const char* const*,
// from which no std::string can be made, so the braces choose vector's range constructor and not a
// list of two strings.
std::vector<std::string> words(std::initializer_list<const char*> w) {
  return {w.begin(), w.end()};
}

// The two calls cover a value joined by = and one given as the next word, with options before and
// after the file. -- ends the options, so "-odd name.wrl" is taken as the file in spite of its
// dash.
TEST(CommandLine, ImportOptionsInEitherFormAndAnyOrder) {
  const auto parsed =
      parse_import_options(words({"--json", "a.wrl", "--refinement=2.5", "--merge"}));
  ASSERT_EQ(parsed.outcome, ParseOutcome::run) << parsed.error;
  const ImportOptions& o = parsed.options;
  EXPECT_EQ(o.file, "a.wrl");
  EXPECT_DOUBLE_EQ(o.refinement, 2.5);
  EXPECT_TRUE(o.merge);
  EXPECT_TRUE(o.json);

  const auto parsed_d = parse_import_options(words({"--refinement", "0", "--", "-odd name.wrl"}));
  ASSERT_EQ(parsed_d.outcome, ParseOutcome::run) << parsed_d.error;
  const ImportOptions& d = parsed_d.options;
  EXPECT_EQ(d.file, "-odd name.wrl");
  EXPECT_DOUBLE_EQ(d.refinement, 0.0);
  EXPECT_FALSE(d.merge);
  EXPECT_FALSE(d.json);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // A piece of the message, enough to tell the rules apart. nan has its own row because
    // comparisons with it are false, so a test for below 0 or above 20 would let it through. 1.5x
    // shows that the number must use up the whole word.
    const char* says;
    // clang-format off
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
  // clang-format on
  for (const Case& c : cases) {
    const auto parsed = parse_import_options(c.args);
    EXPECT_EQ(parsed.outcome, ParseOutcome::usage_error) << c.says;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

// Import with no file is otherwise a usage error, and so is convert with one. Help has to win over
// these, so it cannot wait for the check that the files are complete.
TEST(CommandLine, HelpWinsOverEverythingElse) {
  EXPECT_EQ(parse_import_options(words({"--help"})).outcome, ParseOutcome::help);
  EXPECT_EQ(parse_convert_options(words({"x.wrl", "-h"})).outcome, ParseOutcome::help);
  EXPECT_EQ(parse_check_options(words({"--help", "a", "b", "c"})).outcome, ParseOutcome::help);
  EXPECT_EQ(parse_render_options(words({"--help"})).outcome, ParseOutcome::help);
}

TEST(CommandLine, RenderSizeAndPictureName) {
  // The ending is matched without regard to case, while the name is kept as it was typed.
  const auto parsed_r = parse_render_options(words({"w.wrl", "out/p.PNG", "--size", "320x200"}));
  ASSERT_EQ(parsed_r.outcome, ParseOutcome::run) << parsed_r.error;
  const RenderOptions& r = parsed_r.options;
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(r.output, "out/p.PNG");
  const auto parsed_d = parse_render_options(words({"w.wrl", "p.jpg"}));
  ASSERT_EQ(parsed_d.outcome, ParseOutcome::run);
  const RenderOptions& d = parsed_d.options;
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);

  // 9000x10 is refused though its 90,000 pixels are fewer than those of the default 640x480, so a
  // side has a limit of its own. The malformed rows show that a sign, a space, a zero or a third
  // number is not passed over.
  for (const char* size :
       {"320", "0x200", "320x", "x200", "-3x4", "320x200x1", "9000x10", "8192x8192", " 3x4"}) {
    EXPECT_EQ(parse_render_options(words({"w.wrl", "p.png", "--size", size})).outcome,
              ParseOutcome::usage_error)
        << size;
  }
  const auto bmp = parse_render_options(words({"w.wrl", "picture.bmp"}));
  EXPECT_EQ(bmp.outcome, ParseOutcome::usage_error);
  EXPECT_NE(bmp.error.find(".png or .jpg"), std::string::npos);

  const auto parsed_v =
      parse_render_options(words({"w.wrl", "p.png", "--view", "top", "--background", "#FF8000"}));
  ASSERT_EQ(parsed_v.outcome, ParseOutcome::run) << parsed_v.error;
  const RenderOptions& v = parsed_v.options;
  EXPECT_EQ(v.view, pelrender::View::top);
  ASSERT_TRUE(v.background.has_value());
  EXPECT_EQ((*v.background)[0], 255);
  EXPECT_EQ((*v.background)[1], 128);
  EXPECT_EQ((*v.background)[2], 0);
  EXPECT_EQ(d.view, pelrender::View::standard);
  EXPECT_FALSE(d.background.has_value());
}

TEST(CommandLine, BackgroundColours) {
  struct Case {
    const char* text;
    bool ok;
    // The expected channels, which count just for rows that are ok; the others hold zeros as
    // filler. A fraction is scaled to 255 and rounded, not cut off: 0.5 * 255 = 127.5 becomes 128.
    // In #0a1B2c, 1B is 16 + 11 = 27.
    int r, g, b;
    // clang-format off
  } cases[] = {
      {"#000000", true, 0, 0, 0},   {"#ffFFff", true, 255, 255, 255}, {"#0a1B2c", true, 10, 27, 44},
      {"1,0.5,0", true, 255, 128, 0}, {"0,0,0", true, 0, 0, 0},       {"white", true, 255, 255, 255},
      {"grey", true, 128, 128, 128}, {"gray", true, 128, 128, 128},   {"#12345", false, 0, 0, 0},
      {"#12345g", false, 0, 0, 0},   {"1,0.5", false, 0, 0, 0},       {"1,0.5,0,1", false, 0, 0, 0},
      {"1.5,0,0", false, 0, 0, 0},   {"-0.1,0,0", false, 0, 0, 0},    {"red", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<Rgb> rgb = parse_color(c.text);
    EXPECT_EQ(rgb.has_value(), c.ok) << c.text;
    // EXPECT_EQ lets the test go on after a failure, so a row that should have a colour and got
    // none must not reach the dereferences.
    if (!c.ok || !rgb) continue;
    EXPECT_EQ((*rgb)[0], c.r) << c.text;
    EXPECT_EQ((*rgb)[1], c.g) << c.text;
    EXPECT_EQ((*rgb)[2], c.b) << c.text;
  }
}

// Convert has two forms: two names fill input and output, while with --out-dir the names go into
// inputs. Without --out-dir, one name is too few and three are too many.
TEST(CommandLine, ConvertAndCheckTakeTheirFiles) {
  const auto parsed_c = parse_convert_options(words({"in.wrl", "out.wrl"}));
  ASSERT_EQ(parsed_c.outcome, ParseOutcome::run);
  EXPECT_EQ(parsed_c.options.input, "in.wrl");
  EXPECT_EQ(parsed_c.options.output, "out.wrl");
  const auto one = parse_convert_options(words({"in.wrl"}));
  EXPECT_EQ(one.outcome, ParseOutcome::usage_error);
  EXPECT_NE(one.error.find("missing IN.wrl and OUT.wrl"), std::string::npos);
  const auto parsed_k = parse_check_options(words({"a.wrl", "dir", "--json", "-j3"}));
  ASSERT_EQ(parsed_k.outcome, ParseOutcome::run) << parsed_k.error;
  const CheckOptions& k = parsed_k.options;
  // The outer parentheses keep the macro from reading the comma between the braces as the start of
  // another argument.
  EXPECT_EQ(k.files, (std::vector<std::string>{"a.wrl", "dir"}));
  EXPECT_TRUE(k.json);
  EXPECT_EQ(k.jobs, 3);
  const auto none = parse_check_options(words({"--json"}));
  EXPECT_EQ(none.outcome, ParseOutcome::usage_error);
  EXPECT_NE(none.error.find("missing FILE.wrl"), std::string::npos);

  // Many worlds into a folder; the search path keeps every folder, in order.
  const auto parsed_b =
      parse_convert_options(words({"a.wrl", "dir", "b.wrl", "--out-dir=out", "-j", "2",
                                   "--search-path", "s1", "--search-path=s2"}));
  ASSERT_EQ(parsed_b.outcome, ParseOutcome::run) << parsed_b.error;
  const ConvertOptions& b = parsed_b.options;
  EXPECT_EQ(b.inputs, (std::vector<std::string>{"a.wrl", "dir", "b.wrl"}));
  EXPECT_EQ(b.out_dir, "out");
  EXPECT_EQ(b.jobs, 2);
  EXPECT_EQ(b.search_paths, (std::vector<std::string>{"s1", "s2"}));
  // In turn: no world, an empty folder name, three names without --out-dir, a job count that is no
  // number, and one just above the limit of 1024.
  for (const auto& bad :
       {words({"--out-dir", "out"}), words({"a.wrl", "--out-dir="}), words({"a", "b", "c"}),
        words({"a", "b", "-j", "x"}), words({"a", "b", "-j", "1025"})})
    EXPECT_EQ(parse_convert_options(bad).outcome, ParseOutcome::usage_error) << bad.size();
}

TEST(CommandLine, MemoryLimitInBytesOrWithASuffix) {
  // clang-format off
  const std::pair<const char*, std::uint64_t> good[] = {
      {"2G", std::uint64_t(2) << 30}, {"512M", std::uint64_t(512) << 20}, {"1536k", 1536 << 10},
      {"1000", 1000},                 {"3g", std::uint64_t(3) << 30},     {"17179869183G", ~std::uint64_t(0) << 30}};
  // 17179869183G is (2^34 - 1) * 2^30 = 2^64 - 2^30, the largest whole number of G that fits in 64
  // bits. One G more would be 2^64 and wrap to 0, so it stands among the bad ones, as does a
  // number too long for 64 bits even without a suffix.
  for (const auto& [text, bytes] : good) {
    EXPECT_EQ(parse_memory_size(text), std::optional<std::uint64_t>(bytes)) << text;
  }
  // clang-format on
  for (const char* bad : {"", "0", "0G", "G", "2GB", "-1", "1.5G", "2 G", "+2G", "17179869184G",
                          "99999999999999999999"}) {
    // An accepted 0 could not be told from no limit at all, since the options hold 0 when
    // --memory-limit is absent.
    EXPECT_EQ(parse_memory_size(bad), std::nullopt) << bad;
  }
  // Every command that loads a world takes it.
  const auto i = parse_import_options(words({"a.wrl", "--memory-limit", "2G"}));
  ASSERT_EQ(i.outcome, ParseOutcome::run);
  EXPECT_EQ(i.options.memory_limit, std::uint64_t(2) << 30);
  const auto c = parse_convert_options(words({"a.wrl", "b.wrl", "--memory-limit=64M"}));
  ASSERT_EQ(c.outcome, ParseOutcome::run);
  EXPECT_EQ(c.options.memory_limit, std::uint64_t(64) << 20);
  const auto k = parse_check_options(words({"--memory-limit", "1K", "a.wrl"}));
  ASSERT_EQ(k.outcome, ParseOutcome::run);
  EXPECT_EQ(k.options.memory_limit, 1024u);
  const auto r = parse_render_options(words({"a.wrl", "b.png", "--memory-limit", "1000"}));
  ASSERT_EQ(r.outcome, ParseOutcome::run);
  EXPECT_EQ(r.options.memory_limit, 1000u);
  const auto fresh = parse_import_options(words({"a.wrl"}));
  EXPECT_EQ(fresh.outcome, ParseOutcome::run);
  EXPECT_EQ(fresh.options.memory_limit, 0u);  // the host's default
  const auto bad = parse_import_options(words({"a.wrl", "--memory-limit", "2X"}));
  EXPECT_EQ(bad.outcome, ParseOutcome::usage_error);
  EXPECT_EQ(bad.error,
            "--memory-limit wants a size in bytes, or with a K, M or G suffix (2G), not '2X'");
}

}  // namespace
