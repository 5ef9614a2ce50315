// libFuzzer target: the several-thread gzip inflater against the one-thread one. The bytes are
// packed with ISA-L's deflater (blocks ended at places the input chooses), then some bits of the
// stream are flipped, or taken as a gzip file as they are; both inflaters must give the same
// bytes, or the same report of a fault after the same text. Built with -fsanitize=fuzzer when PEL_FUZZ is on, else with
// replay_main.cpp.
#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "parallel_inflate.h"

namespace {

using vrml97::detail::ByteSource;
using vrml97::detail::PackedBytes;

class StringBytes final : public PackedBytes {
 public:
  explicit StringBytes(std::string s) : m_bytes(std::move(s)) {}
  uint64_t size() const override { return m_bytes.size(); }
  bool read_at(uint64_t offset, void* dst, size_t n, std::string& error) const override {
    if (offset > m_bytes.size() || n > m_bytes.size() - offset) {
      error = "read failed: past the end";
      return false;
    }
    std::memcpy(dst, m_bytes.data() + offset, n);
    return true;
  }

 private:
  std::string m_bytes;
};

// The input, read front to back; zeros once it is used up.
class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint32_t next32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | next();
    return v;
  }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(m_data) + m_at, m_size - m_at);
    m_at = m_size;
    return s;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// World-like text grown from `seed` bytes: long enough for many pieces, and not all repeats.
std::string text_from(const std::string& seed, uint32_t salt) {
  std::string text;
  const size_t want = 48 * 1024 + (salt % (160 * 1024));
  uint32_t x = salt | 1;
  while (text.size() < want) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if (!seed.empty() && x % 3 != 0) {
      const size_t at = x % seed.size();
      text.append(seed, at, std::min<size_t>(seed.size() - at, 1 + (x >> 8) % 64));
    } else {
      text += std::to_string(static_cast<int>(x % 20001) - 10000) + (x & 0x100 ? ".5 " : ",\n");
    }
  }
  return text;
}

// gzip of `text` with ISA-L, a block ended every `flush_every` bytes (0: never).
std::string packed_with_isal(const std::string& text, int level, size_t flush_every, bool full) {
  isal_zstream z;
  isal_deflate_init(&z);
  z.gzip_flag = IGZIP_GZIP;
  z.level = static_cast<uint32_t>(level);
  std::vector<uint8_t> level_buffer(level == 0 ? 0 : ISAL_DEF_LVL3_DEFAULT);
  z.level_buf = level_buffer.data();
  z.level_buf_size = static_cast<uint32_t>(level_buffer.size());
  z.flush = flush_every == 0 ? NO_FLUSH : (full ? FULL_FLUSH : SYNC_FLUSH);
  std::string out(text.size() + text.size() / 2 + 1024, '\0');
  z.next_out = reinterpret_cast<uint8_t*>(out.data());
  z.avail_out = static_cast<uint32_t>(out.size());
  const size_t step = flush_every == 0 ? text.size() : flush_every;
  for (size_t at = 0; at < text.size(); at += step) {
    z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())) + at;
    z.avail_in = static_cast<uint32_t>(std::min(step, text.size() - at));
    z.end_of_stream = at + step >= text.size();
    if (isal_deflate(&z) != COMP_OK) std::abort();
  }
  out.resize(z.total_out);
  return out;
}

struct Outcome {
  std::string bytes;
  long last = 0;
  std::string error;
};

Outcome read_all(ByteSource& source) {
  Outcome o;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const long got = source.read(buffer.data(), buffer.size());
    if (got <= 0) {
      o.last = got;
      o.error = source.error();
      return o;
    }
    o.bytes.append(buffer.data(), static_cast<size_t>(got));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputBytes in(data, size);
  const uint8_t how = in.next();
  vrml97::detail::ParallelInflateSettings settings;
  settings.threads = 2 + (how & 1) * 2;
  settings.piece_bytes = size_t(4096) << ((how >> 1) & 3);
  const unsigned mode = (how >> 3) & 3;
  const uint32_t salt = in.next32();
  std::string gz;
  std::vector<uint32_t> flips;
  if (mode == 3) {
    gz = in.rest();  // the bytes as a file
  } else {
    const int level = in.next() % 4;
    const size_t flush_every = in.next() % 2 == 0 ? 0 : 512 + in.next32() % (64 * 1024);
    const bool full = in.next() % 2 == 1;
    const unsigned flip_count = mode == 1 ? 1 + in.next() % 4 : 0;
    for (unsigned i = 0; i < flip_count; ++i) flips.push_back(in.next32());
    const unsigned start_count = mode == 2 ? in.next() % 8 : 0;
    for (unsigned i = 0; i < start_count; ++i) settings.starts.push_back(in.next32());
    gz = packed_with_isal(text_from(in.rest(), salt), level, flush_every, full);
    for (uint32_t f : flips) gz[(f >> 3) % gz.size()] ^= static_cast<char>(1u << (f & 7));
    for (uint64_t& s : settings.starts) s %= gz.size() * 8 + 64;  // some past the end
  }
  auto packed = std::make_shared<StringBytes>(gz);
  std::unique_ptr<ByteSource> parallel = vrml97::detail::open_parallel_gzip(packed, settings);
  if (parallel == nullptr) return 0;  // not a header it cuts
  const Outcome want = read_all(*vrml97::detail::open_gzip_at(packed, 0));
  const Outcome got = read_all(*parallel);
  if (got.last != want.last || got.error != want.error) std::abort();
  if (want.last == 0) {
    if (got.bytes != want.bytes) std::abort();
  } else {
    // Before a fault ISA-L gives out a part of the block it fails in, how much depending on
    // where its call began: the bytes agree as far as both go, and end close together.
    const std::string& shorter = got.bytes.size() < want.bytes.size() ? got.bytes : want.bytes;
    const std::string& longer = &shorter == &got.bytes ? want.bytes : got.bytes;
    if (longer.compare(0, shorter.size(), shorter) != 0 || longer.size() - shorter.size() > 64 * 1024)
      std::abort();
  }
  return 0;
}
