/*
 * Draws a one-line bar on standard error and redraws it in place. The static callback finds its
 * display through s_active; a new display takes that place and puts the previous one back when
 * destroyed, so displays must end in reverse order of creation.
 */
#include "progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "terminal_text.h"

ProgressDisplay* ProgressDisplay::s_active = nullptr;

ProgressDisplay::ProgressDisplay(bool enabled) : m_enabled(enabled), m_previous(s_active) {
  s_active = this;
}

ProgressDisplay::~ProgressDisplay() {
  clear();
  s_active = m_previous;
}

void ProgressDisplay::host_callback(float fraction, const char* text) {
  if (s_active) s_active->report(fraction, text);
}

void ProgressDisplay::report(float fraction, const char* text) {
  if (!m_enabled) return;
  // Clamping would let a NaN through to the integer casts; infinity also becomes 0 here, not 100%.
  if (!std::isfinite(fraction)) fraction = 0.0f;
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  const int percent = static_cast<int>(f * 100.0f);
  const std::string label = terminal_text(m_title + (text ? text : ""));
  // Large documents report once per actor; redraw only when the picture changes.
  if (m_shown && percent == m_last_percent && label == m_last_text) return;
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(f * kWidth);
  std::string bar(std::size_t(filled), '#');
  bar.append(std::size_t(kWidth - filled), '.');
  std::fprintf(stderr, "\r\033[K[%s] %3d%% %s", bar.c_str(), percent, label.c_str());
  std::fflush(stderr);
  m_shown = true;
  m_last_percent = percent;
  m_last_text = label;
}

void ProgressDisplay::clear() {
  if (!m_enabled || !m_shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // With this false, the next report draws even if percent and label are unchanged.
  m_shown = false;
}
