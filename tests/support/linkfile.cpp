// The link-file reader of the tests (see linkfile.h).
#include "support/linkfile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pel::test {
namespace {

// The values of the file in order, from its bytes or from its text (blank
// separated, texts in apostrophes with their blanks).
class Source {
 public:
  // Only a reference to the data is kept, so the string must outlive the reader.
  Source(const std::string& data, bool formatted) : d_(data), text_(formatted) {}
  bool done() {
    // Skipping blanks first keeps a final newline from looking like the start of another record.
    if (text_) skip_blanks();
    return p_ >= d_.size();
  }
  int i4() {
    if (!text_) {
      std::int32_t v;
      take(&v, 4);
      return v;
    }
    const std::string t = token();
    std::size_t used = 0;
    const long v = std::stol(t, &used);
    // stol stops at the first character that does not fit: "12.5" uses 2 of 4 characters and is
    // refused, which exposes a reader that has lost its place among the values.
    if (used != t.size()) throw std::runtime_error("not an integer: " + t);
    return static_cast<int>(v);
  }
  float r4() {
    if (!text_) {
      float v;
      take(&v, 4);
      return v;
    }
    return std::stof(token());
  }
  // Binary data yields exactly n characters. Formatted data yields whatever stands between the
  // apostrophes, whatever n is, so a caller that needs a fixed length checks it.
  std::string text(std::size_t n) {
    if (!text_) {
      if (p_ + n > d_.size()) throw std::runtime_error("link file cut short");
      std::string s = d_.substr(p_, n);
      p_ += n;
      return s;
    }
    skip_blanks();
    if (p_ >= d_.size() || d_[p_] != '\'') throw std::runtime_error("a quoted text expected");
    // The search ends at the next apostrophe, so a text cannot contain one; blanks inside it are
    // kept.
    const std::size_t e = d_.find('\'', p_ + 1);
    if (e == std::string::npos) throw std::runtime_error("unterminated text");
    std::string s = d_.substr(p_ + 1, e - p_ - 1);
    p_ = e + 1;
    return s;
  }

 private:
  void take(void* dst, std::size_t n) {
    if (p_ + n > d_.size()) throw std::runtime_error("link file cut short");
    std::memcpy(dst, d_.data() + p_, n);
    p_ += n;
  }
  void skip_blanks() {
    while (p_ < d_.size() && (d_[p_] == ' ' || d_[p_] == '\n' || d_[p_] == '\r' || d_[p_] == '\t')) ++p_;
  }
  std::string token() {
    skip_blanks();
    const std::size_t s = p_;
    while (p_ < d_.size() && !(d_[p_] == ' ' || d_[p_] == '\n' || d_[p_] == '\r' || d_[p_] == '\t')) ++p_;
    // An empty token can only mean the end of the data, since leading blanks were skipped.
    if (s == p_) throw std::runtime_error("link file cut short");
    return d_.substr(s, p_ - s);
  }
  const std::string& d_;
  bool text_;
  std::size_t p_ = 0;
};

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Adds the 4-byte values in double to limit rounding. A record fills either values or entries,
// according to its kind, so the other loop adds nothing.
double LinkRecord::sum() const {
  double s = 0;
  for (float v : values) s += v;
  for (const LinkEntry& e : entries) s += e.q;
  return s;
}
double LinkRecord::sum_positive() const {
  double s = 0;
  for (float v : values) s += v > 0 ? v : 0;
  for (const LinkEntry& e : entries) s += e.q > 0 ? e.q : 0;
  return s;
}
double LinkRecord::sum_negative() const {
  double s = 0;
  for (float v : values) s += v < 0 ? v : 0;
  for (const LinkEntry& e : entries) s += e.q < 0 ? e.q : 0;
  return s;
}

// The pointers refer to elements of records and hold only while this LinkFile lives and that
// vector is not changed.
std::vector<const LinkRecord*> LinkFile::all(const std::string& label) const {
  std::vector<const LinkRecord*> v;
  for (const LinkRecord& r : records)
    if (r.label == label) v.push_back(&r);
  return v;
}
// Last in file order; null when no record has the label.
const LinkRecord* LinkFile::last(const std::string& label) const {
  const auto v = all(label);
  return v.empty() ? nullptr : v.back();
}
std::vector<const LinkRecord*> LinkFile::step(int kper, int kstp) const {
  std::vector<const LinkRecord*> v;
  for (const LinkRecord& r : records)
    if (r.kper == kper && r.kstp == kstp) v.push_back(&r);
  return v;
}

// Reads the tag and the header integers, then records until the data ends. Records carry no
// length, so the label alone decides how many values follow, and one misread value shifts
// everything after it. Data ending inside a record throws.
LinkFile parse_link_file(const std::string& bytes, bool formatted) {
  Source s(bytes, formatted);
  LinkFile f;
  f.tag = s.text(11);
  for (int& v : f.header) v = s.i4();
  while (!s.done()) {
    LinkRecord r;
    r.kper = s.i4();
    r.kstp = s.i4();
    r.ncol = s.i4();
    r.nrow = s.i4();
    r.nlay = s.i4();
    const std::string raw = s.text(16);
    // Only formatted data can fail this, as a binary read returns 16 characters or throws.
    if (raw.size() != 16) throw std::runtime_error("label of " + std::to_string(raw.size()) + " characters");
    r.label = rtrim(raw);
    // Widening the first factor carries the whole product out in size_t.
    const std::size_t cells = static_cast<std::size_t>(r.ncol) * r.nrow * r.nlay;
    const std::size_t plane = static_cast<std::size_t>(r.ncol) * r.nrow;
    const std::string& l = r.label;
    if (l == "THKSAT" || l == "QXX" || l == "QYY" || l == "QZZ" || l == "STO") {
      r.kind = LinkRecord::Array;
      r.values.resize(cells);
      for (float& v : r.values) v = s.r4();
    } else if (l == "RCH" || l == "EVT" || l == "ETS") {
      // All layer numbers of the plane come first, then all its values, so the two loops cannot be
      // merged.
      r.kind = LinkRecord::Areal;
      r.layers.resize(plane);
      for (int& v : r.layers) v = s.i4();
      r.values.resize(plane);
      for (float& v : r.values) v = s.r4();
    } else if (l == "CNH" || l == "WEL" || l == "DRN" || l == "RIV" || l == "GHB" || l == "STR" || l == "RES" ||
               l == "FHB" || l == "MNW" || l == "DRT") {
      r.kind = LinkRecord::List;
      r.count = s.i4();
      // A negative count would skip the loop below and pass for an empty list; zero is valid and
      // leaves no entries.
      if (r.count < 0) throw std::runtime_error("negative count in " + l);
      // These two labels carry an extra integer and real after each flow, six values per entry
      // instead of four.
      const bool six = l == "MNW" || l == "DRT";
      for (int n = 0; n < r.count; ++n) {
        LinkEntry e;
        e.k = s.i4();
        e.i = s.i4();
        e.j = s.i4();
        e.q = s.r4();
        if (six) {
          e.extra_int = s.i4();
          e.extra_real = s.r4();
        }
        r.entries.push_back(e);
      }
    } else {
      // Without a known label the size of the record is unknown, so reading cannot resume at the
      // next one.
      throw std::runtime_error("unknown label '" + raw + "'");
    }
    f.records.push_back(std::move(r));
  }
  return f;
}

LinkFile read_link_file(const std::string& path, bool formatted) {
  // Binary mode also serves formatted files: the bytes arrive unchanged, and skip_blanks accepts
  // carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse_link_file(ss.str(), formatted);
}

}  // namespace pel::test
