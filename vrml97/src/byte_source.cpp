#include "byte_source.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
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

// Inflates a gzip stream (one or more members) chunk by chunk.
class GzipSource final : public ByteSource {
 public:
  GzipSource(std::unique_ptr<RawInput> in, const std::string& head)
      : in_(std::move(in)), input_(kInputSize) {
    std::memset(&z_, 0, sizeof z_);
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    std::memcpy(input_.data(), head.data(), head.size());
    z_.next_in = reinterpret_cast<Bytef*>(input_.data());
    z_.avail_in = static_cast<uInt>(head.size());
    if (!ok_) error_ = "cannot start the gzip decoder";
  }
  ~GzipSource() override { inflateEnd(&z_); }
  // The input buffer, and zlib's inflate state with its 32 KB window.
  size_t buffer_bytes() const override { return input_.size() + 48 * 1024; }

  long read(char* dst, size_t n) override {
    if (!ok_) return -1;
    if (done_) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(dst);
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out == n) {
      if (z_.avail_in == 0 && !fill()) return -1;
      if (z_.avail_in == 0) {
        if (!member_ended_) return fail("truncated gzip stream");
        done_ = true;
        break;
      }
      if (member_ended_) {
        // Another member follows; anything else after a member is corruption.
        if (z_.next_in[0] != 0x1f) return fail("corrupt gzip stream: data after its end");
        if (inflateReset(&z_) != Z_OK) return fail("corrupt gzip stream");
        member_ended_ = false;
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        member_ended_ = true;
      } else if (rc == Z_BUF_ERROR) {
        if (z_.avail_in != 0) return fail("corrupt gzip stream");
        continue;  // needs more input
      } else if (rc != Z_OK) {
        return fail(std::string("corrupt gzip stream") + (z_.msg ? std::string(": ") + z_.msg : ""));
      }
    }
    return static_cast<long>(n - z_.avail_out);
  }

 private:
  static constexpr size_t kInputSize = 64 * 1024;

  bool fill() {
    long got = in_->read(input_.data(), input_.size(), error_);
    if (got < 0) {
      ok_ = false;
      return false;
    }
    z_.next_in = reinterpret_cast<Bytef*>(input_.data());
    z_.avail_in = static_cast<uInt>(got);
    return true;
  }
  long fail(std::string message) {
    error_ = std::move(message);
    ok_ = false;
    return -1;
  }

  std::unique_ptr<RawInput> in_;
  std::vector<char> input_;
  z_stream z_;
  bool ok_ = true;
  bool member_ended_ = false;
  bool done_ = false;
};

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
      static_cast<unsigned char>(head[1]) == 0x8b)
    return std::make_unique<GzipSource>(std::move(in), head);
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
