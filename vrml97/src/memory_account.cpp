/*
 * Turns byte counts into short text, defines the per-thread pointer to the account in use, and
 * derives a default limit from physical memory.
 */
#include "memory_account.h"

#include <unistd.h>

#include "vrml97/vrml97.h"

namespace vrml97 {

std::string memory_size_text(uint64_t bytes) {
  static constexpr struct {
    unsigned shift;
    char suffix;
  } kUnits[] = {{40, 'T'}, {30, 'G'}, {20, 'M'}, {10, 'K'}};
  // Zero divides by each unit and would print as 0T; otherwise the largest exact unit wins: 1.5
  // GiB gives 1536M.
  if (bytes != 0)
    for (const auto& u : kUnits)
      if (bytes % (uint64_t(1) << u.shift) == 0) return std::to_string(bytes >> u.shift) + u.suffix;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

namespace detail {

[[gnu::tls_model("initial-exec")]] thread_local MemoryAccount* MemoryAccount::s_current = nullptr;

uint64_t default_memory_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return uint64_t(4) << 30;  // not known: a small machine's half
  return uint64_t(pages) * uint64_t(page_size) / 2;
}

}  // namespace detail
}  // namespace vrml97
