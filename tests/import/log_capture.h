#pragma once
// Captures the host log for the life of the object: every message with its print level.

#include <string>
#include <vector>

#include "PelSG.h"

struct LogMessage {
  int level;
  std::string text;
};

// The texts of `messages`, in order.
inline std::vector<std::string> texts_of(const std::vector<LogMessage>& messages) {
  std::vector<std::string> out;
  for (const LogMessage& m : messages) out.push_back(m.text);
  return out;
}

class LogCapture {
 public:
  LogCapture() {
    sglOStream::setSink([this](int level, const std::string& text) {
      m_messages.push_back({level, text});
    });
  }
  ~LogCapture() { sglOStream::resetSink(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogMessage>& messages() const { return m_messages; }
  std::vector<std::string> texts() const { return texts_of(m_messages); }
  void clear() { m_messages.clear(); }

 private:
  std::vector<LogMessage> m_messages;
};
