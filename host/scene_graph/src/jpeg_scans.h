// The scans of a JPEG file as its markers show them, counted without decoding: every scan is a
// pass of the decoder over every block of the components it names, so the count tells the
// decoding work before any of it is done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct JpegScanCount {
  std::uint64_t scans = 0;
  std::array<std::uint64_t, 256> scans_of_component{};  // by component identifier
};

// Walks the marker structure of a JPEG file fed in pieces of any size, as libjpeg's marker
// reader does: segments skipped by their length, entropy-coded data up to the next marker
// (stuffed zero bytes, fill bytes and restart markers included), stray bytes between segments
// discarded, the end at the EOI marker or the end of the bytes.
class JpegScanWalk {
 public:
  void feed(const std::uint8_t* data, std::size_t size);
  bool done() const { return m_state == State::done; }
  const JpegScanCount& count() const { return m_count; }

 private:
  enum class State { seek, marker, length_high, length_low, segment, done };
  void on_marker(std::uint8_t code);
  void on_segment_byte(std::uint8_t byte);
  void end_segment();

  State m_state = State::seek;
  std::uint8_t m_code = 0;                     // the marker whose segment is being read
  std::size_t m_remaining = 0;                 // bytes of that segment still to come
  std::size_t m_length = 0;                    // the segment's length field
  std::uint8_t m_scan_header[1 + 2 * 4] = {};  // a scan header's component count and selectors
  std::size_t m_scan_header_size = 0;
  JpegScanCount m_count;
};
