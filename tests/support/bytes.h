// A reader of the little-endian records of a binary output file (budget,
// head and drawdown files) held in memory.  A read past the end throws.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// A binary array record as an input file holds one: KSTP 1, KPER 1, PERTIM
// and TOTIM 1, the 16-character text, NCOL, NROW, the layer, then the
// values (4-byte reals or integers, little-endian).
template <class T>
std::string binary_array_record(std::string_view text, int ncol, int nrow, const std::vector<T>& v, int layer = 1) {
  static_assert(sizeof(T) == 4 && (std::is_same_v<T, float> || std::is_integral_v<T>));
  std::string s;
  auto put = [&](const auto& x) { s.append(reinterpret_cast<const char*>(&x), 4); };  // the host is little-endian
  put(std::int32_t{1});
  put(std::int32_t{1});
  put(1.0f);
  put(1.0f);
  std::string label(text.substr(0, std::min<std::size_t>(text.size(), 16)));
  label.resize(16, ' ');
  s += label;
  put(std::int32_t{ncol});
  put(std::int32_t{nrow});
  put(std::int32_t{layer});
  for (const T& x : v) put(x);
  return s;
}

}  // namespace pel::test
