// A reader of the little-endian records of a binary output file (budget,
// head and drawdown files) held in memory.  A read past the end throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace pel::test {

class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  bool done() const { return pos_ >= data_.size(); }
  std::size_t size() const { return data_.size(); }
  std::size_t pos() const { return pos_; }
  // Moves to byte `p` from the start, or `n` bytes on.
  void seek(std::size_t p) { pos_ = p; }
  void skip(std::size_t n) { pos_ += n; }
  std::int32_t i4() {
    std::int32_t v;
    take(&v, 4);
    return v;
  }
  float r4() {
    float v;
    take(&v, 4);
    return v;
  }
  double r8() {
    double v;
    take(&v, 8);
    return v;
  }
  std::string text(std::size_t n) {
    need(n);
    std::string s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (pos_ > data_.size() || n > data_.size() - pos_) throw std::runtime_error("binary file ends inside a record");
  }
  void take(void* dst, std::size_t n) {
    need(n);
    std::memcpy(dst, data_.data() + pos_, n);  // the host is little-endian, as the files are
    pos_ += n;
  }
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace pel::test
