// Reading fixed fields under a format: the line in hand and the column, the
// control items (positions, line ends, scale and blank modes), and each
// value taken from the columns of its descriptor.
#include "util/fformat_read.h"

#include <algorithm>

#include "util/fformat_fields.h"
#include "util/fformat_items.h"
#include "util/stop.h"

namespace pel {

using namespace format_detail;

struct FormatReader::State {
  const Format& f;
  LineSource& src;
  Cursor cur;
  std::string line;
  bool have_line = false;
  bool any_line = false;  // the statement has taken a line
  bool after_slash = false;  // a slash began a line that has not been taken yet
  std::size_t pos = 0;
  int scale = 0;
  bool bz = false;
  std::size_t taken = 0;  // values of the current read(span) taken so far

  State(const Format& fmt, LineSource& s) : f(fmt), src(s), cur(fmt) {}

  // The rule broken, with the format, and the text that broke it.
  [[noreturn]] void fault(const std::string& what, std::string_view value = {}) {
    stop_input(src.place(), what + " (format " + f.text() + ")", value);
  }
  void ensure_line() {
    if (have_line) return;
    if (!src.next_line(line)) fault("another line of values expected", kEndOfFile);
    have_line = true;
    any_line = true;
    after_slash = false;
    pos = 0;
  }
  void new_record() {
    ensure_line();  // the current line counts even if nothing was taken from it
    have_line = false;
  }
  void control(const Item& it) {
    switch (it.op) {
      case Op::X:
      case Op::TR:
      case Op::T:
      case Op::TL:
        ensure_line();
        pos = moved_position(it, pos);
        break;
      case Op::Slash:
        for (int r = 0; r < it.rep; ++r) new_record();
        after_slash = true;
        break;
      case Op::P:
        scale = it.rep;
        break;
      case Op::BN:
        bz = false;
        break;
      case Op::BZ:
        bz = true;
        break;
      case Op::Lit:
        fault("the format holds a quoted text, which cannot be read");
      default:  // SP, SS, S: output only
        break;
    }
  }
  const Item& next() {
    const Item* it = cur.next_data(*this);
    if (it == nullptr) fault("the format has no item to read a value with");
    ensure_line();
    return *it;
  }
  // The next numeric field of w columns, ended early by a comma.
  std::string_view numeric_field(int w) {
    const std::size_t n = line.size();
    if (pos >= n) {
      pos += static_cast<std::size_t>(w);
      return {};
    }
    const std::size_t end = std::min(n, pos + static_cast<std::size_t>(w));
    std::string_view fld(line.data() + pos, end - pos);
    const std::size_t comma = fld.find(',');
    if (comma != std::string_view::npos) {
      fld = fld.substr(0, comma);
      pos += comma + 1;
    } else {
      pos += static_cast<std::size_t>(w);
    }
    return fld;
  }
  template <class T>
  void read_real(T& v) {
    const Item& it = next();
    if (!is_real_op(it.op)) {
      if (it.op == Op::I) fault("a real value cannot be read under " + describe_item(it));
      fault("a number cannot be read under " + describe_item(it));
    }
    if (it.w <= 0) fault("a real value cannot be read under " + describe_item(it));  // F0.d has no field
    const std::string_view fld = numeric_field(it.w);
    if (!parse_real_field(fld, v, it.d, scale, bz))
      fault("cannot read a value as a real number under " + describe_item(it), quoted_text(fld));
  }
  void read_int(std::int32_t& v) {
    const Item& it = next();
    if (it.op != Op::I && it.op != Op::G) fault("an integer cannot be read under " + describe_item(it));
    if (it.w <= 0) fault("an integer cannot be read under " + describe_item(it));
    const std::string_view fld = numeric_field(it.w);
    if (!parse_int_field(fld, v, bz))
      fault("cannot read a value as an integer under " + describe_item(it), quoted_text(fld));
  }
  // Into v's own buffer, so a text read again into the same string does not
  // allocate.
  void read_text(std::string& v) {
    const Item& it = next();
    if (it.op != Op::A) fault("a text cannot be read under " + describe_item(it));
    std::size_t w;
    if (it.w > 0)
      w = static_cast<std::size_t>(it.w);
    else if (!v.empty())
      w = v.size();  // A reads the length of the item
    else
      w = pos < line.size() ? line.size() - pos : 0;  // no length: the rest of the line
    if (pos < line.size())
      v.assign(line, pos, std::min(w, line.size() - pos));
    else
      v.clear();
    v.resize(w, ' ');
    pos += w;
  }
};

namespace {

// The walk of first_line_fields: positions move as the reader's do, and a
// line end (a slash, or the end of the text) ends the first line.
struct FieldWalk {
  std::size_t pos = 0;
  bool line_ended = false;
  void new_record() { line_ended = true; }
  void control(const Item& it) {
    if (it.op == Op::X || it.op == Op::TR || it.op == Op::T || it.op == Op::TL) pos = moved_position(it, pos);
    if (it.op == Op::Slash) line_ended = true;
  }
};

}  // namespace

std::vector<FieldColumns> first_line_fields(const Format& f, std::size_t limit) {
  std::vector<FieldColumns> fields;
  FieldWalk walk;
  Cursor cur(f);
  while (fields.size() < limit) {
    const Item* it = cur.next_data(walk);
    if (it == nullptr || walk.line_ended || walk.pos >= limit) break;
    const std::size_t w = it->w > 0 ? static_cast<std::size_t>(it->w) : limit - walk.pos;
    fields.push_back({walk.pos, w});
    walk.pos += w;
  }
  return fields;
}

FormatReader::FormatReader(const Format& f, LineSource& src) : st_(std::make_unique<State>(f, src)) {}
FormatReader::~FormatReader() = default;
void FormatReader::read(std::int32_t& v) { st_->read_int(v); }
void FormatReader::read(float& v) { st_->read_real(v); }
void FormatReader::read(double& v) { st_->read_real(v); }
void FormatReader::read(std::string& v) { st_->read_text(v); }
void FormatReader::read(std::span<float> v) {
  State& s = *st_;
  for (s.taken = 0; s.taken < v.size(); ++s.taken) s.read_real(v[s.taken]);
}
void FormatReader::read(std::span<double> v) {
  State& s = *st_;
  for (s.taken = 0; s.taken < v.size(); ++s.taken) s.read_real(v[s.taken]);
}
void FormatReader::read(std::span<std::int32_t> v) {
  State& s = *st_;
  for (s.taken = 0; s.taken < v.size(); ++s.taken) s.read_int(v[s.taken]);
}
std::size_t FormatReader::values_taken() const { return st_->taken; }
void FormatReader::finish() {
  State& s = *st_;
  s.cur.run_to_end(s);
  if (!s.any_line) s.ensure_line();  // a statement takes at least one line
  // A slash at the end began a line of this statement: it is passed over
  // too, so "(10F12.0/)" leaves the line after the values unread.  All
  // values are in, so a file that ends there is no error.
  if (s.after_slash && !s.have_line) s.src.next_line(s.line);
  s.have_line = false;
  s.after_slash = false;
}

}  // namespace pel
