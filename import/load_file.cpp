// The import driver: options, the load with its search-path retry, the report, the result.
#include <sys/stat.h>

#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>

#include "confined_lookup.h"
#include "import_log.h"
#include "module_log_phrases.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

using pel_import::kLogLevel;
using pel_import::log_message;

static_assert(sglTexture::HIGH == 3);

sglLoadFile_wrl::sglLoadFile_wrl() {
  m_tess_factor = static_cast<float>(sglModelLoader::GetIORefinement() * 1.5 + 0.5);
  m_callback = sglModelLoader::getCallback("wrl", &m_callback_data);
  m_memory_limit = sglModelLoader::GetIOMemoryLimit();
  m_threads = sglModelLoader::GetIOThreads();
}

sglLoadFile_wrl::~sglLoadFile_wrl() { delete m_scene; }

CPelDBRoot* sglLoadFile_wrl::loadFile(const std::string& filename, unsigned int /*flags*/) {
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress()) {
    const std::string message = "Loading " + sglModelLoader::GetFileName(filename);
    progress(0.0f, message.c_str());
  }

  // The top node turns VRML97's y-up axes into the host's z-up axes: (x, y, z) -> (x, -z, y).
  sglRef<sglGroup> top(new sglTransform<float>);
  sglMat4<float> to_host_axes;
  makeAxisAngleMatrix(to_host_axes, std::numbers::pi / 2.0, 1.0f, 0.0f, 0.0f);
  static_cast<sglTransform<float>*>(top.get())->setMatrix(to_host_axes);

  if (const vrml97::LoadResult loaded = loadWithSearchPathRetry(filename); !loaded) {
    reportParseWarnings();
    reportParseError(filename, loaded);
    top = sglRef<sglGroup>();
  } else {
    reportParseWarnings();
    m_reached_once = true;
    buildWorld(top.get());
    m_reached_once = false;
    if (m_print_stats) printStatistics(filename);
    if (top->getNumChildren() == 0) {
      log_message(std::string(module_log::kImportPrefix) + module_log::kNoScene + "\n");
      top = sglRef<sglGroup>();
    }
  }

  if (sglModelLoader::GetIOMergeFileInOneActor()) {
    CPelOptimizer optimizer;
    top = sglRef<sglGroup>(optimizer.FactorizeGraph(top.get(), ""));
  }

  auto* root = new CPelDBRoot;
  root->SetSglRoot(top.get());
  return root;
}

// A name that does not open where the caller put it is looked up once more through the host's
// data search path; the folder it was found in then becomes the base for texture look-ups.
// The parser kit gets the whole memory limit; what the parsed world holds is the budget's
// first charge.
vrml97::LoadResult sglLoadFile_wrl::loadWithSearchPathRetry(const std::string& filename) {
  m_scene = new vrml97::SceneGraph;
  const vrml97::LoadOptions options = kitOptions();
  m_path = sglDataLoader::extractDirectoryFromPath(filename);
  vrml97::LoadResult loaded = m_scene->load(filename, options);
  if (!loaded) {
    // A file that is there failed on its own: its error stands, and it is not read again (a
    // world cut by the limit took twice the time, and a same-named file elsewhere would win).
    // A confined import looks at no name outside its folders: such a one is not where it is
    // named, and is looked for in the search path as a missing one is.
    bool outside = false;
    const sglDataLoader::Admit admit = confined_lookup::admit(options, outside);
    const std::optional<std::string> here = admit ? admit(filename) : filename;
    struct stat st;
    if (here && ::stat(here->c_str(), &st) == 0) return loaded;
    std::string found, problem;
    if (!sglDataLoader::findFile(filename, nullptr, found, problem, admit)) return loaded;
    loaded = m_scene->load(found, options);
    if (!loaded) return loaded;
    m_path = sglDataLoader::extractDirectoryFromPath(found);
  }
  m_memory_used = m_scene->memoryUsed();
  return loaded;
}

vrml97::LoadOptions sglLoadFile_wrl::kitOptions() const {
  vrml97::LoadOptions options;
  options.threads = m_threads;
  options.memory_limit = m_memory_limit;
  // Inlined worlds are looked for where textures are: beside the file that names them, then in
  // the host's data search path; a confined import reads nothing outside its folders and that
  // search path.
  options.search_path = sglDataLoader::getDataSearchPath();
  options.confine = sglModelLoader::GetIOConfinedFolders();
  return options;
}

bool sglLoadFile_wrl::charge(uint64_t bytes) {
  if (m_over_budget) return false;
  if (m_memory_used <= m_memory_limit && bytes <= m_memory_limit - m_memory_used) {
    m_memory_used += bytes;
    return true;
  }
  m_over_budget = true;
  // Where the walk was, so that a user sees which part of the world did not fit.
  const std::string where = m_visiting ? " at " + m_visiting->sourceFile() + ", line " +
                                             std::to_string(m_visiting->sourceLine()) + " (" +
                                             m_visiting->typeName() + ")"
                                       : std::string();
  log_message(std::string(module_log::kImportPrefix) + module_log::kMemoryLimit +
              vrml97::memory_size_text(m_memory_limit) + " reached" + where +
              "; the rest of the world is skipped\n");
  return false;
}

void sglLoadFile_wrl::refund(uint64_t bytes) {
  m_memory_used -= bytes < m_memory_used ? bytes : m_memory_used;
}

// Each top-level node is freed in the parsed world once the host callback has seen the last
// of its subtree, unless a later node USEs some of it: the parsed world shrinks as the host
// scene grows, and the two are never held whole at once. The budget keeps what it counted for
// the parsed world (what is freed is not refunded), so a memory limit cuts a world where it
// always did.
void sglLoadFile_wrl::buildWorld(sglGroup* top) {
  for (const vrml97::Node* root : m_scene->rootNodes()) {
    travNode(top, root);
    if (reachedOnce(root)) m_scene->releaseSubtree(root);
  }
}

bool sglLoadFile_wrl::reachedOnce(const vrml97::Node* node) const {
  return m_scene != nullptr && node != nullptr && m_reached_once && node->referenceCount() == 1;
}

sglLoadFile_wrl::PathStep::PathStep(sglLoadFile_wrl& importer, const vrml97::Node* node)
    : m_flag(importer.m_reached_once), m_outer(importer.m_reached_once) {
  m_flag = m_flag && node->referenceCount() == 1;
}

void sglLoadFile_wrl::releaseIfReachedOnce(const vrml97::Node* node) {
  if (!reachedOnce(node)) return;
  // What the parsed world gives back is given back to the budget.
  const uint64_t held = m_scene->memoryUsed();
  m_scene->releaseArrays(node);
  refund(held - m_scene->memoryUsed());
}

vrml97::TakenFloats sglLoadFile_wrl::takeFloatsIfReachedOnce(const vrml97::Node* node,
                                                             std::string_view field) {
  if (!reachedOnce(node)) return {};
  const uint64_t held = m_scene->memoryUsed();
  vrml97::TakenFloats taken = m_scene->takeFloats(node, field);
  refund(held - m_scene->memoryUsed());
  return taken;
}

// What the parser kit skipped (unknown nodes or fields, unresolved Inline or EXTERNPROTO worlds)
// goes to the log, so that a user learns why part of a world is missing.
void sglLoadFile_wrl::reportParseWarnings() const {
  for (const vrml97::Warning& warning : m_scene->warnings()) {
    sglOStream out(kLogLevel);
    // A warning about the whole file (the count of those not listed) has no line.
    out.getOStream() << "sglLoadFile_wrl: Warning: " << pel_import::escaped_name(warning.file);
    if (warning.line > 0) out.getOStream() << ", line " << warning.line;
    out.getOStream() << ": " << warning.message << std::endl;
  }
}

void sglLoadFile_wrl::reportParseError(const std::string& filename,
                                       const vrml97::LoadResult& failure) const {
  {
    sglOStream out(kLogLevel);
    out.getOStream() << module_log::kImportPrefix << module_log::kErrorLoading
                     << pel_import::escaped_name(filename) << std::endl;
  }
  {
    sglOStream out(kLogLevel);
    out.getOStream() << "\tLine " << failure.line << ", at or about \"" << failure.token << "\""
                     << std::endl
                     << "\t>>" << failure.line_text << std::endl;
  }
  // The kit's own reason, in the file that holds the fault (an Inline target may be another).
  sglOStream out(kLogLevel);
  out.getOStream() << "\t" << failure.file;
  if (failure.line > 0) out.getOStream() << ":" << failure.line;
  out.getOStream() << ": " << failure.message << std::endl;
}

namespace {

constexpr float kOneMebi = 1.0f / 1048576.0f;  // 2^-20, exact in float

// Texture memory in MB at 32 bits per texel (3 bytes for RGB, 4 for the others).
float texture_megabytes(int32_t rgb_texels, int32_t other_texels) {
  // The sum is formed in 32 bits; unsigned arithmetic keeps a wrap well defined.
  const auto bytes = static_cast<int32_t>(3u * static_cast<uint32_t>(rgb_texels) +
                                          4u * static_cast<uint32_t>(other_texels));
  return static_cast<float>(bytes) * kOneMebi;
}

// S3TC-compressed size with mipmaps: 8 bytes per 16 RGB texels, 16 per 16 others.
float compressed_megabytes(int32_t rgb_texels, int32_t other_texels) {
  const int32_t rgb_blocks = rgb_texels / 16, other_blocks = other_texels / 16;  // whole blocks
  const float rgb = static_cast<float>(rgb_blocks * 8);
  const float other = static_cast<float>(other_blocks * 16);
  return (rgb + other) * 1.3333f * kOneMebi;
}

void stats_line(const auto&... parts) {
  sglOStream out(kLogLevel);
  (out.getOStream() << ... << parts) << std::endl;
}

}  // namespace

void sglLoadFile_wrl::printStatistics(const std::string& filename) const {
  const float s = texture_megabytes(m_rgb_texels, m_other_texels);
  const float c = compressed_megabytes(m_rgb_texels, m_other_texels);
  const float half = s * 0.5f;
  stats_line("-- Statistics for: ", pel_import::escaped_name(filename), " ---");
  stats_line("   Num S.Tris     : ", m_num_src_tris);
  stats_line("   Num S.Quads    : ", m_num_src_quads);
  stats_line("   Num S.Polygons : ", m_num_src_polys);
  stats_line("   ---------------- ");
  stats_line("   Num Indep Tris : ", m_num_indep_tris);
  stats_line("   Num Strips     : ", m_num_strips);
  stats_line("   Num Materials  : ", m_num_materials);
  stats_line("   Num Textures   : ", m_num_textures);
  stats_line("   Texture Size MB: ", s, " (32bpp) ", half, " (16bpp) ");
  stats_line("    Mipped        : ", s * 1.333f, " (32bpp) ", half * 1.333f, " (16bpp) ");
  stats_line("   S3TC Cmp+Mipped: ", c);
}
