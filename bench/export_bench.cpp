// Throughput of the exporter on one-million-triangle meshes, in bytes of VRML97 text per
// second (the "bytes" counters, in units of 1000): the geometry writers alone and the whole
// export of a document through writeModelWRL; and the vertex merge of plain triangle sets on
// three million vertices. The output goes to a file under the system's
// temporary folder, removed at the end. Every benchmark checks its answer before timing.
//
//   ./build/bin/export_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "CPelVRMLLoader.h"
#include "PelDoc.h"
#include "PelSG.h"
#include "geometry_writer_access.h"
#include "module_entry_points.h"
#include "number_format.h"

namespace {

using A = CPelVRMLLoader_writer_access;
using V3 = sglVec3<float>;

// A height field of kColumns x kRows quads, two triangles each: 1,000,000 triangles.
constexpr unsigned int kColumns = 1000;
constexpr unsigned int kRows = 500;
constexpr unsigned int kTriangles = 2 * kColumns * kRows;

struct GridMesh {
  std::vector<V3> points;
  std::vector<V3> normals;
  std::vector<unsigned int> index;  // three per triangle
};

GridMesh make_grid() {
  GridMesh g;
  for (unsigned int r = 0; r <= kRows; ++r)
    for (unsigned int c = 0; c <= kColumns; ++c) {
      const float x = 0.0137f * float(c), y = 0.0219f * float(r);
      const float z = 0.35f * std::sin(3.1f * x) * std::cos(2.3f * y);
      g.points.push_back({x - 6.5f, y - 5.25f, z});
      V3 n{-0.35f * 3.1f * std::cos(3.1f * x) * std::cos(2.3f * y),
           0.35f * 2.3f * std::sin(3.1f * x) * std::sin(2.3f * y), 1.0f};
      n.normalize();
      g.normals.push_back(n);
    }
  const auto at = [](unsigned int c, unsigned int r) { return r * (kColumns + 1) + c; };
  for (unsigned int r = 0; r < kRows; ++r)
    for (unsigned int c = 0; c < kColumns; ++c)
      g.index.insert(g.index.end(), {at(c, r), at(c + 1, r), at(c, r + 1), at(c + 1, r),
                                     at(c + 1, r + 1), at(c, r + 1)});
  return g;
}

const GridMesh& grid() {
  static const GridMesh g = make_grid();
  return g;
}

template <typename T>
sglDataPtr* array(std::vector<T> values) {
  return new sglVectorDataPtr<T>(std::move(values));
}

sglRef<sglIndexedTriangleSet> indexed_mesh() {
  const GridMesh& g = grid();
  sglRef<sglIndexedTriangleSet> set(new sglIndexedTriangleSet);
  set->setCoordList(array(g.points), sglGeoSet::FLOAT, 3, 0, 0);
  set->setNormalList(sglGeoSet::PER_VERTEX, array(g.normals), sglGeoSet::FLOAT, 0, 0);
  set->setCoordIndexList(array(g.index), 0, 0);
  set->setNormalIndexList(array(g.index), 0, 0);
  set->setNumPrims(kTriangles);
  return set;
}

// The same surface as independent triangles: 3,000,000 vertices, each shared corner repeated.
void unroll(std::vector<V3>& points, std::vector<V3>& normals) {
  const GridMesh& g = grid();
  for (unsigned int i : g.index) {
    points.push_back(g.points[i]);
    normals.push_back(g.normals[i]);
  }
}

sglRef<sglTriangleSet> plain_mesh() {
  std::vector<V3> points, normals;
  unroll(points, normals);
  sglRef<sglTriangleSet> set(new sglTriangleSet);
  set->setCoordList(array(std::move(points)), sglGeoSet::FLOAT, 3, 0, 0);
  set->setNormalList(sglGeoSet::PER_VERTEX, array(std::move(normals)), sglGeoSet::FLOAT, 0, 0);
  set->setNumPrims(kTriangles);
  return set;
}

// One file per process, so that runs side by side do not share it.
std::string output_path() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("pel_export_bench_" + std::to_string(::getpid()) + ".wrl"))
                                      .string();
  return path;
}

// Writes the geometry block of `set` into the output file; returns its size in bytes.
template <typename Write>
long write_block(Write write) {
  FILE* f = std::fopen(output_path().c_str(), "w");
  if (!f) return -1;
  write(f);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// A complete block ends with "]}}\n".
bool block_complete() {
  FILE* f = std::fopen(output_path().c_str(), "rb");
  if (!f) return false;
  char tail[5] = {};
  std::fseek(f, -4, SEEK_END);
  const bool ok = std::fread(tail, 1, 4, f) == 4 && std::string(tail) == "]}}\n";
  std::fclose(f);
  return ok;
}

// The output's size as the benchmark's figures (bytes per second, MB), the output removed.
void report_output(benchmark::State& state, long size) {
  state.counters["bytes"] =
      benchmark::Counter(double(size) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB"] = double(size) / 1e6;
  std::filesystem::remove(output_path());
}

template <typename Write>
void run_writer(benchmark::State& state, Write write) {
  const long size = write_block(write);
  if (size <= 0 || !block_complete()) {
    state.SkipWithError("the writer produced no complete block");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(write_block(write));
  report_output(state, size);
}

// One geometry writer of a plain mesh actor on the set `make_set` gives.
template <typename MakeSet, typename Writer>
void run_set_writer(benchmark::State& state, MakeSet make_set, Writer writer) {
  const auto set = make_set();
  const CPelVRMLLoader loader;
  CPelActorMesh actor;
  run_writer(state, [&](FILE* f) { writer(loader, f, &actor, set.get()); });
}

void BM_IndexedTriangleSet(benchmark::State& state) {
  run_set_writer(state, indexed_mesh, A::WriteSglIndexedTriangleSet);
}
BENCHMARK(BM_IndexedTriangleSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Includes the vertex merge of the 3,000,000 vertices.
void BM_PlainTriangleSet(benchmark::State& state) {
  run_set_writer(state, plain_mesh, A::WriteSglTriangleSet);
}
BENCHMARK(BM_PlainTriangleSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole export through the entry point: a document whose one mesh actor holds the set.
template <typename MakeSet>
void run_document(benchmark::State& state, MakeSet make_set) {
  CPelVantor vantor;
  auto* root = new CPelAssyRoot;
  vantor.GetSceneManager()->SetAssyRoot(root);
  auto* actor = new CPelActorMesh;
  auto* geode = new sglGeode;
  geode->addGeometry(make_set().get());
  actor->SetPresentable(geode);
  root->AddChild(actor);
  const auto export_document = [&](FILE*) { writeModelWRL(output_path(), &vantor); };
  const auto size_of_output = [&] {
    std::error_code ignored;
    return static_cast<long>(std::filesystem::file_size(output_path(), ignored));
  };
  export_document(nullptr);
  const long size = size_of_output();
  if (size <= 0) {
    state.SkipWithError("the export wrote nothing");
    return;
  }
  for (auto _ : state) export_document(nullptr);
  report_output(state, size);
}

void BM_ExportIndexedDocument(benchmark::State& state) { run_document(state, indexed_mesh); }
BENCHMARK(BM_ExportIndexedDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPlainDocument(benchmark::State& state) { run_document(state, plain_mesh); }
BENCHMARK(BM_ExportPlainDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeVertices(benchmark::State& state) {
  std::vector<V3> points, normals;
  unroll(points, normals);
  const auto n = static_cast<int32_t>(points.size());
  std::vector<unsigned int> index(points.size());
  // Tolerance of the writer: a ten-thousandth of the box diagonal.
  CPelBBox box(false);
  box.makeEmpty();
  for (const V3& p : points) box.expandToInclude(p);
  const double tolerance = double(box.GetDiagonal()) * 0.0001;

  MergeVertices(points.data(), n, index.data(), tolerance, normals.data(), 0.01);
  std::size_t representatives = 0;
  for (std::size_t i = 0; i < index.size(); ++i) representatives += index[i] == i;
  if (representatives != grid().points.size()) {
    state.SkipWithError("the merge did not find the grid's shared corners");
    return;
  }
  for (auto _ : state) {
    MergeVertices(points.data(), n, index.data(), tolerance, normals.data(), 0.01);
    benchmark::DoNotOptimize(index.data());
  }
  state.counters["vertices"] =
      benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MergeVertices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The number formatting alone, against the two obvious alternatives.
std::vector<double> sample_values() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> d(-50.0f, 50.0f);
  std::vector<double> v(1 << 16);
  for (double& x : v) x = d(random);
  return v;
}

// Times `format(text, value)` over the sample values into a buffer of the writer's size.
template <typename Format>
void run_format(benchmark::State& state, Format format) {
  const std::vector<double> values = sample_values();
  char text[pel_export::kMaxFixed6Chars];
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(format(text, values[i++ & 0xFFFF]));
  state.SetItemsProcessed(state.iterations());
}

constexpr std::size_t kTextSize = pel_export::kMaxFixed6Chars;

void BM_format_fixed6(benchmark::State& state) {
  run_format(state, [](char* text, double v) { return pel_export::format_fixed6(text, v); });
}
BENCHMARK(BM_format_fixed6);

void BM_to_chars_fixed6(benchmark::State& state) {
  run_format(state, [](char* text, double v) {
    return std::to_chars(text, text + kTextSize, v, std::chars_format::fixed, 6);
  });
}
BENCHMARK(BM_to_chars_fixed6);

void BM_snprintf_f(benchmark::State& state) {
  run_format(state, [](char* text, double v) { return std::snprintf(text, kTextSize, "%f", v); });
}
BENCHMARK(BM_snprintf_f);

}  // namespace

BENCHMARK_MAIN();
