#include "byte_source.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrml97::detail {
namespace {

// Raw bytes, before any inflating.
class RawInput {
 public:
  virtual ~RawInput() = default;
  virtual long read(char* dst, size_t n, std::string& error) = 0;
  virtual size_t size_hint() const = 0;
};

class FileInput final : public RawInput {
 public:
  explicit FileInput(int fd) : m_fd(fd) {
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) m_size = static_cast<size_t>(st.st_size);
  }
  ~FileInput() override { ::close(m_fd); }
  size_t size_hint() const override { return m_size; }
  long read(char* dst, size_t n, std::string& error) override {
    for (;;) {
      ssize_t got = ::read(m_fd, dst, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      error = std::string("read failed: ") + std::strerror(errno);
      return -1;
    }
  }

 private:
  int m_fd;
  size_t m_size = 0;
};

class MemoryInput final : public RawInput {
 public:
  explicit MemoryInput(std::string_view bytes) : m_rest(bytes), m_size(bytes.size()) {}
  size_t size_hint() const override { return m_size; }
  long read(char* dst, size_t n, std::string&) override {
    size_t k = n < m_rest.size() ? n : m_rest.size();
    if (k != 0) std::memcpy(dst, m_rest.data(), k);
    m_rest.remove_prefix(k);
    return static_cast<long>(k);
  }

 private:
  std::string_view m_rest;
  size_t m_size;
};

// The words ISA-L's return codes stand for, as reported.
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

// Bytes as stored, starting with the ones read to look for the gzip magic.
class PlainSource final : public ByteSource {
 public:
  PlainSource(std::shared_ptr<RawInput> in, std::string head)
      : m_in(std::move(in)), m_head(std::move(head)) {}
  long read(char* dst, size_t n) override {
    if (!m_head.empty()) {
      size_t k = n < m_head.size() ? n : m_head.size();
      std::memcpy(dst, m_head.data(), k);
      m_head.erase(0, k);
      return static_cast<long>(k);
    }
    return m_in->read(dst, n, m_error);
  }
  size_t size_hint() const override { return m_in->size_hint(); }

 private:
  std::shared_ptr<RawInput> m_in;
  std::string m_head;
};

// Inflates a gzip stream (one or more members) chunk by chunk, with ISA-L's inflater: on our
// worlds it inflates about two and a half times as fast as zlib.
class GzipSource final : public ByteSource {
 public:
  GzipSource(std::shared_ptr<RawInput> in, const std::string& head)
      : m_in(std::move(in)), m_input(kInputSize), m_state(std::make_unique<inflate_state>()) {
    isal_inflate_init(m_state.get());
    m_state->crc_flag = ISAL_GZIP;
    std::memcpy(m_input.data(), head.data(), head.size());
    m_state->next_in = m_input.data();
    m_state->avail_in = static_cast<uint32_t>(head.size());
  }
  size_t size_hint() const override { return 0; }
  size_t packed_size() const { return m_in->size_hint(); }
  // The input buffer, and ISA-L's inflate state with its window.
  size_t buffer_bytes() const override { return m_input.size() + sizeof(inflate_state); }

  long read(char* dst, size_t n) override {
    if (!m_ok) return -1;
    if (m_done) return 0;
    if (!m_pending.empty()) return fail(std::move(m_pending));
    inflate_state& z = *m_state;
    const uint32_t want = n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX;
    z.next_out = reinterpret_cast<uint8_t*>(dst);
    z.avail_out = want;
    while (z.avail_out == want) {
      if (z.avail_in == 0 && !fill()) return -1;
      if (z.avail_in == 0) {
        // The input ended inside the member: what the inflater holds back comes out first.
        if (!m_member_ended && isal_inflate(&z) >= 0 && z.avail_out != want) break;
        if (!m_member_ended) return fail("truncated gzip stream");
        m_done = true;
        break;
      }
      if (m_member_ended) {
        // Another member follows; anything else after a member is corruption.
        if (z.next_in[0] != 0x1f) return fail("corrupt gzip stream: data after its end");
        next_member();
      }
      int rc = isal_inflate(&z);
      if (rc < 0) {
        std::string message = std::string("corrupt gzip stream: ") + inflate_problem(rc);
        if (z.avail_out == want) return fail(std::move(message));
        m_pending = std::move(message);  // the bytes before the fault first
        break;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) m_member_ended = true;
    }
    return static_cast<long>(want - z.avail_out);
  }

 private:
  static constexpr size_t kInputSize = 256 * 1024;

  // Starts the next member where the last one ended.
  void next_member() {
    inflate_state& z = *m_state;
    uint8_t* next_in = z.next_in;
    uint32_t avail_in = z.avail_in;
    uint8_t* next_out = z.next_out;
    uint32_t avail_out = z.avail_out;
    isal_inflate_reset(&z);
    z.crc_flag = ISAL_GZIP;
    z.next_in = next_in;
    z.avail_in = avail_in;
    z.next_out = next_out;
    z.avail_out = avail_out;
    m_member_ended = false;
  }
  bool fill() {
    long got = m_in->read(reinterpret_cast<char*>(m_input.data()), m_input.size(), m_error);
    if (got < 0) {
      m_ok = false;
      return false;
    }
    m_state->next_in = m_input.data();
    m_state->avail_in = static_cast<uint32_t>(got);
    return true;
  }
  long fail(std::string message) {
    m_error = std::move(message);
    m_ok = false;
    return -1;
  }

  std::shared_ptr<RawInput> m_in;
  std::vector<uint8_t> m_input;
  std::unique_ptr<inflate_state> m_state;
  bool m_ok = true;
  bool m_member_ended = false;
  bool m_done = false;
  std::string m_pending;  // a fault met after the bytes returned last
};

// Reads another source ahead on a thread of its own, a few blocks at a time, so that inflating
// a large gzip world overlaps its parse.
class ReadAhead final : public ByteSource {
 public:
  explicit ReadAhead(std::unique_ptr<ByteSource> inner) : m_inner(std::move(inner)) {
    for (Block& b : m_blocks) b.bytes.reset(new char[kBlockSize]);
    m_thread = std::thread([this] { produce(); });
  }
  ~ReadAhead() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  size_t size_hint() const override { return m_inner->size_hint(); }
  size_t buffer_bytes() const override { return kBlocks * kBlockSize + m_inner->buffer_bytes(); }

  long read(char* dst, size_t n) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    Block& b = m_blocks[m_next_read % kBlocks];
    m_changed.wait(lock, [&] { return b.full; });
    if (b.got <= 0) {
      if (b.got < 0) m_error = b.error;
      return b.got;  // the end, or the failure, stays where it is for later calls
    }
    lock.unlock();
    size_t k = std::min(n, static_cast<size_t>(b.got) - m_taken);
    std::memcpy(dst, b.bytes.get() + m_taken, k);
    m_taken += k;
    if (m_taken == static_cast<size_t>(b.got)) {
      m_taken = 0;
      lock.lock();
      b.full = false;
      ++m_next_read;
      lock.unlock();
      m_changed.notify_all();
    }
    return static_cast<long>(k);
  }

 private:
  static constexpr size_t kBlockSize = 1 << 20;
  static constexpr size_t kBlocks = 4;
  struct Block {
    std::unique_ptr<char[]> bytes;
    long got = 0;  // bytes held; 0 at the end, -1 on failure (error)
    std::string error;
    bool full = false;
  };

  void produce() {
    for (size_t i = 0;; ++i) {
      Block& b = m_blocks[i % kBlocks];
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closing || !b.full; });
        if (m_closing) return;
      }
      // The block is the producer's alone until it is marked full.
      long got = 0;
      size_t filled = 0;
      while (filled < kBlockSize) {
        got = m_inner->read(b.bytes.get() + filled, kBlockSize - filled);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
      }
      std::lock_guard<std::mutex> lock(m_mutex);
      if (filled > 0) {
        b.got = static_cast<long>(filled);
      } else {
        b.got = got;
        if (got < 0) b.error = m_inner->error();
      }
      b.full = true;
      m_changed.notify_all();
      if (filled == 0) return;  // the end or a failure: nothing more to read
    }
  }

  std::unique_ptr<ByteSource> m_inner;
  Block m_blocks[kBlocks];
  size_t m_next_read = 0;  // block the reader takes from next
  size_t m_taken = 0;      // bytes of it already taken
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_closing = false;
  std::thread m_thread;
};

// Compressed size from which a gzip world is inflated on a thread of its own.
constexpr size_t kReadAheadPacked = 1 << 20;

// Looks at the first two bytes and picks plain or gzip.
std::unique_ptr<ByteSource> open_source(std::shared_ptr<RawInput> in, std::string& error,
                                        unsigned threads) {
  std::string head;
  char buf[2];
  while (head.size() < 2) {
    long got = in->read(buf, 2 - head.size(), error);
    if (got < 0) return nullptr;
    if (got == 0) break;
    head.append(buf, static_cast<size_t>(got));
  }
  if (head.size() == 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b) {
    // A large world is inflated ahead of the parse on a thread of its own (none when the load
    // has one thread only).
    auto gzip = std::make_unique<GzipSource>(std::move(in), head);
    if (gzip->packed_size() >= kReadAheadPacked && threads > 1)
      return std::make_unique<ReadAhead>(std::move(gzip));
    return gzip;
  }
  return std::make_unique<PlainSource>(std::move(in), std::move(head));
}

// What a path names when it is not a regular file, or null.
const char* not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error,
                                             unsigned threads) {
  // Only regular files: reading a FIFO or a device could block for ever or never end. Non-blocking
  // open, so that a FIFO without a writer is refused rather than waited for.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::string("cannot open file: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  const char* what = ::fstat(fd, &st) != 0 ? "not a file" : not_a_file(st.st_mode);
  if (what != nullptr) {
    ::close(fd);
    error = std::string("cannot read ") + what + ": only regular files are read";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return open_source(std::make_shared<FileInput>(fd), error, threads);
}

std::unique_ptr<ByteSource> open_memory_source(std::string_view bytes, unsigned threads) {
  std::string error;
  return open_source(std::make_shared<MemoryInput>(bytes), error, threads);
}

}  // namespace vrml97::detail
