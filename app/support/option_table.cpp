/*
 * Keeps the options and the commands as two constant tables and derives the parser's specs, the
 * help text and the name lists from them. A row belongs to a command when its bit is set in the
 * row's mask, and the same test selects rows for parsing and for help, so the two agree. Rows come
 * out in table order, which makes that order visible to users. Nothing here changes at run time,
 * so the functions can be called in any order.
 */
#include "option_table.h"

#include <set>
#include <string_view>

namespace {

constexpr unsigned kImport = kImportCommand, kConvert = kConvertCommand, kCheck = kCheckCommand,
                   kRender = kRenderCommand;
// The value is 1 | 2 | 8 = 11, without check's 4. An option that check shares either adds kCheck
// to its row, as "--search-path" does, or has a second row with its own wording, as "--confine"
// does.
constexpr unsigned kLoads = kImport | kConvert | kRender;  // the commands that import a world

// clang-format off
constexpr OptionInfo kOptions[] = {
    {"--outline", nullptr, kImport, false, OptionValue::none, nullptr,
     "print the whole tree instead of the summary: one line per node with its kind, name and children; per geode "
     "its drawables with their primitive type, triangle count and statelets"},
    {"--json", nullptr, kImport, false, OptionValue::none, nullptr,
     "print the log, the whole tree and the summary as one JSON document"},
    {"--json", nullptr, kCheck, false, OptionValue::none, nullptr,
     "one JSON record per file on standard output (file, status, nodes, warnings, error), the summary on standard "
     "error"},
    {"--merge", nullptr, kImport, false, OptionValue::none, nullptr,
     "ask for the imported file to be merged into one actor"},
    {"--out-dir", "DIR", kConvert, false, OptionValue::folder, nullptr,
     "convert many worlds, files and folders, into the folder DIR (made when missing), with the layout below each "
     "folder argument kept"},
    {"-j", "N", kConvert | kCheck, false, OptionValue::text, nullptr,
     "handle N worlds at once, each in a process of its own (default: one per core)"},
    {"--size", "WxH", kRender, false, OptionValue::text, nullptr, "picture size in pixels (default 640x480)"},
    {"--view", "VIEW", kRender, false, OptionValue::choice, "front back left right top bottom iso",
     "where the camera looks from: front, back, left, right, top, bottom or iso (default: from the front, a little "
     "from the right and from above)"},
    {"--background", "COLOR", kRender, false, OptionValue::text, nullptr,
     "background of a world without a Background: #RRGGBB, R,G,B (each 0 to 1), black, white or grey"},
    {"--refinement", "R", kLoads, false, OptionValue::text, nullptr,
     "tessellation refinement of curved primitives (0 to 20, default 1)"},
    {"--search-path", "DIR", kLoads | kCheck, true, OptionValue::folder, nullptr,
     "a folder of the loader's data search path, where worlds, the files their Inlines and EXTERNPROTOs name and "
     "textures not found where they are named are looked for (repeatable; searched in the order given)"},
    {"--confine", "DIR", kLoads, true, OptionValue::folder, nullptr,
     "read only files below DIR or a search-path folder, symbolic links resolved (repeatable): the world, its "
     "Inlines and EXTERNPROTOs, its textures; anything else is outside the confined folder (one warning, nothing "
     "from it), never opened"},
    {"--confine", "DIR", kCheck, true, OptionValue::folder, nullptr,
     "read only files below DIR or a search-path folder, symbolic links resolved (repeatable); anything else is "
     "outside the confined folder: a world fails, an Inline or EXTERNPROTO gives a warning and nothing"},
    {"--memory-limit", "SIZE", kImport, false, OptionValue::text, nullptr,
     "the most memory the import may take: bytes, or with a K, M or G suffix (2G); past it the rest of the world "
     "is skipped, what was imported is shown and the exit status is 1 (default half the physical memory)"},
    {"--memory-limit", "SIZE", kConvert, false, OptionValue::text, nullptr,
     "the most memory the conversion of a world may take: bytes, or with a K, M or G suffix (2G); its import gets "
     "half (the document made from the scene takes the rest); a world that does not fit is not written (default "
     "half the physical memory, shared among the worlds converted at once with --out-dir)"},
    {"--memory-limit", "SIZE", kCheck, false, OptionValue::text, nullptr,
     "the most memory the parse of one world may take: bytes, or with a K, M or G suffix (2G); past it the world "
     "fails (default half the physical memory, shared among the worlds parsed at once)"},
    {"--memory-limit", "SIZE", kRender, false, OptionValue::text, nullptr,
     "the most memory the drawing of a world may take: bytes, or with a K, M or G suffix (2G); its import gets "
     "half, and a world that does not fit is not drawn (default half the physical memory); the rest holds the "
     "picture's buffers (smoothing is given up first) and bounds the drawing's work, so that a world whose "
     "surfaces cover the picture too many times over is not drawn"},
    {"--help", nullptr, kEveryCommand, false, OptionValue::none, nullptr,
     "describe the command and all its options (also -h)"},
};
// clang-format on

constexpr CommandName kCommands[] = {{"import", kImportCommand, "world", nullptr},
                                     {"convert", kConvertCommand, "world world", "--out-dir"},
                                     {"check", kCheckCommand, "worlds", nullptr},
                                     {"render", kRenderCommand, "world picture", nullptr}};

// Widths are counted in bytes, which equal columns as long as the table's text is plain ASCII.
constexpr std::size_t kWidth = 80;   // of the help's lines
constexpr std::size_t kColumn = 21;  // where descriptions start

// `words` wrapped into lines of at most kWidth columns that start at kColumn, the first after
// `first` (which it pads to the column, or follows after two spaces when it is longer).
std::string wrapped(std::string first, std::string_view words) {
  // "  --json" has 8 characters and gets 13 spaces; "  --search-path DIR" has 19 and just fits
  // with 2. "  --background COLOR" has 20, too many for a gap of two, so its description starts
  // one column further right.
  first +=
      first.size() + 2 <= kColumn ? std::string(kColumn - first.size(), ' ') : std::string(2, ' ');
  std::string out, line = first;
  // The line's length cannot tell whether it has words yet, since it starts out holding the option
  // or the indent.
  bool line_has_words = false;
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    // The test for npos is what ends the loop: npos + 1 wraps to 0, and the last word would be
    // taken again without end.
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    // The 1 counts the space before the word, and a line of exactly 80 is kept. The first word of
    // a line is never moved, so one longer than the 59 columns left after the indent runs over the
    // edge instead of looping or being cut.
    if (line_has_words && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = std::string(kColumn, ' ');
      line_has_words = false;
    }
    if (line_has_words) line += ' ';
    line += word;
    line_has_words = true;
  }
  // The last line is still pending when the words run out; with an empty description it is the
  // padded `first` alone.
  return out + line + "\n";
}

}  // namespace

// The span refers to a static array, so callers may keep it, and views of its strings, for the
// whole run.
std::span<const OptionInfo> option_table() { return kOptions; }

std::span<const CommandName> command_names() { return kCommands; }

std::string option_usage(const OptionInfo& option) {
  std::string usage = option.name;
  // A flag has a null placeholder, which must not reach append: "--merge" stays as it is, while
  // "-j" becomes "-j N".
  if (option.value) usage.append(" ").append(option.value);
  return usage;
}

std::string command_list(unsigned commands) {
  std::string out;
  // Names follow the order of kCommands, whatever way the mask was put together: kConvert |
  // kCheck, which is 6, gives "convert, check". An empty mask gives an empty string.
  for (const CommandName& c : kCommands)
    if (commands & c.bit) out += (out.empty() ? "" : ", ") + std::string(c.name);
  return out;
}

std::vector<OptionSpec> option_specs(PelvrmlCommand command) {
  std::vector<OptionSpec> specs;
  // Whether an option takes a value is read from its placeholder, so giving a row a `value` also
  // changes how it is parsed. Since an option may have several rows, their masks must not overlap,
  // or the parser would get the name twice. The "-h" in the description of "--help" is no row and
  // so is not among these specs.
  for (const OptionInfo& o : kOptions)
    if (o.commands & command) specs.push_back({o.name, o.value != nullptr, o.repeatable});
  return specs;
}

std::string options_help(PelvrmlCommand command) {
  std::string out = "options:\n";
  // The two leading spaces count towards the description column. Each command sees its own wording
  // of a shared option: check's "--memory-limit" speaks of parsing, render's of drawing.
  for (const OptionInfo& o : kOptions)
    if (o.commands & command)
      out += wrapped(std::string("  ").append(option_usage(o)), o.description);
  return out;
}
