// Text escaped for the terminal: what would act on it or forge a line is shown, the rest kept.
#include <gtest/gtest.h>

#include "terminal_text.h"

namespace {

TEST(TerminalText, ControlsAndBytesOfNoUtf8AreShownEscapedTheRestKept) {
  const struct Case {
    std::string text;
    bool keep_line_ends;
    std::string shown;
    // clang-format off
  } cases[] = {
      {"plain name.wrl", false, "plain name.wrl"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d", false, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d"},
      {"a\tb", false, "a\tb"},
      {"a\nb", false, "a\\x0ab"},
      {"a\nb\n", true, "a\nb\n"},
      {"\x1b]0;title\x07", true, "\\x1b]0;title\\x07"},
      {"del\x7f", false, "del\\x7f"},
      {std::string("nul\0end", 7), false, "nul\\x00end"},
      {"csi\xc2\x9b" "2J", false, "csi\\u009B2J"},        // a C1 control in UTF-8
      {"nbsp\xc2\xa0", false, "nbsp\xc2\xa0"},            // the first character past them
      {"latin\xe9", false, "latin\\xe9"},                 // a lone Latin-1 byte
      {"over\xc0\xaf", false, "over\\xc0\\xaf"},          // an overlong '/'
      {"over\xe0\x80\xaf", false, "over\\xe0\\x80\\xaf"},  // the same in three bytes
      {"cut\xe2\x82", false, "cut\\xe2\\x82"},            // a sequence cut short
      {"surrogate\xed\xa0\x80", false, "surrogate\\xed\\xa0\\x80"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(terminal_text(c.text, c.keep_line_ends), c.shown) << c.shown;
}

}  // namespace
