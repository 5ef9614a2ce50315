#include "gzip_source.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrml97::detail {
namespace {

constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xe0;  // a member with any of these set cannot be read
// (FTEXT, 0x01, only says the text is probably text.)

constexpr const char* kTruncated = "truncated gzip stream";

// The words ISA-L's return codes stand for, as reported.
const char* inflate_problem(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    default: return "undecodable data";
  }
}

uint32_t little_endian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class GzipSource final : public ByteSource {
 public:
  explicit GzipSource(std::unique_ptr<ByteSource> packed)
      : m_packed(std::move(packed)),
        m_input(kInputSize),
        m_state(std::make_unique<inflate_state>()) {
    isal_inflate_init(m_state.get());
  }
  size_t size_hint() const override { return 0; }  // the inflated size is not known before
  // The input buffer, and ISA-L's inflate state with its window.
  size_t buffer_bytes() const override {
    return m_input.size() + sizeof(inflate_state) + m_packed->buffer_bytes();
  }

  long read(char* dst, size_t n) override {
    if (m_failed) return -1;
    if (!m_pending.empty()) return fail(std::move(m_pending));
    for (;;) {
      switch (m_stage) {
        case Stage::magic:
          if (!read_magic()) return -1;
          break;
        case Stage::header:
          if (!read_header()) return -1;
          break;
        case Stage::data:
          if (long got = inflate_into(dst, n); got != 0) return got;
          break;
        case Stage::trailer:
          if (!read_trailer()) return -1;
          break;
        case Stage::after_member:
          if (!after_member()) return -1;
          break;
        case Stage::done: return 0;
      }
    }
  }

 private:
  static constexpr size_t kInputSize = 256 * 1024;
  enum class Stage { magic, header, data, trailer, after_member, done };

  // Sets the error; -1 or false, for `return fail(...)`.
  long fail(std::string message) {
    m_error = std::move(message);
    m_failed = true;
    return -1;
  }
  bool fail_stream(const char* problem) {
    fail(std::string("corrupt gzip stream: ") + problem);
    return false;
  }
  // A header or trailer that the input ends inside (or fails inside: its error then).
  bool fail_short() {
    fail(m_read_failed ? m_packed->error() : kTruncated);
    return false;
  }

  // Makes input available unless the packed bytes end (or fail) first.
  bool more() {
    if (m_carried != 0 || m_avail != 0) return true;
    if (m_input_ended || m_read_failed) return false;
    const long got = m_packed->read(reinterpret_cast<char*>(m_input.data()), m_input.size());
    if (got < 0) m_read_failed = true;
    if (got == 0) m_input_ended = true;
    m_next = m_input.data();
    m_avail = got > 0 ? static_cast<size_t>(got) : 0;
    return m_avail != 0;
  }
  // Takes `n` bytes of input (into `dst` unless null) and adds them to `crc`.
  bool take(uint8_t* dst, size_t n, uint32_t& crc) {
    while (n != 0) {
      if (!more()) return false;
      const uint8_t* from;
      size_t k;
      if (m_carried != 0) {
        from = m_carry + m_carry_at, k = std::min(n, m_carried);
        m_carry_at += k, m_carried -= k;
      } else {
        from = m_next, k = std::min(n, m_avail);
        m_next += k, m_avail -= k;
      }
      crc = crc32_gzip_refl(crc, from, k);
      if (dst != nullptr) std::memcpy(dst, from, k), dst += k;
      n -= k;
    }
    return true;
  }
  // Takes the bytes of a zero-terminated field (a name, a comment), its zero included.
  bool take_string(uint32_t& crc) {
    for (;;) {
      if (!more()) return false;
      if (m_carried != 0) {
        const uint8_t b = m_carry[m_carry_at];
        if (!take(nullptr, 1, crc)) return false;
        if (b == 0) return true;
        continue;
      }
      const void* zero = std::memchr(m_next, 0, m_avail);
      const size_t k = zero != nullptr
                           ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - m_next) + 1
                           : m_avail;
      take(nullptr, k, crc);
      if (zero != nullptr) return true;
    }
  }

  bool read_magic() {
    uint8_t magic[2];
    uint32_t crc = 0;
    if (!take(magic, 2, crc)) return fail_short();
    if (magic[0] != 0x1f || magic[1] != 0x8b) return fail_stream("incorrect header check");
    m_header_crc = crc;
    m_stage = Stage::header;
    return true;
  }

  // The header after the magic: method, flags, time, extra flags and system, then the fields
  // the flags announce. The header CRC covers every byte before it, the magic included.
  bool read_header() {
    uint32_t crc = m_header_crc;
    uint8_t fixed[8];
    if (!take(fixed, sizeof fixed, crc)) return fail_short();
    if (fixed[0] != 8) return fail_stream("unknown compression method");
    const uint8_t flags = fixed[1];
    if (flags & kFlagsReserved) return fail_stream("unknown header flags set");
    if (flags & kFlagExtra) {
      uint8_t length[2];
      if (!take(length, 2, crc) || !take(nullptr, length[0] | size_t(length[1]) << 8, crc))
        return fail_short();
    }
    if ((flags & kFlagName) && !take_string(crc)) return fail_short();
    if ((flags & kFlagComment) && !take_string(crc)) return fail_short();
    if (flags & kFlagHeaderCrc) {
      uint8_t stored[2];
      uint32_t unused = 0;
      if (!take(stored, 2, unused)) return fail_short();
      if ((stored[0] | uint32_t(stored[1]) << 8) != (crc & 0xffff))
        return fail_stream("header crc mismatch");
    }
    isal_inflate_reset(m_state.get());
    m_state->crc_flag = ISAL_GZIP_NO_HDR;  // the CRC of the output, kept in crc
    m_stage = Stage::data;
    return true;
  }

  // Inflates into `dst`: the count of bytes, -1 on a fault, 0 when the deflate data ended
  // without more bytes.
  long inflate_into(char* dst, size_t n) {
    inflate_state& z = *m_state;
    const uint32_t want = n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX;
    z.next_out = reinterpret_cast<uint8_t*>(dst);
    z.avail_out = want;
    while (z.avail_out == want) {
      // Without more input, ISA-L may still give out what it holds back, or end the data.
      const bool input = more();
      if (!input && m_read_failed) return fail(m_packed->error());
      z.next_in = input ? m_next : m_input.data();
      z.avail_in = input ? static_cast<uint32_t>(std::min<size_t>(m_avail, UINT32_MAX)) : 0;
      const int rc = isal_inflate(&z);
      if (input) {
        m_avail -= static_cast<size_t>(z.next_in - m_next);
        m_next = z.next_in;
      }
      if (rc < 0) {
        std::string message = std::string("corrupt gzip stream: ") + inflate_problem(rc);
        if (z.avail_out == want) return fail(std::move(message));
        m_pending = std::move(message);  // the bytes before the fault first
        break;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) {
        carry_bit_buffer();
        m_stage = Stage::trailer;
        break;
      }
      if (!input) {
        if (z.avail_out != want) break;
        return fail(kTruncated);  // the input ended inside the member
      }
    }
    return static_cast<long>(want - z.avail_out);
  }

  // At the end of the deflate data the inflater may hold bytes after it in its bit buffer:
  // they are the trailer's first, and are taken from there before the input.
  void carry_bit_buffer() {
    const inflate_state& z = *m_state;
    const int bits = z.read_in_length;
    const uint64_t buffered = bits > 0 ? z.read_in >> (bits % 8) : 0;
    m_carried = bits > 0 ? static_cast<size_t>(bits / 8) : 0;
    m_carry_at = 0;
    for (size_t i = 0; i < m_carried; ++i) m_carry[i] = static_cast<uint8_t>(buffered >> (8 * i));
  }

  // CRC-32 and length (modulo 2^32) of the member's text.
  bool read_trailer() {
    uint8_t trailer[8];
    uint32_t unused = 0;
    if (!take(trailer, sizeof trailer, unused)) return fail_short();
    if (little_endian32(trailer) != m_state->crc) return fail_stream("incorrect data check");
    if (little_endian32(trailer + 4) != m_state->total_out)
      return fail_stream("incorrect length check");
    m_stage = Stage::after_member;
    return true;
  }

  // After a member: the end, another member, or zero bytes up to the end.
  bool after_member() {
    if (!more()) {
      if (m_read_failed) return fail_short();
      m_stage = Stage::done;
      return true;
    }
    if (*m_next == 0x1f) {
      m_stage = Stage::magic;
      return true;
    }
    if (*m_next != 0) return fail_stream("data after its end");
    while (more()) {
      const uint8_t* p = m_next;
      const uint8_t* end = m_next + m_avail;
      while (p != end && *p == 0) ++p;
      if (p != end) return fail_stream("data after its end");
      m_avail = 0;
    }
    if (m_read_failed) return fail_short();
    m_stage = Stage::done;
    return true;
  }

  std::unique_ptr<ByteSource> m_packed;
  std::vector<uint8_t> m_input;
  uint8_t* m_next = nullptr;  // input not taken yet
  size_t m_avail = 0;
  bool m_input_ended = false;
  bool m_read_failed = false;
  uint8_t m_carry[8] = {};  // input bytes the inflater had read past the deflate data
  size_t m_carry_at = 0;
  size_t m_carried = 0;
  std::unique_ptr<inflate_state> m_state;
  Stage m_stage = Stage::magic;
  uint32_t m_header_crc = 0;  // of the magic, for read_header
  bool m_failed = false;
  std::string m_pending;  // a fault met after the bytes returned last
};

}  // namespace

std::unique_ptr<ByteSource> inflate_gzip(std::unique_ptr<ByteSource> packed) {
  return std::make_unique<GzipSource>(std::move(packed));
}

}  // namespace vrml97::detail
