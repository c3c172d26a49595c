// The run's pool of threads for a test: while an EveryThread lives, every
// thread takes part even in a small job (grain 1), on the counts the test
// sets with use(); the pool's size and grain are given back at its end.
#pragma once

#include <cstddef>

#include "util/threads.h"

namespace pel::test {

class EveryThread {
 public:
  EveryThread() : size_(ThreadPool::get().size()), grain_(ThreadPool::get().grain()) {
    ThreadPool::get().set_grain(1);
  }
  ~EveryThread() {
    ThreadPool::get().resize(size_);
    ThreadPool::get().set_grain(grain_);
  }
  EveryThread(const EveryThread&) = delete;
  EveryThread& operator=(const EveryThread&) = delete;
  void use(int threads) { ThreadPool::get().resize(threads); }

 private:
  int size_;
  std::ptrdiff_t grain_;
};

}  // namespace pel::test
