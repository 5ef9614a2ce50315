// The host log: one message per stream object, delivered to a replaceable sink.
#include "sgl_ostream.h"

#include <cstdio>

namespace {

sglOStream::Sink& current_sink() {
  static sglOStream::Sink sink;
  return sink;
}

void write_to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void sglOStream::setSink(Sink sink) { current_sink() = std::move(sink); }

sglOStream::~sglOStream() {
  const std::string text = m_text.str();
  if (text.empty()) return;
  const Sink& sink = current_sink();
  if (sink)
    sink(m_level, text);
  else
    write_to_stderr(text);
}
