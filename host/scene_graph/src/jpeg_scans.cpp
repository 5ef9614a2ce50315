// The marker walk of a JPEG file: a byte-at-a-time state machine, so that a file can be fed
// in reads of any size. Entropy-coded data needs no state of its own: as between segments,
// everything up to a marker is passed over (a 0xFF in the data is followed by a stuffed zero),
// and restart markers stand alone.
#include "jpeg_scans.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;

bool is_restart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// Markers that stand alone, without a length and a segment after them.
bool stands_alone(std::uint8_t code) { return code == kSoi || code == kTem || is_restart(code); }

}  // namespace

void JpegScanWalk::feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size && m_state != State::done; ++i) {
    const std::uint8_t byte = data[i];
    switch (m_state) {
      case State::seek:
        if (byte == 0xFF) m_state = State::marker;
        break;
      case State::marker:
        // A zero after 0xFF is a stuffed data byte, more 0xFF is fill before the code.
        if (byte == 0x00)
          m_state = State::seek;
        else if (byte != 0xFF)
          on_marker(byte);
        break;
      case State::length_high:
        m_length = std::size_t(byte) << 8;
        m_state = State::length_low;
        break;
      case State::length_low:
        m_length |= byte;
        m_remaining = m_length >= 2 ? m_length - 2 : 0;
        m_scan_header_size = 0;
        m_state = State::segment;
        if (m_remaining == 0) end_segment();
        break;
      case State::segment: on_segment_byte(byte); break;
      case State::done: break;
    }
  }
}

void JpegScanWalk::on_marker(std::uint8_t code) {
  if (code == kEoi) {
    m_state = State::done;
    return;
  }
  if (stands_alone(code)) {
    m_state = State::seek;
    return;
  }
  m_code = code;
  m_state = State::length_high;
}

void JpegScanWalk::on_segment_byte(std::uint8_t byte) {
  if (m_code == kSos && m_scan_header_size < sizeof m_scan_header)
    m_scan_header[m_scan_header_size++] = byte;
  if (--m_remaining == 0) end_segment();
}

void JpegScanWalk::end_segment() {
  if (m_code != kSos) {
    m_state = State::seek;
    return;
  }
  // The scan header: the number of components, then an identifier and table choice for each.
  if (m_scan_header_size > 0) {
    ++m_count.scans;
    const std::size_t named = std::min<std::size_t>(m_scan_header[0], (m_scan_header_size - 1) / 2);
    for (std::size_t c = 0; c < named; ++c) ++m_count.scans_of_component[m_scan_header[1 + 2 * c]];
  }
  m_state = State::seek;
}
