// Parser kit benchmark: loads generated worlds, checks what it read against line 2 of each
// file ("... triangles=N ..."), then times the loads.
//
//   parse_bench [benchmark flags] WORLD...   MB/s of text and triangles/s per world, 1M DEFs
//   parse_bench --once WORLD                 one load in a fresh process: time and peak RSS
//
// Peak RSS is the process's high-water mark (getrusage), so --once gives the figure of one load.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_threads.h"
#include "vrml97/vrml97.h"

namespace {

struct Counts {
  uint64_t triangles = 0;
  uint64_t nodes = 0;       // distinct nodes in the scene
  uint64_t data_bytes = 0;  // MF arrays held by distinct nodes
};

// Triangles as a tree walk sees them (a USE counts every time): faces of k corners give k-2.
uint64_t triangles_of(const vrml97::Node* shape) {
  const vrml97::Node* geo = nullptr;
  for (const vrml97::Node* c : shape->children())
    if (c->typeName() != "Appearance") geo = c;
  if (geo == nullptr) return 0;
  if (geo->typeName() == "Box") return 12;
  if (geo->typeName() != "IndexedFaceSet") return 0;
  uint64_t tris = 0, corners = 0;
  for (int32_t i : geo->getInt32s("coordIndex")) {
    if (i < 0) {
      if (corners >= 3) tris += corners - 2;
      corners = 0;
    } else {
      ++corners;
    }
  }
  if (corners >= 3) tris += corners - 2;
  return tris;
}

// A Switch shows only its chosen child (none for -1), as a viewer would draw it.
void count(const vrml97::Node* n, Counts& c, std::unordered_set<const vrml97::Node*>& seen,
           bool drawn) {
  if (drawn && n->typeName() == "Shape") c.triangles += triangles_of(n);
  if (seen.insert(n).second) {
    ++c.nodes;
    for (const char* f :
         {"point", "vector", "color", "coordIndex", "colorIndex", "normalIndex", "texCoordIndex"})
      c.data_bytes += 4 * (n->getFloats(f).size() + n->getInt32s(f).size());
  }
  bool is_switch = n->typeName() == "Switch";
  int32_t chosen = is_switch ? n->getInt32("whichChoice") : -1;
  auto kids = n->children();
  for (size_t i = 0; i < kids.size(); ++i)
    count(kids[i], c, seen, drawn && (!is_switch || static_cast<int32_t>(i) == chosen));
}

Counts count(const vrml97::SceneGraph& g) {
  Counts c;
  std::unordered_set<const vrml97::Node*> seen;
  for (const vrml97::Node* r : g.rootNodes()) count(r, c, seen, true);
  return c;
}

// The text of a world (inflated if gzip): its size, and the triangle count its line 2 states.
bool read_expectation(const std::string& path, uint64_t& text_bytes, uint64_t& triangles) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files unchanged too
  if (f == nullptr) return false;
  std::vector<char> buf(1 << 20);
  text_bytes = 0;
  std::string head;
  int got;
  while ((got = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
    if (head.size() < 4096)
      head.append(buf.data(), std::min<size_t>(static_cast<size_t>(got), 4096));
    text_bytes += static_cast<uint64_t>(got);
  }
  gzclose(f);
  size_t at = head.find("triangles=");
  if (at == std::string::npos) return false;
  triangles = std::strtoull(head.c_str() + at + 10, nullptr, 10);
  return true;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void bm_load(benchmark::State& state, const std::string& path) {
  uint64_t text_bytes = 0, want = 0;
  if (!read_expectation(path, text_bytes, want)) {
    state.SkipWithError(("no 'triangles=' on line 2 of " + path).c_str());
    return;
  }
  Counts c;
  {
    vrml97::SceneGraph g;
    if (const vrml97::LoadResult r = g.load(path, bench_load_options()); !r) {
      state.SkipWithError((r.file + ": " + r.message).c_str());
      return;
    }
    c = count(g);
  }
  if (c.triangles != want) {
    state.SkipWithError(("read " + std::to_string(c.triangles) + " triangles, the file states " +
                         std::to_string(want))
                            .c_str());
    return;
  }
  for (auto _ : state) {
    vrml97::SceneGraph g;
    const bool ok = g.load(path, bench_load_options()).ok();
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(c.triangles),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["nodes"] = static_cast<double>(c.nodes);
  state.counters["data_MB"] = static_cast<double>(c.data_bytes) / (1 << 20);
  // Peak RSS is left to --once: here it would be the high-water mark of every benchmark so far.
}

// 250k to 1M DEF'd nodes: time per DEF must stay flat (linear growth).
void bm_many_defs(benchmark::State& state) {
  std::string text = "#VRML V2.0 utf8\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "DEF Node" + std::to_string(i) + " Group {}\n";
  for (int64_t i = 0; i < state.range(0); i += 97)
    text += "Group { children USE Node" + std::to_string(i) + " }\n";
  for (auto _ : state) {
    vrml97::SceneGraph g;
    if (const vrml97::LoadResult r = g.loadFromMemory(text, "defs.wrl", bench_load_options()); !r)
      state.SkipWithError(r.message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(bm_many_defs)
    ->RangeMultiplier(2)
    ->Range(250000, 1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

int run_once(const std::string& path) {
  uint64_t text_bytes = 0, want = 0;
  bool stated = read_expectation(path, text_bytes, want);
  auto t0 = std::chrono::steady_clock::now();
  vrml97::SceneGraph g;
  const vrml97::LoadResult r = g.load(path, bench_load_options());
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::fprintf(stderr, "%s:%d: %s\n", r.file.c_str(), r.line, r.message.c_str());
    return 1;
  }
  Counts c = count(g);
  std::printf(
      "vrml97 %s triangles=%llu%s nodes=%llu parse_ms=%.1f MB/s=%.0f data_MB=%.1f "
      "peak_rss_MB=%.1f\n",
      path.c_str(), static_cast<unsigned long long>(c.triangles),
      stated && c.triangles != want ? " (MISMATCH)" : "", static_cast<unsigned long long>(c.nodes),
      ms, text_bytes / 1e6 / (ms / 1e3), c.data_bytes / 1048576.0, peak_rss_mb());
  return stated && c.triangles != want ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return run_once(argv[2]);
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string name = path.substr(path.rfind('/') + 1);
    benchmark::RegisterBenchmark(("load/" + name).c_str(), bm_load, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
