/*
 * Turns a sub-command's arguments into its options structure, or into an error message. Each parse
 * function hands its own option table to parse_arguments, which sorts the arguments into
 * positionals, flags and values still held as text; finish then settles help, errors and the
 * positional count. Only after that are values converted and checked, so the first problem met is
 * the one reported. An option not given leaves its field as the caller had it, which is how
 * defaults survive.
 */
#include "command_line.h"

#include <charconv>
#include <cmath>

#include "scene_render.h"

namespace {

// Names must match in full, with no abbreviations; null means the option is unknown to this
// sub-command.
const OptionSpec* find_option(std::span<const OptionSpec> options, const std::string& name) {
  for (const OptionSpec& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

// Returns true when the option is absent, leaving refinement untouched; false always comes with an
// error text.
bool read_refinement(const ParsedArguments& p, double& refinement, std::string& error) {
  const auto it = p.values.find("--refinement");
  if (it == p.values.end()) return true;
  // parse_number has already stored the value when the range is tested, so after a failure
  // refinement may hold the rejected number.
  if (!parse_number(it->second, refinement) || refinement < 0.0 || refinement > kMaxRefinement) {
    error = "--refinement wants a number from 0 to " + std::to_string(int(kMaxRefinement)) +
            ", not '" + it->second + "'";
    return false;
  }
  return true;
}

// Same contract as read_refinement, except that the limit is written only when the text is
// accepted.
bool read_memory_limit(const ParsedArguments& p, std::uint64_t& limit, std::string& error) {
  const auto it = p.values.find("--memory-limit");
  if (it == p.values.end()) return true;
  if (!parse_memory_size(it->second, limit)) {
    error = "--memory-limit wants a size in bytes, or with a K, M or G suffix (2G), not '" +
            it->second + "'";
    return false;
  }
  return true;
}

// Only s is folded, and only for ASCII letters, so tail must be given in lower case.
bool ends_with_nocase(const std::string& s, const std::string& tail) {
  // Without this test the unsigned subtraction below would wrap round for a short name.
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The host's image writer picks the format by the name's extension.
bool has_picture_extension(const std::string& name) {
  return ends_with_nocase(name, ".png") || ends_with_nocase(name, ".jpg") ||
         ends_with_nocase(name, ".jpeg");
}

// Checks the positional count and turns the parse result into an outcome.
ParseOutcome finish(bool parsed, const ParsedArguments& p, std::size_t wanted, const char* what,
                    std::string& error) {
  // The order matters: a parse error beats help, and help beats the count, so --help works without
  // the file arguments.
  if (!parsed) return ParseOutcome::usage_error;
  if (p.help) return ParseOutcome::help;
  if (p.positional.size() != wanted) {
    // Too few names all that is wanted; too many quotes the first surplus one, so with one wanted,
    // "a.wrl b.wrl" complains of b.wrl.
    error = p.positional.size() < wanted ? std::string("missing ") + what
                                         : "unexpected argument '" + p.positional[wanted] + "'";
    return ParseOutcome::usage_error;
  }
  return ParseOutcome::run;
}

}  // namespace

bool parse_arguments(std::span<const std::string> args, std::span<const OptionSpec> options,
                     ParsedArguments& out, std::string& error) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" count as positional, and so does everything after "--",
    // which lets a file name start with a dash.
    if (options_done || a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Help does not end the loop, so a bad option after it still fails the parse.
    if (a == "--help" || a == "-h") {
      out.help = true;
      continue;
    }
    // "--size=640x480" splits into --size and 640x480; with no '=' the name is the whole argument.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const OptionSpec* spec = find_option(options, name);
    if (!spec) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!spec->takes_value) {
      if (eq != std::string::npos) {
        error = "option '" + name + "' takes no value";
        return false;
      }
      out.flags.insert(name);
    } else if (eq != std::string::npos) {
      // An empty value, as in "--size=", is stored for the converter to refuse. A repeated option
      // keeps its last value.
      out.values[name] = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even with a leading dash, so
      // "--refinement -1" reaches the range check.
      out.values[name] = args[++i];
    } else {
      error = "option '" + name + "' needs a value";
      return false;
    }
  }
  return true;
}

// The whole text must be a number: "1.5x" is refused. value is written only on success.
bool parse_number(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(begin, end, v);
  // from_chars accepts "inf" and "nan", hence the test for a finite result.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// For "640x480" the x is at index 3, and the numbers are read from either side of it.
bool parse_size(const std::string& text, int max_side, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  int w = 0, h = 0;
  const char* b = text.data();
  const auto rw = std::from_chars(b, b + x, w);
  const auto rh = std::from_chars(b + x + 1, b + text.size(), h);
  // Each number must fill its side, so "640x", "x480" and "640x480x2" all fail, as does one too
  // large for an int.
  if (rw.ec != std::errc() || rw.ptr != b + x || rh.ec != std::errc() || rh.ptr != b + text.size())
    return false;
  if (w < 1 || h < 1 || w > max_side || h > max_side) return false;
  width = w;
  height = h;
  return true;
}

// Suffixes are powers of 1024: "2G" gives n = 2 and shift = 30, so 2147483648 bytes. Zero is
// refused.
bool parse_memory_size(const std::string& text, std::uint64_t& bytes) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec != std::errc() || ptr == begin || n == 0) return false;
  unsigned shift = 0;
  if (ptr != end) {
    // Just one character may follow the digits, so "2GB" fails.
    if (ptr + 1 != end) return false;
    switch (*ptr) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return false;
    }
  }
  // Tested before shifting, which would silently drop high bits: with G the largest n is
  // 17179869183.
  if (shift != 0 && n > (UINT64_MAX >> shift)) return false;
  bytes = n << shift;
  return true;
}

ParseOutcome parse_import_options(std::span<const std::string> args, ImportOptions& out,
                                  std::string& error) {
  static constexpr OptionSpec kOptions[] = {
      {"--refinement", true}, {"--merge", false}, {"--json", false}, {"--memory-limit", true}};
  ParsedArguments p;
  // finish takes p by reference, so it sees what parse_arguments put there.
  const ParseOutcome o = finish(parse_arguments(args, kOptions, p, error), p, 1, "FILE.wrl", error);
  if (o != ParseOutcome::run) return o;
  if (!read_refinement(p, out.refinement, error) ||
      !read_memory_limit(p, out.memory_limit, error))
    return ParseOutcome::usage_error;
  out.file = p.positional[0];
  out.merge = p.has("--merge");
  out.json = p.has("--json");
  return ParseOutcome::run;
}

ParseOutcome parse_convert_options(std::span<const std::string> args, ConvertOptions& out,
                                   std::string& error) {
  static constexpr OptionSpec kOptions[] = {{"--refinement", true}, {"--memory-limit", true}};
  ParsedArguments p;
  const ParseOutcome o = finish(parse_arguments(args, kOptions, p, error), p, 2, "IN.wrl and OUT.wrl", error);
  if (o != ParseOutcome::run) return o;
  if (!read_refinement(p, out.refinement, error) ||
      !read_memory_limit(p, out.memory_limit, error))
    return ParseOutcome::usage_error;
  // Position alone tells the two files apart: the input comes first.
  out.input = p.positional[0];
  out.output = p.positional[1];
  return ParseOutcome::run;
}

ParseOutcome parse_check_options(std::span<const std::string> args, CheckOptions& out,
                                 std::string& error) {
  static constexpr OptionSpec kOptions[] = {{"--memory-limit", true}};
  ParsedArguments p;
  const ParseOutcome o = finish(parse_arguments(args, kOptions, p, error), p, 1, "FILE.wrl", error);
  if (o != ParseOutcome::run) return o;
  if (!read_memory_limit(p, out.memory_limit, error)) return ParseOutcome::usage_error;
  out.file = p.positional[0];
  return ParseOutcome::run;
}

ParseOutcome parse_render_options(std::span<const std::string> args, RenderOptions& out,
                                  std::string& error) {
  static constexpr OptionSpec kOptions[] = {
      {"--size", true}, {"--refinement", true}, {"--memory-limit", true}};
  ParsedArguments p;
  const ParseOutcome o = finish(parse_arguments(args, kOptions, p, error), p, 2, "FILE.wrl and OUT.png", error);
  if (o != ParseOutcome::run) return o;
  if (!read_refinement(p, out.refinement, error) ||
      !read_memory_limit(p, out.memory_limit, error))
    return ParseOutcome::usage_error;
  if (const auto it = p.values.find("--size"); it != p.values.end()) {
    // The sides are limited singly and then by their product, widened first so that it can't
    // overflow an int.
    if (!parse_size(it->second, pelrender::kMaxImageSide, out.width, out.height) ||
        (long long)out.width * out.height > pelrender::kMaxImagePixels) {
      error = "--size wants WxH, each side from 1 to " + std::to_string(pelrender::kMaxImageSide) +
              " and at most " + std::to_string(pelrender::kMaxImagePixels) + " pixels, not '" +
              it->second + "'";
      return ParseOutcome::usage_error;
    }
  }
  out.input = p.positional[0];
  out.output = p.positional[1];
  // The name is tested before anything is rendered, so a wrong extension costs no work.
  if (!has_picture_extension(out.output)) {
    error = "the picture's name must end in .png or .jpg, not '" + out.output + "'";
    return ParseOutcome::usage_error;
  }
  return ParseOutcome::run;
}
