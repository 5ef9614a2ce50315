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

using namespace std::string_literals;  // gzip header fields hold NUL bytes

using vrml97::detail::ByteSource;

// What a source gave: its bytes, how it stopped, and what one more read said after that.
struct Outcome {
  std::string bytes;
  // May also be -2, set by read_all when it gives up on a source that does not stop. That equals
  // neither expected value, so the test fails.
  long last = 0;  // 0: the end; -1: a failure
  std::string error;
  long again = 0;  // the read after the last one
  std::string error_again;
};

// The sizes a reader asks for, in turn.
struct ReadSizes {
  const char* name;
  // Used in a cycle, one size per read. None may be larger than the 1 MiB buffer in read_all.
  std::vector<size_t> sizes;
};

const ReadSizes kLargeReads{"reads of 1 MiB", {1 << 20}};
const ReadSizes kMixedReads{"reads of changing sizes, single bytes among them",
                            {65536, 1, 3001, 1 << 20, 17}};
const ReadSizes kSmallReads{"reads of 4 KiB", {4096}};

// Reads to the end or the failure.
Outcome read_all(ByteSource& source, const ReadSizes& reads) {
  // A reader that never reports its end would otherwise fill the memory. The longest text in these
  // tests is 2400000 bytes, far below 64 MiB.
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
  // Taken before the extra read, so that the two reports are recorded apart and a changed second
  // one is noticed.
  if (o.last < 0) o.error = source.error();
  // Reads once more after the stop: an end must stay an end, and a failure must fail again.
  o.again = source.read(buffer.data(), 4096);
  if (o.again < 0) o.error_again = source.error();
  return o;
}

// Runs a whole gzip string through a fresh source. The thread count decides whether a large stream
// may be inflated ahead; the outcome must not depend on it.
Outcome read_gzip(const std::string& gz, unsigned threads, const ReadSizes& reads = kLargeReads) {
  auto source = vrml97::detail::open_memory_source(gz, threads);
  return read_all(*source, reads);
}

// How a gzip member is made.
struct Recipe {
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  int mem_level = 8;       // 1 makes a block every 128 symbols or so
  // Has an effect only when flush_every is not zero.
  int flush = Z_NO_FLUSH;  // given after every `flush_every` bytes of text
  size_t flush_every = 0;
  bool named = false;  // a header with an extra field, a name and a comment
};

// Runs deflate until it has taken the input and handed out what it holds, adding the output to
// out. The caller sets next_in and avail_in beforehand.
void deflate_all(z_stream& z, int flush, std::string& out) {
  for (;;) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = deflate(&z, flush);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) << rc;
    out.append(buffer, sizeof buffer - z.avail_out);
    // Leaving on a negative code keeps a failure from looping for ever, as with Z_FINISH there is
    // no other way out than the end of the stream.
    if (rc == Z_STREAM_END || rc < 0) return;
    // Room left in the buffer means that nothing is pending. If the buffer was filled, zlib wants
    // another call with the same flush value, or the flush would be incomplete.
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) return;
  }
}

std::string gzip_member(const std::string& text, const Recipe& r) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  EXPECT_EQ(deflateInit2(&z, r.level, Z_DEFLATED, 16 + MAX_WBITS, r.mem_level, r.strategy), Z_OK);
  gz_header header{};
  // The extra field holds one subfield: the two id bytes, the length 4 as a little-endian pair,
  // then four bytes of data. The s suffix keeps the zero byte, which would otherwise end the
  // string.
  std::string extra = "PV\x04\x00test"s, name = "world.wrl", comment = "made by a test";
  if (r.named) {
    header.text = 1;
    header.time = 1700000000;
    header.os = 3;
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    // Must come after deflateInit2 and before the first deflate call. zlib keeps the pointers, so
    // header and the three strings have to live until the header is written.
    EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  }
  std::string out;
  // Without flushing the whole text is one slice. Flushing 200000 bytes every 5000 makes 40
  // slices. For an empty text the loop does not run, and the finishing call alone writes the
  // member.
  const size_t slice = r.flush_every != 0 ? r.flush_every : std::max<size_t>(text.size(), 1);
  for (size_t at = 0; at < text.size(); at += slice) {
    // next_in is not a pointer to const in zlib's default interface; deflate does not write
    // through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(std::min(slice, text.size() - at));
    deflate_all(z, r.flush_every != 0 ? r.flush : Z_NO_FLUSH, out);
  }
  z.avail_in = 0;
  // With no input left, this writes what is still held back, marks the last block and adds the
  // trailer.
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
  // Gives -99.999 to 99.999 in steps of 0.001. Divided by 100 for the colours it may be negative,
  // which does no harm since this text is compressed and compared, not parsed.
  auto number = [&] { return std::uniform_int_distribution<int>(-99999, 99999)(rng) / 1000.0; };
  for (int i = 0; text.size() < bytes; ++i) {
    // The order in which the arguments draw their numbers is left to the compiler, so one seed may
    // give other text in another build. Tests must compare with the text they made, not with fixed
    // contents.
    std::snprintf(
        line, sizeof line,
        "DEF N%d Transform { translation %.3f %.3f %.3f children Shape { appearance Appearance "
        "{ material Material { diffuseColor %.2f %.2f %.2f } } geometry %s } }\n",
        i, number(), number(), number(), number() / 100, number() / 100, number() / 100,
        geometry[rng() % 4]);
    text += line;
  }
  // The loop stops at the first line that reaches the size; cutting gives the exact length,
  // usually in the middle of a line.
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
  // Each pair of turns adds 50000 bytes, 20000 of them random. A text of 2400000 bytes thus has
  // 960000 bytes that do not shrink, which keeps the packed stream large enough to be read ahead.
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

// Joins the members end to end, which gzip allows: the result unpacks to their texts in the same
// order.
Stream stream_of(const std::vector<Member>& members) {
  Stream s;
  for (const Member& m : members) {
    s.gz += gzip_member(m.text, m.recipe);
    s.text += m.text;
  }
  return s;
}

// This and the next three functions change a few settings of a default Recipe, so that a table row
// can name just what it is about.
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
  // A function, so that a stream is built when its case runs and not when the table is made.
  std::function<Stream()> make;
  bool read_ahead = false;  // large enough to be read ahead with more than one thread
};

// Packed size from which the reader inflates ahead on a thread of its own.
constexpr size_t kReadAheadPacked = 1 << 20;

const std::vector<StreamCase>& stream_cases() {
  // clang-format off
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
         // The empty member in the middle gives no bytes, yet the reader must go on to the fourth
         // member and not return 0, which would mean the end.
         return stream_of({{world_text(200000, 17), level(6)},
                           {world_text(100000, 18), flushing(Z_SYNC_FLUSH, 3000)},
                           {"", level(6)},
                           {world_text(5000, 19), level(9)}});
       }},
      {"several members, read ahead",
       [] { return stream_of({{random_bytes(700000, 20), level(6)}, {random_bytes(700000, 21), level(1)}}); }, true},
  };
  // clang-format on
  return cases;
}

TEST(Gzip, GivesTheTextOfEveryKindOfStream) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    const Stream s = c.make();
    if (c.read_ahead) {
      // If such a stream packed to less than the limit, the case would pass without testing
      // reading ahead, so its size is checked first.
      ASSERT_GE(s.gz.size(), kReadAheadPacked);
    }
    for (unsigned threads : {1u, 4u}) {
      for (const ReadSizes* reads : {&kLargeReads, &kMixedReads, &kSmallReads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + reads->name);
        const Outcome got = read_gzip(s.gz, threads, *reads);
        EXPECT_EQ(got.last, 0) << got.error;
        // Compared inside EXPECT_TRUE, so that a mismatch prints two lengths instead of hundreds
        // of thousands of bytes.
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
  // Gets the good stream and the packed size of its first member, which is the offset where the
  // second one starts. The size is passed for base 0 too, but has no meaning there.
  std::function<std::string(std::string gz, size_t first_member)> fault;
  const char* error;
};

std::string cut(std::string gz, size_t at) { return gz.substr(0, at); }

// Flips the bits of x in n bytes from at on, so any x other than zero is sure to change them. It
// stops at the end of the string.
std::string with_bytes(std::string gz, size_t at, size_t n, uint8_t x) {
  for (size_t i = at; i < at + n && i < gz.size(); ++i) gz[i] = static_cast<char>(gz[i] ^ x);
  return gz;
}

// The offsets follow the gzip layout: ten header bytes, then deflate data, and a trailer with the
// CRC at size - 8 and the length at size - 4. In byte 10, 0x06 covers the two bits of the block
// type, so a stored block, 00, becomes 11, which deflate does not define. With three trailer bytes
// missing, the length is completed from the next member's first bytes 1f 8b 08, while the CRC
// still matches. Trailing bytes 1f 8b begin a member and so count as cut short; other bytes are
// garbage.
const std::vector<FaultCase>& fault_cases() {
  // clang-format off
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
       "corrupt gzip stream: incorrect length check"},
      {"wrong size and CRC", 0, [](std::string g, size_t) { return with_bytes(g, g.size() - 8, 8, 0x01); },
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
       "corrupt gzip stream: incorrect length check"},
      {"the second member truncated", 1, [](std::string g, size_t m) { return cut(g, m + (g.size() - m) / 2); },
       "truncated gzip stream"},
      {"garbage between the members", 1, [](std::string g, size_t m) { return g.substr(0, m) + "xy" + g.substr(m); },
       "corrupt gzip stream: data after its end"},
  };
  // clang-format on
  return cases;
}

// Each fault gives its report, and the same bytes before it, in any read sizes and read ahead
// or not; the failure stays for the reads after it.
TEST(Gzip, FaultsGiveTheirReportAfterTheSameBytes) {
  const Recipe blocks = flushing(Z_SYNC_FLUSH, 20000);
  const Stream one = stream_of({{mixed_text(2400000, 51), blocks}});
  ASSERT_GE(one.gz.size(), kReadAheadPacked);
  const Member first{world_text(400000, 52), blocks};
  // Holds 800000 bytes of text, which is below the read-ahead limit even before packing, so it is
  // the one-member stream that tests faults on the reading thread.
  const Stream two = stream_of({first, {world_text(400000, 53), blocks}});
  // Packs the first member again just to learn its length. The same text and recipe give the same
  // bytes, so this is the boundary inside the joined stream.
  const size_t first_member = gzip_member(first.text, first.recipe).size();
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const std::string gz = c.fault(c.base == 0 ? one.gz : two.gz, first_member);
    // One thread with large reads sets the reference, which is itself checked against the table
    // and the text. The other combinations are then compared with it.
    const Outcome want = read_gzip(gz, 1);
    EXPECT_EQ(want.last, -1);
    EXPECT_EQ(want.error, c.error);
    EXPECT_EQ(want.again, -1);
    EXPECT_EQ(want.error_again, c.error);
    const std::string& text = c.base == 0 ? one.text : two.text;
    // How many bytes come out before a fault is not fixed here, but they must be the start of the
    // text. If there were more bytes than text, the comparison would fail as well.
    EXPECT_TRUE(text.compare(0, want.bytes.size(), want.bytes) == 0)
        << "bytes not of the text before the fault";
    for (unsigned threads : {1u, 4u}) {
      for (const ReadSizes* reads : {&kMixedReads, &kSmallReads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + reads->name);
        const Outcome got = read_gzip(gz, threads, *reads);
        EXPECT_EQ(got.last, -1);
        EXPECT_EQ(got.error, want.error);
        // The exact count matters: no read size and no thread may lose bytes that were inflated
        // before the fault, or give extra ones.
        EXPECT_TRUE(got.bytes == want.bytes)
            << got.bytes.size() << " bytes against " << want.bytes.size();
      }
    }
  }
}

// A member made field by field: the header as given, raw deflate data, the trailer.
struct Header {
  uint8_t method = 8;
  uint8_t flags = 0;  // the flags byte as written; the fields below add theirs
  // Being empty means absent, so an extra field of length zero cannot be made with this type.
  std::string extra;  // FEXTRA when not empty
  // Separate from the text, so that an empty name can be written as its closing zero alone.
  bool name = false;  // FNAME: `name_text` and its zero
  std::string name_text;
  bool comment = false;  // FCOMMENT likewise
  std::string comment_text;
  bool header_crc = false;  // FHCRC
  uint16_t crc_change = 0;  // xored into the header CRC written
};

// Writes the low 16 bits with the low byte first, as gzip stores its numbers; higher bits are
// dropped. 0x1234 becomes 34 12.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::string header_bytes(const Header& h) {
  // The caller's bits are kept and those of the fields in use are added, so reserved bits and the
  // text flag can be set by hand.
  uint8_t flags = h.flags;
  if (!h.extra.empty()) flags |= 0x04;
  if (h.name) flags |= 0x08;
  if (h.comment) flags |= 0x10;
  if (h.header_crc) flags |= 0x02;
  std::string out = {'\x1f', '\x8b', static_cast<char>(h.method), static_cast<char>(flags)};
  put32(out, 1700000000);  // time
  out += '\0';             // extra flags
  out += '\x03';           // system: Unix
  // The order is fixed by the format: extra field with its length, name, comment, header CRC. A
  // reader has no other means of finding them than to go through them in this order.
  if (!h.extra.empty()) {
    put16(out, static_cast<uint32_t>(h.extra.size()));
    out += h.extra;
  }
  // Adds the zero as a single character; as a string literal it would add nothing, and the field
  // would have no end.
  if (h.name) out += h.name_text + '\0';
  if (h.comment) out += h.comment_text + '\0';
  if (h.header_crc) {
    // The header CRC is the low half of the CRC-32 over the header bytes before it, so it must be
    // computed after the other fields are in place.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    put16(out, static_cast<uint32_t>(crc & 0xffff) ^ h.crc_change);
  }
  return out;
}

std::string raw_deflate(const std::string& text) {
  z_stream z{};
  // Negative window bits give bare deflate data, since header and trailer are written by hand
  // here.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  std::string out;
  deflate_all(z, Z_FINISH, out);
  deflateEnd(&z);
  return out;
}

std::string member_with(const Header& h, const std::string& text) {
  std::string out = header_bytes(h) + raw_deflate(text);
  // The trailer describes the unpacked text, first its CRC-32 and then its length, not the packed
  // bytes.
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                         static_cast<uInt>(text.size()))));
  put32(out, static_cast<uint32_t>(text.size()));
  return out;
}

// Changes a default Header in place through a function, so that a table row can set a few fields
// inside one expression.
Header with(std::function<void(Header&)> set) {
  Header h;
  set(h);
  return h;
}

// Headers as gzip and zlib write and read them, and the faults of a header.
TEST(Gzip, HeadersAreReadAsGzipReadsThem) {
  const std::string text = world_text(20000, 31);
  const std::string big(2u << 20, 'n');  // fields larger than the reader's input buffer
  // The cut cases count from the ten fixed bytes. Keeping 7 cuts into those, 14 leaves the extra
  // length and two of its six bytes, 13 leaves three letters of the name, 12 two letters of the
  // comment, and 11 one byte of the header CRC.
  struct Case {
    const char* name;
    std::string gz;
    const char* error;  // null: the text
  };
  // clang-format off
  const Case cases[] = {
      {"no fields", member_with({}, text), nullptr},
      {"text flag", member_with(with([](Header& h) { h.flags = 0x01; }), text), nullptr},
      {"extra field", member_with(with([](Header& h) { h.extra = "PV\x04\x00test"s; }), text), nullptr},
      {"extra field of 65535 bytes", member_with(with([](Header& h) { h.extra = std::string(65535, '\0'); }), text), nullptr},
      {"empty name", member_with(with([](Header& h) { h.name = true; }), text), nullptr},
      {"every field and a header CRC",
       member_with(with([](Header& h) {
                     h.flags = 0x01, h.extra = "ab\x02\x00xy"s, h.name = true, h.name_text = "world.wrl";
                     h.comment = true, h.comment_text = "made by a test", h.header_crc = true;
                   }),
                   text),
       nullptr},
      {"2 MB name and 2 MB comment with a header CRC",
       member_with(with([&](Header& h) {
                     // Over 4 MB of header precede the data, so the reader has to refill its input
                     // within a field and carry the header CRC across the refills.
                     h.name = true, h.name_text = big, h.comment = true, h.comment_text = big, h.header_crc = true;
                   }),
                   text),
       nullptr},
      {"header CRC wrong", member_with(with([](Header& h) { h.header_crc = true, h.crc_change = 1; }), text),
       "corrupt gzip stream: header crc mismatch"},
      {"header CRC wrong after a 2 MB name",
       member_with(with([&](Header& h) { h.name = true, h.name_text = big, h.header_crc = true, h.crc_change = 0x8000; }), text),
       "corrupt gzip stream: header crc mismatch"},
      {"reserved flag 0x20", member_with(with([](Header& h) { h.flags = 0x20; }), text),
       "corrupt gzip stream: unknown header flags set"},
      {"reserved flag 0x40", member_with(with([](Header& h) { h.flags = 0x40; }), text),
       "corrupt gzip stream: unknown header flags set"},
      {"reserved flag 0x80", member_with(with([](Header& h) { h.flags = 0x80; }), text),
       "corrupt gzip stream: unknown header flags set"},
      {"method other than deflate", member_with(with([](Header& h) { h.method = 7; }), text),
       "corrupt gzip stream: unknown compression method"},
      {"cut in the fixed part", header_bytes({}).substr(0, 7), "truncated gzip stream"},
      {"cut in the extra field", header_bytes(with([](Header& h) { h.extra = "abcdef"; })).substr(0, 14),
       "truncated gzip stream"},
      {"cut in the name", header_bytes(with([](Header& h) { h.name = true, h.name_text = "world.wrl"; })).substr(0, 13),
       "truncated gzip stream"},
      {"cut in the comment", header_bytes(with([](Header& h) { h.comment = true, h.comment_text = "words"; })).substr(0, 12),
       "truncated gzip stream"},
      {"cut in the header CRC", header_bytes(with([](Header& h) { h.header_crc = true; })).substr(0, 11),
       "truncated gzip stream"},
      {"a second member with a wrong header CRC",
       member_with({}, text) + member_with(with([](Header& h) { h.header_crc = true, h.crc_change = 4; }), text),
       "corrupt gzip stream: header crc mismatch"},
      {"a second member with a reserved flag", member_with({}, text) + member_with(with([](Header& h) { h.flags = 0x80; }), text),
       "corrupt gzip stream: unknown header flags set"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned threads : {1u, 4u}) {
      const Outcome got = read_gzip(c.gz, threads, kMixedReads);
      if (c.error == nullptr) {
        EXPECT_EQ(got.last, 0) << got.error;
        EXPECT_TRUE(got.bytes == text) << got.bytes.size() << " bytes of " << text.size();
      } else {
        EXPECT_EQ(got.last, -1);
        EXPECT_EQ(got.error, c.error);
        // The bytes that came before the fault are not compared here; this test is about the
        // report, and that it stays the same on a further read.
        EXPECT_EQ(got.error_again, c.error);
      }
    }
  }
}

// Zero bytes after the last member pad the file (as tape and block devices leave it): gzip
// reads such a file, and so does the reader. Anything else there is a fault.
TEST(Gzip, ZeroPaddingAfterTheLastMember) {
  const std::string text = world_text(30000, 41);
  const std::string gz = gzip_member(text, level(6));
  // The string after is appended to one good member. Another member directly behind the first
  // would be read as part of the stream; after padding it counts as foreign data, so padding
  // closes the file for good.
  struct Case {
    const char* name;
    std::string after;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {"one zero byte", std::string(1, '\0'), nullptr},
      {"512 zero bytes", std::string(512, '\0'), nullptr},
      {"zero bytes beyond the input buffer", std::string(700000, '\0'), nullptr},
      {"zero bytes, then other bytes", std::string(100, '\0') + "x", "corrupt gzip stream: data after its end"},
      {"zero bytes far beyond the buffer, then one other", std::string(600000, '\0') + '\x01',
       "corrupt gzip stream: data after its end"},
      {"zero bytes, then another member", std::string(8, '\0') + gz, "corrupt gzip stream: data after its end"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = read_gzip(gz + c.after, 1, kSmallReads);
    if (c.error == nullptr) {
      EXPECT_EQ(got.last, 0) << got.error;
      EXPECT_TRUE(got.bytes == text);
    } else {
      EXPECT_EQ(got.last, -1);
      EXPECT_EQ(got.error, c.error);
      // The padding is looked at only once the member is complete, so a fault there must not cost
      // a byte of the text.
      EXPECT_TRUE(got.bytes == text) << "the member's text comes before the fault";
    }
  }
}

// The fixtures of tests/fixtures/vrml97/gzip (made by make_gzip.py there) load, or fail, as
// gzip reads them.
TEST(Gzip, FixtureFilesLoadAsGzipReadsThem) {
  struct Case {
    const char* file;
    const char* error;  // null: the world loads
  };
  // clang-format off
  const Case cases[] = {
      {"all_header_fields.wrl.gz", nullptr},
      {"zero_padding.wrl.gz", nullptr},
      {"header_crc_wrong.wrl.gz", "corrupt gzip stream: header crc mismatch"},
      {"reserved_flag.wrl.gz", "corrupt gzip stream: unknown header flags set"},
      {"length_wrong.wrl.gz", "corrupt gzip stream: incorrect length check"},
      {"data_crc_wrong.wrl.gz", "corrupt gzip stream: incorrect data check"},
      {"padding_then_garbage.wrl.gz", "corrupt gzip stream: data after its end"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vrml97::SceneGraph g;
    // Goes through the loader with a real file, so it also tests how a fault of the source is
    // passed on.
    const vrml97::LoadResult r = g.load(vrml97_test::fixture(std::string("gzip/") + c.file));
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << r.message;
      ASSERT_EQ(g.rootNodes().size(), 1u);
      EXPECT_EQ(g.rootNodes()[0]->typeName(), "Shape");
    } else {
      // A damaged gzip file is reported as a failure to read, not as a syntax error, and the
      // message is the reader's own text, unchanged.
      EXPECT_EQ(r.status, vrml97::LoadStatus::io_error);
      EXPECT_EQ(r.message, c.error);
    }
  }
}

}  // namespace
