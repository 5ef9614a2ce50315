// Reading: chunk boundaries anywhere in a token, gzip streams good and bad, large counts.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "loader.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::LoadStatus;
using vrml97::SceneGraph;

// Keeps the trailing slash, so "/a/b.wrl" gives "/a/". Without a slash, rfind returns npos, npos +
// 1 wraps to 0, and the result is empty.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vrml97_test_XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string. On failure the path stays
    // empty, which tells the destructor to remove nothing.
    m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string p = m_path + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. Binary mode keeps gzip bytes and CRLF pairs as given.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string m_path;
};

// A world of a few MB with strings, comments and numbers of every length, CRLF line ends,
// so that chunk boundaries fall inside every kind of token; with the values it must yield.
struct BigWorld {
  std::string text;
  std::vector<std::string> strings;
  std::vector<float> points;
  // 1-based line of the closing DEF Last node, the last line of the text.
  int last_line = 0;
};

BigWorld big_world() {
  BigWorld w;
  // A fixed seed makes the same world on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  w.text = "#VRML V2.0 utf8\r\nWorldInfo { info [\r\n";
  // Counts the lines already ended: 2 here, 6002 after the strings, 6004 after the next header and
  // 56004 after the points.
  int line = 2;
  for (int i = 0; i < 6000; ++i) {
    std::string s;
    size_t len = rng() % 700;
    for (size_t k = 0; k < len; ++k) s.push_back(static_cast<char>('a' + rng() % 26));
    // Ends every seventh string in a quote, a q and a backslash. Once escaped, a backslash pair
    // stands right before the closing quote, where a reader that loses its escape state between
    // chunks would misjudge the end.
    if (i % 7 == 0) s += "\"q\\";
    w.strings.push_back(s);
    std::string escaped;
    for (char c : s) {
      if (c == '"' || c == '\\') escaped.push_back('\\');
      escaped.push_back(c);
    }
    w.text += " \"" + escaped + "\",  # " + std::string(rng() % 300, '#') + "\r\n";
    ++line;
  }
  w.text += "] }\r\nCoordinate { point [\r\n";
  line += 2;
  char buf[64];
  for (int i = 0; i < 150000; ++i) {
    float v = std::uniform_real_distribution<float>(-1000, 1000)(rng);
    // One to nine significant digits vary the token length and sometimes bring in an exponent:
    // 123.456 at two digits prints as 1.2e+02.
    std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 9), static_cast<double>(v));
    w.text += buf;
    float parsed = 0;
    // The expected value comes from the printed text, not from v, because printing rounds: the
    // 1.2e+02 above must be read as 120.
    std::from_chars(buf, buf + std::strlen(buf), parsed);
    w.points.push_back(parsed);
    if (i % 3 == 2) {
      w.text += ",\r\n";
      ++line;
    } else {
      w.text += ' ';
    }
  }
  w.text += "] }\r\nDEF Last Group {}\r\n";
  // The "] }" sits on line + 1 and DEF Last on line + 2, that is 56006.
  w.last_line = line + 2;
  return w;
}

// A failed ASSERT here returns from this helper alone; the calling test goes on with its next
// load.
void check_big_world(const SceneGraph& g, const BigWorld& w) {
  ASSERT_EQ(g.rootNodes().size(), 3u);
  auto info = g.rootNodes()[0]->getStrings("info");
  ASSERT_EQ(info.size(), w.strings.size());
  for (size_t i = 0; i < info.size(); ++i) ASSERT_EQ(info[i], w.strings[i]) << i;
  // Floats are compared exactly, so the loader must round each number just as from_chars does.
  EXPECT_EQ(floats(g.rootNodes()[1], "point"), w.points);
  EXPECT_EQ(g.rootNodes()[2]->sourceLine(), w.last_line);
}

TEST(Reader, TokensAcrossChunkBoundariesPlainAndGzip) {
  BigWorld w = big_world();
  // Guards the premise of the test: a world that shrank below 3 MiB would cross fewer chunk
  // boundaries.
  ASSERT_GT(w.text.size(), 3u << 20);
  TempDir dir;
  const std::string path = dir.write("big.wrl.gz", gzip_bytes(w.text));
  // The same three sources, plain text, gzip in memory and gzip on disk, must give equal results
  // with one thread and with four.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    vrml97::LoadOptions options;
    options.threads = threads;
    SceneGraph g;
    ASSERT_TRUE(loads(g, w.text, "big.wrl", options));
    check_big_world(g, w);
    SceneGraph gz;
    ASSERT_TRUE(loads(gz, gzip_bytes(w.text), "big.wrl.gz", options));
    check_big_world(gz, w);
    SceneGraph from_file;
    ASSERT_TRUE(loads_file(from_file, path, options));
    check_big_world(from_file, w);
  }
}

TEST(Reader, ErrorLateInABigFileHasTheRightLineAndText) {
  BigWorld w = big_world();
  w.text += "Sphere { radius x 2 }\r\n";
  SceneGraph g;
  const vrml97::LoadResult r = g.loadFromMemory(w.text, "big.wrl");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.line, w.last_line + 1);
  EXPECT_EQ(r.token, "x");
  EXPECT_EQ(r.line_text, "Sphere { radius x 2 }");
  // The offset is the 0-based byte position of the bad token: the text's size less the 7 bytes
  // from "x" to the end, CRLF included.
  EXPECT_EQ(r.offset, w.text.size() - std::string("x 2 }\r\n").size());
}

TEST(Reader, VeryLongLinesAndStrings) {
  std::string big(3 << 20, 'x');
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("WorldInfo { title \"" + big + "\" }")));
  EXPECT_EQ(g.rootNodes()[0]->getStrings("title")[0].size(), big.size());
  // An error at the end of a 1 MB line: the right line, a cut line text, no trouble.
  std::string line = "Coordinate { point [";
  for (int i = 0; i < 100000; ++i) line += " 1 2 3";
  line += " oops ] }";
  const vrml97::LoadResult r = g.loadFromMemory(world(line), "long.wrl");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.token, "oops");
  EXPECT_EQ(r.offset, world(line).find("oops"));
  EXPECT_FALSE(r.line_text.empty());
  EXPECT_LE(r.line_text.size(), line.size());
  // However the line is cut, the part around the bad token must survive.
  EXPECT_NE(r.line_text.find("oops ] }"), std::string::npos);
  // Names have a bound.
  EXPECT_EQ(
      g.loadFromMemory(world("DEF " + std::string(5000, 'n') + " Group {}"), "name.wrl").status,
      LoadStatus::limit_exceeded);
}

// A source that fails with an exception the reader never throws on purpose: a fault of the
// reader's own making, which is neither the file's nor a limit's.
class ThrowingSource : public vrml97::detail::ByteSource {
 public:
  long read(char*, size_t) override { throw std::runtime_error("boom"); }
};

TEST(Reader, AStrayExceptionIsAnInternalErrorNotALimit) {
  vrml97::detail::GraphData data(uint64_t(1) << 30);
  vrml97::detail::Loader loader(data, vrml97::LoadOptions());
  const vrml97::LoadResult r = loader.load(std::make_unique<ThrowingSource>(), "stray.wrl", "");
  EXPECT_EQ(r.status, LoadStatus::internal_error);
  EXPECT_EQ(r.message, "internal error: boom");
  EXPECT_EQ(r.file, "stray.wrl");
}

TEST(Reader, GzipFaultsAreErrorsNotCrashes) {
  std::string text = world("Group { children [ Shape { geometry Box {} } ] }\n");
  std::string gz = gzip_bytes(text);
  SceneGraph g;
  ASSERT_TRUE(loads(g, gz));
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->typeName(), "Shape");
  // Two members one after the other read as one text.
  ASSERT_TRUE(loads(g, gzip_bytes(world("Group {}\n")) + gzip_bytes("Transform {}\n")));
  // The second member carries no header of its own, since the joined text needs just one. A count
  // of 2 also shows that a load replaces the graph: the Group of the load before is gone.
  EXPECT_EQ(g.rootNodes().size(), 2u);

  // A gzip member ends in an 8-byte trailer of checksum and length; dropping 10 bytes also cuts
  // into the compressed data.
  std::string truncated = gz.substr(0, gz.size() - 10);
  const vrml97::LoadResult cut = g.loadFromMemory(truncated, "t.wrl.gz");
  EXPECT_EQ(cut.status, LoadStatus::io_error);
  EXPECT_NE(cut.message.find("gzip"), std::string::npos) << cut;

  std::string corrupt = gz;
  // Starts past the 10-byte gzip header and stops before the trailer, so the stream is still
  // recognised as gzip and the damage lies in the compressed data.
  for (size_t i = 12; i < corrupt.size() - 8; i += 3)
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  const LoadStatus status = g.loadFromMemory(corrupt, "c.wrl.gz").status;
  // Damaged data may fail to inflate or may first yield wrong text, so the test accepts whichever
  // stage reports it.
  EXPECT_TRUE(status == LoadStatus::io_error || status == LoadStatus::syntax_error ||
              status == LoadStatus::bad_header);

  EXPECT_EQ(g.loadFromMemory(gz + "garbage", "g.wrl.gz").status, LoadStatus::io_error);
  EXPECT_EQ(g.loadFromMemory(std::string("\x1f\x8b", 2), "m.wrl.gz").status, LoadStatus::io_error);
}

TEST(Reader, GzipInlineTargets) {
  TempDir dir;
  dir.write("part.wrl.gz", gzip_bytes(world("DEF Part Shape { geometry Cone {} }\n")));
  dir.write("broken.wrl.gz",
            gzip_bytes(world("Shape {\n geometry Cone { height x }\n}\n")).substr(0, 30));
  std::string main = dir.write("main.wrl", world("Inline { url \"part.wrl.gz\" }\n"));
  SceneGraph g;
  const vrml97::LoadResult good = g.load(main);
  ASSERT_TRUE(good) << good;
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 1u);
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->defName(), "Part");
  // A broken one costs only itself.
  std::string bad = dir.write("bad.wrl", world("Inline { url \"broken.wrl.gz\" }\nGroup {}\n"));
  ASSERT_TRUE(loads_file(g, bad));
  ASSERT_EQ(g.rootNodes().size(), 2u);
  // The Inline node itself stays as a root, merely without children, and the Group after it still
  // loads.
  EXPECT_TRUE(g.rootNodes()[0]->children().empty());
  ASSERT_EQ(g.warnings().size(), 1u);
  EXPECT_EQ(g.warnings()[0].message,
            "Inline '" + folder_of(bad) +
                "broken.wrl.gz' is broken (line 1: truncated gzip stream): skipped");
}

// A gzip stream cut short is reported at the line where the text stopped: the world's own
// failure, or the warning of an Inline naming it.
TEST(Reader, TruncatedGzipNamesTheLineWhereItStopped) {
  std::string text = "#VRML V2.0 utf8\n";
  for (int i = 0; i < 3000; ++i)
    text += "Transform { translation " + std::to_string(i) + " 0 0 }\n";
  std::string gz = gzip_bytes(text, 0);  // stored blocks: the text comes out as the bytes go in
  TempDir dir;
  std::string part = dir.write("trunc.wrl.gz", gz.substr(0, gz.size() / 2));
  SceneGraph g;
  const vrml97::LoadResult r = g.load(part);
  EXPECT_EQ(r.status, LoadStatus::io_error);
  EXPECT_EQ(r.file, part);
  EXPECT_EQ(r.message, "truncated gzip stream");
  EXPECT_GT(r.line, 1000);
  EXPECT_LT(r.line, 2000);
  std::string main = dir.write("main.wrl", world("Group {}\nInline { url \"trunc.wrl.gz\" }\n"));
  ASSERT_TRUE(loads_file(g, main));
  ASSERT_EQ(g.warnings().size(), 1u);
  EXPECT_EQ(g.warnings()[0].message, "Inline '" + part + "' is broken (line " +
                                         std::to_string(r.line) +
                                         ": truncated gzip stream): skipped");
  // Two different lines are reported: the warning's own is that of the Inline in main.wrl, while
  // the one inside the message counts in the truncated file.
  EXPECT_EQ(g.warnings()[0].line, 3);
}

TEST(Reader, ManyDefsAndUses) {
  const int n = 200000;
  std::string text = "#VRML V2.0 utf8\n";
  for (int i = 0; i < n; ++i) text += "DEF N" + std::to_string(i) + " Group {}\n";
  text += "Group { children [";
  // Names every thousandth node, 200 in all, so entry 7 is N7000, which is also root 7000.
  for (int i = 0; i < n; i += 1000) text += " USE N" + std::to_string(i);
  text += " ] }\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  ASSERT_EQ(g.rootNodes().size(), static_cast<size_t>(n) + 1);
  auto uses = g.rootNodes()[n]->children();
  ASSERT_EQ(uses.size(), static_cast<size_t>(n / 1000));
  // Compares pointers: a USE lists the very node that DEF made, not a copy.
  EXPECT_EQ(uses[7], g.rootNodes()[7000]);
  EXPECT_EQ(uses[7]->defName(), "N7000");
}

TEST(Reader, ScriptWithManyDeclarations) {
  std::string text = "#VRML V2.0 utf8\nScript {\n";
  for (int i = 0; i < 50000; ++i)
    text += "field SFInt32 f" + std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "}\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  // Each field's value equals the number in its name, so a lookup that lands on the wrong field
  // shows up as a wrong value.
  EXPECT_EQ(g.rootNodes()[0]->getInt32("f49999"), 49999);
  EXPECT_EQ(g.rootNodes()[0]->getInt32("f123"), 123);
}

}  // namespace
