// The gzip inflater that works on several threads gives what the one-thread inflater gives: the
// same bytes whatever the stream holds and wherever it is cut into pieces, and for the faults
// here the same report after the same bytes (fuzz_inflate covers faults at large, where the text
// before the report may end a little apart).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "byte_source.h"
#include "parallel_inflate.h"
#include "test_util.h"

namespace {

using vrml97::detail::ByteSource;
using vrml97::detail::PackedBytes;
using vrml97::detail::ParallelInflateSettings;

// Stored bytes held in a string; asking past its end is an error, as a file that got shorter.
class StringBytes final : public PackedBytes {
 public:
  explicit StringBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
  uint64_t size() const override { return m_bytes.size(); }
  bool read_at(uint64_t offset, void* dst, size_t n, std::string& error) const override {
    if (offset > m_bytes.size() || n > m_bytes.size() - offset) {
      error = "read past the end of the test bytes";
      return false;
    }
    std::memcpy(dst, m_bytes.data() + offset, n);
    return true;
  }

 private:
  std::string m_bytes;
};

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

std::string describe(const Outcome& o) {
  std::string s = std::to_string(o.bytes.size()) + " bytes, then ";
  s += o.last == 0 ? std::string("the end") : "failure '" + o.error + "'";
  s += "; read again: " + std::to_string(o.again);
  if (o.again < 0) s += " '" + o.error_again + "'";
  return s;
}

::testing::AssertionResult same_outcome(const Outcome& want, const Outcome& got) {
  if (want.bytes == got.bytes && want.last == got.last && want.error == got.error &&
      want.again == got.again && want.error_again == got.error_again)
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "expected " << describe(want) << "\n     got " << describe(got);
  const size_t common = std::min(want.bytes.size(), got.bytes.size());
  const auto diff = std::mismatch(want.bytes.begin(), want.bytes.begin() + static_cast<ptrdiff_t>(common),
                                  got.bytes.begin());
  if (diff.first != want.bytes.begin() + static_cast<ptrdiff_t>(common))
    failure << "\n     first different byte at " << (diff.first - want.bytes.begin());
  return failure;
}

// The one-thread inflater over the same bytes.
Outcome one_thread(const std::shared_ptr<const PackedBytes>& packed, const ReadSizes& reads = kLargeReads) {
  auto source = vrml97::detail::open_gzip_at(packed, 0);
  return read_all(*source, reads);
}

std::shared_ptr<const PackedBytes> packed_of(std::string bytes) {
  return std::make_shared<StringBytes>(std::move(bytes));
}

// How a gzip member is made.
struct Recipe {
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  int mem_level = 8;          // 1 makes a block every 128 symbols or so
  int flush = Z_NO_FLUSH;     // given after every `flush_every` bytes of text
  size_t flush_every = 0;
  bool named = false;         // a header with an extra field, a name and a comment
  bool header_crc = false;    // and its own CRC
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
  if (r.named || r.header_crc) {
    header.text = 1;
    header.time = 1700000000;
    header.os = 3;
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = r.header_crc ? 1 : 0;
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

// Texts, made from a seed.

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

// World lines with runs copied from nearly 32 KiB back, which deflate reaches across pieces.
std::string far_repeats_text(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = world_text(40000, seed);
  while (text.size() < bytes) {
    const size_t back = 30000 + rng() % 2700, length = 258 + rng() % 700;
    const std::string copied = text.substr(text.size() - back, length);
    text += copied;
    text += world_text(200 + rng() % 600, static_cast<unsigned>(rng()));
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

// Nearly the same line over and over: each piece inflates to far more than 16 times its size.
std::string repetitive_text(size_t bytes) {
  std::string text;
  char line[80];
  for (int i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "Shape { geometry Box { size 1 1 1 } } # %d\n", i / 64);
    text += line;
  }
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

Recipe named(bool header_crc) {
  Recipe r;
  r.named = true;
  r.header_crc = header_crc;
  return r;
}

struct StreamCase {
  const char* name;
  std::function<Stream()> make;
  bool may_decline = false;  // a header the reader leaves to the one-thread inflater
};

const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {
      {"level 1", [] { return stream_of({{world_text(1200000, 1), level(1)}}); }},
      {"level 6", [] { return stream_of({{world_text(1200000, 2), level(6)}}); }},
      {"level 9", [] { return stream_of({{world_text(1200000, 3), level(9)}}); }},
      {"level 6, a block every few hundred bytes", [] { return stream_of({{world_text(600000, 4), level(6, 1)}}); }},
      {"level 0: stored blocks only", [] { return stream_of({{world_text(700000, 5), level(0)}}); }},
      {"sync flush every 5000 bytes", [] { return stream_of({{world_text(1000000, 6), flushing(Z_SYNC_FLUSH, 5000)}}); }},
      {"full flush every 7000 bytes", [] { return stream_of({{world_text(1000000, 7), flushing(Z_FULL_FLUSH, 7000)}}); }},
      {"fixed codes", [] { return stream_of({{world_text(800000, 8), strategy(Z_FIXED, 1)}}); }},
      {"Huffman codes only", [] { return stream_of({{world_text(800000, 9), strategy(Z_HUFFMAN_ONLY)}}); }},
      {"run lengths only", [] { return stream_of({{world_text(800000, 10), strategy(Z_RLE, 2)}}); }},
      {"runs copied from nearly 32 KiB back", [] { return stream_of({{far_repeats_text(1000000, 11), level(9, 2)}}); }},
      {"random bytes", [] { return stream_of({{random_bytes(600000, 12), level(6)}}); }},
      {"random bytes and text by turns", [] { return stream_of({{mixed_text(1000000, 13), level(6, 3)}}); }},
      {"more than 16 times smaller", [] { return stream_of({{repetitive_text(3000000), level(9)}}); }},
      {"shorter than 32 KiB", [] { return stream_of({{world_text(32000, 14), level(1, 1)}}); }},
      {"empty", [] { return stream_of({{"", level(6)}}); }},
      {"header with an extra field, a name and a comment", [] { return stream_of({{world_text(600000, 15), named(false)}}); }},
      {"header with its own CRC", [] { return stream_of({{world_text(300000, 16), named(true)}}); }, true},
      {"several members",
       [] {
         return stream_of({{world_text(700000, 17), level(6)},
                           {world_text(300000, 18), flushing(Z_SYNC_FLUSH, 3000)},
                           {"", level(6)},
                           {world_text(5000, 19), level(9)}});
       }},
      {"a small member, then a large one",
       [] { return stream_of({{world_text(300, 20), level(6)}, {world_text(800000, 21), level(6, 1)}}); }},
  };
  return cases;
}

const std::vector<ParallelInflateSettings>& piece_settings() {
  static const std::vector<ParallelInflateSettings> settings = {
      {2, 4096, {}}, {4, 4096, {}}, {2, 16384, {}}, {4, 16384, {}}};
  return settings;
}

std::string settings_name(const ParallelInflateSettings& s) {
  return std::to_string(s.threads) + " threads, pieces of " + std::to_string(s.piece_bytes) + " bytes, " +
         std::to_string(s.starts.size()) + " starts given";
}

// Reads `gz` on several threads, in large reads and in reads of changing sizes, and compares
// with what the one-thread inflater gave.
void expect_like_one_thread(const std::string& gz, const ParallelInflateSettings& settings,
                            const Outcome& want, bool may_decline = false) {
  SCOPED_TRACE(settings_name(settings));
  for (const ReadSizes* reads : {&kLargeReads, &kMixedReads, &kSmallReads}) {
    SCOPED_TRACE(reads->name);
    auto parallel = vrml97::detail::open_parallel_gzip(packed_of(gz), settings);
    if (parallel == nullptr) {
      EXPECT_TRUE(may_decline) << "the several-thread inflater declined a plain gzip header";
      return;
    }
    EXPECT_TRUE(same_outcome(want, read_all(*parallel, *reads)));
  }
}

// What comes before a fault is the stream's, not the reader's: the same in any read sizes.
void expect_one_thread_alike_in_any_reads(const std::string& gz, const Outcome& want) {
  for (const ReadSizes* reads : {&kMixedReads, &kSmallReads})
    EXPECT_TRUE(same_outcome(want, one_thread(packed_of(gz), *reads))) << "one-thread inflater, " << reads->name;
}

TEST(ParallelInflate, GivesTheTextOfEveryKindOfStream) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    const Stream s = c.make();
    const Outcome want = one_thread(packed_of(s.gz));
    // The reference itself: every byte of the text, and a clean end.
    ASSERT_EQ(want.last, 0) << want.error;
    ASSERT_TRUE(want.bytes == s.text) << "one-thread inflater: " << want.bytes.size() << " bytes of "
                                      << s.text.size();
    for (const ParallelInflateSettings& settings : piece_settings())
      expect_like_one_thread(s.gz, settings, want, c.may_decline);
  }
}

// A world in memory large enough to be inflated on several threads, with the default pieces.
TEST(ParallelInflate, LargeWorldInMemoryGivesItsText) {
  const Stream s = stream_of({{mixed_text(4500000, 91), level(6)}, {world_text(300000, 92), level(9)}});
  ASSERT_GE(s.gz.size(), 2u << 20) << "too small to be inflated on several threads";
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto source = vrml97::detail::open_memory_source(s.gz, threads);
    const Outcome got = read_all(*source, kMixedReads);
    EXPECT_EQ(got.last, 0) << got.error;
    EXPECT_TRUE(got.bytes == s.text) << got.bytes.size() << " bytes of " << s.text.size();
  }
}

// A gzip file large enough for several threads is read on them when their buffers fit in the
// budget the load gives (a share of its memory limit), and on one thread under a tighter one.
TEST(ParallelInflate, TightBudgetKeepsOneThread) {
  const Stream s = stream_of({{mixed_text(4500000, 93), level(6)}});
  ASSERT_GE(s.gz.size(), 2u << 20) << "too small to be inflated on several threads";
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("parallel_inflate_" + std::to_string(::getpid()) + ".gz")).string();
  std::ofstream(path, std::ios::binary) << s.gz;
  ParallelInflateSettings settings;
  settings.threads = 4;
  const size_t parallel = vrml97::detail::parallel_gzip_buffer_bytes(settings);
  for (const uint64_t budget : {uint64_t(parallel), uint64_t(parallel - 1)}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    std::string error;
    auto source = vrml97::detail::open_file_source(path, error, 4, budget);
    ASSERT_NE(source, nullptr) << error;
    if (budget >= parallel) {
      EXPECT_EQ(source->buffer_bytes(), parallel);
    } else {
      EXPECT_LT(source->buffer_bytes(), parallel / 2);  // the one-thread inflater read ahead
    }
    const Outcome got = read_all(*source, kLargeReads);
    EXPECT_EQ(got.last, 0) << got.error;
    EXPECT_TRUE(got.bytes == s.text);
  }
  std::filesystem::remove(path);
}

// Where every block of a gzip member's deflate stream starts, read with zlib's own inflater.
struct BlockStart {
  uint64_t bit;
  bool last;
  unsigned type;  // 0 stored, 1 fixed codes, 2 dynamic codes
};

// `dictionary`: the stream's copies reach into these bytes before it (its header is 10 bytes).
std::vector<BlockStart> block_starts(const std::string& gz, const std::string& dictionary = "") {
  std::vector<BlockStart> blocks;
  z_stream z{};
  const size_t skipped = dictionary.empty() ? 0 : 10;
  EXPECT_EQ(inflateInit2(&z, dictionary.empty() ? 16 + MAX_WBITS : -MAX_WBITS), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + skipped));
  z.avail_in = static_cast<uInt>(gz.size() - skipped);
  auto add = [&](uint64_t bit) {
    const size_t byte = static_cast<size_t>(bit / 8);
    const unsigned two = static_cast<unsigned char>(gz[byte]) |
                         (byte + 1 < gz.size() ? static_cast<unsigned char>(gz[byte + 1]) << 8 : 0u);
    const unsigned head = two >> (bit % 8) & 7;
    blocks.push_back({bit, (head & 1) != 0, head >> 1});
  };
  if (skipped != 0) add(skipped * 8);  // a raw stream's first block is not stopped at
  std::vector<unsigned char> out(1 << 16);
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      ADD_FAILURE() << "zlib could not walk the blocks: " << rc;
      break;
    }
    // 128: at a block's end, not stopped for want of room; 64: it was the last block.
    if ((z.data_type & 128) == 0 || (z.data_type & 64) != 0) continue;
    const uint64_t bit = (skipped + z.total_in) * 8 - static_cast<uint64_t>(z.data_type & 7);
    if (!blocks.empty() && blocks.back().bit == bit) continue;
    add(bit);
  }
  inflateEnd(&z);
  return blocks;
}

// The bit offsets of the blocks after the first, where the pieces after the first may start.
std::vector<uint64_t> later_starts(const std::vector<BlockStart>& blocks) {
  std::vector<uint64_t> starts;
  for (size_t i = 1; i < blocks.size(); ++i) starts.push_back(blocks[i].bit);
  return starts;
}

struct StartsCase {
  const char* name;
  std::function<std::vector<uint64_t>(const std::vector<BlockStart>&, uint64_t file_bits)> starts;
};

std::vector<uint64_t> moved_one(const std::vector<BlockStart>& blocks, size_t which, int64_t by) {
  std::vector<uint64_t> starts = later_starts(blocks);
  if (starts.empty()) return starts;
  uint64_t& s = starts[std::min(which, starts.size() - 1)];
  s = static_cast<uint64_t>(static_cast<int64_t>(s) + by);
  return starts;
}

const std::vector<StartsCase>& starts_cases() {
  using Blocks = std::vector<BlockStart>;
  static const std::vector<StartsCase> cases = {
      {"at every block", [](const Blocks& b, uint64_t) { return later_starts(b); }},
      {"one start a bit late", [](const Blocks& b, uint64_t) { return moved_one(b, b.size() / 2, 1); }},
      {"one start a bit early", [](const Blocks& b, uint64_t) { return moved_one(b, b.size() / 3, -1); }},
      {"one start a byte late", [](const Blocks& b, uint64_t) { return moved_one(b, b.size() / 4, 8); }},
      {"the last block's start three bits late",
       [](const Blocks& b, uint64_t) { return moved_one(b, b.size(), 3); }},
      {"every start a bit late",
       [](const Blocks& b, uint64_t) {
         std::vector<uint64_t> s = later_starts(b);
         for (uint64_t& x : s) ++x;
         return s;
       }},
      {"every 9001st bit, no block starts",
       [](const Blocks& b, uint64_t bits) {
         std::vector<uint64_t> s;
         for (uint64_t x = b.front().bit + 9001; x < bits; x += 9001) s.push_back(x);
         return s;
       }},
      {"at the file's last bit and past the end",
       [](const Blocks& b, uint64_t bits) {
         std::vector<uint64_t> s = later_starts(b);
         s.resize(std::min<size_t>(s.size(), 3));
         for (uint64_t x : {bits - 1, bits, bits + 8, bits * 2, UINT64_MAX - 1}) s.push_back(x);
         return s;
       }},
      {"in the trailer",
       [](const Blocks& b, uint64_t bits) {
         std::vector<uint64_t> s = later_starts(b);
         s.push_back(bits - 64);
         s.push_back(bits - 20);
         return s;
       }},
      {"decreasing",
       [](const Blocks& b, uint64_t) {
         std::vector<uint64_t> s = later_starts(b);
         std::reverse(s.begin(), s.end());
         return s;
       }},
      {"going back now and then",
       [](const Blocks& b, uint64_t) {
         std::vector<uint64_t> s = later_starts(b);
         for (size_t i = 2; i < s.size(); i += 3) std::swap(s[i - 1], s[i]);
         return s;
       }},
      {"every start twice",
       [](const Blocks& b, uint64_t) {
         std::vector<uint64_t> s;
         for (uint64_t x : later_starts(b)) s.insert(s.end(), {x, x});
         return s;
       }},
      {"inside the gzip header first",
       [](const Blocks& b, uint64_t) {
         std::vector<uint64_t> s = {0, 3, 40};
         for (uint64_t x : later_starts(b)) s.push_back(x);
         return s;
       }},
  };
  return cases;
}

// The pieces are what is read: a stream of many blocks goes through them, none read on one
// thread; after a start that is no block start the rest is read on one thread, the bytes the same.
TEST(ParallelInflate, ReadsInPiecesAndAloneOnlyAfterAWrongStart) {
  const Stream s = stream_of({{world_text(1000000, 95), level(6, 1)}});  // a block every few hundred bytes
  const Outcome want = one_thread(packed_of(s.gz));
  ASSERT_EQ(want.last, 0) << want.error;
  const std::vector<BlockStart> blocks = block_starts(s.gz);
  ASSERT_GE(s.gz.size(), 16 * 4096u);
  const struct {
    const char* name;
    std::vector<uint64_t> starts;
    bool alone;
  } cases[] = {{"block starts found", {}, false},
               {"a start one bit late", moved_one(blocks, blocks.size() / 2, 1), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParallelInflateSettings::Report report;
    const ParallelInflateSettings settings{4, 4096, c.starts, &report};
    auto parallel = vrml97::detail::open_parallel_gzip(packed_of(s.gz), settings);
    ASSERT_NE(parallel, nullptr);
    EXPECT_TRUE(same_outcome(want, read_all(*parallel, kLargeReads)));
    EXPECT_EQ(report.alone, c.alone);
    // Found starts: a piece in nearly every region; a wrong start: the pieces before it.
    EXPECT_GE(report.pieces, c.alone ? 2 : s.gz.size() / 4096 - 2);
  }
}

TEST(ParallelInflate, WrongPieceStartsGiveTheSameBytes) {
  const std::vector<StreamCase> streams = {
      {"level 6, a block every few hundred bytes", [] { return stream_of({{world_text(300000, 31), level(6, 1)}}); }},
      {"level 0: stored blocks only", [] { return stream_of({{world_text(300000, 32), level(0)}}); }},
      {"fixed codes", [] { return stream_of({{world_text(200000, 33), strategy(Z_FIXED, 1)}}); }},
      {"sync flush every 3000 bytes", [] { return stream_of({{world_text(300000, 34), flushing(Z_SYNC_FLUSH, 3000)}}); }},
      {"random bytes and text by turns", [] { return stream_of({{mixed_text(300000, 35), level(6, 2)}}); }},
      {"shorter than 32 KiB", [] { return stream_of({{world_text(30000, 36), level(6, 1)}}); }},
      {"two members", [] {
         return stream_of({{world_text(100000, 37), level(6, 1)}, {world_text(100000, 38), level(6, 1)}});
       }},
  };
  for (const StreamCase& c : streams) {
    SCOPED_TRACE(c.name);
    const Stream s = c.make();
    const std::vector<BlockStart> blocks = block_starts(s.gz);
    ASSERT_GE(blocks.size(), 3u) << "too few blocks to cut between";
    const Outcome want = one_thread(packed_of(s.gz));
    ASSERT_EQ(want.last, 0) << want.error;
    ASSERT_TRUE(want.bytes == s.text);
    for (const StartsCase& starts : starts_cases()) {
      SCOPED_TRACE(starts.name);
      for (unsigned threads : {2u, 4u}) {
        ParallelInflateSettings settings{threads, 4096, starts.starts(blocks, s.gz.size() * 8)};
        expect_like_one_thread(s.gz, settings, want);
      }
    }
  }
}

// The block walk above is what the cases of wrong starts are made from: it must see every block.
TEST(ParallelInflate, BlockWalkFindsTheBlocksTheStreamWasMadeOf) {
  // A sync flush ends a block with an empty stored one and starts another after it.
  const std::string text = world_text(50000, 41);
  const Stream s = stream_of({{text, flushing(Z_SYNC_FLUSH, 10000)}});
  const std::vector<BlockStart> blocks = block_starts(s.gz);
  size_t empty_stored = 0, last = 0;
  for (const BlockStart& b : blocks) {
    last += b.last;
    if (b.type == 0 && !b.last) {
      const size_t len_at = static_cast<size_t>((b.bit + 3 + 7) / 8);
      empty_stored += s.gz.compare(len_at, 4, std::string("\x00\x00\xff\xff", 4)) == 0;
    }
  }
  EXPECT_EQ(empty_stored, 5u);
  EXPECT_EQ(last, 1u);
  EXPECT_TRUE(blocks.back().last);
  // The first block starts right after the 10-byte header.
  EXPECT_EQ(blocks.front().bit, 80u);
  // find_block_start agrees on where the dynamic blocks are.
  StringBytes packed(s.gz);
  for (const BlockStart& b : blocks) {
    if (b.type != 2 || b.last) continue;
    EXPECT_EQ(vrml97::detail::find_block_start(packed, b.bit, b.bit + 1), b.bit);
  }
}

// Faults of a stream, each made from a good one.
struct FaultCase {
  const char* name;
  size_t base;  // 0: one member; 1: two members
  std::function<std::string(std::string gz, size_t first_member)> fault;
};

std::string cut(std::string gz, size_t at) { return gz.substr(0, at); }

std::string with_bytes(std::string gz, size_t at, size_t n, uint8_t x) {
  for (size_t i = at; i < at + n && i < gz.size(); ++i) gz[i] = static_cast<char>(gz[i] ^ x);
  return gz;
}

const std::vector<FaultCase>& fault_cases() {
  static const std::vector<FaultCase> cases = {
      {"truncated 30 bytes in", 0, [](std::string g, size_t) { return cut(g, 30); }},
      {"truncated at a third", 0, [](std::string g, size_t) { return cut(g, g.size() / 3); }},
      {"truncated at a half", 0, [](std::string g, size_t) { return cut(g, g.size() / 2 + 1); }},
      {"truncated 100 bytes before the end", 0, [](std::string g, size_t) { return cut(g, g.size() - 100); }},
      {"truncated where the trailer starts", 0, [](std::string g, size_t) { return cut(g, g.size() - 8); }},
      {"truncated inside the trailer", 0, [](std::string g, size_t) { return cut(g, g.size() - 5); }},
      {"one byte short", 0, [](std::string g, size_t) { return cut(g, g.size() - 1); }},
      {"a byte changed at a third", 0, [](std::string g, size_t) { return with_bytes(g, g.size() / 3, 1, 0x20); }},
      {"64 bytes changed in the middle", 0, [](std::string g, size_t) { return with_bytes(g, g.size() / 2, 64, 0xff); }},
      {"a byte changed near the end", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 30, 1, 0x01); }},
      {"the first block's header changed", 0, [](std::string g, size_t) { return with_bytes(g, 10, 1, 0x06); }},
      {"wrong CRC", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 8, 1, 0x01); }},
      {"wrong size", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 4, 1, 0x01); }},
      {"garbage after the end", 0, [](std::string g, size_t) { return g + "junk"; }},
      {"a zero byte after the end", 0, [](std::string g, size_t) { return g + std::string(1, '\0'); }},
      {"0x1f after the end", 0, [](std::string g, size_t) { return g + "\x1f"; }},
      {"0x1f 0x8b after the end", 0, [](std::string g, size_t) { return g + "\x1f\x8b"; }},
      {"0x1f and no gzip after the end", 0, [](std::string g, size_t) { return g + "\x1f\x00garbage"; }},
      {"a header only after the end", 0,
       [](std::string g, size_t) { return g + std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); }},
      {"the first member's CRC wrong", 1, [](std::string g, size_t m) { return with_bytes(g, m - 8, 1, 0x80); }},
      {"the first member's size wrong", 1, [](std::string g, size_t m) { return with_bytes(g, m - 1, 1, 0x01); }},
      {"the first member's trailer cut short", 1,
       [](std::string g, size_t m) { return g.substr(0, m - 3) + g.substr(m); }},
      {"the second member truncated", 1, [](std::string g, size_t m) { return cut(g, m + (g.size() - m) / 2); }},
      {"a byte changed in the second member", 1,
       [](std::string g, size_t m) { return with_bytes(g, m + (g.size() - m) / 2, 1, 0x10); }},
      {"garbage between the members", 1, [](std::string g, size_t m) { return g.substr(0, m) + "xy" + g.substr(m); }},
  };
  return cases;
}

TEST(ParallelInflate, FaultsAreReportedAsByTheOneThreadInflater) {
  const Recipe pieces_found = flushing(Z_SYNC_FLUSH, 20000);
  const Stream one = stream_of({{world_text(1000000, 51), pieces_found}});
  const Member first{world_text(400000, 52), pieces_found};
  const Stream two = stream_of({first, {world_text(400000, 53), pieces_found}});
  const size_t first_member = gzip_member(first.text, first.recipe).size();
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const std::string gz = c.fault(c.base == 0 ? one.gz : two.gz, first_member);
    const Outcome want = one_thread(packed_of(gz));
    ASSERT_EQ(want.last, -1) << "the fault is no fault to the one-thread inflater";
    expect_one_thread_alike_in_any_reads(gz, want);
    for (const ParallelInflateSettings& settings : piece_settings()) expect_like_one_thread(gz, settings, want);
  }
}

// Faults inside pieces cut at every block, and wrong starts in a faulty stream.
TEST(ParallelInflate, FaultsInPiecesCutAtEveryBlock) {
  const Stream s = stream_of({{world_text(200000, 61), level(6, 1)}});
  const std::vector<BlockStart> blocks = block_starts(s.gz);
  ASSERT_GE(blocks.size(), 10u);
  for (const FaultCase& c : fault_cases()) {
    if (c.base != 0) continue;
    SCOPED_TRACE(c.name);
    const std::string gz = c.fault(s.gz, 0);
    const Outcome want = one_thread(packed_of(gz));
    ASSERT_EQ(want.last, -1);
    for (const std::vector<uint64_t>& starts : {later_starts(blocks), moved_one(blocks, blocks.size() / 2, 1)})
      expect_like_one_thread(gz, ParallelInflateSettings{3, 4096, starts}, want);
  }
}

// A gzip member whose deflate stream was made with a preset dictionary: its copies reach bytes
// before the stream's start, which a reader of the member alone cannot have.
std::string member_with_unknown_dictionary(const std::string& dictionary, const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 1, Z_DEFAULT_STRATEGY), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 static_cast<uInt>(dictionary.size())),
            Z_OK);
  std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  deflate_all(z, Z_FINISH, gz);
  deflateEnd(&z);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  for (uint32_t v : {crc, static_cast<uint32_t>(text.size())})
    for (int i = 0; i < 4; ++i) gz += static_cast<char>(v >> (8 * i));
  return gz;
}

TEST(ParallelInflate, CopiesFromBeforeTheStreamAreAFault) {
  // 12 KB of letters that world text never holds, then text the dictionary holds: the first
  // copy from before the start comes some pieces in, where the window known is shorter than 32 KiB.
  const std::string dictionary = world_text(16000, 81);
  std::string own;
  std::mt19937 rng(82);
  while (own.size() < 12000) own += "GHIJKOPQUWXYZ "[rng() % 14];
  const std::string gz = member_with_unknown_dictionary(dictionary, own + dictionary + world_text(50000, 83));
  const Outcome want = one_thread(packed_of(gz));
  ASSERT_EQ(want.last, -1) << "the one-thread inflater took copies from before the start";
  ASSERT_GE(want.bytes.size(), 12000u) << want.error;  // the text of its own comes out first
  ASSERT_NE(want.error.find("too far back"), std::string::npos) << want.error;
  // (Not in any read sizes: ISA-L keeps what it inflated into a small output when it then meets
  // a fault. The reader asks for 256 KiB at least, and the several-thread inflater reads its
  // one-thread rest in 1 MiB blocks.)
  const std::vector<BlockStart> blocks = block_starts(gz, dictionary);
  ASSERT_GE(blocks.size(), 10u);
  for (const ParallelInflateSettings& settings : piece_settings()) expect_like_one_thread(gz, settings, want);
  for (unsigned threads : {2u, 4u})
    expect_like_one_thread(gz, ParallelInflateSettings{threads, 4096, later_starts(blocks)}, want);
}

TEST(ParallelInflate, Crc32CombineGivesTheCrcOfTheJoinedBytes) {
  struct Case {
    const char* name;
    size_t first, second;
  };
  const Case cases[] = {
      {"both empty", 0, 0},           {"empty second", 1000, 0},   {"empty first", 0, 777},
      {"one byte each", 1, 1},        {"short first, long second", 3, 3000001},
      {"long first, short second", 2000000, 5},                  {"both long", 1500000, 2500017},
      {"second of 32 KiB", 17, 32768}, {"second of 2^20 + 1", 100, (1u << 20) + 1},
  };
  const std::string bytes = random_bytes(4100000, 71);
  auto crc_of = [&](size_t at, size_t n) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n)));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vrml97::detail::crc32_combine(crc_of(0, c.first), crc_of(c.first, c.second), c.second),
              crc_of(0, c.first + c.second));
  }
  // Folded over many parts of random sizes, some empty, as the reader does with its pieces.
  std::mt19937 rng(72);
  uint32_t folded = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t n = std::min<size_t>(bytes.size() - at, rng() % 5 == 0 ? 0 : rng() % 200000);
    folded = vrml97::detail::crc32_combine(folded, crc_of(at, n), n);
    at += n;
  }
  EXPECT_EQ(folded, crc_of(0, bytes.size()));
  // Second parts longer than any test can hold, against zlib's own combination.
  static_assert(sizeof(z_off_t) >= 8, "zlib's lengths hold more than 32 bits");
  for (uint64_t n : {uint64_t(1) << 32, (uint64_t(1) << 32) + 1, uint64_t(5000000007), uint64_t(1) << 50}) {
    SCOPED_TRACE(n);
    const uint32_t a = crc_of(0, 1000), b = crc_of(1000, 999);
    EXPECT_EQ(vrml97::detail::crc32_combine(a, b, n),
              static_cast<uint32_t>(::crc32_combine(a, b, static_cast<z_off_t>(n))));
  }
}

}  // namespace
