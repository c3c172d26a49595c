// Array handles for module data.
//
// A package's arrays live in Array<T> handles: the element storage is shared,
// so copying a handle (into a per-grid record, or a second name for the same
// data) never copies the elements.  Arrays are one- to three-dimensional with
// a lower bound per dimension (1 unless given), and the first index varies
// fastest, so a cell array indexed (column, row, layer) is contiguous with the
// column innermost.  flat() gives the 0-based contiguous view for hot loops.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <memory>
#include <span>

namespace pel {

template <class T>
class Array {
 public:
  Array() = default;

  // Extents per dimension (1 to 3 of them), each with lower bound 1.
  static Array make(int n1, int n2 = 1, int n3 = 1) { return make_bounds({1, 1, 1}, {n1, n2, n3}); }

  // Lower bounds and extents per dimension, e.g. BOTELEV(1:ncol, 1:nrow, 0:nbot)
  // is make_bounds({1,1,0}, {ncol,nrow,nbot+1}).
  static Array make_bounds(std::array<int, 3> lower, std::array<int, 3> extent) {
    Array a;
    std::size_t n = 1;
    for (int d = 0; d < 3; ++d) {
      assert(extent[d] >= 0);
      a.lb_[d] = lower[d];
      a.ext_[d] = extent[d];
      n *= static_cast<std::size_t>(extent[d]);
    }
    a.size_ = n;
    a.data_ = allocate(n > 0 ? n : 1);
    a.s1_ = static_cast<std::size_t>(a.ext_[0]);
    a.s2_ = a.s1_ * static_cast<std::size_t>(a.ext_[1]);
    return a;
  }

  bool allocated() const { return static_cast<bool>(data_); }
  std::size_t size() const { return size_; }
  int extent(int dim) const { return ext_[dim]; }
  int lower(int dim) const { return lb_[dim]; }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::span<T> flat() { return {data_.get(), size_}; }
  std::span<const T> flat() const { return {data_.get(), size_}; }

  // The extent(0) x extent(1) elements whose third index is k: one layer of
  // a cell array, one surface of BOTELEV, one slice of a layer-indexed store.
  std::span<T> slab(int k) { return flat().subspan(slab_offset(k), s2_); }
  std::span<const T> slab(int k) const { return flat().subspan(slab_offset(k), s2_); }

  // 0-based flat element.
  T& operator[](std::size_t n) { assert(n < size_); return data_[n]; }
  const T& operator[](std::size_t n) const { assert(n < size_); return data_[n]; }

  T& operator()(int i) { return data_[idx1(i)]; }
  const T& operator()(int i) const { return data_[idx1(i)]; }
  T& operator()(int i, int j) { return data_[idx2(i, j)]; }
  const T& operator()(int i, int j) const { return data_[idx2(i, j)]; }
  T& operator()(int i, int j, int k) { return data_[idx3(i, j, k)]; }
  const T& operator()(int i, int j, int k) const { return data_[idx3(i, j, k)]; }

  void fill(const T& v) { std::fill_n(data_.get(), size_, v); }

  // True when both handles refer to the same first element and count.
  bool same_storage(const Array& o) const { return data_ == o.data_ && size_ == o.size_; }

  // Drop this handle's reference; the storage goes when its last handle does.
  void reset() { *this = Array(); }

 private:
  std::size_t slab_offset(int k) const {
    assert(k - lb_[2] >= 0 && k - lb_[2] < ext_[2]);
    return static_cast<std::size_t>(k - lb_[2]) * s2_;
  }
  std::size_t idx1(int i) const {
    assert(i - lb_[0] >= 0 && i - lb_[0] < ext_[0]);
    return static_cast<std::size_t>(i - lb_[0]);
  }
  std::size_t idx2(int i, int j) const {
    assert(i - lb_[0] >= 0 && i - lb_[0] < ext_[0]);
    assert(j - lb_[1] >= 0 && j - lb_[1] < ext_[1]);
    return static_cast<std::size_t>(i - lb_[0]) + static_cast<std::size_t>(j - lb_[1]) * s1_;
  }
  std::size_t idx3(int i, int j, int k) const {
    assert(i - lb_[0] >= 0 && i - lb_[0] < ext_[0]);
    assert(j - lb_[1] >= 0 && j - lb_[1] < ext_[1]);
    assert(k - lb_[2] >= 0 && k - lb_[2] < ext_[2]);
    return static_cast<std::size_t>(i - lb_[0]) + static_cast<std::size_t>(j - lb_[1]) * s1_ +
           static_cast<std::size_t>(k - lb_[2]) * s2_;
  }

  // Zeroed storage of n elements.  Numbers come from calloc, whose large
  // blocks are pages the system zeroes when they are first touched: an array
  // sized by a generous input count (a list of room for 300 million rows)
  // costs memory only for the part that is used.
  static std::shared_ptr<T[]> allocate(std::size_t n) {
    if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>) {
      void* p = std::calloc(n, sizeof(T));
      if (!p) throw std::bad_alloc();
      return std::shared_ptr<T[]>(static_cast<T*>(p), [](T* q) { std::free(q); });
    } else {
      return std::make_shared<T[]>(n);
    }
  }

  std::shared_ptr<T[]> data_;
  std::array<int, 3> lb_{1, 1, 1};
  std::array<int, 3> ext_{0, 0, 0};
  std::size_t size_ = 0, s1_ = 0, s2_ = 0;
};

// Cell-array addressing shared by every package: 1-based column, row, layer,
// column fastest.
struct Shape {
  int ncol = 0, nrow = 0, nlay = 0;
  std::size_t at(int j, int i, int k) const {
    return (static_cast<std::size_t>(k - 1) * nrow + static_cast<std::size_t>(i - 1)) * ncol +
           static_cast<std::size_t>(j - 1);
  }
  std::size_t cells() const { return static_cast<std::size_t>(ncol) * nrow * nlay; }
  // The 1-based column, row and layer of storage index n (at()'s inverse).
  struct Place {
    int j = 0, i = 0, k = 0;
  };
  Place place(std::size_t n) const {
    const std::size_t cols = static_cast<std::size_t>(ncol), plane = cols * static_cast<std::size_t>(nrow);
    return {static_cast<int>(n % cols) + 1, static_cast<int>((n % plane) / cols) + 1, static_cast<int>(n / plane) + 1};
  }
};

}  // namespace pel
