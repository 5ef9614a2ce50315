// Options of pelvrml's sub-commands: a small parser for "--name value", "--name=value",
// flags and positional arguments, and the checked readers of the values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "scene_render.h"

struct OptionSpec {
  const char* name;  // with the leading "--"
  bool takes_value;
  bool repeatable = false;  // every value is kept, in order (else the last one given wins)
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> repeated;  // values of repeatable options
  std::set<std::string> flags;
  bool help = false;  // --help or -h was given

  bool has(const std::string& flag) const { return flags.count(flag) != 0; }
};

// Parses the arguments that follow the sub-command's name. "--" ends the options.
// False, with `error` saying why, on an unknown option or a missing value.
bool parse_arguments(std::span<const std::string> args, std::span<const OptionSpec> options,
                     ParsedArguments& out, std::string& error);

// A whole decimal number (no trailing text, finite). Nothing when `text` is not one.
std::optional<double> parse_number(const std::string& text);

struct PictureSize {
  int width = 0;
  int height = 0;
};

// "WxH" with both sides whole numbers from 1 to `max_side`.
std::optional<PictureSize> parse_size(const std::string& text, int max_side);

using Rgb = std::array<std::uint8_t, 3>;

// "#RRGGBB", "R,G,B" with components from 0 to 1, or black, white, grey (gray).
std::optional<Rgb> parse_color(const std::string& text);

// A memory size: a whole number of bytes, or of K, M or G (powers of 1024) with that suffix,
// as "2G". Nothing for anything else, and for 0 or a size past 2^64.
std::optional<std::uint64_t> parse_memory_size(const std::string& text);

// Settings of the sub-commands. `memory_limit` is --memory-limit of every command that loads
// a world, per world; 0 leaves the host's default.
struct ImportOptions {
  std::string file;
  double refinement = 1.0;
  std::uint64_t memory_limit = 0;
  bool merge = false;
  bool json = false;
  bool outline = false;  // the whole tree instead of the summary
  std::vector<std::string> search_paths;
  std::vector<std::string> confine;  // --confine: the folders what is read must lie below
};

// One world to one file (`output` given), or many worlds into a folder (`out_dir` given).
struct ConvertOptions {
  std::vector<std::string> inputs;  // files and folders
  std::string input;                // the one world of a single conversion
  std::string output;
  std::string out_dir;
  int jobs = 0;  // processes at once; 0 for one per core
  double refinement = 1.0;
  std::uint64_t memory_limit = 0;
  std::vector<std::string> search_paths;
  std::vector<std::string> confine;
  unsigned threads = 0;  // the parser kit's for one world (a batch's share); 0: load_threads(1)
};

struct CheckOptions {
  std::vector<std::string> files;  // files and folders
  bool json = false;
  int jobs = 0;  // processes at once; 0 for one per core
  std::uint64_t memory_limit = 0;
  std::vector<std::string> search_paths;
  std::vector<std::string> confine;
  unsigned threads = 0;  // the parser kit's for one world (a batch's share); 0: load_threads(1)
};

struct RenderOptions {
  std::string input;
  std::string output;
  int width = 640;
  int height = 480;
  double refinement = 1.0;
  std::uint64_t memory_limit = 0;
  pelrender::View view = pelrender::View::standard;
  // --background: used where the world has no Background.
  std::optional<Rgb> background;
  std::vector<std::string> search_paths;
  std::vector<std::string> confine;
};

// The endings of a picture's name render writes (the host's image writer picks the format by
// it), in any case.
inline constexpr const char* kPictureExtensions[] = {".png", ".jpg", ".jpeg"};

// Largest number of processes a batch runs at once.
inline constexpr int kMaxJobs = 1024;

// What the parse of a sub-command's arguments asks for.
enum class ParseOutcome { run, help, usage_error };

// Refinement values accepted: the host's tessellation grows with it, so it is kept to a
// range where a sphere stays a few hundred thousand triangles.
inline constexpr double kMaxRefinement = 20.0;

// A sub-command's settings read from its arguments, what the parse asks for, and for a usage
// error what is wrong.
template <typename Options>
struct ParsedOptions {
  ParseOutcome outcome = ParseOutcome::usage_error;
  Options options;
  std::string error;
};

ParsedOptions<ImportOptions> parse_import_options(std::span<const std::string> args);
ParsedOptions<ConvertOptions> parse_convert_options(std::span<const std::string> args);
ParsedOptions<CheckOptions> parse_check_options(std::span<const std::string> args);
ParsedOptions<RenderOptions> parse_render_options(std::span<const std::string> args);
