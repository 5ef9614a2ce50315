// Times one VRML97 world through the parser kit alone ("parse") or through the whole import,
// loadModelWRL with the host scene graph it builds ("import"). One mode per process, so that
// the peak resident memory reported belongs to that mode alone. The answer is checked before
// the figures are printed: an import must yield the triangle count the generator wrote on the
// world's second line.
//
//   import_bench parse|import FILE [REPEATS]
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_threads.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

namespace {

// The triangles the generator promised ("... triangles=N ..." on line 2), or -1.
long long expected_triangles(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  // Only the single-mesh worlds are made of face sets alone.
  if (line.find("flavour=grid") == std::string::npos && line.find("kind=mesh") == std::string::npos)
    return -1;
  const auto at = line.find("triangles=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + 10));
}

// The triangles of the face sets. The host makes a primitive's vertices when they are first
// read: counting those would make them here, in the process this benchmark times, although no
// import makes them.
bool is_primitive(const sglDrawable* d) {
  return dynamic_cast<const sglCube*>(d) || dynamic_cast<const sglCone*>(d) ||
         dynamic_cast<const sglCylinder*>(d) || dynamic_cast<const sglSphere*>(d);
}

long long count_triangles(const sglNode* node) {
  long long n = 0;
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      n += count_triangles(group->getChild(i));
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(i)))
        if (!is_primitive(set)) n += set->getNumPrims();
  return n;
}

long long count_nodes(const sglNode* node) {
  long long n = 1;
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) n += count_nodes(group->getChild(i));
  return n;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: import_bench parse|import FILE [REPEATS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string file = argv[2];
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "import_bench: cannot read %s\n", file.c_str());
    return 1;
  }
  const double megabytes = st.st_size / 1e6;
  long messages = 0;
  sglModelLoader::SetIOThreads(load_threads(1));
  sglOStream::setSink([&messages](int, const std::string&) { ++messages; });

  std::vector<double> seconds;
  long long triangles = 0, nodes = 0;
  for (int r = 0; r < repeats; ++r) {
    // The parse includes the destruction of the parsed world, which loadModelWRL does too; the
    // import excludes the destruction of the scene it hands back, which belongs to the caller.
    auto start = std::chrono::steady_clock::now();
    auto stop = start;
    if (mode == "parse") {
      vrml97::SceneGraph graph;
      if (const vrml97::LoadResult loaded = graph.load(file, bench_load_options()); !loaded) {
        std::fprintf(stderr, "import_bench: parse failed: %s\n", loaded.message.c_str());
        return 1;
      }
    }
    if (mode == "parse") {
      stop = std::chrono::steady_clock::now();
    } else if (mode == "import") {
      std::unique_ptr<CPelDBRoot> root(loadModelWRL(file, 0));
      stop = std::chrono::steady_clock::now();
      if (!root || !root->GetSglRoot()) {
        std::fprintf(stderr, "import_bench: import produced no scene\n");
        return 1;
      }
      triangles = count_triangles(root->GetSglRoot());
      nodes = count_nodes(root->GetSglRoot());
    } else {
      std::fprintf(stderr, "import_bench: unknown mode %s\n", mode.c_str());
      return 2;
    }
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];

  const long long expected = expected_triangles(file);
  if (mode == "import" && expected >= 0 && triangles != expected) {
    std::fprintf(stderr, "import_bench: %lld triangles imported, %lld expected\n", triangles,
                 expected);
    return 1;
  }
  std::printf("mode=%s file=%s MB=%.1f median_s=%.3f MB/s=%.1f", mode.c_str(), file.c_str(),
              megabytes, median, megabytes / median);
  if (mode == "import")
    std::printf(" triangles=%lld Mtris/s=%.2f host_nodes=%lld log_messages=%ld", triangles,
                triangles / median / 1e6, nodes, messages / repeats);
  std::printf(" peak_rss_MB=%.1f peak/file=%.2f\n", peak_rss_mb(), peak_rss_mb() / megabytes);
  return 0;
}
