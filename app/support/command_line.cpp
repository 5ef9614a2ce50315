/*
 * Turns the arguments of each sub-command into a typed options struct, with an outcome that says
 * whether to run, show help or report a usage error. Each public parser goes through
 * parsed_options to the parse_into overload for its struct. There parse_arguments sorts the raw
 * words by the command's option table, finish judges the result and the number of positionals, and
 * the read_ helpers convert single values. A helper leaves its target alone when the option is
 * absent, so the struct's defaults stand. Checking stops at the first failure, whose message is
 * the one reported.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>

#include "file_path.h"
#include "option_table.h"
#include "scene_render.h"
#include "text_format.h"

namespace {

// Matches the whole name exactly, so abbreviations such as "--ref" are not found. The pointer
// refers into the caller's table and is good only as long as that table lives.
const OptionSpec* find_option(std::span<const OptionSpec> options, const std::string& name) {
  for (const OptionSpec& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

// Returns true both for an absent option and for a good one, and false only with error filled in.
// The other read_ helpers keep to the same contract.
bool read_refinement(const ParsedArguments& p, double& refinement, std::string& error) {
  const auto it = p.values.find("--refinement");
  if (it == p.values.end()) return true;
  const std::optional<double> value = parse_number(it->second);
  // These comparisons would let a NaN through, but parse_number returns finite values only.
  if (!value || *value < 0.0 || *value > kMaxRefinement) {
    // The limit is cast to int because std::to_string of a double would print six decimals in the
    // message.
    error = "--refinement wants a number from 0 to " + std::to_string(int(kMaxRefinement)) +
            ", not '" + it->second + "'";
    return false;
  }
  refinement = *value;
  return true;
}

bool read_memory_limit(const ParsedArguments& p, std::uint64_t& limit, std::string& error) {
  const auto it = p.values.find("--memory-limit");
  if (it == p.values.end()) return true;
  // Zero is refused along with malformed text, so "0" cannot be used to ask for no limit.
  const std::optional<std::uint64_t> size = parse_memory_size(it->second);
  if (!size) {
    error = "--memory-limit wants a size in bytes, or with a K, M or G suffix (2G), not '" +
            it->second + "'";
    return false;
  }
  limit = *size;
  return true;
}

// The host's image writer picks the format by the name's extension.
bool has_picture_extension(const std::string& name) {
  for (const char* extension : kPictureExtensions)
    if (file_path::has_ending(name, extension)) return true;
  return false;
}

// Checks the positional count and turns the parse result into an outcome. `wanted` 0 takes
// any number from one up.
ParseOutcome finish(bool parsed, const ParsedArguments& p, std::size_t wanted, const char* what,
                    std::string& error) {
  // parse_arguments has already written the message in this case. The test comes before help, so
  // "--help" together with an unknown option is still a usage error.
  if (!parsed) return ParseOutcome::usage_error;
  // Help comes before the counting, otherwise "--help" alone would be answered with a complaint
  // about a missing file.
  if (p.help) return ParseOutcome::help;
  if (wanted == 0 && p.positional.empty()) {
    error = std::string("missing ") + what;
    return ParseOutcome::usage_error;
  }
  if (wanted != 0 && p.positional.size() != wanted) {
    // With two wanted and a, b, c given, positional[2] is c, the first one too many. Too few
    // arguments give the same "missing" text whether none or one was given.
    error = p.positional.size() < wanted ? std::string("missing ") + what
                                         : "unexpected argument '" + p.positional[wanted] + "'";
    return ParseOutcome::usage_error;
  }
  return ParseOutcome::run;
}

// Folders named by --search-path, in the order given.
bool read_search_paths(const ParsedArguments& p, std::vector<std::string>& out,
                       std::string& error) {
  const auto it = p.repeated.find("--search-path");
  if (it == p.repeated.end()) return true;
  // Only the empty name is refused here. Whether the folder exists is not looked at, unlike in
  // read_confine.
  for (const std::string& dir : it->second) {
    if (dir.empty()) {
      error = "--search-path wants a folder, not ''";
      return false;
    }
    out.push_back(dir);
  }
  return true;
}

// Folders named by --confine: each must be one.
bool read_confine(const ParsedArguments& p, std::vector<std::string>& out, std::string& error) {
  const auto it = p.repeated.find("--confine");
  if (it == p.repeated.end()) return true;
  for (const std::string& dir : it->second) {
    struct stat st;
    // The tests must stay in this order, since st is filled in only when stat succeeds. stat
    // follows symbolic links, so a link to a folder is accepted.
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "--confine wants a folder, not '" + dir + "'";
      return false;
    }
    out.push_back(dir);
  }
  return true;
}

bool read_jobs(const ParsedArguments& p, int& jobs, std::string& error) {
  const auto it = p.values.find("-j");
  if (it == p.values.end()) return true;
  const char* b = it->second.data();
  const char* e = b + it->second.size();
  int n = 0;
  const auto r = std::from_chars(b, e, n);
  // The pointer has to reach the end, so "4x" fails although a 4 was read. A number too large for
  // int comes back as an error code, and zero and negative ones fall to the range test. jobs is
  // written only after all of this.
  if (r.ec != std::errc() || r.ptr != e || n < 1 || n > kMaxJobs) {
    error = "-j wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
            it->second + "'";
    return false;
  }
  jobs = n;
  return true;
}

// Links a word of the command line to a view. The message in read_view lists the names by hand, so
// it must be changed together with the table.
struct NamedView {
  const char* name;
  pelrender::View view;
};
// clang-format off
constexpr NamedView kViews[] = {
    {"front", pelrender::View::front}, {"back", pelrender::View::back},
    {"left", pelrender::View::left},   {"right", pelrender::View::right},
    {"top", pelrender::View::top},     {"bottom", pelrender::View::bottom},
    {"iso", pelrender::View::iso}};

// The comparison is exact, so "Front" is refused.
bool read_view(const ParsedArguments& p, pelrender::View& view, std::string& error) {
  const auto it = p.values.find("--view");
  if (it == p.values.end()) return true;
  for (const NamedView& v : kViews)
    if (it->second == v.name) {
      view = v.view;
      return true;
    }
  error = "--view wants front, back, left, right, top, bottom or iso, not '" + it->second + "'";
  return false;
}
// clang-format on

int hex_digit(char c) {
  // Gives 0 to 15, for example 12 for both 'c' and 'C', and -1 for any other character, which
  // parse_color tests for.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Sorts the words into positionals, flags, single values and repeated values without judging what
// the values mean. On failure it returns at once with error set, and out keeps what was read up to
// then.
bool parse_arguments(std::span<const std::string> args, std::span<const OptionSpec> options,
                     ParsedArguments& out, std::string& error) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument are shorter than two characters and count as positionals.
    if (options_done || a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    // Everything after the first "--" is positional, which lets a file name begin with a dash. A
    // second "--" is then a positional itself.
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on, so that mistakes in later arguments are still found.
      out.help = true;
      continue;
    }
    // Split at the first '=', so a value may contain more of them. Without one, eq is npos and
    // substr returns the whole argument.
    std::size_t eq = a.find('=');
    std::string name = a.substr(0, eq);
    const OptionSpec* spec = find_option(options, name);
    // A one-letter option may carry its value attached: "-j4".
    if (!spec && a[1] != '-' && a.size() > 2) {
      spec = find_option(options, a.substr(0, 2));
      if (spec && spec->takes_value) {
        name = a.substr(0, 2);
        // Index 1 stands in for the place of an '=', so the substr(eq + 1) further down starts at
        // index 2 and yields "4" from "-j4". The form "-j=4" does not come here, as its name is
        // found at the first try.
        eq = 1;
      } else {
        // A one-letter option without a value must not have letters attached. Dropping the match
        // gets the argument reported as unknown, under its full name.
        spec = nullptr;
      }
    }
    if (!spec) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!spec->takes_value) {
      // A flag written as "--json=1" is an error and does not silently count as set.
      if (eq != std::string::npos) {
        error = "option '" + name + "' takes no value";
        return false;
      }
      out.flags.insert(name);
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      // May be empty, as in "--view=". Refusing that is left to the code that reads the value.
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, even with a leading dash, and moves i on
      // so that it is not parsed again.
      value = args[++i];
    } else {
      error = "option '" + name + "' needs a value";
      return false;
    }
    // Repeatable options keep every value in the order given. For the others a later value
    // replaces an earlier one.
    if (spec->repeatable)
      out.repeated[name].push_back(value);
    else
      out.values[name] = value;
  }
  return true;
}

// std::from_chars ignores the locale, so the decimal sign is always a point. It also takes no
// leading blank or plus sign.
std::optional<double> parse_number(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(begin, end, v);
  // "inf" and "nan" are valid input for from_chars, hence the test for a finite value. The pointer
  // test refuses trailing characters, as in "1.5x".
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Tries the names, then #RRGGBB, then three fractions separated by commas. A '#' text of another
// length, such as "#FFF", falls through to the last form and fails there for want of a comma.
std::optional<Rgb> parse_color(const std::string& text) {
  struct Named {
    const char* name;
    std::uint8_t value;
  };
  static constexpr Named kNamed[] = {{"black", 0}, {"white", 255}, {"grey", 128}, {"gray", 128}};
  for (const Named& n : kNamed)
    if (text == n.name) return Rgb{n.value, n.value, n.value};
  Rgb rgb{};
  if (text.size() == 7 && text[0] == '#') {
    for (int c = 0; c < 3; ++c) {
      // Component c has its digits at 1 + 2c and 2 + 2c, so "#FF8000" gives 255, 128 and 0.
      const int hi = hex_digit(text[1 + 2 * c]), lo = hex_digit(text[2 + 2 * c]);
      if (hi < 0 || lo < 0) return std::nullopt;
      rgb[c] = std::uint8_t(hi * 16 + lo);
    }
    return rgb;
  }
  std::size_t start = 0;
  for (int c = 0; c < 3; ++c) {
    const std::size_t comma = text.find(',', start);
    // The first two parts must be followed by a comma and the third must not. "0,1" therefore
    // fails at the second part and "0,1,0,1" at the third.
    if ((c < 2) != (comma != std::string::npos)) return std::nullopt;
    const std::optional<double> d = parse_number(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!d || *d < 0.0 || *d > 1.0) return std::nullopt;
    // The range was checked just above, so the result fits a byte. 0.5 gives 127.5, which lround
    // takes to 128.
    rgb[c] = std::uint8_t(std::lround(*d * 255.0));
    // After the third part comma is npos and this wraps round to 0, which does no harm because the
    // loop ends there.
    start = comma + 1;
  }
  return rgb;
}

std::optional<PictureSize> parse_size(const std::string& text, int max_side) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  int w = 0, h = 0;
  const char* b = text.data();
  // The left number may read only up to the 'x' and must end exactly there. "640x480x2" fails on
  // the right side, which stops at the second 'x'.
  const auto rw = std::from_chars(b, b + x, w);
  const auto rh = std::from_chars(b + x + 1, b + text.size(), h);
  if (rw.ec != std::errc() || rw.ptr != b + x || rh.ec != std::errc() || rh.ptr != b + text.size())
    return std::nullopt;
  // Negative numbers get this far and are refused here. Only the sides are limited; the total
  // number of pixels is checked by the caller.
  if (w < 1 || h < 1 || w > max_side || h > max_side) return std::nullopt;
  return PictureSize{w, h};
}

std::optional<std::uint64_t> parse_memory_size(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, n);
  // For an unsigned type from_chars accepts no minus sign, so "-5" ends here as well.
  if (ec != std::errc() || ptr == begin || n == 0) return std::nullopt;
  unsigned shift = 0;
  if (ptr != end) {
    // One suffix character at most, so "2GB" is refused.
    if (ptr + 1 != end) return std::nullopt;
    switch (*ptr) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: return std::nullopt;
    }
  }
  // Bits shifted out at the top would turn a huge size into a small one. With G the largest number
  // accepted is 17179869183, which is UINT64_MAX shifted right by 30.
  if (shift != 0 && n > (UINT64_MAX >> shift)) return std::nullopt;
  // The suffixes are powers of 1024: "2G" is 2 shifted left by 30, or 2147483648.
  return n << shift;
}

namespace {

ParseOutcome parse_into(std::span<const std::string> args, ImportOptions& out, std::string& error) {
  const std::vector<OptionSpec> specs = option_specs(kImportCommand);
  ParsedArguments p;
  // finish takes p and error by reference, and its body runs only after parse_arguments has
  // returned, so it sees them filled in.
  const ParseOutcome o = finish(parse_arguments(args, specs, p, error), p, 1, "FILE.wrl", error);
  if (o != ParseOutcome::run) return o;
  if (!read_refinement(p, out.refinement, error)) return ParseOutcome::usage_error;
  if (!read_memory_limit(p, out.memory_limit, error)) return ParseOutcome::usage_error;
  if (!read_search_paths(p, out.search_paths, error)) return ParseOutcome::usage_error;
  if (!read_confine(p, out.confine, error)) return ParseOutcome::usage_error;
  out.file = p.positional[0];
  out.merge = p.has("--merge");
  out.json = p.has("--json");
  out.outline = p.has("--outline");
  if (out.json && out.outline) {
    error = "--json and --outline cannot be given together";
    return ParseOutcome::usage_error;
  }
  return ParseOutcome::run;
}

ParseOutcome parse_into(std::span<const std::string> args, ConvertOptions& out,
                        std::string& error) {
  const std::vector<OptionSpec> specs = option_specs(kConvertCommand);
  ParsedArguments p;
  // Not nested in finish as in the other commands, because the number of positionals to expect
  // depends on whether --out-dir was parsed.
  if (!parse_arguments(args, specs, p, error)) return ParseOutcome::usage_error;
  const auto dir = p.values.find("--out-dir");
  const bool batch = dir != p.values.end();
  const ParseOutcome o = batch ? finish(true, p, 0, "IN.wrl (files or folders)", error)
                               : finish(true, p, 2, "IN.wrl and OUT.wrl", error);
  if (o != ParseOutcome::run) return o;
  // The || chain stops at the first reader that fails, so a later one cannot overwrite its
  // message.
  if (!read_refinement(p, out.refinement, error) ||
      !read_search_paths(p, out.search_paths, error) || !read_jobs(p, out.jobs, error) ||
      !read_memory_limit(p, out.memory_limit, error) || !read_confine(p, out.confine, error))
    return ParseOutcome::usage_error;
  if (batch) {
    // Batch mode is chosen by the presence of the option, so an empty value still gets here and
    // has to be refused.
    if (dir->second.empty()) {
      error = "--out-dir wants a folder, not ''";
      return ParseOutcome::usage_error;
    }
    out.out_dir = dir->second;
    out.inputs = p.positional;
  } else {
    out.input = p.positional[0];
    out.output = p.positional[1];
    // The single file goes into inputs too, so code that walks inputs works in both modes.
    out.inputs = {out.input};
  }
  return ParseOutcome::run;
}

ParseOutcome parse_into(std::span<const std::string> args, CheckOptions& out, std::string& error) {
  const std::vector<OptionSpec> specs = option_specs(kCheckCommand);
  ParsedArguments p;
  // A wanted count of 0 accepts one file or more, so this command needs no separate batch mode.
  const ParseOutcome o = finish(parse_arguments(args, specs, p, error), p, 0, "FILE.wrl", error);
  if (o != ParseOutcome::run) return o;
  if (!read_jobs(p, out.jobs, error) || !read_memory_limit(p, out.memory_limit, error) ||
      !read_search_paths(p, out.search_paths, error) || !read_confine(p, out.confine, error))
    return ParseOutcome::usage_error;
  out.files = p.positional;
  out.json = p.has("--json");
  return ParseOutcome::run;
}

ParseOutcome parse_into(std::span<const std::string> args, RenderOptions& out, std::string& error) {
  const std::vector<OptionSpec> specs = option_specs(kRenderCommand);
  ParsedArguments p;
  const ParseOutcome o =
      finish(parse_arguments(args, specs, p, error), p, 2, "FILE.wrl and OUT.png", error);
  if (o != ParseOutcome::run) return o;
  if (!read_refinement(p, out.refinement, error) ||
      !read_search_paths(p, out.search_paths, error) || !read_view(p, out.view, error) ||
      !read_memory_limit(p, out.memory_limit, error) || !read_confine(p, out.confine, error))
    return ParseOutcome::usage_error;
  // Without the option out.background keeps its default and no colour is parsed.
  if (const auto it = p.values.find("--background"); it != p.values.end()) {
    out.background = parse_color(it->second);
    if (!out.background) {
      error = "--background wants #RRGGBB, R,G,B (each 0 to 1), black, white or grey, not '" +
              it->second + "'";
      return ParseOutcome::usage_error;
    }
  }
  if (const auto it = p.values.find("--size"); it != p.values.end()) {
    const std::optional<PictureSize> size = parse_size(it->second, pelrender::kMaxImageSide);
    // Widened before multiplying, since two sides that each fit an int can have a product that
    // does not: 50000 times 50000 is 2500000000, above the 2147483647 of a 32-bit int.
    if (!size || static_cast<long long>(size->width) * size->height > pelrender::kMaxImagePixels) {
      error = "--size wants WxH, each side from 1 to " + std::to_string(pelrender::kMaxImageSide) +
              " and at most " + std::to_string(pelrender::kMaxImagePixels) + " pixels, not '" +
              it->second + "'";
      return ParseOutcome::usage_error;
    }
    out.width = size->width;
    out.height = size->height;
  }
  out.input = p.positional[0];
  out.output = p.positional[1];
  // Tested while parsing, so a wrong ending is reported as a usage error before the command runs.
  if (!has_picture_extension(out.output)) {
    error = "the picture's name must end in .png or .jpg, not '" + out.output + "'";
    return ParseOutcome::usage_error;
  }
  return ParseOutcome::run;
}

// The options of one sub-command, made from its arguments by the parse_into of their type.
template <typename Options>
ParsedOptions<Options> parsed_options(std::span<const std::string> args) {
  ParsedOptions<Options> parsed;
  // The type of parsed.options selects the overload, so a new sub-command needs its own parse_into
  // and a public function like those below.
  parsed.outcome = parse_into(args, parsed.options, parsed.error);
  return parsed;
}

}  // namespace

// The template argument has to be spelled out, because Options appears only in the return type and
// cannot be deduced from args.
ParsedOptions<ImportOptions> parse_import_options(std::span<const std::string> args) {
  return parsed_options<ImportOptions>(args);
}

ParsedOptions<ConvertOptions> parse_convert_options(std::span<const std::string> args) {
  return parsed_options<ConvertOptions>(args);
}

ParsedOptions<CheckOptions> parse_check_options(std::span<const std::string> args) {
  return parsed_options<CheckOptions>(args);
}

// The options are complete only when the outcome is run. After a usage error some fields may
// already be set while others still hold defaults.
ParsedOptions<RenderOptions> parse_render_options(std::span<const std::string> args) {
  return parsed_options<RenderOptions>(args);
}
