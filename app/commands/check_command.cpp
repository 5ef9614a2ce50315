// pelvrml check: parse only, with the parser kit, and say what is wrong; one world in
// detail, or many worlds (files and folders) in parallel processes with a line per world
// that failed or warned and a summary.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PelSG.h"
#include "command_line.h"
#include "commands.h"
#include "input_check.h"
#include "json_writer.h"
#include "standard_output.h"
#include "terminal_text.h"
#include "vrml97/vrml97.h"
#include "world_batch.h"

namespace {

// What --help prints: the usage, what the command does, its options (from the option table)
// and its exit status.
std::string help_text() {
  return command_help(
      kCheckCommand, "usage: pelvrml check FILE.wrl... [options]\n",
      "Parses VRML97 worlds (plain or gzip-compressed) without importing them.\n"
      "\n"
      "One file: prints the warnings (parts skipped as unknown or unresolved) and, for a file\n"
      "that does not parse, the error with its file, line, token and the text of that line,\n"
      "on standard error; 'FILE: ok, N nodes, M warnings' on standard output when it parses.\n"
      "\n"
      "Several files, or folders (walked for .wrl, .wrl.gz and .wrz files, in any case):\n"
      "each world is parsed in a process of its own, a few at a time; one line per world that\n"
      "failed or warned, with its first message, then a summary (files loaded, with warnings,\n"
      "failed, and the time taken). A progress bar is shown when standard error is a terminal.\n",
      "exit status: 0 every file parses, 1 one or more do not (or a folder could not be\n"
      "walked), 2 wrong usage.\n");
}

const char* status_text(vrml97::LoadStatus s) {
  switch (s) {
    case vrml97::LoadStatus::io_error: return "cannot read";
    case vrml97::LoadStatus::bad_header: return "not a VRML97 file";
    case vrml97::LoadStatus::limit_exceeded: return "limit exceeded";
    case vrml97::LoadStatus::internal_error: return "internal error";
    default: return "syntax error";
  }
}

// A set of node addresses in one array, open addressing: 10 to 20 bytes a node where a set of
// allocated entries takes about 56. The count of a world of 80 million nodes took 4.7 GB
// beyond what the memory limit had let the load take, and a quarter of the time.
class NodeSet {
 public:
  bool insert(const vrml97::Node* n) {
    if ((m_size + 1) * 4 > m_slots.size() * 3) grow();
    std::size_t i = slot_of(n);
    while (m_slots[i]) {
      if (m_slots[i] == n) return false;
      i = (i + 1) & (m_slots.size() - 1);
    }
    m_slots[i] = n;
    ++m_size;
    return true;
  }
  std::size_t size() const { return m_size; }

 private:
  std::size_t slot_of(const vrml97::Node* n) const {
    return std::size_t((reinterpret_cast<std::uintptr_t>(n) * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  void grow() {
    std::vector<const vrml97::Node*> old(m_slots.empty() ? 64 : m_slots.size() * 2);
    old.swap(m_slots);
    m_shift = 64 - std::countr_zero(m_slots.size());
    m_size = 0;
    for (const vrml97::Node* n : old)
      if (n) insert(n);
  }

  std::vector<const vrml97::Node*> m_slots;
  int m_shift = 64;
  std::size_t m_size = 0;
};

// Distinct nodes reachable from the roots (a USE'd node counts once).
std::size_t count_nodes(const vrml97::SceneGraph& g) {
  NodeSet seen;
  std::vector<const vrml97::Node*> todo;
  for (const vrml97::Node* root : g.rootNodes()) {
    todo.push_back(root);
    while (!todo.empty()) {
      const vrml97::Node* n = todo.back();
      todo.pop_back();
      if (!n || !seen.insert(n)) continue;
      for (const vrml97::Node* c : n->children()) todo.push_back(c);
    }
  }
  return seen.size();
}

// "FILE:LINE: KIND: MESSAGE, at or about "TOKEN"", the file being the one holding the error.
std::string error_text(const vrml97::LoadResult& r, const std::string& file) {
  const std::string& where = r.file.empty() ? file : r.file;
  std::string line = where;
  if (r.line > 0) line.append(":").append(std::to_string(r.line));
  line += std::string(": ") + status_text(r.status);
  if (!r.message.empty()) line += ": " + r.message;
  if (!r.token.empty()) line += ", at or about \"" + r.token + "\"";
  return line;
}

// A warning about the whole file (the count of those not listed) has no line.
std::string warning_text(const vrml97::Warning& w) {
  std::string text = w.file;
  if (w.line > 0) text.append(":").append(std::to_string(w.line));
  return text + ": warning: " + w.message;
}

// Where a message of a batch line lies: "line 5" in the world itself (the line starts with
// its name), "inc/part.wrl, line 5" in a file it inlines.
std::string place(const std::string& in, int line, const std::string& world) {
  return (in.empty() || in == world ? std::string() : in + ", ") + "line " + std::to_string(line);
}

// The kit is not asked to read what is no file (it would wait on a FIFO for ever): such a
// file is `refused`, with the reason, and its result is an io_error.
vrml97::LoadResult load_world(vrml97::SceneGraph& graph, const std::string& file,
                              const CheckOptions& options, std::string& refused) {
  if (const std::optional<InputProblem> problem = input_problem(file); problem && problem->refuse) {
    refused = problem->reason;
    vrml97::LoadResult r;
    r.status = vrml97::LoadStatus::io_error;
    r.file = file;
    r.message = refused;
    return r;
  }
  vrml97::LoadOptions load = confined_load();
  load.threads = options.threads != 0 ? options.threads : load_threads(1);
  load.memory_limit = options.memory_limit;
  // A world that is not where it is named is looked for in the search path, as the import does.
  const WorldLookup world = find_world(file);
  return graph.load(world.found ? world.path : file, load);
}

// The record of a world with no parse to tell of: refused before it was read ("cannot read"),
// or whose process ended without a word ("failed").
std::string record_without_parse(const std::string& file, const char* kind,
                                 const std::string& message) {
  JsonWriter j;
  j.begin_object();
  j.key("file").file_name(file);
  j.key("status").value("failed");
  j.key("nodes").value(0);
  j.key("warnings").begin_array().end_array();
  j.key("error").begin_object();
  j.key("file").file_name(file);
  j.key("line").value(0);
  j.key("kind").value(kind);
  j.key("message").value(message);
  j.end_object();
  j.end_object();
  return j.text();
}

std::string json_record(const std::string& file, const vrml97::SceneGraph& g,
                        const vrml97::LoadResult& r, const std::string& refused) {
  if (!refused.empty()) return record_without_parse(file, "cannot read", refused);
  const bool ok = r.ok();
  JsonWriter j;
  j.begin_object();
  j.key("file").file_name(file);
  j.key("status").value(!ok ? "failed" : g.warnings().empty() ? "ok" : "warnings");
  j.key("nodes").value(ok ? count_nodes(g) : std::size_t(0));
  j.key("warnings").begin_array();
  for (const vrml97::Warning& w : g.warnings()) {
    j.begin_object();
    j.key("file").file_name(w.file);
    j.key("line").value(w.line);
    j.key("message").value(w.message);
    j.end_object();
  }
  j.end_array();
  j.key("error");
  if (ok) {
    j.null();
  } else {
    j.begin_object();
    j.key("file").file_name(r.file.empty() ? file : r.file);
    j.key("line").value(r.line);
    j.key("kind").value(status_text(r.status));
    j.key("message").value(r.message);
    j.key("token").value(r.token);
    j.key("lineText").value(r.line_text);
    j.end_object();
  }
  j.end_object();
  return j.text();
}

int check_one(const CheckOptions& options) {
  const std::string& file = options.files.front();
  vrml97::SceneGraph graph;
  std::string refused;
  const vrml97::LoadResult result = load_world(graph, file, options, refused);
  if (options.json) {
    standard_output::print("%s\n", json_record(file, graph, result, refused).c_str());
    return result ? kExitOk : kExitFailed;
  }
  for (const vrml97::Warning& w : graph.warnings())
    std::fprintf(stderr, "%s\n", terminal_text(warning_text(w)).c_str());
  if (!result) {
    std::fprintf(stderr, "%s\n",
                 terminal_text(refused.empty() ? error_text(result, file)
                                               : file + ": cannot read: " + refused)
                     .c_str());
    if (refused.empty() && !result.line_text.empty())
      std::fprintf(stderr, "\t>>%s\n", terminal_text(result.line_text).c_str());
    return kExitFailed;
  }
  const std::size_t nodes = count_nodes(graph), warnings = graph.warnings().size();
  standard_output::print("%s: ok, %zu %s, %zu %s\n", terminal_text(file).c_str(), nodes,
                         nodes == 1 ? "node" : "nodes", warnings,
                         warnings == 1 ? "warning" : "warnings");
  return kExitOk;
}

// What the process of one world sends back.
WorldOutcome check_in_batch(const std::string& file, const CheckOptions& options) {
  vrml97::SceneGraph graph;
  std::string refused;
  const vrml97::LoadResult result = load_world(graph, file, options, refused);
  WorldOutcome o;
  o.warnings = graph.warnings().size();
  if (!result)
    o.kind = WorldOutcome::Kind::failed;
  else
    o.kind = o.warnings ? WorldOutcome::Kind::warnings : WorldOutcome::Kind::ok;
  if (!result && !refused.empty()) {
    o.message = "cannot read: " + refused;
  } else if (!result) {
    o.message = place(result.file, result.line, file) + ": " + status_text(result.status);
    if (!result.message.empty()) o.message += ": " + result.message;
    if (!result.token.empty()) o.message += ", at or about \"" + result.token + "\"";
  } else if (o.warnings) {
    const vrml97::Warning& w = graph.warnings().front();
    o.message = place(w.file, w.line, file) + ": " + w.message;
  }
  if (options.json) o.record = json_record(file, graph, result, refused);
  return o;
}

int check_many(const CheckOptions& options) {
  const FoundWorlds found = collect_worlds(options.files);
  const std::vector<BatchWorld>& worlds = found.worlds;
  if (worlds.empty() && found.unwalked.empty()) return no_worlds("check", options.files);
  CheckOptions each = options;
  each.memory_limit = batch_memory_limit(options.memory_limit, options.jobs, worlds.size());
  each.threads = batch_load_threads(options.jobs, worlds.size());
  const BatchRecords records{[&](std::size_t i, const std::string& why) {
    return record_without_parse(worlds[i].path, "failed", why);
  }};
  return run_world_batch(
      found, options.jobs, [&](std::size_t i) { return check_in_batch(worlds[i].path, each); },
      "loaded", options.json ? &records : nullptr);
}

}  // namespace

int run_check(std::span<const std::string> args) {
  const ParsedOptions<CheckOptions> parsed = parse_check_options(args);
  if (const auto status = stop_after_parse(parsed.outcome, "check", help_text(), parsed.error))
    return *status;
  const CheckOptions& options = parsed.options;
  // Worlds are looked for, and held to their folders, as an import does: through the host's
  // data search path and confined folders.
  sglDataLoader::clearDataSearchPath();
  for (const std::string& dir : options.search_paths) sglDataLoader::addDataSearchPath(dir);
  sglModelLoader::SetIOConfinedFolders(options.confine);
  if (options.files.size() == 1 && !is_folder(options.files.front())) return check_one(options);
  return check_many(options);
}
