#include "parallel_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace vrml97::detail {

const char* inflate_problem(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER: return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    default: return "undecodable data";
  }
}

namespace {

// CRC-32 arithmetic on bit-reflected polynomials modulo the gzip polynomial: x^0 is the top bit.
constexpr uint32_t kCrcPolynomial = 0xedb88320;

uint32_t multiply_mod_p(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = uint32_t(1) << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

// x^(8 n) modulo the polynomial: what appending n bytes does to a CRC.
uint32_t x_to_8n(uint64_t n) {
  uint32_t result = uint32_t(1) << 31;  // x^0
  uint32_t power = uint32_t(1) << 23;   // x^8
  for (; n != 0; n >>= 1) {
    if (n & 1) result = multiply_mod_p(result, power);
    power = multiply_mod_p(power, power);
  }
  return result;
}

}  // namespace

uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_size) {
  return multiply_mod_p(x_to_8n(second_size), first) ^ second;
}

namespace {

constexpr uint64_t kNoStart = UINT64_MAX;
constexpr uint32_t kWindow = 32768;         // how far back deflate copies from
constexpr size_t kHeaderBytes = 1024;       // more than a block header takes, with reading slack

// Up to 25 bits of `d` from bit `pos`, least significant first; 8 bytes from pos/8 are readable.
inline uint32_t bits_at(const uint8_t* d, uint64_t pos, unsigned n) {
  uint64_t word;
  std::memcpy(&word, d + (pos >> 3), 8);
  return static_cast<uint32_t>((word >> (pos & 7)) & ((uint64_t(1) << n) - 1));
}

// Whether code lengths make a complete prefix code; `one_allowed`: one code or none passes too,
// as deflate allows for distance codes.
bool complete_code(const uint8_t* lengths, unsigned count, unsigned max_bits, bool one_allowed) {
  uint64_t room = 0;
  unsigned used = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] == 0) continue;
    room += uint64_t(1) << (max_bits - lengths[i]);
    ++used;
  }
  return room == (uint64_t(1) << max_bits) || (one_allowed && used <= 1);
}

// Whether a dynamic-Huffman block that is not the last could start at bit `pos` of `d`, which
// holds kHeaderBytes past pos/8: the header reads as one, the codes are complete and the
// literal code has an end of block.
bool could_start_block(const uint8_t* d, uint64_t pos) {
  const uint32_t head = bits_at(d, pos, 17);
  if ((head & 7) != 4) return false;  // not last, dynamic Huffman
  const unsigned literals = (head >> 3 & 31) + 257, distances = (head >> 8 & 31) + 1;
  const unsigned length_codes = (head >> 13 & 15) + 4;
  if (literals > 286 || distances > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t code_lengths[19] = {};
  uint64_t p = pos + 17;
  for (unsigned i = 0; i < length_codes; ++i, p += 3) code_lengths[kOrder[i]] = static_cast<uint8_t>(bits_at(d, p, 3));
  if (!complete_code(code_lengths, 19, 7, false)) return false;
  // The code-length code as a table of the next 7 bits.
  uint8_t symbol_of[128], length_of[128];
  unsigned count_of[8] = {}, next_code[8] = {};
  for (uint8_t l : code_lengths) ++count_of[l];
  count_of[0] = 0;
  for (unsigned bits = 1, code = 0; bits < 8; ++bits) next_code[bits] = code = (code + count_of[bits - 1]) << 1;
  for (unsigned s = 0; s < 19; ++s) {
    const unsigned l = code_lengths[s];
    if (l == 0) continue;
    const unsigned code = next_code[l]++;
    unsigned reversed = 0;
    for (unsigned i = 0; i < l; ++i) reversed |= ((code >> i) & 1) << (l - 1 - i);
    for (unsigned f = reversed; f < 128; f += 1u << l) symbol_of[f] = static_cast<uint8_t>(s), length_of[f] = static_cast<uint8_t>(l);
  }
  uint8_t lengths[286 + 30];
  const unsigned total = literals + distances;
  for (unsigned i = 0; i < total;) {
    const unsigned next = bits_at(d, p, 7);
    const unsigned s = symbol_of[next];
    p += length_of[next];
    if (s < 16) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (s == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + bits_at(d, p, 2), p += 2;
    } else if (s == 17) {
      repeat = 3 + bits_at(d, p, 3), p += 3;
    } else {
      repeat = 11 + bits_at(d, p, 7), p += 7;
    }
    if (i + repeat > total) return false;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  return lengths[256] != 0 && complete_code(lengths, literals, 15, false) &&
         complete_code(lengths + literals, distances, 15, true);
}

// What four 3-bit code lengths add to the room of a code of 7-bit codes (a complete code fills
// 128), indexed by the 12 bits that hold them.
struct FourLengthsRoom {
  uint16_t room[4096];
  FourLengthsRoom() {
    for (unsigned x = 0; x < 4096; ++x) {
      unsigned r = 0;
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned l = (x >> (3 * i)) & 7;
        r += l != 0 ? 128u >> l : 0;
      }
      room[x] = static_cast<uint16_t>(r);
    }
  }
};
const FourLengthsRoom kFourLengthsRoom;

// The cheap part of could_start_block, which rules out nearly every place: a complete
// code-length code (the header's counts are in range already, see header_places).
inline bool could_start_block_quickly(const uint8_t* d, uint64_t pos) {
  const unsigned count = bits_at(d, pos + 13, 4) + 4;
  uint64_t lengths;  // 19 lengths of 3 bits at most
  std::memcpy(&lengths, d + ((pos + 17) >> 3), 8);
  lengths >>= (pos + 17) & 7;
  lengths &= (uint64_t(1) << (3 * count)) - 1;
  const uint16_t* room = kFourLengthsRoom.room;
  return room[lengths & 0xfff] + room[lengths >> 12 & 0xfff] + room[lengths >> 24 & 0xfff] +
             room[lengths >> 36 & 0xfff] + room[lengths >> 48 & 0xfff] == 128;
}

// The places among the kPlacesAtOnce from bit `pos` where the first 13 bits of a block header
// could stand (not the last block, dynamic codes, literal and distance counts in range), as bits:
// one word of the stream tells them all at once.
constexpr unsigned kPlacesAtOnce = 44;  // each place's 13 bits within the 57 one word gives
inline uint64_t header_places(const uint8_t* d, uint64_t pos) {
  uint64_t w;
  std::memcpy(&w, d + (pos >> 3), 8);
  w >>= pos & 7;
  uint64_t places = ~w & ~(w >> 1) & (w >> 2);                // 0, then type 2
  places &= ~((w >> 4) & (w >> 5) & (w >> 6) & (w >> 7));     // literal codes: 30 or 31 is too many
  places &= ~((w >> 9) & (w >> 10) & (w >> 11) & (w >> 12));  // distance codes: the same
  return places & ((uint64_t(1) << kPlacesAtOnce) - 1);
}

}  // namespace

uint64_t find_block_start(const PackedBytes& packed, uint64_t from, uint64_t to) {
  constexpr size_t kStep = 64 * 1024;
  std::vector<uint8_t> buffer(kStep + kHeaderBytes + 8);
  std::string error;
  for (uint64_t byte = from >> 3; byte * 8 < to && byte < packed.size(); byte += kStep) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kStep + kHeaderBytes, packed.size() - byte));
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(want), buffer.end(), 0);
    if (!packed.read_at(byte, buffer.data(), want, error)) return kNoStart;
    const uint64_t first = std::max(from, byte * 8), last = std::min(to, (byte + kStep) * 8);
    for (uint64_t p = first; p < last; p += kPlacesAtOnce) {
      uint64_t places = header_places(buffer.data(), p - byte * 8);
      if (last - p < kPlacesAtOnce) places &= (uint64_t(1) << (last - p)) - 1;
      for (; places != 0; places &= places - 1) {
        const uint64_t q = p + static_cast<uint64_t>(__builtin_ctzll(places)) - byte * 8;
        if (could_start_block_quickly(buffer.data(), q) && could_start_block(buffer.data(), q)) return q + byte * 8;
      }
    }
  }
  return kNoStart;
}

namespace {

// Dictionaries for inflating a piece whose 32 KiB before are not known yet: inflated once with
// each, a byte copied from the unknown window comes out differently from the two, and the pair
// of values names the window byte it copies; bytes of the piece's own come out the same.
struct WindowProbes {
  uint8_t first[kWindow];
  uint8_t second[kWindow];
  WindowProbes() {
    for (uint32_t w = 0; w < kWindow; ++w) {
      first[w] = static_cast<uint8_t>(w);
      second[w] = static_cast<uint8_t>((w & 0xff) ^ ((w >> 8) + 1));  // never equal to first[w]
    }
  }
};

const WindowProbes& window_probes() {
  static const WindowProbes probes;
  return probes;
}

inline uint32_t probed_index(uint8_t first, uint8_t second) {
  return ((static_cast<uint32_t>(first ^ second) - 1) << 8) | first;
}

// Puts the window's bytes where the two runs name them; false when one lies before the start
// of the stream (the first `kWindow - known` window bytes do not exist).
bool put_window_bytes(uint8_t* out, const uint8_t* second, size_t n, const uint8_t* window,
                      uint32_t known) {
  const uint32_t lowest = kWindow - known;
  bool bad = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = out[i], b = second[i];
    const uint32_t w = probed_index(a, b) & (kWindow - 1);
    bad |= (a != b) & (w < lowest);
    out[i] = a == b ? a : window[w];
  }
  return !bad;
}

// A growable byte buffer without zero-filling (pages are only made when written).
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept { swap(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    swap(other);
    return *this;
  }
  void swap(Bytes& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }
  ~Bytes() { std::free(m_data); }
  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  void set_size(size_t n) { m_size = n; }
  bool reserve(size_t n) {
    if (n <= m_capacity) return true;
    void* grown = std::realloc(m_data, n);
    if (grown == nullptr) return false;
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = n;
    return true;
  }
  void release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
  }

 private:
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// A piece but the last is closed by a last block of our own at its end bit: fixed codes, these
// bytes, end of block. Inflating it ends with them exactly when the piece ends where a block
// ends (a stream that ended inside the piece, or a piece cut inside a block, gives anything but
// them there).
constexpr uint8_t kCloseMarker[] = {0x51, 0x0b, 0x8e, 0x23};  // literals of 8-bit fixed codes
constexpr size_t kMarkerBytes = sizeof kCloseMarker;
// What a probe run keeps of its end: the window, and the closing bytes after it.
constexpr size_t kTailKept = kWindow + kMarkerBytes;

// Puts `count` bits of `value` at bit `p` of `d`, least significant first (d is zeroed there).
void put_bits(uint8_t* d, uint64_t& p, uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++p) d[p >> 3] |= static_cast<uint8_t>(((value >> i) & 1) << (p & 7));
}

// Puts a Huffman code: its most significant bit first.
void put_code(uint8_t* d, uint64_t& p, uint32_t code, unsigned length) {
  for (unsigned i = length; i-- > 0; ++p) d[p >> 3] |= static_cast<uint8_t>(((code >> i) & 1) << (p & 7));
}

// The file's bytes of one piece, starting with the byte that holds its first bit, closed (but
// for the last piece) by the closing block at the piece's end bit.
struct PieceInput {
  std::vector<uint8_t> bytes;
  uint64_t first_byte = 0;  // file offset of bytes[0]
  unsigned skip = 0;        // bits of bytes[0] before the piece
  uint64_t end_bit = 0;     // bit of the file (past the closing block) where a good read ends
};

bool read_piece_input(const PackedBytes& packed, uint64_t begin, uint64_t end, bool close,
                      PieceInput& in, std::string& error) {
  in.first_byte = begin >> 3;
  in.skip = static_cast<unsigned>(begin & 7);
  const uint64_t last_byte = (end + 7) >> 3;
  const size_t n = static_cast<size_t>(last_byte - in.first_byte);
  in.bytes.resize(n + 16);
  if (!packed.read_at(in.first_byte, in.bytes.data(), n, error)) return false;
  uint64_t p = end - in.first_byte * 8;  // bit of `bytes` where the piece ends
  if (!close) {
    in.bytes.resize(n);
    in.end_bit = end;
    return true;
  }
  if (p & 7) in.bytes[p >> 3] &= static_cast<uint8_t>((1u << (p & 7)) - 1);
  std::fill(in.bytes.begin() + static_cast<ptrdiff_t>((p + 7) >> 3), in.bytes.end(), 0);
  put_bits(in.bytes.data(), p, 1, 1);  // the last block
  put_bits(in.bytes.data(), p, 1, 2);  // of fixed codes
  for (uint8_t c : kCloseMarker) put_code(in.bytes.data(), p, 0x30u + c, 8);
  put_code(in.bytes.data(), p, 0, 7);  // end of block
  in.bytes.resize((p + 7) / 8);
  in.end_bit = in.first_byte * 8 + p;
  return true;
}

// Whether output ending at `end` ends with the closing bytes.
bool ends_with_marker(const uint8_t* end) {
  return std::memcmp(end - kMarkerBytes, kCloseMarker, kMarkerBytes) == 0;
}

struct InflateOutcome {
  int rc = ISAL_DECOMP_OK;
  bool finished = false;  // the last block ended
  uint64_t end_bit = 0;   // file bit where it ended
};

// Readies `z` to inflate a piece with `dictionary` before it (none when the size is 0).
void start_piece(inflate_state& z, const PieceInput& in, const uint8_t* dictionary, uint32_t dictionary_size) {
  isal_inflate_init(&z);
  z.crc_flag = ISAL_DEFLATE;
  if (dictionary_size != 0)
    isal_inflate_set_dict(&z, const_cast<uint8_t*>(dictionary), dictionary_size);
  z.read_in = in.bytes[0] >> in.skip;
  z.read_in_length = static_cast<int32_t>(8 - in.skip);
  z.next_in = const_cast<uint8_t*>(in.bytes.data()) + 1;
  z.avail_in = static_cast<uint32_t>(in.bytes.size() - 1);
}

InflateOutcome outcome(const inflate_state& z, const PieceInput& in, int rc) {
  InflateOutcome o;
  o.rc = rc;
  o.finished = rc >= 0 && z.block_state == ISAL_BLOCK_FINISH;
  o.end_bit = in.first_byte * 8 + 8 + static_cast<uint64_t>(z.next_in - (in.bytes.data() + 1)) * 8 -
              static_cast<uint64_t>(z.read_in_length);
  return o;
}

// Inflates a piece into `out`, at most `limit` bytes.
InflateOutcome inflate_piece(inflate_state& z, const PieceInput& in, const uint8_t* dictionary,
                             uint32_t dictionary_size, Bytes& out, size_t limit) {
  start_piece(z, in, dictionary, dictionary_size);
  int rc = ISAL_DECOMP_OK;
  size_t got = 0;
  out.reserve(std::min(limit, in.bytes.size() * 8));  // room for text's usual ratio
  for (;;) {
    if (got == out.capacity()) {
      out.set_size(got);  // what a larger buffer takes along
      if (got >= limit || !out.reserve(std::min(limit, std::max<size_t>(got * 2, 1 << 20)))) break;
    }
    z.next_out = out.data() + got;
    z.avail_out = static_cast<uint32_t>(std::min(out.capacity(), limit) - got);
    rc = isal_inflate(&z);
    got = static_cast<size_t>(z.next_out - out.data());
    if (rc < 0 || z.block_state == ISAL_BLOCK_FINISH || z.avail_out != 0) break;
  }
  out.set_size(got);
  return outcome(z, in, rc);
}

// Inflates a piece through a small buffer, keeping only its last kTailKept bytes (in `tail`, the
// last ones at its end) and its size: all a probe run is wanted for.
// The result of a probe run given up: the window before became known.
constexpr int kStopped = -1000;

InflateOutcome inflate_piece_tail(inflate_state& z, const PieceInput& in, const uint8_t* dictionary,
                                  std::vector<uint8_t>& scratch, uint8_t* tail, uint64_t& size,
                                  uint64_t limit, const std::atomic<bool>* stop) {
  start_piece(z, in, dictionary, kWindow);
  int rc = ISAL_DECOMP_OK;
  size = 0;
  for (;;) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uint32_t>(scratch.size());
    rc = isal_inflate(&z);
    const size_t got = scratch.size() - z.avail_out;
    if (got >= kTailKept) {
      std::memcpy(tail, scratch.data() + got - kTailKept, kTailKept);
    } else {
      std::memmove(tail, tail + got, kTailKept - got);
      std::memcpy(tail + kTailKept - got, scratch.data(), got);
    }
    size += got;
    if (rc < 0 || z.block_state == ISAL_BLOCK_FINISH || z.avail_out != 0 || size > limit) break;
    if (stop->load(std::memory_order_acquire)) return outcome(z, in, kStopped);
  }
  return outcome(z, in, size > limit ? ISAL_INVALID_BLOCK : rc);
}

// The last kWindow bytes up to some place of the stream, of which `known` exist (fewer near its
// start).
struct Window {
  uint8_t bytes[kWindow];
  uint32_t known = 0;
};

// How one piece goes: its window is published before the rest of it is put right.
enum class PieceState : uint8_t { waiting, working, window_ready, done, failed };

// Each region of the compressed stream is a piece that starts at the first block start found in
// it, and ends where the next piece starts; a region without one adds nothing (its bytes belong
// to the piece before).
struct Piece {
  uint64_t begin = 0, end = 0;  // bits of the file
  bool empty = false;
  bool last = false;
  PieceState state = PieceState::waiting;
  Bytes out;
  uint32_t crc = 0;
  uint64_t member_end = 0;  // the last piece: the bit where the stream's last block ended
  std::shared_ptr<const Window> window;  // up to this piece's end, once window_ready
  std::atomic<bool> window_known{false};  // the same, for probe runs to look at without the lock
};

// Probe runs go through a buffer of this size, which stays in the processor's cache.
constexpr size_t kProbeBuffer = 128 * 1024;

// What one worker thread keeps from piece to piece.
struct WorkerKit {
  std::unique_ptr<inflate_state> z = std::make_unique<inflate_state>();
  PieceInput input;
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kProbeBuffer);
  // The last bytes of the two probe runs of a piece, and its size (the closing bytes not counted).
  uint8_t first_tail[kTailKept];
  uint8_t second_tail[kTailKept];
  uint64_t size = 0;
};

// A piece that inflates to more than this many times its size is read on one thread: it bounds
// the memory held ahead of the reader.
constexpr size_t kRatioLimit = 16;

// Pieces inflated ahead of the reader, at most.
size_t ahead_of(unsigned threads) { return threads + 2; }

// After a member's last block, which ended at `end_bit`: its trailer checked against the CRC
// and the size of what it gave. An empty message when good; `next` is where another member
// starts, 0 when none follows.
std::string check_trailer(const PackedBytes& packed, uint64_t end_bit, uint32_t crc, uint64_t total,
                          uint64_t& next) {
  const uint64_t at = (end_bit + 7) / 8;
  next = 0;
  if (at + 8 > packed.size()) return "truncated gzip stream";
  const bool more = at + 8 < packed.size();
  uint8_t trailer[9];
  std::string error;
  if (!packed.read_at(at, trailer, more ? 9 : 8, error)) return error;
  uint32_t stored_crc = 0, stored_size = 0;
  for (int i = 3; i >= 0; --i) {
    stored_crc = stored_crc << 8 | trailer[i];
    stored_size = stored_size << 8 | trailer[4 + i];
  }
  if (stored_crc != crc || stored_size != static_cast<uint32_t>(total))
    return std::string("corrupt gzip stream: ") + inflate_problem(ISAL_INCORRECT_CHECKSUM);
  if (!more) return std::string();
  if (trailer[8] != 0x1f) return "corrupt gzip stream: data after its end";
  next = at + 8;
  return std::string();
}

// A source whose failure sticks, and which may hand its reading on to another source.
class HandingOnSource : public ByteSource {
 protected:
  // Sets the error; always false, for `return fail(...)`.
  bool fail(std::string message) {
    m_error = std::move(message);
    m_failed = true;
    return false;
  }
  // Reads from `next`, taking its failure for this source's.
  long read_from(ByteSource& next, char* dst, size_t n) {
    const long got = next.read(dst, n);
    if (got < 0) fail(next.error());
    return got;
  }

  bool m_failed = false;
};

// The rest of a member from a block start, inflated on one thread with the window before it:
// where the pieces could not go on.
class TailSource final : public HandingOnSource {
 public:
  static constexpr size_t kInput = 256 * 1024;

  TailSource(std::shared_ptr<const PackedBytes> packed, uint64_t begin, const Window* before,
             uint32_t crc, uint64_t total)
      : m_packed(std::move(packed)), m_next_byte(begin >> 3), m_skip(static_cast<unsigned>(begin & 7)),
        m_crc(crc), m_total(total) {
    isal_inflate_init(&m_z);
    m_z.crc_flag = ISAL_DEFLATE;
    if (before != nullptr && before->known != 0) {
      m_window.assign(before->bytes + kWindow - before->known, before->bytes + kWindow);
      isal_inflate_set_dict(&m_z, m_window.data(), before->known);
    }
  }
  size_t buffer_bytes() const override { return kInput + sizeof(*this); }

  long read(char* dst, size_t n) override {
    if (m_failed) return -1;
    if (m_next) return read_from(*m_next, dst, n);
    if (m_done) return 0;
    if (!m_pending.empty()) return fail(std::move(m_pending)), -1;
    if (m_ended) {
      // Every byte of the member is out: its trailer, then what follows.
      uint64_t next = 0;
      std::string problem = check_trailer(*m_packed, m_end_bit, m_crc, m_total, next);
      if (!problem.empty()) return fail(std::move(problem)), -1;
      if (next == 0) return m_done = true, 0;
      m_next = open_gzip_at(m_packed, next);
      return read_from(*m_next, dst, n);
    }
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    m_z.next_out = reinterpret_cast<uint8_t*>(dst);
    m_z.avail_out = want;
    while (m_z.avail_out == want) {
      if (m_z.avail_in == 0) {
        if (!fill()) return -1;
        // The input ended inside the member: what the inflater holds back comes out first.
        if (m_z.avail_in == 0 && isal_inflate(&m_z) >= 0 && m_z.avail_out != want) break;
        if (m_z.avail_in == 0) return fail("truncated gzip stream"), -1;
      }
      const int rc = isal_inflate(&m_z);
      if (rc < 0) {
        std::string message = std::string("corrupt gzip stream: ") + inflate_problem(rc);
        if (m_z.avail_out == want) return fail(std::move(message)), -1;
        m_pending = std::move(message);  // the bytes before the fault first
        break;
      }
      if (m_z.block_state == ISAL_BLOCK_FINISH) {
        m_ended = true;
        m_end_bit = (m_input_byte + static_cast<uint64_t>(m_z.next_in - m_input.data())) * 8 -
                    static_cast<uint64_t>(m_z.read_in_length);
        break;
      }
    }
    const size_t got = want - m_z.avail_out;
    m_crc = crc32_gzip_refl(m_crc, reinterpret_cast<uint8_t*>(dst), got);
    m_total += got;
    if (got == 0) return read(dst, n);  // the member ended here, or a fault is pending
    return static_cast<long>(got);
  }

 private:
  bool fill() {
    const uint64_t left = m_packed->size() - std::min(m_packed->size(), m_next_byte);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kInput));
    m_input.resize(n);
    std::string error;
    if (n != 0 && !m_packed->read_at(m_next_byte, m_input.data(), n, error)) return fail(std::move(error));
    m_z.next_in = m_input.data();
    m_z.avail_in = static_cast<uint32_t>(n);
    m_input_byte = m_next_byte;
    m_next_byte += n;
    if (m_skip != 0 && n != 0) {  // the first byte's bits before the start are not the stream's
      m_z.read_in = m_input[0] >> m_skip;
      m_z.read_in_length = static_cast<int32_t>(8 - m_skip);
      ++m_z.next_in;
      --m_z.avail_in;
      m_skip = 0;
    }
    return true;
  }

  std::shared_ptr<const PackedBytes> m_packed;
  inflate_state m_z{};
  std::vector<uint8_t> m_window;  // the dictionary, kept while ISA-L may look at it
  std::vector<uint8_t> m_input;
  uint64_t m_input_byte = 0;  // file offset of m_input[0]
  uint64_t m_next_byte;       // file offset read next
  unsigned m_skip;            // bits of the first byte read that come before the start
  uint32_t m_crc;             // of the member's bytes so far
  uint64_t m_total;
  std::string m_pending;      // a fault met after the bytes returned last
  bool m_ended = false;       // the member's last block is inflated
  uint64_t m_end_bit = 0;     // where it ended
  std::unique_ptr<ByteSource> m_next;  // the members after this one
  bool m_done = false;
};

class ParallelGzipSource final : public HandingOnSource {
 public:
  ParallelGzipSource(std::shared_ptr<const PackedBytes> packed, uint64_t stream_start,
                     const ParallelInflateSettings& settings)
      : m_packed(std::move(packed)), m_stream_start(stream_start),
        m_piece_bytes(std::max<size_t>(settings.piece_bytes, 4096)),
        m_piece_limit(kRatioLimit * m_piece_bytes), m_threads(std::max(1u, settings.threads)),
        m_ahead(ahead_of(m_threads)), m_starts(settings.starts), m_report(settings.report),
        m_buffer_bytes(parallel_gzip_buffer_bytes(settings)) {
    const uint64_t deflate_bytes = m_packed->size() - stream_start;
    size_t regions = m_starts.size() + 1;
    if (m_starts.empty())
      while (region_start(regions) < deflate_bytes) ++regions;
    m_pieces = std::vector<Piece>(regions);
    m_found = std::vector<uint64_t>(regions, kNoStart);
    m_finding = std::vector<std::once_flag>(regions);
    m_next_begin = stream_start * 8;
    m_workers.reserve(m_threads);
    try {
      for (unsigned i = 0; i < m_threads; ++i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this] { work(); });
        ++m_live;
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for: those there are do the pieces (none: open_parallel_gzip
      // gives the one-thread inflater instead).
    }
  }

  bool started() const { return !m_workers.empty(); }

  ~ParallelGzipSource() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_room.notify_all();
    m_window_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
  }

  size_t buffer_bytes() const override { return m_buffer_bytes; }

  // Fills `dst` whole unless the stream ends or fails first: the reader asks for large blocks
  // and parses what it is given as one.
  long read(char* dst, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const long got = read_some(dst + done, n - done);
      if (got <= 0) return done != 0 ? static_cast<long>(done) : got;  // the end or a fault stays
      done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
  }

 private:
  long read_some(char* dst, size_t n) {
    if (m_failed) return -1;
    if (m_after) return read_from(*m_after, dst, n);
    if (m_done || n == 0) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      Piece& p = m_pieces[m_current];
      m_reader_wake.wait(lock, [&] {
        return p.state == PieceState::done || p.state == PieceState::failed || m_live == 0;
      });
      if (p.state != PieceState::done) {  // failed, or no worker is left to do it
        // Read on from this piece's start, a block start for sure, on this thread alone.
        m_stop = true;
        if (m_report != nullptr) m_report->alone = true;
        std::shared_ptr<const Window> window = m_current == 0 ? nullptr : m_pieces[m_current - 1].window;
        const uint64_t begin = m_next_begin;
        lock.unlock();
        m_room.notify_all();
        m_after = read_ahead(std::make_unique<TailSource>(m_packed, begin, window.get(), m_crc, m_total));
        return read_from(*m_after, dst, n);
      }
      if (m_taken < p.out.size()) {
        lock.unlock();
        const size_t k = std::min(n, p.out.size() - m_taken);
        std::memcpy(dst, p.out.data() + m_taken, k);
        m_taken += k;
        return static_cast<long>(k);
      }
      // This piece is read: count it, and let the workers go one piece further.
      m_crc = crc32_combine(m_crc, p.crc, p.out.size());
      m_total += p.out.size();
      if (!p.empty) m_next_begin = p.end;
      if (m_report != nullptr && !p.empty) ++m_report->pieces;
      m_spare.push_back(std::move(p.out));
      if (m_current > 0) m_pieces[m_current - 1].window.reset();
      m_taken = 0;
      if (p.last) {
        lock.unlock();
        if (!end_member(p.member_end)) return -1;
        return m_after ? read_from(*m_after, dst, n) : 0;
      }
      ++m_current;
      m_room.notify_one();  // room for one more piece ahead
    }
  }


  // Where region r begins, in bytes from the stream's start: the first pieces are smaller, so
  // that the reader has bytes soon.
  uint64_t region_start(size_t r) const {
    return r < 3 ? r * (m_piece_bytes / 4) : (r - 2) * uint64_t(m_piece_bytes);
  }

  // Where a piece starts in region r, found by the first worker that asks.
  uint64_t start_of(size_t r) {
    std::call_once(m_finding[r], [&] {
      if (r == 0) {
        m_found[r] = m_stream_start * 8;
      } else if (!m_starts.empty()) {
        m_found[r] = m_starts[r - 1];
      } else {
        m_found[r] = find_block_start(*m_packed, (m_stream_start + region_start(r)) * 8,
                                      (m_stream_start + region_start(r + 1)) * 8);
      }
    });
    return m_found[r];
  }

  // Lays out piece r: where it starts and ends, and whether it is the last.
  void lay_out(size_t r) {
    Piece& p = m_pieces[r];
    const uint64_t file_end = m_packed->size() * 8;
    p.begin = start_of(r);
    // Starts only grow: one at or before a start of the regions before stands for none.
    uint64_t floor = 0;
    for (size_t before = 0; before < r; ++before) {
      const uint64_t s = start_of(before);
      if (s != kNoStart && s < file_end) floor = std::max(floor, s);
    }
    if (p.begin == kNoStart || p.begin >= file_end || (r > 0 && p.begin <= floor)) {
      p.empty = true;
      p.begin = floor;
      return;
    }
    p.end = file_end;
    p.last = true;
    for (size_t next = r + 1; next < m_pieces.size(); ++next) {
      const uint64_t s = start_of(next);
      if (s != kNoStart && s > p.begin && s < file_end) {
        p.end = s;
        p.last = false;
        break;
      }
    }
  }

  void work() {
    try {
      WorkerKit kit;
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        m_room.wait(lock, [&] {
          return m_closing || m_stop || m_next_piece >= m_pieces.size() ||
                 m_next_piece < m_current + m_ahead;
        });
        if (m_closing || m_stop || m_next_piece >= m_pieces.size() || m_last_laid_out) break;
        const size_t r = m_next_piece++;
        Piece& p = m_pieces[r];
        p.state = PieceState::working;
        if (!m_spare.empty()) {  // a buffer the reader is done with: its pages are made already
          p.out = std::move(m_spare.back());
          p.out.set_size(0);
          m_spare.pop_back();
        }
        try {
          do_piece(r, kit, lock);
        } catch (const std::exception&) {  // out of memory: the reader goes on on its own
          if (!lock.owns_lock()) lock.lock();
          finish(p, nullptr, false);
        }
      }
    } catch (const std::exception&) {
      // No memory for this worker's own buffers: the others go on without it.
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_live == 0) m_reader_wake.notify_one();
  }

  // Lays out, inflates and puts right piece r; called and returns with the lock held.
  void do_piece(size_t r, WorkerKit& kit, std::unique_lock<std::mutex>& lock) {
    Piece& p = m_pieces[r];
    lock.unlock();
    lay_out(r);
    lock.lock();
    if (p.last) m_last_laid_out = true;
    Piece* before = r == 0 ? nullptr : &m_pieces[r - 1];
    if (p.empty) {
      // Nothing of its own: it passes on the window before it.
      wait_for_window(before, lock);
      finish(p, before != nullptr && before->state != PieceState::failed ? before->window : nullptr,
             before != nullptr && before->state != PieceState::failed);
      return;
    }
    lock.unlock();
    std::string error;
    if (!read_piece_input(*m_packed, p.begin, p.end, !p.last, kit.input, error)) {
      lock.lock();
      finish(p, nullptr, false);
      return;
    }
    // Probe runs only while the window before is not known: once it is, one run does.
    const Probed probed = before == nullptr ? Probed::no : probe(p, *before, kit);
    lock.lock();
    std::shared_ptr<const Window> window_before;
    bool ok = probed != Probed::failed;
    if (ok && before != nullptr) {
      wait_for_window(before, lock);
      ok = before->state != PieceState::failed && !m_closing;
      if (ok) window_before = before->window;
    }
    lock.unlock();
    if (ok && probed == Probed::yes) {
      std::shared_ptr<const Window> own = end_window(p, window_before.get(), kit, ok);
      lock.lock();
      if (ok) {
        // Others may go on from here while this piece is inflated into its place.
        publish(p, std::move(own));
        lock.unlock();
        ok = inflate_known(p, window_before.get(), kit, true);
      }
    } else if (ok) {
      ok = inflate_known(p, window_before.get(), kit, false);
      if (ok) {
        std::shared_ptr<const Window> own = window_after(p, window_before.get());
        lock.lock();
        publish(p, std::move(own));
        lock.unlock();
      }
    }
    if (lock.owns_lock()) lock.unlock();
    if (ok) p.crc = crc32_gzip_refl(0, p.out.data(), p.out.size());
    lock.lock();
    finish(p, p.window, ok);
  }

  void publish(Piece& p, std::shared_ptr<const Window> window) {
    p.window = std::move(window);
    p.state = PieceState::window_ready;
    p.window_known.store(true, std::memory_order_release);
    m_window_wake.notify_all();
  }

  void wait_for_window(const Piece* before, std::unique_lock<std::mutex>& lock) {
    if (before == nullptr) return;
    m_window_wake.wait(lock, [&] {
      return m_closing || before->state == PieceState::window_ready ||
             before->state == PieceState::done || before->state == PieceState::failed;
    });
  }

  void finish(Piece& p, std::shared_ptr<const Window> window, bool ok) {
    if (ok) {
      p.window = std::move(window);
      p.window_known.store(true, std::memory_order_release);
    } else {
      p.out.release();
    }
    p.state = ok ? PieceState::done : PieceState::failed;
    m_window_wake.notify_all();
    if (&p == &m_pieces[m_current]) m_reader_wake.notify_one();
  }

  enum class Probed { yes, no, failed };

  // Whether a run that ended as `o`, with `size` bytes out whose last ones end at `out_end`,
  // ended where the piece should; the closing bytes are then taken off `size`.
  bool ended_right(const InflateOutcome& o, Piece& p, const PieceInput& in, const uint8_t* out_end,
                   uint64_t& size) {
    if (o.rc < 0 || !o.finished) return false;
    if (p.last) {
      p.member_end = o.end_bit;
      return true;
    }
    // Else the stream ended inside, or the next start is no block start.
    if (o.end_bit != in.end_bit || size < kMarkerBytes || !ends_with_marker(out_end)) return false;
    size -= kMarkerBytes;
    return true;
  }

  // Inflates a piece twice with the unknown window probed, unless the window before becomes
  // known meanwhile (no: then one run will do).
  Probed probe(Piece& p, const Piece& before, WorkerKit& kit) {
    const std::atomic<bool>* known = &before.window_known;
    if (known->load(std::memory_order_acquire)) return Probed::no;
    const uint64_t limit = m_piece_limit + kMarkerBytes;
    const InflateOutcome a = inflate_piece_tail(*kit.z, kit.input, window_probes().first, kit.scratch,
                                                kit.first_tail, kit.size, limit, known);
    if (a.rc == kStopped) return Probed::no;
    if (!ended_right(a, p, kit.input, kit.first_tail + kTailKept, kit.size)) return Probed::failed;
    uint64_t size = 0;
    const InflateOutcome b = inflate_piece_tail(*kit.z, kit.input, window_probes().second, kit.scratch,
                                                kit.second_tail, size, limit, known);
    if (b.rc == kStopped) return Probed::no;
    return ended_right(b, p, kit.input, kit.second_tail + kTailKept, size) && size == kit.size
               ? Probed::yes
               : Probed::failed;
  }

  // The window at the piece's end, from the probe runs' last bytes; `ok` false when they name
  // bytes before the stream.
  std::shared_ptr<const Window> end_window(Piece& p, const Window* before, WorkerKit& kit, bool& ok) {
    const size_t n = static_cast<size_t>(kit.size);
    const size_t tail = std::min<size_t>(n, kWindow);
    const size_t window_end = p.last ? kTailKept : kWindow;  // before the closing bytes
    uint8_t* first = kit.first_tail + window_end - tail;
    ok = put_window_bytes(first, kit.second_tail + window_end - tail, tail, before->bytes, before->known);
    return make_window(before, first, n);
  }

  // The window at the piece's end from its own bytes.
  std::shared_ptr<const Window> window_after(const Piece& p, const Window* before) {
    const size_t n = p.out.size();
    return make_window(before, p.out.data() + n - std::min<size_t>(n, kWindow), n);
  }

  // The window after `before` and a piece of `n` bytes whose last ones are at `last`.
  static std::shared_ptr<const Window> make_window(const Window* before, const uint8_t* last, size_t n) {
    auto w = std::make_shared<Window>();
    const size_t tail = std::min<size_t>(n, kWindow);
    const size_t kept = kWindow - tail;
    if (kept != 0 && before != nullptr) std::memcpy(w->bytes, before->bytes + tail, kept);
    std::memcpy(w->bytes + kept, last, tail);
    w->known = static_cast<uint32_t>(std::min<uint64_t>(kWindow, (before ? before->known : 0) + n));
    return w;
  }

  // Inflates the piece into its place with the window before it known (none: the first).
  bool inflate_known(Piece& p, const Window* before, WorkerKit& kit, bool size_known) {
    // After probe runs, one byte more than they gave: a run that gives more is no good.
    const size_t limit = (size_known ? static_cast<size_t>(kit.size) + 1 : m_piece_limit) + kMarkerBytes;
    const InflateOutcome c =
        before == nullptr ? inflate_piece(*kit.z, kit.input, nullptr, 0, p.out, limit)
                          : inflate_piece(*kit.z, kit.input, before->bytes + kWindow - before->known,
                                          before->known, p.out, limit);
    uint64_t size = p.out.size();
    if (!ended_right(c, p, kit.input, p.out.data() + p.out.size(), size)) return false;
    p.out.set_size(static_cast<size_t>(size));
    return !size_known || size == kit.size;
  }

  // The stream's last block ended at `end_bit`: checks the member's trailer, and goes on with
  // the members after it.
  bool end_member(uint64_t end_bit) {
    uint64_t next = 0;
    std::string problem = check_trailer(*m_packed, end_bit, m_crc, m_total, next);
    if (!problem.empty()) return fail(std::move(problem));
    if (next == 0) {
      m_done = true;
    } else {
      m_after = read_ahead(open_gzip_at(m_packed, next));
    }
    return true;
  }


  std::shared_ptr<const PackedBytes> m_packed;
  uint64_t m_stream_start;
  size_t m_piece_bytes;
  size_t m_piece_limit;
  unsigned m_threads;
  size_t m_ahead;
  std::vector<uint64_t> m_starts;
  ParallelInflateSettings::Report* m_report;
  size_t m_buffer_bytes;
  std::vector<uint64_t> m_found;          // piece starts by region, as found
  std::vector<std::once_flag> m_finding;  // one search per region

  std::mutex m_mutex;
  std::condition_variable m_reader_wake;  // the reader's piece is done or failed
  std::condition_variable m_room;         // the reader moved on, or the workers are to stop
  std::condition_variable m_window_wake;  // a piece published its window, or ended
  std::vector<Piece> m_pieces;
  std::vector<Bytes> m_spare;  // buffers of pieces read, for pieces to come
  bool m_closing = false;
  bool m_stop = false;            // the reader went on on its own: no more pieces
  bool m_last_laid_out = false;   // the pieces after the last one are not taken
  size_t m_next_piece = 0;        // piece the workers take next
  size_t m_current = 0;           // piece the reader takes bytes from
  size_t m_live = 0;              // worker threads not yet ended
  std::vector<std::thread> m_workers;

  // The reader's own, touched by it alone.
  size_t m_taken = 0;  // bytes of the current piece already read
  uint64_t m_next_begin = 0;  // where the next piece with bytes starts: the end of the last one
  uint32_t m_crc = 0;  // of the member's bytes read so far
  uint64_t m_total = 0;
  std::unique_ptr<ByteSource> m_after;  // the rest on one thread, or the members after the first
  bool m_done = false;
};

// Where the deflate stream of the gzip member that starts `packed` begins, or 0 when its header
// is not one cut here (a header checksum, reserved flags, another method: the one-thread
// inflater reads and reports those).
uint64_t deflate_start(const PackedBytes& packed) {
  constexpr uint64_t kLongestHeader = 64 * 1024;
  std::string error;
  uint8_t head[10];
  if (packed.size() < 18 || !packed.read_at(0, head, 10, error)) return 0;
  if (head[0] != 0x1f || head[1] != 0x8b || head[2] != 8 || (head[3] & 0xe2) != 0) return 0;
  uint64_t at = 10;
  if (head[3] & 4) {  // extra field
    uint8_t length[2];
    if (!packed.read_at(at, length, 2, error)) return 0;
    at += 2 + (length[0] | length[1] << 8);
  }
  for (uint8_t flag : {uint8_t(8), uint8_t(16)}) {  // name, comment: ended by a zero byte
    if ((head[3] & flag) == 0) continue;
    for (uint8_t c = 1; c != 0; ++at) {
      if (at >= kLongestHeader || at >= packed.size() || !packed.read_at(at, &c, 1, error)) return 0;
    }
  }
  return at < packed.size() ? at : 0;
}

}  // namespace

size_t parallel_gzip_buffer_bytes(const ParallelInflateSettings& settings) {
  const size_t threads = std::max(1u, settings.threads);
  const size_t piece = std::max<size_t>(settings.piece_bytes, 4096);
  // Pieces inflated and read ahead (one buffer each, and the one the reader is in), and what
  // each worker and the one-thread rest hold.
  return (ahead_of(static_cast<unsigned>(threads)) + 1) * (kRatioLimit * piece + kMarkerBytes) +
         threads * (sizeof(WorkerKit) + kProbeBuffer + piece + kHeaderBytes + sizeof(inflate_state)) +
         TailSource::kInput + sizeof(TailSource);
}

std::unique_ptr<ByteSource> open_parallel_gzip(std::shared_ptr<const PackedBytes> packed,
                                               const ParallelInflateSettings& settings) {
  const uint64_t start = deflate_start(*packed);
  if (start == 0) return nullptr;
  auto source = std::make_unique<ParallelGzipSource>(std::move(packed), start, settings);
  if (!source->started()) return nullptr;
  return source;
}

}  // namespace vrml97::detail
