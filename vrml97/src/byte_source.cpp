#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "gzip_source.h"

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

// Reads another source ahead on a thread of its own, a few blocks at a time, so that inflating
// a large gzip world overlaps its parse.
class ReadAhead final : public ByteSource {
 public:
  explicit ReadAhead(std::unique_ptr<ByteSource> inner) : m_inner(std::move(inner)) {
    for (Block& b : m_blocks) b.bytes.reset(new char[kBlockSize]);
  }
  ~ReadAhead() override {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  // Starts the reading thread; false when no thread can be had (a process limit), and the
  // source is then of no use but to give `inner` back.
  bool start() {
    try {
      m_thread = std::thread([this] { produce(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  std::unique_ptr<ByteSource> give_back() { return std::move(m_inner); }
  size_t size_hint() const override { return m_inner->size_hint(); }
  // Its blocks are a reading thread's, not charged (see Lexer::buffer_bytes).
  size_t buffer_bytes() const override { return m_inner->buffer_bytes(); }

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

// Reads `inner` ahead on a thread of its own; where no thread can be started, on the caller's.
std::unique_ptr<ByteSource> read_ahead(std::unique_ptr<ByteSource> inner) {
  auto ahead = std::make_unique<ReadAhead>(std::move(inner));
  if (!ahead->start()) return ahead->give_back();
  return ahead;
}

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
  const bool gzip = head.size() == 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
                    static_cast<unsigned char>(head[1]) == 0x8b;
  auto plain = std::make_unique<PlainSource>(std::move(in), std::move(head));
  if (!gzip) return plain;
  // A large world is inflated ahead of the parse on a thread of its own (none when the load
  // has one thread only).
  const size_t packed = plain->size_hint();
  auto inflated = inflate_gzip(std::move(plain));
  if (packed >= kReadAheadPacked && threads > 1) return read_ahead(std::move(inflated));
  return inflated;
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
