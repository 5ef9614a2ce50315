// pelvrml convert: import a world, make a host document of it as the authoring
// application would, and export that document through the module; one world to a file, or
// many worlds (files and folders) into a folder, in parallel processes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "PelDoc.h"
#include "command_line.h"
#include "commands.h"
#include "document_builder.h"
#include "file_path.h"
#include "host_session.h"
#include "input_check.h"
#include "module_log_phrases.h"
#include "output_file.h"
#include "standard_output.h"
#include "terminal_text.h"
#include "text_format.h"
#include "texture_files.h"
#include "world_batch.h"
#include "world_record.h"

namespace {

// What --help prints: the usage, what the command does, its options (from the option table)
// and its exit status.
std::string help_text() {
  return command_help(
      kConvertCommand,
      "usage: pelvrml convert IN.wrl OUT.wrl [options]\n"
      "       pelvrml convert IN... --out-dir DIR [options]\n",
      "Imports IN.wrl through the module, builds a host document from the scene (an\n"
      "assembly group per transform and grouping node, a mesh actor per geode with its\n"
      "texture, a camera framing the scene) and exports it to OUT.wrl through the module.\n"
      "Texture images go to a folder named Textures beside OUT.wrl. A progress bar is shown\n"
      "when standard error is a terminal. OUT.wrl is replaced only when the export succeeds\n"
      "(a symbolic link is written through; a device or FIFO is written directly).\n"
      "\n"
      "With --out-dir, IN may be several files and folders (walked for .wrl, .wrl.gz and\n"
      ".wrz files, in any case); each world is converted in a process of its own, a few at a\n"
      "time, to DIR with the layout below its folder argument kept (a file argument lands in\n"
      "DIR itself) and a name ending in .wrl; each output's Textures folder sits beside it.\n"
      "One line per world that failed, warned or gave nothing to draw (\"nothing to convert\",\n"
      "no failure), with its first message, then a summary.\n",
      "exit status: 0 written (with --out-dir: every world written or with nothing to\n"
      "convert in it), 1 no scene imported, a world cut short by the memory limit, an output\n"
      "not written or a folder not walked, 2 wrong usage.\n");
}

CPelColor to_color(const float rgb[3]) {
  return CPelColor(color_byte(rgb[0]), color_byte(rgb[1]), color_byte(rgb[2]));
}

bool written(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The module's statistics report is no warning: it comes with every import.
bool is_report_line(const std::string& text) {
  return text.starts_with("-- Statistics for: ") || text.starts_with("   ");
}

// The first line of a log message, without its line end; tabs become spaces.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  for (char& c : line)
    if (c == '\t') c = ' ';
  return line;
}

// Of the messages of an import that gave no scene, the one that says why: the load's error,
// else the word that the file held no scene, else the first.
std::string decisive(const std::vector<std::string>& problems) {
  for (const module_log::ImportEnd end :
       {module_log::ImportEnd::load_failed, module_log::ImportEnd::no_scene})
    for (const std::string& p : problems)
      if (module_log::import_end_of(p) == end) return p;
  return problems.empty() ? "nothing in the log" : problems.front();
}

// Whether an import that gave no scene did so because the world holds nothing the host shows
// (only Text, only Scripts, no nodes, a PROTO library), not because it could not be loaded.
bool holds_nothing(const std::vector<std::string>& problems) {
  bool no_scene = false;
  for (const std::string& p : problems) {
    const module_log::ImportEnd end = module_log::import_end_of(p);
    if (end == module_log::ImportEnd::load_failed || end == module_log::ImportEnd::cut_short)
      return false;
    no_scene = no_scene || end == module_log::ImportEnd::no_scene;
  }
  return no_scene;
}

// The log's messages other than the statistics report, one line each; a message that starts
// with a tab continues the one before it (the line and token of a parse error).
std::vector<std::string> log_problems(const std::vector<LogMessage>& log) {
  std::vector<std::string> out;
  for (const LogMessage& m : log) {
    if (is_report_line(m.text)) continue;
    if (m.text.starts_with("\t") && !out.empty())
      out.back().append(";").append(first_line(m.text));
    else
      out.push_back(first_line(m.text));
  }
  return out;
}

struct Conversion {
  bool written = false;
  bool nothing = false;               // the world gave nothing to draw, and nothing went wrong
  std::string failure;                // why OUT was not written
  std::string short_failure;          // the same without the input's name (a batch line has it)
  std::vector<std::string> problems;  // the import's warnings (or errors)
  DocumentCounts counts;
};

// Exports `document` through `out`; on any failure OUT, and the Textures folder beside it,
// stay as they were. "" on success, else the reason.
std::string export_to(HostSession& session, CPelVantor& document, OutputFile& out,
                      const std::string& output) {
  std::string error;
  TexturesGuard textures(file_path::folder_of(out.target()));
  const int failure =
      session.export_document(out.write_path(), document, sglModelLoader::GetFileName(output));
  if (failure != 0 || (!out.direct() && !written(out.write_path()))) {
    error = failure != 0 ? std::strerror(failure) : write_failure_reason(out.write_path());
    out.discard();
    textures.roll_back();
    return error;
  }
  if (!out.commit(error)) {
    textures.roll_back();
    return error;
  }
  return "";
}

Conversion convert_world(const ConvertOptions& options, const std::string& input,
                         const std::string& output, bool quiet) {
  Conversion c;
  OpenModule module;
  std::string error;
  if (!module.open(error)) {
    c.failure = error;
    return c;
  }
  LoaderSettings loader = loader_settings(options);
  // The document made from the scene takes about as much again as the import counts for it
  // (an assembly group per host group, an actor per geode): the import gets half.
  loader.import_share = 2;
  loader.echo_log = !quiet;
  loader.progress = !quiet;
  HostSession session(module.get(), loader);
  const std::optional<InputProblem> problem = input_problem(input);
  if (problem && problem->refuse) {
    c.failure = problem->message(input);
    return c;
  }
  // Before the import, so that an output that cannot be written is said at once.
  OutputFile out;
  if (!out.open(output, ".wrl", error)) {
    c.failure = "cannot write " + output + ": " + error;
    return c;
  }
  std::unique_ptr<CPelDBRoot> root = session.import(input);
  c.problems = log_problems(session.log());
  sglNode* scene = root->GetSglRoot();
  if (!scene) {
    c.nothing = !problem && holds_nothing(c.problems);
    c.failure = (c.nothing ? "nothing to convert: " : "") + session.why_no_scene(problem, input);
    c.short_failure = problem     ? "cannot read: " + problem->reason
                      : c.nothing ? decisive(c.problems)
                                  : "no scene: " + decisive(c.problems);
    return c;
  }
  if (session.import_cut_short()) {
    c.short_failure = kCutShort;
    c.failure = std::string(kCutShort) + ": " + output + " not written";
    return c;
  }

  TextureFiles textures;
  DocumentSettings settings;
  settings.camera = pelrender::frame_scene(scene, 4.0 / 3.0);
  if (session.world().has_background) {
    settings.background = to_color(session.world().sky_top);
    settings.background_foot = to_color(session.world().sky_foot);
  }
  settings.texture_file = [&](const sglTexture2D& t) { return textures.path_for(t); };
  std::unique_ptr<CPelVantor> document = build_document(scene, settings, &c.counts);
  root.reset();
  // A scene of nothing drawn (only Text, only empty groups) has no surface to write.
  if (c.counts.shown_triangles == 0) {
    c.nothing = true;
    c.short_failure = "no surface imported";
    c.failure = "nothing to convert: no surface imported from " + input;
    return c;
  }
  const std::string failure = export_to(session, *document, out, output);
  if (!failure.empty()) {
    c.failure = "cannot write " + output + ": " + failure;
    return c;
  }
  c.written = true;
  return c;
}

int convert_one(const ConvertOptions& options) {
  const Conversion c = convert_world(options, options.input, options.output, false);
  if (!c.written) return job_failed("convert", c.failure);
  standard_output::print("%s: %zu actors, %zu triangles written\n",
                         terminal_text(options.output).c_str(), c.counts.shown_actors,
                         c.counts.shown_triangles);
  return kExitOk;
}

// "a/b.wrl.gz" -> "a/b.wrl": outputs are plain VRML97 text.
std::string output_name(const std::string& relative) {
  std::string base = relative;
  for (const char* ext : {".wrl.gz", ".wrz", ".wrl", ".gz"})
    if (file_path::has_ending(base, ext)) {
      base.resize(base.size() - std::string(ext).size());
      break;
    }
  return base + ".wrl";
}

WorldOutcome convert_in_batch(const ConvertOptions& options, const std::string& input,
                              const std::string& output) {
  WorldOutcome o;
  const std::string folder = file_path::folder_of(output);
  if (!folder.empty() && !CPelIO::CreateDirectoryA(folder, true)) {
    o.message = "cannot make the folder " + folder;
    return o;
  }
  if (same_file(input, output)) {
    o.message = "its output " + output + " is the world itself";
    return o;
  }
  const Conversion c = convert_world(options, input, output, true);
  o.warnings = c.written ? c.problems.size() : 0;
  if (c.nothing) {
    o.kind = WorldOutcome::Kind::nothing;
    o.message = c.short_failure;
  } else if (!c.written) {
    o.message = c.short_failure.empty() ? c.failure : c.short_failure;
  } else if (!c.problems.empty()) {
    o.kind = WorldOutcome::Kind::warnings;
    // The batch line starts with the world's name: the module's warning need not say it again.
    const std::string own = "sglLoadFile_wrl: Warning: " + input + ", ";
    o.message = c.problems.front().starts_with(own) ? c.problems.front().substr(own.size())
                                                    : c.problems.front();
  } else {
    o.kind = WorldOutcome::Kind::ok;
  }
  return o;
}

// The folders below `dir` that the outputs need and that do not exist yet, the deepest first.
std::vector<std::string> missing_folders(const std::vector<std::string>& outputs,
                                         const std::string& dir) {
  std::set<std::string> missing;
  for (const std::string& output : outputs)
    for (std::string f = file_path::without_trailing_slashes(file_path::folder_of(output));
         f.size() > dir.size() && !missing.count(f) && !is_folder(f);
         f = file_path::without_trailing_slashes(file_path::folder_of(f)))
      missing.insert(f);
  std::vector<std::string> deepest_first(missing.begin(), missing.end());
  std::sort(deepest_first.begin(), deepest_first.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return deepest_first;
}

int convert_many(const ConvertOptions& options) {
  for (const std::string& input : options.inputs)
    if (is_folder(input) && same_file(input, options.out_dir))
      return usage_error("convert", "--out-dir " + options.out_dir + " is the input folder " +
                                        input + ": each world would be replaced by its conversion");
  const FoundWorlds found = collect_worlds(options.inputs, options.out_dir);
  const std::vector<BatchWorld>& worlds = found.worlds;
  if (worlds.empty() && found.unwalked.empty()) return no_worlds("convert", options.inputs);
  ConvertOptions each = options;
  each.memory_limit = batch_memory_limit(options.memory_limit, options.jobs, worlds.size());
  each.threads = batch_load_threads(options.jobs, worlds.size());
  const std::string dir = file_path::without_trailing_slashes(options.out_dir);
  std::vector<std::string> outputs;
  std::map<std::string, std::size_t> first_with;  // output -> the world that has it
  for (const BatchWorld& w : worlds) {
    outputs.push_back(dir + "/" + output_name(w.relative));
    first_with.emplace(outputs.back(), outputs.size() - 1);
  }
  const auto job = [&](std::size_t i) {
    const std::size_t owner = first_with.at(outputs[i]);
    if (owner != i) {
      WorldOutcome o;
      o.message = "its output " + outputs[i] + " is that of " + worlds[owner].path;
      return o;
    }
    return convert_in_batch(each, worlds[i].path, outputs[i]);
  };
  const std::vector<std::string> made = missing_folders(outputs, dir);
  const int status =
      run_world_batch(found, options.jobs, job, "converted", nullptr, " into " + dir);
  // A folder made for worlds that all failed is left empty: it goes (rmdir takes no other).
  for (const std::string& folder : made) rmdir(folder.c_str());
  return status;
}

}  // namespace

int run_convert(std::span<const std::string> args) {
  const ParsedOptions<ConvertOptions> parsed = parse_convert_options(args);
  if (const auto status = stop_after_parse(parsed.outcome, "convert", help_text(), parsed.error))
    return *status;
  const ConvertOptions& options = parsed.options;
  if (options.out_dir.empty()) return convert_one(options);
  return convert_many(options);
}
