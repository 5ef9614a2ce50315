// Where the reader's bytes come from: a file or a block of memory, inflated on the fly when it
// starts with the gzip magic bytes 1f 8b.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vrml97::detail {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `n` bytes to `dst`; returns the count, 0 at the end, -1 on failure (error()).
  virtual long read(char* dst, size_t n) = 0;
  const std::string& error() const { return m_error; }
  // Bytes the source will give, when known before reading (0: unknown).
  virtual size_t size_hint() const { return 0; }
  // Memory the source holds for its own buffers while it is open.
  virtual size_t buffer_bytes() const { return 0; }

 protected:
  std::string m_error;
};

// Opens a file; null with `error` set when it cannot be opened. With `threads` above 1 (the
// caller's included), a large gzip file is inflated ahead of the reader on a thread of its own;
// with 1, on the caller's.
std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error,
                                             unsigned threads = 1);
// Reads from memory the caller keeps alive while the source is in use (`threads` as above).
std::unique_ptr<ByteSource> open_memory_source(std::string_view bytes, unsigned threads = 1);

}  // namespace vrml97::detail
