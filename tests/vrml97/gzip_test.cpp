// The gzip reader: every kind of deflate stream and header gives its text, in any read sizes and
// read ahead on a thread of its own or not; every fault gives its own report after the bytes
// that came before it.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "test_util.h"

namespace {

using vrml97::detail::ByteSource;

// What a source gave: its bytes, how it stopped, and what one more read said after that.
struct Outcome {
  std::string bytes;
  long last = 0;  // 0: the end; -1: a failure
  std::string error;
  long again = 0;  // the read after the last one
  std::string error_again;
};

// The sizes a reader asks for, in turn.
struct ReadSizes {
  const char* name;
  std::vector<size_t> sizes;
};

const ReadSizes kLargeReads{"reads of 1 MiB", {1 << 20}};
const ReadSizes kMixedReads{"reads of changing sizes, single bytes among them", {65536, 1, 3001, 1 << 20, 17}};
const ReadSizes kSmallReads{"reads of 4 KiB", {4096}};

// Reads to the end or the failure.
Outcome read_all(ByteSource& source, const ReadSizes& reads) {
  constexpr size_t kRunaway = 64u << 20;  // far more than any stream here inflates to
  Outcome o;
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0;; ++i) {
    const long got = source.read(buffer.data(), reads.sizes[i % reads.sizes.size()]);
    if (got <= 0) {
      o.last = got;
      break;
    }
    o.bytes.append(buffer.data(), static_cast<size_t>(got));
    if (o.bytes.size() > kRunaway) {
      o.last = -2;
      o.error = "runaway: more bytes than the test could expect";
      return o;
    }
  }
  if (o.last < 0) o.error = source.error();
  o.again = source.read(buffer.data(), 4096);
  if (o.again < 0) o.error_again = source.error();
  return o;
}

Outcome read_gzip(const std::string& gz, unsigned threads, const ReadSizes& reads = kLargeReads) {
  auto source = vrml97::detail::open_memory_source(gz, threads);
  return read_all(*source, reads);
}

// How a gzip member is made.
struct Recipe {
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  int mem_level = 8;          // 1 makes a block every 128 symbols or so
  int flush = Z_NO_FLUSH;     // given after every `flush_every` bytes of text
  size_t flush_every = 0;
  bool named = false;         // a header with an extra field, a name and a comment
};

void deflate_all(z_stream& z, int flush, std::string& out) {
  for (;;) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = deflate(&z, flush);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) << rc;
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END || rc < 0) return;
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) return;
  }
}

std::string gzip_member(const std::string& text, const Recipe& r) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, r.level, Z_DEFLATED, 16 + MAX_WBITS, r.mem_level, r.strategy), Z_OK);
  gz_header header{};
  std::string extra = "PV\x04\x00test", name = "world.wrl", comment = "made by a test";
  if (r.named) {
    header.text = 1;
    header.time = 1700000000;
    header.os = 3;
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  }
  std::string out;
  const size_t slice = r.flush_every != 0 ? r.flush_every : std::max<size_t>(text.size(), 1);
  for (size_t at = 0; at < text.size(); at += slice) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(std::min(slice, text.size() - at));
    deflate_all(z, r.flush_every != 0 ? r.flush : Z_NO_FLUSH, out);
  }
  z.avail_in = 0;
  deflate_all(z, Z_FINISH, out);
  deflateEnd(&z);
  return out;
}

// World-like lines: nodes, DEF names, numbers.
std::string world_text(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  const char* geometry[] = {"Box { size 1 2 3 }", "Sphere { radius 0.5 }", "Cone { }",
                            "Cylinder { height 2 radius 0.25 }"};
  std::string text = "#VRML V2.0 utf8\n";
  char line[320];
  auto number = [&] { return std::uniform_int_distribution<int>(-99999, 99999)(rng) / 1000.0; };
  for (int i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line,
                  "DEF N%d Transform { translation %.3f %.3f %.3f children Shape { appearance Appearance "
                  "{ material Material { diffuseColor %.2f %.2f %.2f } } geometry %s } }\n",
                  i, number(), number(), number(), number() / 100, number() / 100, number() / 100,
                  geometry[rng() % 4]);
    text += line;
  }
  text.resize(bytes);
  return text;
}

std::string random_bytes(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(rng());
  return text;
}

// Incompressible runs and text by turns: stored blocks between coded ones.
std::string mixed_text(size_t bytes, unsigned seed) {
  std::string text;
  for (unsigned i = 0; text.size() < bytes; ++i)
    text += i % 2 == 0 ? random_bytes(20000, seed + i) : world_text(30000, seed + i);
  text.resize(bytes);
  return text;
}

// A gzip stream of one or more members, and the text it holds.
struct Stream {
  std::string gz;
  std::string text;
};

struct Member {
  std::string text;
  Recipe recipe;
};

Stream stream_of(const std::vector<Member>& members) {
  Stream s;
  for (const Member& m : members) {
    s.gz += gzip_member(m.text, m.recipe);
    s.text += m.text;
  }
  return s;
}

Recipe level(int l, int mem_level = 8) {
  Recipe r;
  r.level = l;
  r.mem_level = mem_level;
  return r;
}

Recipe flushing(int flush, size_t every) {
  Recipe r;
  r.flush = flush;
  r.flush_every = every;
  return r;
}

Recipe strategy(int s, int mem_level = 8) {
  Recipe r;
  r.strategy = s;
  r.mem_level = mem_level;
  return r;
}

Recipe named() {
  Recipe r;
  r.named = true;
  return r;
}

struct StreamCase {
  const char* name;
  std::function<Stream()> make;
  bool read_ahead = false;  // large enough to be read ahead with more than one thread
};

// Packed size from which the reader inflates ahead on a thread of its own.
constexpr size_t kReadAheadPacked = 1 << 20;

const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {
      {"level 1", [] { return stream_of({{world_text(300000, 1), level(1)}}); }},
      {"level 9", [] { return stream_of({{world_text(300000, 3), level(9)}}); }},
      {"a block every few hundred bytes", [] { return stream_of({{world_text(200000, 4), level(6, 1)}}); }},
      {"level 0: stored blocks only", [] { return stream_of({{world_text(200000, 5), level(0)}}); }},
      {"sync flush every 5000 bytes", [] { return stream_of({{world_text(200000, 6), flushing(Z_SYNC_FLUSH, 5000)}}); }},
      {"full flush every 7000 bytes", [] { return stream_of({{world_text(200000, 7), flushing(Z_FULL_FLUSH, 7000)}}); }},
      {"fixed codes", [] { return stream_of({{world_text(200000, 8), strategy(Z_FIXED, 1)}}); }},
      {"Huffman codes only", [] { return stream_of({{world_text(200000, 9), strategy(Z_HUFFMAN_ONLY)}}); }},
      {"run lengths only", [] { return stream_of({{world_text(200000, 10), strategy(Z_RLE, 2)}}); }},
      {"random bytes and text by turns, read ahead",
       [] { return stream_of({{mixed_text(2400000, 13), level(6, 3)}}); }, true},
      {"empty", [] { return stream_of({{"", level(6)}}); }},
      {"header with an extra field, a name and a comment", [] { return stream_of({{world_text(100000, 15), named()}}); }},
      {"several members",
       [] {
         return stream_of({{world_text(200000, 17), level(6)},
                           {world_text(100000, 18), flushing(Z_SYNC_FLUSH, 3000)},
                           {"", level(6)},
                           {world_text(5000, 19), level(9)}});
       }},
      {"several members, read ahead",
       [] { return stream_of({{random_bytes(700000, 20), level(6)}, {random_bytes(700000, 21), level(1)}}); }, true},
  };
  return cases;
}

TEST(Gzip, GivesTheTextOfEveryKindOfStream) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    const Stream s = c.make();
    if (c.read_ahead) {
      ASSERT_GE(s.gz.size(), kReadAheadPacked);
    }
    for (unsigned threads : {1u, 4u}) {
      for (const ReadSizes* reads : {&kLargeReads, &kMixedReads, &kSmallReads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + reads->name);
        const Outcome got = read_gzip(s.gz, threads, *reads);
        EXPECT_EQ(got.last, 0) << got.error;
        EXPECT_TRUE(got.bytes == s.text) << got.bytes.size() << " bytes of " << s.text.size();
        EXPECT_EQ(got.again, 0);
      }
    }
  }
}

// Faults of a stream, each made from a good one, and the report each gives.
struct FaultCase {
  const char* name;
  size_t base;  // 0: one member; 1: two members
  std::function<std::string(std::string gz, size_t first_member)> fault;
  const char* error;
};

std::string cut(std::string gz, size_t at) { return gz.substr(0, at); }

std::string with_bytes(std::string gz, size_t at, size_t n, uint8_t x) {
  for (size_t i = at; i < at + n && i < gz.size(); ++i) gz[i] = static_cast<char>(gz[i] ^ x);
  return gz;
}

const std::vector<FaultCase>& fault_cases() {
  static const std::vector<FaultCase> cases = {
      {"truncated 30 bytes in", 0, [](std::string g, size_t) { return cut(g, 30); }, "truncated gzip stream"},
      {"truncated at a half", 0, [](std::string g, size_t) { return cut(g, g.size() / 2 + 1); }, "truncated gzip stream"},
      {"truncated where the trailer starts", 0, [](std::string g, size_t) { return cut(g, g.size() - 8); },
       "truncated gzip stream"},
      {"truncated inside the trailer", 0, [](std::string g, size_t) { return cut(g, g.size() - 5); },
       "truncated gzip stream"},
      {"one byte short", 0, [](std::string g, size_t) { return cut(g, g.size() - 1); }, "truncated gzip stream"},
      {"the first block's header changed", 0, [](std::string g, size_t) { return with_bytes(g, 10, 1, 0x06); },
       "corrupt gzip stream: invalid block"},
      {"wrong CRC", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 8, 1, 0x01); },
       "corrupt gzip stream: incorrect data check"},
      {"wrong size", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 4, 1, 0x01); },
       "corrupt gzip stream: incorrect data check"},
      {"garbage after the end", 0, [](std::string g, size_t) { return g + "junk"; },
       "corrupt gzip stream: data after its end"},
      {"0x1f 0x8b after the end", 0, [](std::string g, size_t) { return g + "\x1f\x8b"; }, "truncated gzip stream"},
      {"a header only after the end", 0,
       [](std::string g, size_t) { return g + std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); },
       "truncated gzip stream"},
      {"the first member's CRC wrong", 1, [](std::string g, size_t m) { return with_bytes(g, m - 8, 1, 0x80); },
       "corrupt gzip stream: incorrect data check"},
      {"the first member's trailer cut short", 1,
       [](std::string g, size_t m) { return g.substr(0, m - 3) + g.substr(m); },
       "corrupt gzip stream: incorrect data check"},
      {"the second member truncated", 1, [](std::string g, size_t m) { return cut(g, m + (g.size() - m) / 2); },
       "truncated gzip stream"},
      {"garbage between the members", 1, [](std::string g, size_t m) { return g.substr(0, m) + "xy" + g.substr(m); },
       "corrupt gzip stream: data after its end"},
  };
  return cases;
}

// Each fault gives its report, and the same bytes before it, in any read sizes and read ahead
// or not; the failure stays for the reads after it.
TEST(Gzip, FaultsGiveTheirReportAfterTheSameBytes) {
  const Recipe blocks = flushing(Z_SYNC_FLUSH, 20000);
  const Stream one = stream_of({{mixed_text(2400000, 51), blocks}});
  ASSERT_GE(one.gz.size(), kReadAheadPacked);
  const Member first{world_text(400000, 52), blocks};
  const Stream two = stream_of({first, {world_text(400000, 53), blocks}});
  const size_t first_member = gzip_member(first.text, first.recipe).size();
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const std::string gz = c.fault(c.base == 0 ? one.gz : two.gz, first_member);
    const Outcome want = read_gzip(gz, 1);
    EXPECT_EQ(want.last, -1);
    EXPECT_EQ(want.error, c.error);
    EXPECT_EQ(want.again, -1);
    EXPECT_EQ(want.error_again, c.error);
    const std::string& text = c.base == 0 ? one.text : two.text;
    EXPECT_TRUE(text.compare(0, want.bytes.size(), want.bytes) == 0) << "bytes not of the text before the fault";
    for (unsigned threads : {1u, 4u}) {
      for (const ReadSizes* reads : {&kMixedReads, &kSmallReads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + reads->name);
        const Outcome got = read_gzip(gz, threads, *reads);
        EXPECT_EQ(got.last, -1);
        EXPECT_EQ(got.error, want.error);
        EXPECT_TRUE(got.bytes == want.bytes) << got.bytes.size() << " bytes against " << want.bytes.size();
      }
    }
  }
}

}  // namespace
