// A small streaming JSON writer for pelvrml's machine-readable output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Builds one JSON text. Commas between members and elements are placed automatically;
// keys are given with key() before the value they name.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  // Host strings are 8-bit text in the host's encoding: valid UTF-8 passes through, any
  // other byte is written as the code point of the same value (as Latin-1 would read it).
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  // A file name: a byte of no valid UTF-8 sequence is written as the code point U+DC00 plus
  // its value (\udcff), as Python's file system decoding does, so that the name maps back to
  // its bytes (os.fsencode) and names the file.
  JsonWriter& file_name(std::string_view name);
  JsonWriter& value(double number);  // not-a-number and infinities are written as null
  JsonWriter& value(long long number);
  JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(unsigned int number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(std::size_t number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();

  const std::string& text() const { return m_out; }

 private:
  void before_value();
  // Opens or closes an object or an array.
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  std::string m_out;
  std::vector<bool> m_first;  // per open container: no element written yet
  bool m_after_key = false;
};

// The text with JSON string escapes, between double quotes; a byte of no valid UTF-8 sequence
// as the code point of the same value (Latin-1), or with `file_name` as U+DC00 plus it.
std::string json_quote(std::string_view text, bool file_name = false);
