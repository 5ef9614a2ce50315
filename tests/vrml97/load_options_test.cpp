// A load runs on the threads its caller gives it, whatever the environment says: with none
// asked for it starts none, and the same world reads the same on one thread or several.
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>

#include "loader.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;

// Threads of this process now.
long process_threads() {
  namespace fs = std::filesystem;
  return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

// Text in memory, read in small steps, noting the most threads the process had at a read.
class ThreadWatchingSource : public vrml97::detail::ByteSource {
 public:
  explicit ThreadWatchingSource(std::string text) : m_text(std::move(text)) {}
  long read(char* dst, size_t n) override {
    m_most = std::max(m_most, process_threads());
    n = std::min<size_t>({n, 1 << 16, m_text.size() - m_at});
    std::copy_n(m_text.data() + m_at, n, dst);
    m_at += n;
    return long(n);
  }
  static long most() { return m_most; }
  static void reset() { m_most = 0; }

 private:
  std::string m_text;
  size_t m_at = 0;
  static inline long m_most = 0;
};

// Two long number arrays: the second is read while the threads that converted the first wait.
std::string two_arrays() {
  std::string points;
  for (int i = 0; i < 300000; ++i) points += std::to_string(i % 977) + ".25 ";
  return world("Coordinate { point [ " + points + "] }\nCoordinate { point [ " + points + "] }\n");
}

TEST(LoadOptions, ThreadsComeFromTheCallerOnly) {
  ::setenv("PEL_THREADS", "8", 1);  // read by pelvrml, never by the kit
  const std::string text = two_arrays();
  const long before = process_threads();
  struct Case {
    unsigned threads;
    bool more;  // whether the load may start threads of its own
  } cases[] = {{0, false}, {1, false}, {4, true}};
  std::vector<float> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    vrml97::detail::GraphData data(uint64_t(1) << 30);
    ThreadWatchingSource::reset();
    {
      vrml97::LoadOptions options;
      options.threads = c.threads;
      vrml97::detail::Loader loader(data, options);
      const vrml97::LoadResult r =
          loader.load(std::make_unique<ThreadWatchingSource>(text), "arrays.wrl", "");
      ASSERT_TRUE(r) << r;
    }
    if (c.more)
      EXPECT_GT(ThreadWatchingSource::most(), before);
    else
      EXPECT_EQ(ThreadWatchingSource::most(), before);
    const std::vector<float> points = floats(data.roots[1], "point");
    ASSERT_EQ(points.size(), 300000u);
    if (first.empty()) first = points;
    EXPECT_EQ(points, first);
  }
  ::unsetenv("PEL_THREADS");
}

// A default LoadOptions is the calling thread alone under the default memory limit; a count
// above the most a load uses is that most.
TEST(LoadOptions, DefaultsAndBounds) {
  const vrml97::LoadOptions defaults;
  EXPECT_EQ(defaults.threads, 1u);
  EXPECT_EQ(defaults.memory_limit, 0u);
  vrml97::SceneGraph g;
  vrml97::LoadOptions many;
  many.threads = 1000;
  ASSERT_TRUE(loads(g, two_arrays(), "arrays.wrl", many));
  EXPECT_EQ(g.rootNodes()[0]->getFloats("point").size(), 300000u);
}

}  // namespace
