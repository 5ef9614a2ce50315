// Large number arrays converted on several threads give what one thread gives, bit for bit:
// values, line numbers, and the first error with its line, token and text.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::SceneGraph;

// A world above the size from which arrays are cut into pieces: numbers written in every form
// the reader takes, every kind of separator and line end, and comments (holding brackets)
// inside the arrays.
struct ArrayWorld {
  std::string text;
  size_t points_at = 0;  // offset of the first number of `point`
  size_t index_at = 0;   // offset of the first number of `coordIndex`
};

const ArrayWorld& array_world() {
  static const ArrayWorld world = [] {
    ArrayWorld w;
    std::mt19937 rng(7);
    const char* separators[] = {" ", ",", ", ", "\n", "\r\n", "\r", "\t", " ,\r\n  "};
    auto separator = [&] { return separators[rng() % 8]; };
    const char* odd_floats[] = {"+3.5",
                                "-0",
                                ".5",
                                "5.",
                                "1e-05",
                                "-2.5E+3",
                                "123456789012",
                                "0.000000000000000000000000000000000000000000001",
                                "1e-50",
                                "3.4028234e38",
                                "0.1234567890123456789"};
    w.text = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n coord Coordinate { point [ ";
    w.points_at = w.text.size();
    char buf[64];
    for (int i = 0; i < 219999; ++i) {
      if (i % 50 == 49) {
        w.text += odd_floats[rng() % 11];
      } else {
        float v = std::uniform_real_distribution<float>(-500, 500)(rng);
        std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 8),
                      static_cast<double>(v));
        w.text += buf;
      }
      w.text += separator();
      if (i % 7001 == 7000) w.text += "# a comment ] [ 1 2 3\n";
    }
    w.text += "] }\n coordIndex [ ";
    w.index_at = w.text.size();
    for (int i = 0; i < 300000; ++i) {
      if (i % 4 == 3) {
        w.text += "-1";
      } else if (i % 997 == 0) {
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(rng()));
        w.text += buf;
      } else {
        w.text += std::to_string(rng() % 400000);
      }
      w.text += separator();
      if (i % 9001 == 9000) w.text += "#]\r";
    }
    w.text += "]\n} }\nDEF After Group {}\n";
    return w;
  }();
  return world;
}

struct Outcome {
  bool ok = false;
  std::vector<float> points;
  std::vector<int32_t> index;
  int after_line = 0;
  std::vector<std::string> warnings;
  vrml97::LoadStatus status{};
  std::string message, token, line_text;
  int line = 0;
  uint64_t offset = 0;
};

Outcome load_with(unsigned threads, const std::string& text) {
  SceneGraph g;
  vrml97::LoadOptions options;
  options.threads = threads;
  const vrml97::LoadResult r = g.loadFromMemory(text, "arrays.wrl", options);
  Outcome o;
  o.ok = r.ok();
  o.status = r.status;
  o.message = r.message;
  o.token = r.token;
  o.line_text = r.line_text;
  o.line = r.line;
  o.offset = r.offset;
  if (!o.ok) return o;
  const vrml97::Node* shape = g.rootNodes()[0];
  const vrml97::Node* face_set = shape->firstChildOfType("IndexedFaceSet");
  o.points = floats(face_set->firstChildOfType("Coordinate"), "point");
  o.index = ints(face_set, "coordIndex");
  o.after_line = g.rootNodes()[1]->sourceLine();
  for (const vrml97::Warning& warning : g.warnings())
    o.warnings.push_back(std::to_string(warning.line) + ": " + warning.message);
  return o;
}

// The line (1-based, LF, CR LF or a lone CR ending each) that holds byte `at`, and its text.
int line_at(const std::string& text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) ++line;
  return line;
}

// (as reports show it: a NUL byte as \x00; of a line longer than 240 bytes, the 240 from 80
// before `at`, with "..." where cut)
std::string line_text_at(const std::string& text, size_t at) {
  size_t first = text.find_last_of("\r\n", at);
  size_t last = text.find_first_of("\r\n", at);
  first = first == std::string::npos ? 0 : first + 1;
  const std::string whole = text.substr(first, last - first);
  size_t begin = 0, end = whole.size();
  if (whole.size() > 240) {
    begin = at - first > 80 ? at - first - 80 : 0;
    end = std::min(whole.size(), begin + 240);
  }
  std::string line = begin > 0 ? "..." : "";
  for (char c : whole.substr(begin, end - begin)) {
    if (c == 0)
      line += "\\x00";
    else
      line.push_back(c);
  }
  if (end < whole.size()) line += "...";
  return line;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(ThreadedArrays, SameValuesAndLinesAsOneThread) {
  const ArrayWorld& w = array_world();
  ASSERT_GT(w.text.size(), 3u << 20);
  Outcome one = load_with(1, w.text);
  Outcome many = load_with(4, w.text);
  ASSERT_TRUE(one.ok) << one.message << " at line " << one.line;
  ASSERT_TRUE(many.ok) << many.message << " at line " << many.line;
  EXPECT_EQ(one.points.size(), 219999u);
  EXPECT_EQ(one.index.size(), 300000u);
  EXPECT_TRUE(same_bits(one.points, many.points));
  EXPECT_EQ(one.index, many.index);
  EXPECT_GT(one.after_line, 30000);
  EXPECT_EQ(one.after_line, many.after_line);
  EXPECT_TRUE(one.warnings.empty());
  EXPECT_EQ(one.warnings, many.warnings);
}

// Non-numbers that the reader takes as 0 with a warning, early in a long array: the pieces
// leave them to the one-by-one reader, then take over again.
TEST(ThreadedArrays, NonNumbersInALongArray) {
  const ArrayWorld& w = array_world();
  std::string text = w.text;
  auto at_separator = [&](size_t at) { return text.find_first_of(" ,\n", at); };
  text.insert(at_separator(w.index_at - 100000), " nan -inf ");
  text.insert(at_separator(w.points_at + 10), " NaN ");
  Outcome one = load_with(1, text);
  Outcome many = load_with(4, text);
  ASSERT_TRUE(one.ok) << one.message;
  ASSERT_TRUE(many.ok) << many.message;
  EXPECT_EQ(one.points.size(), 220002u);
  EXPECT_TRUE(same_bits(one.points, many.points));
  EXPECT_EQ(one.index, many.index);
  EXPECT_EQ(one.after_line, many.after_line);
  EXPECT_FALSE(one.warnings.empty());
  EXPECT_EQ(one.warnings, many.warnings);
}

// A large gzip world is inflated ahead of the parse on a thread of its own: the same world in one
// member or in several, and the same report when its stream is cut short, corrupt or followed by
// other bytes.
TEST(ThreadedArrays, LargeGzipWorldReadAhead) {
  const ArrayWorld& w = array_world();
  const Outcome plain = load_with(1, w.text);
  ASSERT_TRUE(plain.ok);
  const std::string one = gzip_bytes(w.text, 1);
  ASSERT_GT(one.size(), 1u << 20);  // inflated ahead from this size on
  const size_t third = w.text.size() / 3;
  const std::string members = gzip_bytes(w.text.substr(0, third), 1) +
                              gzip_bytes(w.text.substr(third, third), 1) +
                              gzip_bytes(w.text.substr(2 * third), 1);
  for (const std::string* packed : {&one, &members}) {
    for (const unsigned threads : {1u, 4u}) {
      Outcome o = load_with(threads, *packed);
      ASSERT_TRUE(o.ok) << o.message;
      EXPECT_TRUE(same_bits(o.points, plain.points)) << threads;
      EXPECT_EQ(o.index, plain.index) << threads;
      EXPECT_EQ(o.after_line, plain.after_line) << threads;
    }
  }
  std::string corrupt = one;
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 600; i += 3) corrupt[i] ^= 0x5a;
  const struct {
    std::string packed;
    const char* message;  // null: whatever the corrupt bytes make of the text
  } faults[] = {{one.substr(0, one.size() / 2), "truncated gzip stream"},
                {one.substr(0, one.size() - 4), "truncated gzip stream"},
                {members.substr(0, members.size() - 50000), "truncated gzip stream"},
                {one + "trailing bytes", "corrupt gzip stream: data after its end"},
                {corrupt, nullptr}};
  for (const auto& fault : faults) {
    Outcome a = load_with(1, fault.packed);
    Outcome b = load_with(4, fault.packed);
    EXPECT_FALSE(a.ok);
    if (fault.message) {
      EXPECT_EQ(a.message, fault.message);
    }
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.line, b.line) << a.message;
    EXPECT_EQ(a.offset, b.offset) << a.message;
    EXPECT_GT(a.line, 1) << a.message;
  }
}

// Faults inside the arrays, early, in the middle and at the end of the text: the same report.
TEST(ThreadedArrays, SameFirstErrorAsOneThread) {
  const ArrayWorld& w = array_world();
  const size_t mid_points = w.points_at + (w.index_at - w.points_at) / 2;
  const size_t mid_index = w.index_at + (w.text.size() - w.index_at) / 2;
  struct Case {
    const char* what;
    size_t at;           // where the fault goes (at the start of the next number from there)
    std::string insert;  // text put before that number
    bool cut = false;    // the text ends there instead
    // clang-format off
  } cases[] = {
      {"letters run into a number", w.points_at + 1000, "1.5x "},
      {"a word in the middle", mid_points, "abc "},
      {"a NUL byte", mid_points + 12345, std::string("1 \0 2 ", 6)},
      {"a number too long", mid_index, std::string(500, '7') + " "},
      {"an integer out of range", mid_index + 777, "99999999999 "},
      {"a brace after a number", w.text.size() - 5000, "3{ "},
      {"two points in a number", w.points_at + 3, "1.5.3 "},
      {"the text ends inside the list", mid_index, "", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text = w.text;
    size_t at = c.at;
    while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    while (at > 0 && text[at - 1] != ' ' && text[at - 1] != ',' && text[at - 1] != '\n' &&
           text[at - 1] != '\r' && text[at - 1] != '\t')
      --at;
    if (c.cut)
      text.resize(at);
    else
      text.insert(at, c.insert);
    Outcome one = load_with(1, text);
    Outcome many = load_with(4, text);
    if (!c.cut) {
      EXPECT_EQ(one.line, line_at(text, at)) << c.what;
      EXPECT_EQ(one.line_text, line_text_at(text, at)) << c.what;
      EXPECT_GE(one.offset, at) << c.what;
      EXPECT_LE(one.offset, at + c.insert.size()) << c.what;
    }
    EXPECT_FALSE(one.ok) << c.what;
    EXPECT_FALSE(many.ok) << c.what;
    EXPECT_EQ(one.status, many.status) << c.what;
    EXPECT_EQ(one.message, many.message) << c.what;
    EXPECT_EQ(one.line, many.line) << c.what;
    EXPECT_EQ(one.token, many.token) << c.what;
    EXPECT_EQ(one.line_text, many.line_text) << c.what;
    EXPECT_EQ(one.offset, many.offset) << c.what;
  }
}

// While it lives, the process can start no thread, as under `prlimit --nproc=1`: its user may
// run one process. That limit does not bind root, so root runs meanwhile as the unprivileged
// user 65534, keeping root as its saved user to come back to. `active()` is false when the
// limit could not be set or did not stop a thread.
class NoNewThreads {
 public:
  NoNewThreads() {
    if (::getrlimit(RLIMIT_NPROC, &m_old) != 0) return;
    if (::geteuid() == 0) {
      if (::setresuid(65534, 65534, 0) != 0) return;
      m_was_root = true;
    }
    rlimit one = m_old;
    one.rlim_cur = 1;
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return;
    m_limited = true;
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      m_active = true;
    }
  }
  ~NoNewThreads() {
    if (m_limited) ::setrlimit(RLIMIT_NPROC, &m_old);
    if (m_was_root && ::setresuid(0, 0, 0) != 0) std::abort();  // the other tests need root back
  }
  bool active() const { return m_active; }

 private:
  rlimit m_old{};
  bool m_was_root = false;
  bool m_limited = false;
  bool m_active = false;
};

// Where no thread can be started, a load that would use several reads on the calling thread
// alone: a large gzip world (read ahead elsewhere) and long arrays (converted in pieces
// elsewhere) give what one thread gives.
TEST(ThreadedArrays, NoThreadToBeHadReadsOnTheCallingThread) {
  const ArrayWorld& w = array_world();
  const std::string packed = gzip_bytes(w.text, 1);
  ASSERT_GT(packed.size(), 1u << 20);  // inflated ahead from this size on
  const Outcome plain = load_with(1, w.text);
  ASSERT_TRUE(plain.ok) << plain.message;
  std::vector<Outcome> got;
  {
    const NoNewThreads none;
    if (!none.active()) GTEST_SKIP() << "the process limit does not stop threads here";
    for (const std::string* text : {&w.text, &packed}) got.push_back(load_with(4, *text));
  }
  for (const Outcome& o : got) {
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_TRUE(same_bits(o.points, plain.points));
    EXPECT_EQ(o.index, plain.index);
    EXPECT_EQ(o.after_line, plain.after_line);
  }
}

}  // namespace
