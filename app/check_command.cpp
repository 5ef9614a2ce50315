// pelvrml check: parse only, with the parser kit, and say what is wrong.
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "vrml97/vrml97.h"

namespace {

const char* kCheckHelp =
    "usage: pelvrml check FILE.wrl [--memory-limit SIZE]\n"
    "\n"
    "Parses a VRML97 world (plain or gzip-compressed) without importing it. Prints the\n"
    "warnings (parts skipped as unknown or unresolved) and, for a file that does not parse,\n"
    "the error with its file, line, token and the text of that line, on standard error.\n"
    "\n"
    "options:\n"
    "  --memory-limit SIZE  the most memory the parse may take: bytes, or with a K, M or G\n"
    "                   suffix (2G); past it the file fails (default half the physical memory)\n"
    "\n"
    "exit status: 0 the file parses, 1 it does not, 2 wrong usage.\n";

// Names the kind of failure for print_error, so it is for a load that has failed; a status without
// a case of its own reads as a syntax error.
const char* status_text(vrml97::LoadStatus s) {
  switch (s) {
    case vrml97::LoadStatus::io_error: return "cannot read";
    case vrml97::LoadStatus::bad_header: return "not a VRML97 file";
    case vrml97::LoadStatus::limit_exceeded: return "limit exceeded";
    default: return "syntax error";
  }
}

// Distinct nodes reachable from the roots (a USE'd node counts once).
std::size_t count_nodes(const vrml97::SceneGraph& g) {
  // The walk keeps its own stack instead of recursing, so a deeply nested world does not use up
  // the call stack.
  std::unordered_set<const vrml97::Node*> seen;
  std::vector<const vrml97::Node*> todo(g.rootNodes().begin(), g.rootNodes().end());
  while (!todo.empty()) {
    const vrml97::Node* n = todo.back();
    todo.pop_back();
    // A node is marked when popped, not when pushed, so a shared one may wait twice: if A and B
    // both hold C, C is pushed twice and counted once. The same test ends a walk round a cycle;
    // null entries are dropped uncounted.
    if (!n || !seen.insert(n).second) continue;
    for (const vrml97::Node* c : n->children()) todo.push_back(c);
  }
  return seen.size();
}

void print_error(const vrml97::SceneGraph& g, const std::string& file) {
  // When the graph names no error file, the name given to the command stands in.
  const std::string& where = g.errorFile().empty() ? file : g.errorFile();
  std::string line = where;
  // A line number of 0 and empty parts drop out with their punctuation; with all present the line
  // reads a.wrl:12: syntax error: MESSAGE, at or about "TOKEN".
  if (g.errorLineNumber() > 0) line += ":" + std::to_string(g.errorLineNumber());
  line += std::string(": ") + status_text(g.status());
  if (!g.errorMessage().empty()) line += ": " + g.errorMessage();
  if (!g.errorToken().empty()) line += ", at or about \"" + g.errorToken() + "\"";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (!g.errorLineString().empty()) std::fprintf(stderr, "\t>>%s\n", g.errorLineString().c_str());
}

}  // namespace

int run_check(std::span<const std::string> args) {
  CheckOptions options;
  std::string error;
  const ParseOutcome parsed = parse_check_options(args, options, error);
  if (const auto status = stop_after_parse(parsed, "check", kCheckHelp, error)) return *status;
  vrml97::SceneGraph graph;
  // Must come before load(), which does the parsing that the limit is for.
  graph.setMemoryLimit(options.memory_limit);
  const bool ok = graph.load(options.file);
  // Printed whether or not the load succeeded, ahead of the error.
  for (const vrml97::Warning& w : graph.warnings())
    std::fprintf(stderr, "%s:%d: warning: %s\n", w.file.c_str(), w.line, w.message.c_str());
  if (!ok) {
    print_error(graph, options.file);
    return kExitFailed;
  }
  const std::size_t nodes = count_nodes(graph), warnings = graph.warnings().size();
  std::printf("%s: ok, %zu %s, %zu %s\n", options.file.c_str(), nodes, nodes == 1 ? "node" : "nodes",
              warnings, warnings == 1 ? "warning" : "warnings");
  return kExitOk;
}
