// pelvrml's options are described once (option_table.cpp): every command's --help, the manual
// page the build writes, the README's list and the bash completion must all say what the table
// says, each option with its commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "option_docs.h"
#include "option_table.h"
#include "process_runner.h"

namespace {

using test_process::run_pelvrml;

// The manual page and the completion script are read from the share folder beside PEL_BIN_DIR, so
// these tests see the installed layout the build wrote, not the sources.
const std::string kShare = std::string(PEL_BIN_DIR) + "/../share";

// Runs of white space as one space: the help wraps descriptions at its own width.
std::string one_line(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    // Leading white space is dropped altogether, but a trailing space can stay: "\n  -j\n" becomes
    // "-j ".
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

// A null value marks an option that takes none; its name then stands alone.
std::string name_and_value(const OptionInfo& o) {
  std::string shown = o.name;
  if (o.value) shown.append(" ").append(o.value);
  return shown;
}

TEST(OptionDocs, EveryCommandsHelpListsEachOfItsOptionsAndNoOther) {
  for (const CommandName& c : command_names()) {
    const auto r = run_pelvrml({c.name, "--help"});
    ASSERT_EQ(r.status, 0) << c.name;
    // The position is kept because the count of option lines below must start here too.
    const std::size_t at = r.out.find("\noptions:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string options = one_line(r.out.substr(at));
    std::size_t listed = 0;
    for (const OptionInfo& o : option_table()) {
      const std::string shown = name_and_value(o);
      // The leading space keeps a name from matching the tail of a longer one. Only the help goes
      // through one_line, so a description in the table must itself hold single spaces and no line
      // breaks.
      const std::string entry = " " + shown + " " + o.description;
      // The commands are a bit mask, so one row can serve several commands.
      if (o.commands & c.bit) {
        ++listed;
        EXPECT_NE(options.find(entry), std::string::npos) << c.name << ": " << entry << "\nin\n"
                                                          << r.out;
      } else {
        // Another command's option is not offered (a row for another command of an option this
        // one has too is told apart by its description).
        EXPECT_EQ(options.find(entry), std::string::npos) << c.name << ": " << entry;
      }
    }
    // One line starts with "  -" per option listed.
    std::size_t lines = 0;
    // The newline that ends the heading is also the one that begins the first match. A wrapped
    // description adds to the count only if its continuation starts with two spaces and a dash.
    for (std::size_t p = r.out.find("\n  -", at); p != std::string::npos;
         p = r.out.find("\n  -", p + 1))
      ++lines;
    // This catches what the searches above cannot: an entry printed twice, or one the table does
    // not have.
    EXPECT_EQ(lines, listed) << r.out;
  }
}

// roff's escapes of the manual page undone.
std::string unroffed(const std::string& page) {
  std::string out;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // Only these two escapes are undone, and the output is not scanned again: "\e-" gives "\-",
    // not "-". A lone backslash at the end is copied as it is.
    if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == 'e') {
      out += '\\';
      ++i;
    } else {
      out += page[i];
    }
  }
  return out;
}

TEST(OptionDocs, TheManualPageTheBuildWroteHoldsEveryOptionWithItsCommands) {
  const std::string page = test_process::read_file(kShare + "/man/man1/pelvrml.1");
  // read_file gives an empty string for a file it cannot open, so this also covers a missing page.
  ASSERT_FALSE(page.empty()) << "no manual page in " << kShare;
  const std::string text = unroffed(page);
  const std::size_t section = text.find(".SH OPTIONS\n"), end = text.find(".SH ENVIRONMENT\n");
  ASSERT_NE(section, std::string::npos);
  // The order matters for the unsigned subtraction below, which would wrap if the end came first.
  ASSERT_LT(section, end);
  const std::string options = text.substr(section, end - section);
  for (const OptionInfo& o : option_table()) {
    // .BI sets its arguments alternately bold and italic without a space between them, so the
    // space before the value sits inside the quotes. The closing newline makes the name match
    // whole.
    const std::string head = o.value ? ".BI " + std::string(o.name) + " \" " + o.value + "\"\n"
                                     : ".B " + std::string(o.name) + "\n";
    const std::size_t at = options.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    const std::string commands = command_list(o.commands);
    const std::string row = "(" + commands + ") " + o.description + ".\n";
    // The search starts at the option's heading, so the row must follow it. With no heading it
    // starts at 0, as a search from npos would fail whatever the page holds.
    EXPECT_NE(options.find(row, at == std::string::npos ? 0 : at), std::string::npos) << row;
  }
  // The raw page is searched here, escapes included, unlike the checks above.
  EXPECT_NE(page.find(manual_options()), std::string::npos) << "the page is not that of the table";
}

TEST(OptionDocs, TheReadmeListsEveryOptionAsTheTableSays) {
  const std::string readme = test_process::read_file(std::string(PEL_SOURCE_DIR) + "/README.md");
  const std::string open = "<!-- options: made from app/support/option_table.cpp",
                    close = "<!-- end of options -->";
  const std::size_t from = readme.find(open), to = readme.find(close);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The opening marker is only the start of its line, so the list begins after that line's
  // newline. It runs up to the closing marker, and line ends count in the comparison.
  const std::size_t list = readme.find('\n', from) + 1;
  EXPECT_EQ(readme.substr(list, to - list), readme_options())
      << "README.md's option list is not the table's: put in the output of build/bin/make_docs "
         "readme";
}

// bash completes `words` (the last is the word at the cursor) in `dir`, as a shell would ask
// the completion function: the offers, sorted, one per line.
std::string completions(const std::string& script, const std::string& dir,
                        const std::vector<std::string>& words) {
  // Single quotes keep spaces and the empty word at the cursor, so neither the paths nor the words
  // may hold a single quote.
  std::string command = "cd '" + dir + "' && source '" + script + "' && COMP_WORDS=(";
  for (const std::string& w : words) command += " '" + w + "'";
  // COMP_CWORD counts from 0: three words give 2, so `words` must not be empty. With no offers
  // printf would still print a blank line, hence the length check. The C locale sorts by bytes,
  // putting "B.WRZ" before "a.wrl" and "--json" before "-j".
  command += " ) && COMP_CWORD=" + std::to_string(words.size() - 1) +
             " && { _pelvrml; [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | "
             "LC_ALL=C sort; }";
  return test_process::run_program("/bin/bash", {"--norc", "--noprofile", "-c", command}).out;
}

TEST(OptionDocs, BashCompletesCommandsOptionsChoicesFoldersAndWorlds) {
  const std::string script = kShare + "/bash-completion/completions/pelvrml";
  ASSERT_EQ(test_process::read_file(script), completion_script())
      << "the build's script is not that of the table";
  // mapfile arrived with bash 4. The script's text is compared before this, so that check runs
  // even where completion cannot be tried.
  if (std::system("/bin/bash -c 'mapfile -t x < /dev/null' 2>/dev/null") != 0)
    GTEST_SKIP() << "no bash 4 here";
  test_process::Scratch s;
  // The names cover upper-case and double extensions, a space, pictures, and a text file that no
  // case offers.
  for (const char* f :
       {"a.wrl", "B.WRZ", "c.wrl.gz", "notes.txt", "pic.png", "shot.JPG", "two words.wrl"})
    test_process::write_text(s.dir + "/" + f, "");
  mkdir((s.dir + "/sub").c_str(), 0755);
  const std::string worlds = "B.WRZ\na.wrl\nc.wrl.gz\nsub\ntwo words.wrl\n";
  // Bash splits "--view=t" at the equals sign, hence the case with "=" as a word of its own. An
  // option's value is not counted as a file: after "--size 40x30 a.wrl" the next word is the
  // picture. Convert offers nothing after two files, unless --out-dir is given.
  const struct Case {
    std::vector<std::string> words;
    std::string offers;
    // clang-format off
  } cases[] = {
      {{"pelvrml", ""}, "--help\n--version\ncheck\nconvert\nimport\nrender\n"},
      {{"pelvrml", "c"}, "check\nconvert\n"},
      {{"pelvrml", "check", "--"}, "--confine\n--help\n--json\n--memory-limit\n--search-path\n"},
      {{"pelvrml", "check", "-"}, "--confine\n--help\n--json\n--memory-limit\n--search-path\n-j\n"},
      {{"pelvrml", "render", "--v"}, "--view\n"},
      {{"pelvrml", "import", "--o"}, "--outline\n"},
      {{"pelvrml", "render", "a.wrl", "--view", ""}, "back\nbottom\nfront\niso\nleft\nright\ntop\n"},
      {{"pelvrml", "render", "a.wrl", "--view", "b"}, "back\nbottom\n"},
      {{"pelvrml", "render", "--view", "=", "t"}, "top\n"},
      {{"pelvrml", "import", "--search-path", ""}, "sub\n"},
      {{"pelvrml", "convert", "a.wrl", "--out-dir", ""}, "sub\n"},
      {{"pelvrml", "import", "--memory-limit", ""}, ""},
      {{"pelvrml", "check", ""}, worlds},
      {{"pelvrml", "check", "a.wrl", "--memory-limit", "1G", ""}, worlds},
      {{"pelvrml", "import", ""}, worlds},
      {{"pelvrml", "import", "a.wrl", ""}, ""},
      {{"pelvrml", "convert", "a.wrl", ""}, worlds},
      {{"pelvrml", "convert", "a.wrl", "b.wrl", ""}, ""},
      {{"pelvrml", "convert", "--out-dir", "sub", "a.wrl", "B.WRZ", ""}, worlds},
      {{"pelvrml", "render", "a.wrl", ""}, "pic.png\nshot.JPG\nsub\n"},
      {{"pelvrml", "render", "--size", "40x30", "a.wrl", "p"}, "pic.png\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string line;
    // The quotes make an empty last word visible in a failure's message.
    for (const std::string& w : c.words) line += "'" + w + "' ";
    EXPECT_EQ(completions(script, s.dir, c.words), c.offers) << line;
  }
}

}  // namespace
