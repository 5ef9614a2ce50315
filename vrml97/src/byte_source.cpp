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

#include "worker_pool.h"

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
  explicit FileInput(int fd) : fd_(fd) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<size_t>(st.st_size);
  }
  ~FileInput() override { ::close(fd_); }
  size_t size_hint() const override { return size_; }
  long read(char* dst, size_t n, std::string& error) override {
    for (;;) {
      ssize_t got = ::read(fd_, dst, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      error = std::string("read failed: ") + std::strerror(errno);
      return -1;
    }
  }

 private:
  int fd_;
  size_t size_ = 0;
};

class MemoryInput final : public RawInput {
 public:
  explicit MemoryInput(std::string_view bytes) : rest_(bytes), size_(bytes.size()) {}
  size_t size_hint() const override { return size_; }
  long read(char* dst, size_t n, std::string&) override {
    size_t k = n < rest_.size() ? n : rest_.size();
    if (k != 0) std::memcpy(dst, rest_.data(), k);
    rest_.remove_prefix(k);
    return static_cast<long>(k);
  }

 private:
  std::string_view rest_;
  size_t size_;
};

// Bytes as stored, starting with the ones read to look for the gzip magic.
class PlainSource final : public ByteSource {
 public:
  PlainSource(std::unique_ptr<RawInput> in, std::string head)
      : in_(std::move(in)), head_(std::move(head)) {}
  long read(char* dst, size_t n) override {
    if (!head_.empty()) {
      size_t k = n < head_.size() ? n : head_.size();
      std::memcpy(dst, head_.data(), k);
      head_.erase(0, k);
      return static_cast<long>(k);
    }
    return in_->read(dst, n, error_);
  }
  size_t size_hint() const override { return in_->size_hint(); }

 private:
  std::unique_ptr<RawInput> in_;
  std::string head_;
};

// Inflates a gzip stream (one or more members) chunk by chunk, with ISA-L's inflater: on our
// worlds it inflates about two and a half times as fast as zlib.
class GzipSource final : public ByteSource {
 public:
  GzipSource(std::unique_ptr<RawInput> in, const std::string& head)
      : in_(std::move(in)), input_(kInputSize), state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    std::memcpy(input_.data(), head.data(), head.size());
    state_->next_in = input_.data();
    state_->avail_in = static_cast<uint32_t>(head.size());
  }
  size_t size_hint() const override { return 0; }
  size_t packed_size() const { return in_->size_hint(); }
  // The input buffer, and ISA-L's inflate state with its window.
  size_t buffer_bytes() const override { return input_.size() + sizeof(inflate_state); }

  long read(char* dst, size_t n) override {
    if (!ok_) return -1;
    if (done_) return 0;
    if (!pending_.empty()) return fail(std::move(pending_));
    inflate_state& z = *state_;
    const uint32_t want = n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX;
    z.next_out = reinterpret_cast<uint8_t*>(dst);
    z.avail_out = want;
    while (z.avail_out == want) {
      if (z.avail_in == 0 && !fill()) return -1;
      if (z.avail_in == 0) {
        if (!member_ended_) return fail("truncated gzip stream");
        done_ = true;
        break;
      }
      if (member_ended_) {
        // Another member follows; anything else after a member is corruption.
        if (z.next_in[0] != 0x1f) return fail("corrupt gzip stream: data after its end");
        next_member();
      }
      int rc = isal_inflate(&z);
      if (rc < 0) {
        std::string message = std::string("corrupt gzip stream: ") + problem(rc);
        if (z.avail_out == want) return fail(std::move(message));
        pending_ = std::move(message);  // the bytes before the fault first
        break;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) member_ended_ = true;
    }
    return static_cast<long>(want - z.avail_out);
  }

 private:
  static constexpr size_t kInputSize = 256 * 1024;

  static const char* problem(int rc) {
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
  // Starts the next member where the last one ended.
  void next_member() {
    inflate_state& z = *state_;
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
    member_ended_ = false;
  }
  bool fill() {
    long got = in_->read(reinterpret_cast<char*>(input_.data()), input_.size(), error_);
    if (got < 0) {
      ok_ = false;
      return false;
    }
    state_->next_in = input_.data();
    state_->avail_in = static_cast<uint32_t>(got);
    return true;
  }
  long fail(std::string message) {
    error_ = std::move(message);
    ok_ = false;
    return -1;
  }

  std::unique_ptr<RawInput> in_;
  std::vector<uint8_t> input_;
  std::unique_ptr<inflate_state> state_;
  bool ok_ = true;
  bool member_ended_ = false;
  bool done_ = false;
  std::string pending_;  // a fault met after the bytes returned last
};

// Reads another source ahead on a thread of its own, a few blocks at a time, so that inflating
// a large gzip world overlaps its parse.
class ReadAhead final : public ByteSource {
 public:
  explicit ReadAhead(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {
    for (Block& b : blocks_) b.bytes.reset(new char[kBlockSize]);
    thread_ = std::thread([this] { produce(); });
  }
  ~ReadAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  size_t size_hint() const override { return inner_->size_hint(); }
  size_t buffer_bytes() const override { return kBlocks * kBlockSize + inner_->buffer_bytes(); }

  long read(char* dst, size_t n) override {
    std::unique_lock<std::mutex> lock(mutex_);
    Block& b = blocks_[next_read_ % kBlocks];
    changed_.wait(lock, [&] { return b.full; });
    if (b.got <= 0) {
      if (b.got < 0) error_ = b.error;
      return b.got;  // the end, or the failure, stays where it is for later calls
    }
    lock.unlock();
    size_t k = std::min(n, static_cast<size_t>(b.got) - taken_);
    std::memcpy(dst, b.bytes.get() + taken_, k);
    taken_ += k;
    if (taken_ == static_cast<size_t>(b.got)) {
      taken_ = 0;
      lock.lock();
      b.full = false;
      ++next_read_;
      lock.unlock();
      changed_.notify_all();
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
      Block& b = blocks_[i % kBlocks];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || !b.full; });
        if (closing_) return;
      }
      // The block is the producer's alone until it is marked full.
      long got = 0;
      size_t filled = 0;
      while (filled < kBlockSize) {
        got = inner_->read(b.bytes.get() + filled, kBlockSize - filled);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (filled > 0) {
        b.got = static_cast<long>(filled);
      } else {
        b.got = got;
        if (got < 0) b.error = inner_->error();
      }
      b.full = true;
      changed_.notify_all();
      if (filled == 0) return;  // the end or a failure: nothing more to read
    }
  }

  std::unique_ptr<ByteSource> inner_;
  Block blocks_[kBlocks];
  size_t next_read_ = 0;  // block the reader takes from next
  size_t taken_ = 0;      // bytes of it already taken
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  std::thread thread_;
};

// Compressed size from which a gzip world is inflated on a thread of its own.
constexpr size_t kReadAheadPacked = 1 << 20;

// Looks at the first two bytes and picks plain or gzip.
std::unique_ptr<ByteSource> open_source(std::unique_ptr<RawInput> in, std::string& error) {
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
    auto gzip = std::make_unique<GzipSource>(std::move(in), head);
    // A large world is inflated ahead on a thread of its own (none when threads are turned off).
    if (gzip->packed_size() >= kReadAheadPacked && WorkerPool::configured_threads() > 1)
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

std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error) {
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
  return open_source(std::make_unique<FileInput>(fd), error);
}

std::unique_ptr<ByteSource> open_memory_source(std::string_view bytes) {
  std::string error;
  return open_source(std::make_unique<MemoryInput>(bytes), error);
}

}  // namespace vrml97::detail
