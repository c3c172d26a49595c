// Per-grid records of module state.
//
// Every package keeps its state in one struct (its module).  The module that
// routines work on is the current one; a table of 10 per-grid records holds a
// handle to the module of each grid.  Saving copies the current handle into a
// record and restoring copies it back: no data are copied, so after a save the
// current module and the record refer to the same storage.  Each package
// declares one GridModule<State> and its SAVEPTR/SETPTR routines call save()
// and restore().
#pragma once

#include <array>
#include <cassert>
#include <memory>

namespace pel {

inline constexpr int kMaxGrids = 10;

template <class M>
class GridModule {
 public:
  // A fresh, empty module becomes current (allocate-and-read starts here).
  M& create() {
    cur_ = std::make_shared<M>();
    return *cur_;
  }
  bool active() const { return static_cast<bool>(cur_); }
  M& operator*() const { assert(cur_); return *cur_; }
  M* operator->() const { assert(cur_); return cur_.get(); }
  M& get() const { assert(cur_); return *cur_; }

  void save(int grid) { rec_[index(grid)] = cur_; }
  M& restore(int grid) {
    cur_ = rec_[index(grid)];
    assert(cur_);
    return *cur_;
  }
  // Release the storage that record `grid` refers to (and the current
  // handle when it is the same module).
  void release(int grid) {
    auto& r = rec_[index(grid)];
    if (cur_ == r) cur_.reset();
    r.reset();
  }
  bool saved(int grid) const { return static_cast<bool>(rec_[index(grid)]); }
  // The module record `grid` refers to (null when none), for another
  // package that reads it without making it current.
  const M* record(int grid) const { return rec_[index(grid)].get(); }

 private:
  static std::size_t index(int grid) {
    assert(grid >= 1 && grid <= kMaxGrids);
    return static_cast<std::size_t>(grid - 1);
  }
  std::shared_ptr<M> cur_;
  std::array<std::shared_ptr<M>, kMaxGrids> rec_;
};

}  // namespace pel
