// Writing values under a format: the statement's line buffer, the control
// items (literals, positions, line ends, scale and sign modes) and the
// choice of the editing for each value.
#include "util/fformat_write.h"

#include <algorithm>
#include <cstring>

#include "util/fformat_edit.h"
#include "util/fformat_items.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

using namespace format_detail;

namespace {

// The columns a line may gain from literals and positions between two
// values: more is a repeat gone wrong (9999(9999(5000X)) would ask for
// 5*10^11 blanks), not a layout.
constexpr std::size_t kMaxGap = 1000000;

[[noreturn]] void writer_fault(const Format& f, const Item& it, const char* what) {
  stop_with_listing_message("FORMAT \"" + f.text() + "\": " + describe_item(it) + " CANNOT WRITE " + what);
}

[[noreturn]] void runaway_fault(const Format& f) {
  stop_with_listing_message("FORMAT \"" + f.text() + "\" PASSES MORE THAN " + std::to_string(kMaxGap) +
                            " COLUMNS WITHOUT A VALUE");
}

}  // namespace

// The lines written so far (out) and the line in hand, which T and TL can
// move back over; its buffers are reused from line to line.
struct FormatWriter::State {
  const Format& f;
  Cursor cur;
  std::string out;
  std::string line;
  std::size_t pos = 0;
  std::size_t after_value = 0;  // the column after the last value of the line
  int scale = 0;
  bool plus = false;

  explicit State(const Format& fmt) : f(fmt), cur(fmt) {}

  void emit(const char* s, std::size_t n) {
    if (pos > line.size()) line.resize(pos, ' ');
    if (pos == line.size()) {
      line.append(s, n);
    } else {
      const std::size_t over = std::min(n, line.size() - pos);
      line.replace(pos, over, s, over);
      if (over < n) line.append(s + over, n - over);
    }
    pos += n;
  }
  void emit_value(const char* s, std::size_t n) {
    emit(s, n);
    after_value = pos;
  }
  void new_record() {
    // Columns passed over at the end of a line are not written, except on a
    // line that holds nothing else: "1X,/" is a line of one blank.
    if (line.empty() && pos > 0) line.assign(pos, ' ');
    out += line;
    out += '\n';
    line.clear();
    pos = 0;
    after_value = 0;
  }
  void control(const Item& it) {
    switch (it.op) {
      case Op::Lit:
        emit(it.text.data(), it.text.size());
        break;
      case Op::X:  // columns passed over are blank once something follows them
      case Op::TR:
      case Op::T:
      case Op::TL:
        pos = moved_position(it, pos);
        break;
      case Op::Slash:
        for (int r = 0; r < it.rep; ++r) new_record();
        break;
      case Op::P:
        scale = it.rep;
        break;
      case Op::SP:
        plus = true;
        break;
      case Op::SS:
      case Op::S:
        plus = false;
        break;
      default:  // BN, BZ: input only
        break;
    }
    if (pos > after_value + kMaxGap) runaway_fault(f);
  }
  const Item& next() {
    const Item* it = cur.next_data(*this);
    if (it == nullptr)
      stop_with_listing_message("FORMAT \"" + f.text() + "\" HAS NO DATA ITEM FOR A VALUE TO WRITE");
    return *it;
  }

  void put_real(double x, bool single) {
    const Item& it = next();
    if (!is_real_op(it.op)) writer_fault(f, it, "A REAL VALUE");
    char buf[kBuf];
    const int n = edit_real(buf, it, x, scale, plus, single);
    emit_value(buf, static_cast<std::size_t>(n));
  }
  void put_int(std::int64_t v) {
    const Item& it = next();
    char buf[kBuf];
    int n;
    if (it.op == Op::I) {
      n = edit_int(buf, it.w, it.d, v, plus);
    } else if (it.op == Op::G) {
      n = edit_int(buf, it.w, -1, v, plus);
    } else if (is_real_op(it.op)) {
      // an integer under a real descriptor is written as the real it stands for
      n = edit_real(buf, it, static_cast<double>(v), scale, plus, false);
    } else {
      writer_fault(f, it, "AN INTEGER");
    }
    emit_value(buf, static_cast<std::size_t>(n));
  }
  void put_text(std::string_view t) {
    const Item& it = next();
    if (it.op != Op::A && it.op != Op::G) writer_fault(f, it, "A TEXT");
    const int w = it.w;  // Gw.d writes a text as Aw
    if (w < 0) {
      emit_value(t.data(), t.size());
    } else if (static_cast<std::size_t>(w) <= t.size()) {
      emit_value(t.data(), static_cast<std::size_t>(w));
    } else {
      // right-justified: blanks before the text (w is at most kMaxWidth)
      char buf[kBuf];
      const std::size_t pad = static_cast<std::size_t>(w) - t.size();
      std::memset(buf, ' ', pad);
      std::memcpy(buf + pad, t.data(), t.size());
      emit_value(buf, static_cast<std::size_t>(w));
    }
  }
  void put_logical(bool b) {
    const Item& it = next();
    if (it.op != Op::L && it.op != Op::G) writer_fault(f, it, "A LOGICAL VALUE");
    char buf[kBuf];
    const char c = b ? 'T' : 'F';
    const int n = place(buf, it.w, &c, 1);
    emit_value(buf, static_cast<std::size_t>(n));
  }
};

FormatWriter::FormatWriter(const Format& f) : st_(std::make_shared<State>(f)) {}

void FormatWriter::put(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Int: st_->put_int(a.i); break;
    case FmtArg::Kind::Real: st_->put_real(a.r, a.single); break;
    case FmtArg::Kind::Text: st_->put_text(a.s); break;
    case FmtArg::Kind::Logical: st_->put_logical(a.b); break;
  }
}
void FormatWriter::put(std::span<const float> v) {
  for (float x : v) st_->put_real(static_cast<double>(x), true);
}
void FormatWriter::put(std::span<const double> v) {
  for (double x : v) st_->put_real(x, false);
}
void FormatWriter::put(std::span<const int> v) {
  for (int x : v) st_->put_int(x);
}
std::string FormatWriter::finish() {
  State& s = *st_;
  s.cur.run_to_end(s);
  s.new_record();
  return std::move(s.out);
}

void fwrite_unit(Unit& u, const std::string& text) { u.write(text); }

}  // namespace pel
