// The host log. Each sglOStream object is one message: text written to getOStream() is
// collected and delivered to the log sink, with the object's print level, when the object
// is destroyed (a flush or std::endl inside the text does not cut the message). Empty
// messages are not delivered. The default sink writes the text to standard error.
#pragma once

#include <functional>
#include <sstream>
#include <string>

class sglOStream {
 public:
  enum PrintLevelEnum { ALWAYS = 0, FATAL = 1, WARN = 2, NOTICE = 3, INFO = 4, DEBUG = 5 };
  using Sink = std::function<void(int level, const std::string& text)>;

  explicit sglOStream(PrintLevelEnum level) : m_level(level) {}
  explicit sglOStream(int level) : m_level(level) {}
  ~sglOStream();
  sglOStream(const sglOStream&) = delete;
  sglOStream& operator=(const sglOStream&) = delete;

  std::ostream& getOStream() { return m_text; }

  // Replaces the sink for all messages; an empty function restores the default.
  static void setSink(Sink sink);
  static void resetSink() { setSink(Sink()); }

 private:
  int m_level;
  std::ostringstream m_text;
};
