// The host's progress reports shown as a bar on standard error, when it is a terminal.
#pragma once

#include <string>

class ProgressDisplay {
 public:
  // `enabled` false makes every call a no-op (output is not a terminal).
  explicit ProgressDisplay(bool enabled);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void report(float fraction, const char* text);
  // Text shown before the host's own text (the host's export reports only counts).
  void set_title(const std::string& title) { m_title = title; }
  // Erases the bar, so that other output starts on a clean line.
  void clear();

  // The host's progress function: forwards to the display that is alive, if any (the host's
  // progress callback carries no user data).
  static void host_callback(float fraction, const char* text);

 private:
  bool m_enabled;
  bool m_shown = false;
  int m_last_percent = -1;
  std::string m_last_text;
  std::string m_title;
  ProgressDisplay* m_previous;
  static ProgressDisplay* s_active;
};
