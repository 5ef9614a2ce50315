#include "parallel_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
static double tnow(){return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()*1e3;}
static double t_open=tnow();
static bool trace=getenv("PEL_TRACE")!=nullptr;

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
    for (uint64_t p = first; p < last; ++p)
      if (could_start_block(buffer.data(), p - byte * 8)) return p;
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
  size_t i = 0;
  for (;; i += 8) {
    // Whole words the same are the piece's own bytes; the rest byte by byte, without branches.
    uint64_t x = 0, y = 0;
    if (i + 8 <= n) {
      std::memcpy(&x, out + i, 8);
      std::memcpy(&y, second + i, 8);
      if (x == y) continue;
    }
    const size_t stop = std::min(n, i + 8);
    for (size_t j = i; j < stop; ++j) {
      const uint8_t a = out[j], b = second[j];
      const uint32_t w = probed_index(a, b) & (kWindow - 1);
      bad |= (a != b) & (w < lowest);
      out[j] = a == b ? a : window[w];
    }
    if (stop == n) break;
  }
  return !bad;
}

// A growable byte buffer without zero-filling (pages are only made when written).
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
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

// The file's bytes of one piece, starting with the byte that holds its first bit, closed (but
// for the last piece) by an empty last stored block at the piece's end bit: inflating it ends
// at that block exactly when the piece ends where a block ends.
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
  in.bytes.resize(n + 8);
  if (!packed.read_at(in.first_byte, in.bytes.data(), n, error)) return false;
  uint64_t p = end - in.first_byte * 8;  // bit of `bytes` where the piece ends
  if (!close) {
    in.bytes.resize(n);
    in.end_bit = end;
    return true;
  }
  if (p & 7) in.bytes[p >> 3] &= static_cast<uint8_t>((1u << (p & 7)) - 1);
  std::fill(in.bytes.begin() + static_cast<ptrdiff_t>((p + 7) >> 3), in.bytes.end(), 0);
  in.bytes[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));  // last block, stored
  p = (p + 3 + 7) & ~uint64_t(7);                            // its length comes byte-aligned
  in.bytes.resize(p / 8 + 4);
  in.bytes[p / 8] = in.bytes[p / 8 + 1] = 0x00;  // length 0
  in.bytes[p / 8 + 2] = in.bytes[p / 8 + 3] = 0xff;
  in.end_bit = in.first_byte * 8 + p + 32;
  return true;
}

struct InflateOutcome {
  int rc = ISAL_DECOMP_OK;
  bool finished = false;  // the last block ended
  uint64_t end_bit = 0;   // file bit where it ended
};

// Inflates a piece into `out` with `dictionary` (null: none before it), at most `limit` bytes.
InflateOutcome inflate_piece(inflate_state& z, const PieceInput& in, const uint8_t* dictionary,
                             Bytes& out, size_t limit) {
  isal_inflate_init(&z);
  z.crc_flag = ISAL_DEFLATE;
  if (dictionary != nullptr) isal_inflate_set_dict(&z, const_cast<uint8_t*>(dictionary), kWindow);
  z.read_in = in.bytes[0] >> in.skip;
  z.read_in_length = static_cast<int32_t>(8 - in.skip);
  z.next_in = const_cast<uint8_t*>(in.bytes.data()) + 1;
  z.avail_in = static_cast<uint32_t>(in.bytes.size() - 1);
  InflateOutcome o;
  size_t got = 0;
  for (;;) {
    if (got == out.capacity()) {
      if (got >= limit || !out.reserve(std::min(limit, std::max<size_t>(got * 2, 1 << 20)))) break;
    }
    z.next_out = out.data() + got;
    z.avail_out = static_cast<uint32_t>(std::min(out.capacity(), limit) - got);
    const uint32_t room = z.avail_out;
    o.rc = isal_inflate(&z);
    got = static_cast<size_t>(z.next_out - out.data());
    if (o.rc < 0) break;
    if (z.block_state == ISAL_BLOCK_FINISH) {
      o.finished = true;
      break;
    }
    if (z.avail_out != 0 || (room == 0 && got >= limit)) break;  // input used up, or the limit
  }
  out.set_size(got);
  o.end_bit = in.first_byte * 8 + 8 + static_cast<uint64_t>(z.next_in - (in.bytes.data() + 1)) * 8 -
              static_cast<uint64_t>(z.read_in_length);
  return o;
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
};

// What one worker thread keeps from piece to piece.
struct WorkerKit {
  std::unique_ptr<inflate_state> z = std::make_unique<inflate_state>();
  PieceInput input;
  Bytes second;  // the second run of a piece
};

class ParallelGzipSource final : public ByteSource {
 public:
  ParallelGzipSource(std::shared_ptr<const PackedBytes> packed, uint64_t stream_start,
                     const ParallelInflateSettings& settings)
      : m_packed(std::move(packed)), m_stream_start(stream_start),
        m_piece_bytes(std::max<size_t>(settings.piece_bytes, 4096)),
        m_piece_limit(kRatioLimit * m_piece_bytes), m_threads(std::max(1u, settings.threads)),
        m_ahead(m_threads + 2), m_starts(settings.starts) {
    const uint64_t deflate_bytes = m_packed->size() - stream_start;
    const size_t regions = m_starts.empty()
                               ? static_cast<size_t>(std::max<uint64_t>(1, deflate_bytes / m_piece_bytes))
                               : m_starts.size() + 1;
    m_pieces = std::vector<Piece>(regions);
    m_found = std::vector<uint64_t>(regions, kNoStart);
    m_finding = std::vector<std::once_flag>(regions);
    m_workers.reserve(m_threads);
    for (unsigned i = 0; i < m_threads; ++i) m_workers.emplace_back([this] { work(); });
  }

  ~ParallelGzipSource() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers) t.join();
  }

  // The pieces held ahead of the reader and each worker's second run, at their largest.
  size_t buffer_bytes() const override {
    return (m_ahead + m_threads) * m_piece_limit + m_threads * (2 * m_piece_bytes + kHeaderBytes) +
           kTailInput + sizeof(Tail);
  }

  long read(char* dst, size_t n) override {
    if (m_failed) return -1;
    if (m_after) return pass_on(m_after->read(dst, n));
    if (m_tail) return read_tail(dst, n);
    if (m_done || n == 0) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      Piece& p = m_pieces[m_current];
      double tw=tnow();
      m_changed.wait(lock, [&] { return p.state == PieceState::done || p.state == PieceState::failed; });
      if(trace) fprintf(stderr,"%.2f reader waited %.2f for %zu\n",tnow()-t_open,tnow()-tw,m_current);
      if (p.state == PieceState::failed) {
        // Read on from this piece's start, a block start for sure, on this thread alone.
        m_stop = true;
        std::shared_ptr<const Window> window = m_current == 0 ? nullptr : m_pieces[m_current - 1].window;
        const uint64_t begin = p.begin;
        lock.unlock();
        m_changed.notify_all();
        start_tail(begin, window.get());
        return read_tail(dst, n);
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
      p.out.release();
      if (m_current > 0) m_pieces[m_current - 1].window.reset();
      m_taken = 0;
      if (p.last) {
        lock.unlock();
        if (!end_member(p.member_end)) return -1;
        return m_after ? pass_on(m_after->read(dst, n)) : 0;
      }
      ++m_current;
      m_changed.notify_all();
    }
  }

 private:
  // A piece that inflates to more than this many times its size is read on one thread: it
  // bounds the memory held ahead of the reader.
  static constexpr size_t kRatioLimit = 16;
  static constexpr size_t kTailInput = 256 * 1024;

  // Where a piece starts in region r, found by the first worker that asks.
  uint64_t start_of(size_t r) {
    std::call_once(m_finding[r], [&] {
      if (r == 0) {
        m_found[r] = m_stream_start * 8;
      } else if (!m_starts.empty()) {
        m_found[r] = m_starts[r - 1];
      } else {
        const uint64_t from = (m_stream_start + r * m_piece_bytes) * 8;
        m_found[r] = find_block_start(*m_packed, from, from + m_piece_bytes * 8);
      }
    });
    return m_found[r];
  }

  // Lays out piece r: where it starts and ends, and whether it is the last.
  void lay_out(size_t r) {
    Piece& p = m_pieces[r];
    const uint64_t file_end = m_packed->size() * 8;
    p.begin = start_of(r);
    const uint64_t floor = r == 0 ? 0 : m_pieces[r - 1].begin;  // starts only grow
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
    WorkerKit kit;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] {
        return m_closing || m_stop || m_next_piece >= m_pieces.size() ||
               m_next_piece < m_current + m_ahead;
      });
      if (m_closing || m_stop || m_next_piece >= m_pieces.size() || m_last_laid_out) return;
      const size_t r = m_next_piece++;
      Piece& p = m_pieces[r];
      p.state = PieceState::working;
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
        continue;
      }
      lock.unlock();
      double t0=tnow();
      bool ok = inflate(p, r == 0, kit);
      if(trace) fprintf(stderr,"%.2f piece %zu inflated in %.2f size %zu\n",tnow()-t_open,r,tnow()-t0,p.out.size());
      lock.lock();
      std::shared_ptr<const Window> window_before;
      if (ok && before != nullptr) {
        wait_for_window(before, lock);
        ok = before->state != PieceState::failed && !m_closing;
        if (ok) window_before = before->window;
      }
      lock.unlock();
      std::shared_ptr<const Window> own;
      if (ok) own = end_window(p, window_before.get(), kit.second, ok);
      lock.lock();
      if (!ok) {
        finish(p, nullptr, false);
        continue;
      }
      // Others may go on from here while the rest of this piece is put right.
      p.window = std::move(own);
      p.state = PieceState::window_ready;
      m_changed.notify_all();
      lock.unlock();
      ok = put_right(p, window_before.get(), kit.second);
      lock.lock();
      finish(p, p.window, ok);
    }
  }

  void wait_for_window(const Piece* before, std::unique_lock<std::mutex>& lock) {
    if (before == nullptr) return;
    m_changed.wait(lock, [&] {
      return m_closing || before->state == PieceState::window_ready ||
             before->state == PieceState::done || before->state == PieceState::failed;
    });
  }

  void finish(Piece& p, std::shared_ptr<const Window> window, bool ok) {
    if (ok) {
      p.window = std::move(window);
    } else {
      p.out.release();
    }
    p.state = ok ? PieceState::done : PieceState::failed;
    m_changed.notify_all();
  }

  // Inflates a piece twice with the unknown window probed (once, and with none, for the first);
  // true when it ended where it should.
  bool inflate(Piece& p, bool first_piece, WorkerKit& kit) {
    std::string error;
    if (!read_piece_input(*m_packed, p.begin, p.end, !p.last, kit.input, error)) return false;
    const WindowProbes& probes = window_probes();
    const InflateOutcome a =
        inflate_piece(*kit.z, kit.input, first_piece ? nullptr : probes.first, p.out, m_piece_limit);
    if (a.rc < 0 || !a.finished) return false;
    if (p.last) {
      p.member_end = a.end_bit;
    } else if (a.end_bit != kit.input.end_bit) {
      return false;  // the stream ended inside the piece, or the next start is no block start
    }
    if (first_piece) return true;
    const InflateOutcome b = inflate_piece(*kit.z, kit.input, probes.second, kit.second, p.out.size());
    return b.rc >= 0 && b.finished && kit.second.size() == p.out.size();
  }

  // The window at the piece's end, its last bytes put right first; `ok` false when they name
  // bytes before the stream.
  std::shared_ptr<const Window> end_window(Piece& p, const Window* before, const Bytes& second, bool& ok) {
    const size_t n = p.out.size();
    const size_t tail = std::min<size_t>(n, kWindow);
    if (before != nullptr)
      ok = put_window_bytes(p.out.data() + n - tail, second.data() + n - tail, tail, before->bytes, before->known);
    auto w = std::make_shared<Window>();
    const size_t kept = kWindow - tail;
    if (kept != 0 && before != nullptr) std::memcpy(w->bytes, before->bytes + tail, kept);
    std::memcpy(w->bytes + kept, p.out.data() + n - tail, tail);
    w->known = static_cast<uint32_t>(std::min<uint64_t>(kWindow, (before ? before->known : 0) + n));
    return w;
  }

  // Puts in the rest of the window bytes and makes the piece's CRC.
  bool put_right(Piece& p, const Window* before, const Bytes& second) {
    const size_t n = p.out.size();
    const size_t rest = n - std::min<size_t>(n, kWindow);
    if (before != nullptr && !put_window_bytes(p.out.data(), second.data(), rest, before->bytes, before->known))
      return false;
    p.crc = crc32_gzip_refl(0, p.out.data(), n);
    return true;
  }

  // The stream's last block ended at `end_bit`: checks the member's trailer, and goes on with
  // the members after it.
  bool end_member(uint64_t end_bit) {
    const uint64_t at = (end_bit + 7) / 8;
    uint8_t trailer[9];
    std::string error;
    if (at + 8 > m_packed->size()) return fail("truncated gzip stream");
    const bool more = at + 8 < m_packed->size();
    if (!m_packed->read_at(at, trailer, more ? 9 : 8, error)) return fail(std::move(error));
    uint32_t crc = 0, size = 0;
    for (int i = 3; i >= 0; --i) crc = crc << 8 | trailer[i], size = size << 8 | trailer[4 + i];
    if (crc != m_crc || size != static_cast<uint32_t>(m_total))
      return fail(std::string("corrupt gzip stream: ") + inflate_problem(ISAL_INCORRECT_CHECKSUM));
    m_tail.reset();
    if (!more) {
      m_done = true;
      return true;
    }
    if (trailer[8] != 0x1f) return fail("corrupt gzip stream: data after its end");
    m_after = open_gzip_at(m_packed, at + 8);
    return true;
  }

  long pass_on(long got) {
    if (got < 0) {
      m_error = m_after->error();
      m_failed = true;
    }
    return got;
  }

  // Goes on from `begin` on this thread, with the window before it.
  void start_tail(uint64_t begin, const Window* before) {
    m_tail = std::make_unique<Tail>();
    inflate_state& z = m_tail->z;
    isal_inflate_init(&z);
    z.crc_flag = ISAL_DEFLATE;
    if (before != nullptr && before->known != 0)
      isal_inflate_set_dict(&z, const_cast<uint8_t*>(before->bytes) + kWindow - before->known, before->known);
    m_tail->next_byte = begin >> 3;
    m_tail->skip = static_cast<unsigned>(begin & 7);
  }

  bool fill_tail() {
    Tail& t = *m_tail;
    const uint64_t left = m_packed->size() - std::min(m_packed->size(), t.next_byte);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kTailInput));
    t.input.resize(n);
    std::string error;
    if (n != 0 && !m_packed->read_at(t.next_byte, t.input.data(), n, error)) return fail(std::move(error));
    t.z.next_in = t.input.data();
    t.z.avail_in = static_cast<uint32_t>(n);
    t.input_byte = t.next_byte;
    t.next_byte += n;
    if (t.skip != 0 && n != 0) {  // the first byte's bits before the start are not the stream's
      t.z.read_in = t.input[0] >> t.skip;
      t.z.read_in_length = static_cast<int32_t>(8 - t.skip);
      ++t.z.next_in;
      --t.z.avail_in;
      t.skip = 0;
    }
    return true;
  }

  long read_tail(char* dst, size_t n) {
    Tail& t = *m_tail;
    if (!t.pending.empty()) return fail(std::move(t.pending)), -1;
    if (t.ended) {
      // Every byte of the member is out: its trailer, then what follows. (This ends the tail.)
      if (!end_member(t.end_bit)) return -1;
      return m_after ? pass_on(m_after->read(dst, n)) : 0;
    }
    inflate_state& z = t.z;
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    z.next_out = reinterpret_cast<uint8_t*>(dst);
    z.avail_out = want;
    while (z.avail_out == want) {
      if (z.avail_in == 0) {
        if (!fill_tail()) return -1;
        if (z.avail_in == 0) return fail("truncated gzip stream"), -1;
      }
      const int rc = isal_inflate(&z);
      if (rc < 0) {
        std::string message = std::string("corrupt gzip stream: ") + inflate_problem(rc);
        if (z.avail_out == want) return fail(std::move(message)), -1;
        t.pending = std::move(message);  // the bytes before the fault first
        break;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) {
        t.ended = true;
        t.end_bit = (t.input_byte + static_cast<uint64_t>(z.next_in - t.input.data())) * 8 -
                    static_cast<uint64_t>(z.read_in_length);
        break;
      }
    }
    const size_t got = want - z.avail_out;
    m_crc = crc32_gzip_refl(m_crc, reinterpret_cast<uint8_t*>(dst), got);
    m_total += got;
    if (got == 0) return read_tail(dst, n);  // the member ended here, or a fault is pending
    return static_cast<long>(got);
  }

  // Sets the error; always false, for `return fail(...)`.
  bool fail(std::string message) {
    m_error = std::move(message);
    m_failed = true;
    return false;
  }

  struct Tail {
    inflate_state z{};
    std::vector<uint8_t> input;
    uint64_t input_byte = 0;  // file offset of input[0]
    uint64_t next_byte = 0;   // file offset read next
    unsigned skip = 0;        // bits of the first byte read that come before the start
    std::string pending;      // a fault met after the bytes returned last
    bool ended = false;       // the member's last block is inflated
    uint64_t end_bit = 0;     // where it ended
  };

  std::shared_ptr<const PackedBytes> m_packed;
  uint64_t m_stream_start;
  size_t m_piece_bytes;
  size_t m_piece_limit;
  unsigned m_threads;
  size_t m_ahead;
  std::vector<uint64_t> m_starts;
  std::vector<uint64_t> m_found;          // piece starts by region, as found
  std::vector<std::once_flag> m_finding;  // one search per region

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Piece> m_pieces;
  bool m_closing = false;
  bool m_stop = false;            // the reader went on on its own: no more pieces
  bool m_last_laid_out = false;   // the pieces after the last one are not taken
  size_t m_next_piece = 0;        // piece the workers take next
  size_t m_current = 0;           // piece the reader takes bytes from
  std::vector<std::thread> m_workers;

  // The reader's own, touched by it alone.
  size_t m_taken = 0;  // bytes of the current piece already read
  uint32_t m_crc = 0;  // of the member's bytes read so far
  uint64_t m_total = 0;
  std::unique_ptr<Tail> m_tail;
  std::unique_ptr<ByteSource> m_after;  // the members after the first
  bool m_done = false;
  bool m_failed = false;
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

std::unique_ptr<ByteSource> open_parallel_gzip(std::shared_ptr<const PackedBytes> packed,
                                               const ParallelInflateSettings& settings) {
  const uint64_t start = deflate_start(*packed);
  if (start == 0) return nullptr;
  return std::make_unique<ParallelGzipSource>(std::move(packed), start, settings);
}

}  // namespace vrml97::detail
