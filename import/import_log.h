#pragma once
// How the importer writes to the host log: one sglOStream object per message, print level 2.

#include <ostream>
#include <string>

#include "PelSG.h"

namespace pel_import {

inline constexpr auto kLogLevel = sglOStream::WARN;
static_assert(kLogLevel == 2, "the importer's messages go out at print level 2");

// Writes `text` as one message, exactly as given.
inline void log_message(const std::string& text) {
  sglOStream out(kLogLevel);
  out.getOStream() << text;
}

}  // namespace pel_import
