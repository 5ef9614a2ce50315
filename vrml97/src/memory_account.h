// What one load holds in memory, by the kit's own estimate, against the limit its SceneGraph was
// given. Nodes, field values, names and the buffers of open files are charged where they are
// made; arrays are charged as they grow and give back what they release while the load runs.
#pragma once

#include <cstdint>
#include <string>

namespace vrml97::detail {

// Thrown by MemoryAccount::take past the limit; the loader turns it into a failed load at the
// token being read.
struct MemoryLimitReached {};

class MemoryAccount {
 public:
  explicit MemoryAccount(uint64_t limit) : m_limit(limit) {}
  MemoryAccount(const MemoryAccount&) = delete;
  MemoryAccount& operator=(const MemoryAccount&) = delete;

  // Counts `bytes` more; throws MemoryLimitReached when they would pass the limit.
  void take(uint64_t bytes) {
    check(bytes);
    m_used += bytes;
  }
  // Throws MemoryLimitReached when `bytes` more would pass the limit (for memory held only
  // while one token is read, charged with its node afterwards).
  void check(uint64_t bytes) const {
    if (bytes > m_limit - m_used) throw MemoryLimitReached{};
  }
  void give(uint64_t bytes) { m_used -= bytes < m_used ? bytes : m_used; }
  uint64_t used() const { return m_used; }
  uint64_t limit() const { return m_limit; }

  // The account of the load running on this thread, or null outside a load. Arrays and
  // strings reach it here, so that the code that grows them needs no handle of its own.
  static MemoryAccount* current() { return s_current; }
  // Makes no account the current one while it lives: for what the process keeps beyond any load.
  class Aside {
   public:
    Aside() : m_saved(s_current) { s_current = nullptr; }
    ~Aside() { s_current = m_saved; }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

   private:
    MemoryAccount* m_saved;
  };
  // Makes an account the current one while it lives.
  class Use {
   public:
    explicit Use(MemoryAccount& account) : m_saved(s_current) { s_current = &account; }
    ~Use() { s_current = m_saved; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    MemoryAccount* m_saved;
  };

 private:
  // In the static TLS block: the module that holds the kit is loaded with dlopen, and
  // LeakSanitizer (clang 14 on glibc 2.36) crashes at exit reading a dlopened library's
  // dynamic TLS. Eight bytes fit the surplus glibc keeps for such libraries.
  [[gnu::tls_model("initial-exec")]] static thread_local MemoryAccount* s_current;
  uint64_t m_limit;
  uint64_t m_used = 0;  // never above m_limit
};

// Charges the current account, if any (see MemoryAccount::current).
inline void take_memory(uint64_t bytes) {
  if (MemoryAccount* a = MemoryAccount::current()) a->take(bytes);
}
inline void give_memory(uint64_t bytes) {
  if (MemoryAccount* a = MemoryAccount::current()) a->give(bytes);
}

// Throws MemoryLimitReached when `bytes` more would pass the current account's limit.
inline void check_memory(uint64_t bytes) {
  if (const MemoryAccount* a = MemoryAccount::current()) a->check(bytes);
}

// Heap bytes of a string beyond the string object (none for short strings kept inside it).
inline uint64_t string_heap_bytes(const std::string& s) {
  static const size_t kInside = std::string().capacity();
  return s.capacity() > kInside ? s.capacity() + 1 : 0;
}

// Half the physical memory of the machine: the limit of a SceneGraph that was given none.
uint64_t default_memory_limit();

}  // namespace vrml97::detail
