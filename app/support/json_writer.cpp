/*
 * Writes JSON text piece by piece into one string, with no tree in memory. Each value, key and
 * opening bracket first passes through before_value, which decides on the comma from m_after_key
 * and a stack with one entry per open container. Callers must pair begin and end calls and follow
 * each key with one value, as nothing here checks it.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "utf8_text.h"

namespace {

// Writes the two-byte UTF-8 form: 0xE9 gives 0xC3 0xA9.
void append_code_point(std::string& out, unsigned int cp) {
  // Only code points below U+0100 come here (single bytes read as Latin-1).
  out += static_cast<char>(0xC0 | (cp >> 6));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string json_quote(std::string_view s, bool file_name) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The continue statements go on to the next byte of the loop, past the range tests below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      // The escape takes six characters and the terminating null, so eight bytes suffice.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = utf8_sequence_length(s, i)) {
      out.append(s.substr(i, n));
      // The loop adds the last step itself: after a three-byte sequence i moves by 2 here and by 1
      // there.
      i += n - 1;
    } else if (file_name) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\udc%02x", c);
      out += buf;
    } else {
      append_code_point(out, c);
    }
  }
  out += '"';
  return out;
}

// In {"a":1,"b":2} the key "a" finds the first-entry mark set and clears it, 1 follows its key and
// gets no comma, and "b" finds the mark cleared and writes one. At the top level the stack is
// empty and nothing is written.
void JsonWriter::before_value() {
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (!m_first.empty()) {
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
  }
}

JsonWriter& JsonWriter::open(char bracket) {
  before_value();
  m_out += bracket;
  m_first.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  // Needs a matching open, since pop_back on an empty vector is undefined. The enclosing
  // container's mark was already cleared when this one opened, so the next sibling gets its comma.
  m_first.pop_back();
  m_out += bracket;
  return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  m_out += json_quote(name);
  m_out += ':';
  // Set after before_value has placed the key's own comma; it makes the next value skip its comma.
  m_after_key = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  m_out += json_quote(text);
  return *this;
}

JsonWriter& JsonWriter::file_name(std::string_view name) {
  before_value();
  m_out += json_quote(name, true);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  before_value();
  if (!std::isfinite(number)) {
    m_out += "null";
    return *this;
  }
  // The longest result, such as -1.23456789e-308, has 16 characters, so the conversion cannot run
  // out of room and its error code is not looked at.
  char buf[32];
  // Nine significant digits give every float back exactly; to_chars with a precision writes
  // what printf's %.9g would, at a fraction of its cost.
  const auto end = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 9).ptr;
  m_out.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::value(long long number) {
  before_value();
  m_out += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  m_out += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  m_out += "null";
  return *this;
}
