// Allocation counting for the benchmarks: replaces the global allocation
// functions so that every heap allocation of the program adds one to
// `pel::bench::g_allocs` while `pel::bench::g_count` is on.  A replacement
// allocation function may be defined only once in a program: include this
// header from exactly one source file of a benchmark.  The array forms are
// the library's, which call these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace pel::bench {
inline std::atomic<long> g_allocs{0};
inline bool g_count = false;
}  // namespace pel::bench

void* operator new(std::size_t n) {
  if (pel::bench::g_count) ++pel::bench::g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (pel::bench::g_count) ++pel::bench::g_allocs;
  const std::size_t al = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
