// A large gzip world inflated on several threads. Its deflate stream is cut where block headers
// are found; every piece is inflated while the 32 KiB that come before it are still unknown, and
// put right once they are known. A piece cut at a place that was no block start, or a stream that
// holds anything unusual, is read on from the last sure place on one thread. The bytes are those
// of the one-thread inflater, and so is the report of a fault; before a fault inside a block
// (not a stream cut short) the text may end a few hundred bytes apart, as ISA-L gives out part
// of the block it fails in depending on where its call began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"

namespace vrml97::detail {

// Stored bytes read at any offset; read_at may be called from several threads at once.
class PackedBytes {
 public:
  virtual ~PackedBytes() = default;
  virtual uint64_t size() const = 0;
  // False, with `error` set, when the bytes cannot be read.
  virtual bool read_at(uint64_t offset, void* dst, size_t n, std::string& error) const = 0;
};

struct ParallelInflateSettings {
  unsigned threads = 2;
  size_t piece_bytes = 128 * 1024;  // compressed bytes per piece, about
  // Where the pieces start (bit offsets in the file, after the first piece's), instead of the
  // block headers found: lets a test cut the stream where no block starts.
  std::vector<uint64_t> starts;
  // How the reading went, for a test to see: pieces read, and whether the rest of the stream
  // was read on one thread.
  struct Report {
    size_t pieces = 0;
    bool alone = false;
  };
  Report* report = nullptr;
};

// The memory the several-thread inflater holds for its buffers, at most.
size_t parallel_gzip_buffer_bytes(const ParallelInflateSettings& settings);

// Null when the file does not start with a gzip header this reader cuts (the one-thread
// inflater reads it then).
std::unique_ptr<ByteSource> open_parallel_gzip(std::shared_ptr<const PackedBytes> packed,
                                               const ParallelInflateSettings& settings);

// The gzip members from `offset` on, inflated on the calling thread.
std::unique_ptr<ByteSource> open_gzip_at(std::shared_ptr<const PackedBytes> packed,
                                         uint64_t offset);

// The words ISA-L's return codes stand for, as reported.
const char* inflate_problem(int rc);

// The CRC-32 of two byte runs one after the other, from each run's own CRC-32.
uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_size);

// The first bit in [from, to) of `packed` where a dynamic-Huffman block that is not the last
// could start (its header reads as one, with complete codes), or UINT64_MAX.
uint64_t find_block_start(const PackedBytes& packed, uint64_t from, uint64_t to);

}  // namespace vrml97::detail
