// Format texts: compiler, writer, reader, free-form reader and number fields.
//
// A text compiles to a flat list of items; groups are an Open/Close pair that
// point at each other.  A cursor walks the list for a writer or a reader,
// keeping the repeat state of the data item in hand and a small stack of the
// groups it is inside.  Output editing builds each field in a stack buffer
// with std::to_chars (correctly rounded, ties to even on the exact binary
// value) and copies it into a line buffer that T, TL and TR can move over.
#include "util/fformat.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "util/stop.h"
#include "util/units.h"

namespace pel {

namespace {

enum class Op : std::uint8_t {
  I, F, E, ES, EN, D, G, L, A,               // data descriptors
  X, T, TL, TR, P, Slash, Colon, BN, BZ, SP, SS, S, Lit,
  Open, Close
};

inline bool is_data(Op op) { return op <= Op::A; }
inline bool is_real_op(Op op) { return op >= Op::F && op <= Op::G; }

constexpr int kMaxDepth = 32;     // nesting of groups
constexpr int kMaxWidth = 500;    // w, d, e and positions
constexpr int kMaxRepeat = 100000000;

}  // namespace

struct Format::Item {
  Op op;
  int rep = 1;     // repeat count (data items, groups, slashes); n of X/T/TL/TR; k of P
  int w = 0;       // width; -1 for A without a width
  int d = -1;      // digits after the point; m of Iw.m (-1: none)
  int e = -1;      // exponent digits of Ew.dEe (-1: none)
  int match = -1;  // Open <-> Close
  std::string text;  // literal
};

// ---- compiler ----------------------------------------------------------------

namespace {
Format::Item mk(Op op) {
  Format::Item it;
  it.op = op;
  return it;
}
}  // namespace

struct FormatCompiler {
  std::string_view s;
  std::size_t p = 0;
  std::vector<Format::Item>* items = nullptr;
  std::string err;
  int last_top_open = -1;

  void skip_blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  char peek() {
    skip_blanks();
    return p < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[p]))) : '\0';
  }
  bool fail(const std::string& why) {
    if (err.empty()) err = why + " at column " + std::to_string(p + 1);
    return false;
  }
  bool digit_next() {
    skip_blanks();
    return p < s.size() && s[p] >= '0' && s[p] <= '9';
  }
  bool number(int& v, int limit) {
    if (!digit_next()) return fail("a number is missing");
    long long n = 0;
    while (true) {
      skip_blanks();
      if (p >= s.size() || s[p] < '0' || s[p] > '9') break;
      n = n * 10 + (s[p] - '0');
      if (n > limit) return fail("a number is too large");
      ++p;
    }
    v = static_cast<int>(n);
    return true;
  }
  void add(Format::Item it) { items->push_back(std::move(it)); }

  bool literal(char q) {
    ++p;  // opening quote
    std::string t;
    while (true) {
      if (p >= s.size()) return fail("a quoted text is not closed");
      if (s[p] == q) {
        if (p + 1 < s.size() && s[p + 1] == q) {
          t.push_back(q);
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      t.push_back(s[p++]);
    }
    Format::Item it = mk(Op::Lit);
    it.text = std::move(t);
    add(std::move(it));
    return true;
  }

  // w.d with d required (F, E, ES, EN, D, G) and the optional Ee.
  bool width_digits(Format::Item& it, bool allow_e) {
    if (!number(it.w, kMaxWidth)) return false;
    if (peek() != '.') return fail("a period and the number of digits are required");
    ++p;
    if (!number(it.d, kMaxWidth)) return false;
    if (allow_e && peek() == 'E') {
      const std::size_t save = p;
      ++p;
      if (digit_next()) {
        if (!number(it.e, 9)) return false;
        if (it.e == 0) return fail("the exponent width must be at least 1");
      } else {
        p = save;  // an E descriptor that follows without a comma
      }
    }
    return true;
  }

  bool descriptor(int rep, bool has_rep) {
    const char c = peek();
    Format::Item it = mk(Op::I);
    it.rep = rep;
    ++p;
    switch (c) {
      case 'I':
        if (!number(it.w, kMaxWidth)) return false;
        if (peek() == '.') {
          ++p;
          if (!number(it.d, kMaxWidth)) return false;
          if (it.w > 0 && it.d > it.w) return fail("the minimum digits exceed the width");
        }
        break;
      case 'F':
        it.op = Op::F;
        if (!width_digits(it, false)) return false;
        break;
      case 'E': {
        const char n = peek();
        if (n == 'S') {
          ++p;
          it.op = Op::ES;
        } else if (n == 'N') {
          ++p;
          it.op = Op::EN;
        } else {
          it.op = Op::E;
        }
        if (!width_digits(it, true)) return false;
        if (it.w == 0) return fail("a positive width is required");
        break;
      }
      case 'D':
        it.op = Op::D;
        if (!width_digits(it, false)) return false;
        if (it.w == 0) return fail("a positive width is required");
        break;
      case 'G':
        it.op = Op::G;
        if (!width_digits(it, true)) return false;
        if (it.w == 0) return fail("a positive width is required");
        break;
      case 'L':
        it.op = Op::L;
        if (!number(it.w, kMaxWidth)) return false;
        if (it.w == 0) return fail("a positive width is required");
        break;
      case 'A':
        it.op = Op::A;
        it.w = -1;
        if (digit_next()) {
          if (!number(it.w, kMaxWidth)) return false;
          if (it.w == 0) return fail("a positive width is required");
        }
        break;
      case 'X':  // a bare X is one column
        if (has_rep) return fail("unexpected X");
        it.op = Op::X;
        it.rep = 1;
        break;
      case 'T': {
        const char n = peek();
        if (has_rep) return fail("a repeat count cannot stand before T");
        if (n == 'L' || n == 'R') {
          ++p;
          it.op = n == 'L' ? Op::TL : Op::TR;
        } else {
          it.op = Op::T;
        }
        if (!number(it.rep, kMaxWidth * 10)) return false;
        if (it.op == Op::T && it.rep < 1) return fail("a column of at least 1 is required");
        break;
      }
      case 'B': {
        const char n = peek();
        if (has_rep || (n != 'N' && n != 'Z')) return fail("BN or BZ expected");
        ++p;
        it.op = n == 'N' ? Op::BN : Op::BZ;
        break;
      }
      case 'S': {
        if (has_rep) return fail("a repeat count cannot stand before S");
        const char n = peek();
        if (n == 'P') {
          ++p;
          it.op = Op::SP;
        } else if (n == 'S') {
          ++p;
          it.op = Op::SS;
        } else {
          it.op = Op::S;
        }
        break;
      }
      default:
        --p;
        return fail(std::string("unknown item '") + s[p] + "'");
    }
    if (is_data(it.op) && it.rep < 1) return fail("a repeat count must be at least 1");
    add(std::move(it));
    return true;
  }

  bool list(int level, bool outer) {
    bool need_sep = false;
    while (true) {
      const char c = peek();
      if (c == '\0') {
        if (level > 0) return fail("a closing parenthesis is missing");
        return true;
      }
      if (c == ')') {
        if (level == 0) return fail("unbalanced closing parenthesis");
        ++p;
        return true;
      }
      if (c == ',') {
        if (!need_sep) return fail("an item is missing before the comma");
        ++p;
        need_sep = false;
        continue;
      }
      need_sep = true;
      if (c == '\'' || c == '"') {
        skip_blanks();
        if (!literal(s[p])) return false;
        continue;
      }
      if (c == '/') {
        ++p;
        add(mk(Op::Slash));
        continue;
      }
      if (c == ':') {
        ++p;
        add(mk(Op::Colon));
        continue;
      }
      if (c == '(') {
        if (!group(level, outer, 1)) return false;
        continue;
      }
      bool neg = false;
      if (c == '-' || c == '+') {
        neg = c == '-';
        ++p;
        if (!digit_next()) return fail("a number must follow the sign");
      }
      if (digit_next()) {
        int n = 0;
        if (!number(n, kMaxRepeat)) return false;
        const char k = peek();
        if (k == 'P') {
          ++p;
          if (n > 127) return fail("the scale factor is too large");
          Format::Item it = mk(Op::P);
          it.rep = neg ? -n : n;
          add(std::move(it));
          continue;
        }
        if (neg || c == '+') return fail("a signed number must be a scale factor");
        if (k == 'X') {
          ++p;
          if (n > kMaxWidth * 10) return fail("the count is too large");
          Format::Item it = mk(Op::X);
          it.rep = n;
          add(std::move(it));
          continue;
        }
        if (k == 'H') {
          ++p;
          if (p + n > s.size()) return fail("the Hollerith text is shorter than its count");
          Format::Item it = mk(Op::Lit);
          it.text = std::string(s.substr(p, n));
          p += n;
          add(std::move(it));
          continue;
        }
        if (n < 1) return fail("a repeat count must be at least 1");
        if (k == '(') {
          if (!group(level, outer, n)) return false;
          continue;
        }
        if (k == '/') {
          ++p;
          Format::Item it = mk(Op::Slash);
          it.rep = n;
          add(std::move(it));
          continue;
        }
        if (k == '\0') return fail("an item must follow the repeat count");
        if (!descriptor(n, true)) return false;
        continue;
      }
      if (!descriptor(1, false)) return false;
    }
  }

  bool group(int level, bool outer, int rep) {
    if (level + 1 >= kMaxDepth) return fail("groups are nested too deeply");
    ++p;  // '('
    const int open = static_cast<int>(items->size());
    Format::Item it = mk(Op::Open);
    it.rep = rep;
    add(std::move(it));
    if (!list(level + 1, outer)) return false;
    const int close = static_cast<int>(items->size());
    Format::Item cl = mk(Op::Close);
    cl.match = open;
    add(std::move(cl));
    (*items)[open].match = close;
    if (level == (outer ? 1 : 0)) last_top_open = open;
    return true;
  }

  bool run(std::string_view text) {
    s = text;
    p = 0;
    if (peek() == '\0') return fail("the format text is empty");
    // Outer parentheses: "(list)", with anything after the closing one ignored
    // (a user's format field may hold trailing text).
    if (peek() == '(') {
      // find the matching parenthesis, skipping quoted texts
      std::size_t q = p;
      int depth = 0;
      std::size_t close = std::string_view::npos;
      for (; q < s.size(); ++q) {
        const char c = s[q];
        if (c == '\'' || c == '"') {
          const std::size_t e = s.find(c, q + 1);
          if (e == std::string_view::npos) break;
          q = e;
          // doubled quote: the find above lands on the first of the pair and
          // the loop resumes at the second, which starts a new "quoted text"
          // ending at the real close; either way the nesting count is right.
          continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
          close = q;
          break;
        }
      }
      std::size_t after = close == std::string_view::npos ? s.size() : close + 1;
      while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
      if (close != std::string_view::npos && (after >= s.size() || s[after] != ',')) {
        ++p;
        s = s.substr(0, close + 1);
        return list(1, true);
      }
    }
    return list(0, false);
  }
};

Format::Format() : items_(std::make_unique<std::vector<Item>>()) {}
Format::~Format() = default;
Format::Format(Format&&) noexcept = default;
Format& Format::operator=(Format&&) noexcept = default;

const std::vector<Format::Item>& Format::items() const { return *items_; }

bool Format::try_compile(std::string_view text, Format& out, std::string& error) {
  Format f;
  f.text_ = std::string(text);
  FormatCompiler c;
  c.items = f.items_.get();
  if (!c.run(text)) {
    error = c.err;
    return false;
  }
  const auto& it = *f.items_;
  f.reversion_ = c.last_top_open >= 0 ? c.last_top_open : 0;
  f.reversion_repeat_ = c.last_top_open >= 0 ? it[c.last_top_open].rep : 1;
  // A resumption segment without a data item is found when it is reached
  // (the writer and reader stop there), not here: such a text is fine for as
  // many values as its first pass takes.
  out = std::move(f);
  return true;
}

namespace {
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
}  // namespace

const Format& Format::get(std::string_view text) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::unique_ptr<Format>, TextHash, TextEq> cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto found = cache.find(text);
    if (found != cache.end()) return *found->second;
  }
  auto f = std::make_unique<Format>();
  std::string error;
  if (!try_compile(text, *f, error)) {
    stop_with_listing_message("INVALID FORMAT TEXT \"" + std::string(text) + "\": " + error);
  }
  std::lock_guard<std::mutex> lock(mu);
  auto [pos, inserted] = cache.emplace(std::string(text), std::move(f));
  return *pos->second;
}

// ---- cursor --------------------------------------------------------------------

namespace {

using Item = Format::Item;

std::string describe_item(const Item& it) {
  std::string s;
  auto num = [&](int v) { s += std::to_string(v); };
  switch (it.op) {
    case Op::I: s = "I"; num(it.w); if (it.d >= 0) { s += '.'; num(it.d); } return s;
    case Op::F: s = "F"; break;
    case Op::E: s = "E"; break;
    case Op::ES: s = "ES"; break;
    case Op::EN: s = "EN"; break;
    case Op::D: s = "D"; break;
    case Op::G: s = "G"; break;
    case Op::L: s = "L"; num(it.w); return s;
    case Op::A: s = "A"; if (it.w > 0) num(it.w); return s;
    default: return "?";
  }
  num(it.w);
  s += '.';
  num(it.d);
  if (it.e >= 0) {
    s += 'E';
    num(it.e);
  }
  return s;
}

struct Cursor {
  const Item* items;
  int n;
  int reversion;
  int pc = 0;
  int rep_left = 0;  // repeats still due of the data item at pc (0: not begun)
  int depth = 0;
  struct Level {
    int open, left;
  } stack[kMaxDepth];

  explicit Cursor(const Format& f)
      : items(f.items().data()), n(static_cast<int>(f.items().size())), reversion(f.reversion_point()) {}

  bool has_data() const {
    for (int k = 0; k < n; ++k)
      if (is_data(items[k].op)) return true;
    return false;
  }

  // Walks the format to the next data item, handing every other item to the
  // handler; at the end of the text the line ends and the text resumes.
  // Null when the format has no data item at all.
  template <class H>
  const Item* next_data(H& h) {
    bool passed_end = false;
    while (true) {
      if (pc >= n) {
        if (passed_end) return nullptr;  // no data item anywhere
        passed_end = true;
        h.new_record();
        pc = reversion;
        depth = 0;
        continue;
      }
      const Item& it = items[pc];
      if (is_data(it.op)) {
        if (rep_left == 0) rep_left = it.rep;
        if (--rep_left == 0) ++pc;
        return &it;
      }
      step(it, h);
    }
  }

  // Walks on to the next data item or colon (or the end of the text).
  template <class H>
  void run_to_end(H& h) {
    while (pc < n) {
      const Item& it = items[pc];
      if (is_data(it.op) || it.op == Op::Colon) return;
      step(it, h);
    }
  }

  template <class H>
  void step(const Item& it, H& h) {
    switch (it.op) {
      case Op::Open:
        stack[depth++] = {pc, it.rep};
        ++pc;
        break;
      case Op::Close: {
        Level& top = stack[depth - 1];
        if (--top.left > 0) {
          pc = top.open + 1;
        } else {
          --depth;
          ++pc;
        }
        break;
      }
      case Op::Colon:
        ++pc;
        break;
      default:
        h.control(it);
        ++pc;
        break;
    }
  }
};

// The column (0-based) that X, TR, T or TL moves to from `pos`, for the
// writer and the reader alike: nX and TRn move right, Tn to column n, TLn
// left but not before the start of the line.
std::size_t moved_position(const Item& it, std::size_t pos) {
  const std::size_t n = static_cast<std::size_t>(it.rep);
  switch (it.op) {
    case Op::T:
      return n - 1;
    case Op::TL:
      return pos > n ? pos - n : 0;
    default:  // X, TR
      return pos + n;
  }
}

// ---- output editing ------------------------------------------------------------

constexpr int kBuf = 2048;

// Copy a built field (s, len) right-justified into w columns of out; w
// asterisks when it does not fit; as it is when w is 0.  Returns the length.
inline int place(char* out, int w, const char* s, int len) {
  if (len < 0 || (w > 0 && len > w)) {
    std::memset(out, '*', static_cast<std::size_t>(w > 0 ? w : 1));
    return w > 0 ? w : 1;
  }
  if (w == 0) {
    std::memcpy(out, s, static_cast<std::size_t>(len));
    return len;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), s, static_cast<std::size_t>(len));
  return w;
}

// The sign of an output field: '-' for a negative value, '+' under SP.
// Returns the characters written.
inline int put_sign(char* s, bool neg, bool plus) {
  if (neg) {
    s[0] = '-';
  } else if (plus) {
    s[0] = '+';
  } else {
    return 0;
  }
  return 1;
}

int edit_nonfinite(char* out, int w, double x, bool plus) {
  int nb = w;
  const bool neg = std::signbit(x);
  if (nb == 0) nb = (std::isnan(x) || (!neg && !plus)) ? 3 : 4;
  if (nb < 3) {
    std::memset(out, '*', static_cast<std::size_t>(nb));
    return nb;
  }
  std::memset(out, ' ', static_cast<std::size_t>(nb));
  if (std::isnan(x)) {
    std::memcpy(out + nb - 3, "NaN", 3);
    return nb;
  }
  const bool show_sign = neg || plus;
  if (neg && nb == 3) {
    std::memset(out, '*', 3);
    return nb;
  }
  const int mark = show_sign ? 8 : 7;
  if (nb > mark)
    std::memcpy(out + nb - 8, "Infinity", 8);
  else
    std::memcpy(out + nb - 3, "Inf", 3);
  if (show_sign) {
    const char fin = neg ? '-' : '+';
    if (nb < 9 && nb > 3)
      out[nb - 4] = fin;
    else if (nb > 8)
      out[nb - 9] = fin;
  }
  return nb;
}

// Digits of round(ax * 10^p) (ax >= 0) into dig, leading zeros dropped.
int rounded_digits(double ax, int p, char* dig) {
  char buf[kBuf];
  int len;
  if (p >= 0) {
    auto r = std::to_chars(buf, buf + kBuf, ax, std::chars_format::fixed, p);
    len = static_cast<int>(r.ptr - buf);
  } else {
    const double y = std::nearbyint(ax / std::pow(10.0, -p));
    auto r = std::to_chars(buf, buf + kBuf, y, std::chars_format::fixed, 0);
    len = static_cast<int>(r.ptr - buf);
  }
  int nd = 0;
  bool lead = true;
  for (int k = 0; k < len; ++k) {
    const char c = buf[k];
    if (c < '0' || c > '9') continue;
    if (lead && c == '0') continue;
    lead = false;
    dig[nd++] = c;
  }
  return nd;
}

// Fixed form: [sign][int].[frac] with d decimals of ax*10^k.  Returns the
// length built into s, or -1 when it cannot fit w (w > 0).
int build_f(char* s, double x, int w, int d, int k, bool plus) {
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  if (ax != 0.0) {
    const int e2 = std::ilogb(ax);
    const long e10 = static_cast<long>(std::floor(e2 * 0.30102999566398120));
    if (e10 + 1 + k > (w > 0 ? w : kMaxWidth) + 1) return -1;
  }
  char dig[kBuf];
  const int nd = ax == 0.0 ? 0 : rounded_digits(ax, d + k, dig);
  int len = put_sign(s, neg, plus);
  const int nint = nd > d ? nd - d : 0;
  // width so far without the optional zero: sign + nint + 1 + d
  const int need = len + nint + 1 + d;
  if (nint == 0) {
    const bool zero = w == 0 ? d == 0 : need + 1 <= w;
    if (zero)
      s[len++] = '0';
    else if (d == 0)
      return -1;  // "." alone is no number
  } else {
    std::memcpy(s + len, dig, static_cast<std::size_t>(nint));
    len += nint;
  }
  s[len++] = '.';
  const int fr = nd - nint;  // digits of the fraction that are in dig
  for (int j = 0; j < d - fr; ++j) s[len++] = '0';
  std::memcpy(s + len, dig + nint, static_cast<std::size_t>(fr));
  len += fr;
  return len;
}

// Significant digits: sig digits of ax (> 0) rounded, into dig; returns the
// decimal exponent of the rounded value (d.ddd x 10^e).
int sci_digits(double ax, int sig, char* dig) {
  char buf[kBuf];
  auto r = std::to_chars(buf, buf + kBuf, ax, std::chars_format::scientific, sig - 1);
  const char* q = buf;
  int nd = 0;
  while (q < r.ptr && *q != 'e') {
    if (*q >= '0' && *q <= '9') dig[nd++] = *q;
    ++q;
  }
  int ex = 0;
  std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), r.ptr, ex);
  return ex;
}

// Exponent part ("E+05", "+105", "E+005"); false when it does not fit.
bool put_exponent(char* s, int& len, int ex, int e, char letter) {
  const int a = ex < 0 ? -ex : ex;
  const char sign = ex < 0 ? '-' : '+';
  int digits;
  if (e < 0) {
    if (a <= 99) {
      s[len++] = letter;
      digits = 2;
    } else if (a <= 999) {
      digits = 3;
    } else {
      return false;
    }
  } else {
    long lim = 1;
    for (int j = 0; j < e; ++j) lim *= 10;
    if (a >= lim) return false;
    s[len++] = letter;
    digits = e;
  }
  s[len++] = sign;
  for (int j = digits - 1, v = a; j >= 0; --j, v /= 10) s[len + j] = static_cast<char>('0' + v % 10);
  len += digits;
  return true;
}

enum class EKind { E, ES, EN };

int build_e(char* s, double x, int w, int d, int e, int k, bool plus, char letter, EKind kind) {
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  char dig[kBuf];
  int nint = 0, nlead = 0, sig = 0, ex = 0;
  if (kind == EKind::E) {
    if (k <= -d || k > d + 1) return -1;
    sig = k <= 0 ? d + k : d + 1;
    nint = k > 0 ? k : 0;
    nlead = k < 0 ? -k : 0;
    if (ax == 0.0) {
      std::memset(dig, '0', static_cast<std::size_t>(sig));
      ex = 0;
    } else {
      ex = sci_digits(ax, sig, dig) + 1 - k;
    }
  } else if (kind == EKind::ES) {
    sig = d + 1;
    nint = 1;
    if (ax == 0.0) {
      std::memset(dig, '0', static_cast<std::size_t>(sig));
      ex = 0;
    } else {
      ex = sci_digits(ax, sig, dig);
    }
  } else {
    if (ax == 0.0) {
      nint = 1;
      sig = d + 1;
      std::memset(dig, '0', static_cast<std::size_t>(sig));
      ex = 0;
    } else {
      // exponent of the exact value, then the multiple of 3 below it
      char tmp[kBuf];
      int e10 = sci_digits(ax, 31, tmp);
      auto floor3 = [](int v) { return v >= 0 ? v / 3 * 3 : -((-v + 2) / 3 * 3); };
      int e3 = floor3(e10);
      nint = e10 - e3 + 1;
      sig = nint + d;
      const int er = sci_digits(ax, sig, dig);
      if (er > e10) {  // rounded up to 10^(e10+1)
        e10 += 1;
        e3 = floor3(e10);
        nint = e10 - e3 + 1;
        sig = nint + d;
        dig[0] = '1';
        std::memset(dig + 1, '0', static_cast<std::size_t>(sig - 1));
      }
      ex = e3;
    }
  }
  int len = put_sign(s, neg, plus);
  if (nint > 0) {
    std::memcpy(s + len, dig, static_cast<std::size_t>(nint));
    len += nint;
  }
  const int zero_at = len;
  s[len++] = '.';
  for (int j = 0; j < nlead; ++j) s[len++] = '0';
  std::memcpy(s + len, dig + nint, static_cast<std::size_t>(sig - nint));
  len += sig - nint;
  if (!put_exponent(s, len, ex, e, letter)) return -1;
  if (nint == 0 && w > 0 && len + 1 <= w) {
    std::memmove(s + zero_at + 1, s + zero_at, static_cast<std::size_t>(len - zero_at));
    s[zero_at] = '0';
    ++len;
  }
  return len;
}

// The G choice, made as gfortran makes it: in the precision of the value,
// against the bounds 0.1*(1-r/10^d), 10^d-r and 10^(s-1)*(1-r/10^d) with
// r = 0.5.  Returns the digits before the point of the fixed form, or -1 for
// the exponent form.  Exact decimal bounds would differ from gfortran only for
// values within an ulp of a bound.
template <class R>
int g_fixed_digits(R m, int d) {
  auto exp10 = [](int n) {
    R r = 1;
    for (int j = 0; j < (n >= 0 ? n : -n); ++j) r *= 10;
    return n >= 0 ? r : R(1) / r;
  };
  const R r = R(0.5);
  const R exp_d = exp10(d);
  const R r_sc = R(1) - r / exp_d;
  const R low = static_cast<R>(0.1 * r_sc);
  if (m > 0 && (m < low || r >= exp_d - m)) return -1;
  if (m == 0) return 1;
  int mid = 0, lo = 0, hi = d + 1, lbound = 0, ubound = d + 1;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const R t = exp10(mid - 1) * r_sc;
    if (m < t) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      hi = mid - 1;
    } else if (m > t) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      lo = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  return mid - 1;
}

// One real under a real descriptor; writes exactly w characters (or the
// minimal field when w is 0) to out and returns the count.  `single`: the
// value was a float.
int edit_real(char* out, const Item& it, double x, int k, bool plus, bool single) {
  if (!std::isfinite(x)) return edit_nonfinite(out, it.w, x, plus);
  char s[kBuf];
  int len;
  switch (it.op) {
    case Op::F:
      len = build_f(s, x, it.w, it.d, k, plus);
      return place(out, it.w, s, len);
    case Op::E:
      len = build_e(s, x, it.w, it.d, it.e, k, plus, 'E', EKind::E);
      return place(out, it.w, s, len);
    case Op::D:
      len = build_e(s, x, it.w, it.d, it.e, k, plus, 'D', EKind::E);
      return place(out, it.w, s, len);
    case Op::ES:
      len = build_e(s, x, it.w, it.d, it.e, 0, plus, 'E', EKind::ES);
      return place(out, it.w, s, len);
    case Op::EN:
      len = build_e(s, x, it.w, it.d, it.e, 0, plus, 'E', EKind::EN);
      return place(out, it.w, s, len);
    case Op::G: {
      const double ax = std::fabs(x);
      int nblank = it.e < 0 ? 4 : it.e + 2;
      if (nblank >= it.w) nblank = it.w - 1;
      // d = 0: the exponent form (under 0P no digit fits: asterisks)
      const int nint = it.d == 0 ? -1 : single ? g_fixed_digits(static_cast<float>(ax), it.d) : g_fixed_digits(ax, it.d);
      if (nint >= 0) {
        const int fw = it.w - nblank;
        if (fw <= 0) return place(out, it.w, s, -1);
        len = build_f(s, x, fw, it.d - nint, 0, plus);
        if (len < 0 || len > fw) return place(out, it.w, s, -1);
        const int n = place(out, fw, s, len);
        std::memset(out + n, ' ', static_cast<std::size_t>(nblank));
        return n + nblank;
      }
      len = build_e(s, x, it.w, it.d, it.e, k, plus, 'E', EKind::E);
      return place(out, it.w, s, len);
    }
    default:
      return 0;
  }
}

int edit_int(char* out, int w, int m, std::int64_t v, bool plus) {
  char s[kBuf];
  const bool neg = v < 0;
  int len = put_sign(s, neg, plus);
  char dig[32];
  int nd = 0;
  if (!(v == 0 && m == 0)) {
    std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    auto r = std::to_chars(dig, dig + 32, u);
    nd = static_cast<int>(r.ptr - dig);
  }
  if (m > 0 && nd < m) {
    if (w > 0 && len + m > w) return place(out, w, s, -1);
    for (int j = 0; j < m - nd; ++j) s[len++] = '0';
  }
  std::memcpy(s + len, dig, static_cast<std::size_t>(nd));
  len += nd;
  if (v == 0 && m == 0) len = 0;  // Iw.0 writes 0 as blanks
  return place(out, w, s, len);
}

[[noreturn]] void writer_fault(const Format& f, const Item& it, const char* what) {
  stop_with_listing_message("FORMAT \"" + f.text() + "\": " + describe_item(it) + " CANNOT WRITE " + what);
}

}  // namespace

// ---- writer --------------------------------------------------------------------

struct FormatWriter::State {
  const Format& f;
  Cursor cur;
  std::string out;
  std::string line;
  std::size_t pos = 0;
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
  void new_record() {
    // Columns passed over at the end of a line are not written, except on a
    // line that holds nothing else: "1X,/" is a line of one blank.
    if (line.empty() && pos > 0) line.assign(pos, ' ');
    out += line;
    out += '\n';
    line.clear();
    pos = 0;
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
  }
  const Item& next() {
    const Item* it = cur.next_data(*this);
    if (it == nullptr)
      stop_with_listing_message("FORMAT \"" + f.text() + "\" HAS NO DATA ITEM FOR A VALUE TO WRITE");
    return *it;
  }

  void put_real(double x, bool single) {
    const Item& it = next();
    char buf[kBuf];
    int n;
    if (is_real_op(it.op)) {
      n = edit_real(buf, it, x, scale, plus, single);
    } else {
      writer_fault(f, it, "A REAL VALUE");
    }
    emit(buf, static_cast<std::size_t>(n));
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
    emit(buf, static_cast<std::size_t>(n));
  }
  void put_text(std::string_view t) {
    const Item& it = next();
    if (it.op != Op::A && it.op != Op::G) writer_fault(f, it, "A TEXT");
    const int w = it.w;  // Gw.d writes a text as Aw
    if (w < 0) {
      emit(t.data(), t.size());
    } else if (static_cast<std::size_t>(w) <= t.size()) {
      emit(t.data(), static_cast<std::size_t>(w));
    } else {
      // right-justified: blanks before the text (w is at most kMaxWidth)
      char buf[kBuf];
      const std::size_t pad = static_cast<std::size_t>(w) - t.size();
      std::memset(buf, ' ', pad);
      std::memcpy(buf + pad, t.data(), t.size());
      emit(buf, static_cast<std::size_t>(w));
    }
  }
  void put_logical(bool b) {
    const Item& it = next();
    if (it.op != Op::L && it.op != Op::G) writer_fault(f, it, "A LOGICAL VALUE");
    char buf[kBuf];
    const char c = b ? 'T' : 'F';
    const int n = place(buf, it.w, &c, 1);
    emit(buf, static_cast<std::size_t>(n));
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

// ---- line sources --------------------------------------------------------------

bool UnitLines::next_line(std::string& line) { return u_.read_line(line); }
std::string UnitLines::describe() const { return u_.describe(); }

StringLines::StringLines(std::string text, std::string name) : name_(std::move(name)) {
  std::size_t a = 0;
  while (a < text.size()) {
    std::size_t b = text.find('\n', a);
    if (b == std::string::npos) b = text.size();
    std::size_t e = b;
    if (e > a && text[e - 1] == '\r') --e;
    lines_.emplace_back(text, a, e - a);
    a = b + 1;
  }
}
bool StringLines::next_line(std::string& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}
std::string StringLines::describe() const { return name_ + ", line " + std::to_string(next_); }

// ---- number fields -------------------------------------------------------------

namespace {

// A numeric input field as the number parsers take it: its characters in
// buf with blanks (and tabs) dropped (BN) or read as zeros after the first
// non-blank (BZ), and the sign taken off.  `blank`: the field held nothing
// but blanks.
template <int N>
struct SqueezedField {
  char buf[N];
  const char* p = buf;  // the characters after the sign ..
  const char* e = buf;  // .. up to here
  bool neg = false;
  bool blank = true;

  SqueezedField() = default;
  SqueezedField(const SqueezedField&) = delete;  // p and e point into buf
  SqueezedField& operator=(const SqueezedField&) = delete;

  // False when the field has more than N characters.
  bool load(std::string_view field, bool blank_zero) {
    int len = 0;
    for (char c : field) {
      if (c == ' ' || c == '\t') {
        if (!blank_zero || blank) continue;
        c = '0';
      }
      blank = false;
      if (len >= N) return false;
      buf[len++] = c;
    }
    e = buf + len;
    if (p < e && (*p == '+' || *p == '-')) {
      neg = *p == '-';
      ++p;
    }
    return true;
  }
};

template <class T>
bool parse_int_impl(std::string_view field, T& v, bool blank_zero) {
  SqueezedField<256> f;
  if (!f.load(field, blank_zero)) return false;
  if (f.blank) {
    v = 0;
    return true;
  }
  const char* p = f.p;
  const char* const e = f.e;
  const bool neg = f.neg;
  if (p == e) return false;
  // magnitude limit: |min| for a negative value, max otherwise
  const std::uint64_t lim = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (neg ? 1u : 0u);
  std::uint64_t acc = 0;
  for (; p < e; ++p) {
    if (*p < '0' || *p > '9') return false;
    const std::uint64_t dgt = static_cast<std::uint64_t>(*p - '0');
    if (acc > (lim - dgt) / 10) return false;
    acc = acc * 10 + dgt;
  }
  v = neg ? static_cast<T>(0 - acc) : static_cast<T>(acc);
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The real number forms.  Builds "[-]digits e exp" for from_chars, so a
// float is rounded once from the decimal text.
template <class T>
bool parse_real_impl(std::string_view field, T& v, int implied, int scale, bool blank_zero) {
  SqueezedField<512> f;
  if (!f.load(field, blank_zero)) return false;
  if (f.blank) {
    v = 0;
    return true;
  }
  const char* p = f.p;
  const char* const e = f.e;
  const bool neg = f.neg;
  // Only digits, a point and an exponent make a number: words such as Inf or
  // NaN are not values of an input field.
  if (p < e && !is_digit(*p) && *p != '.') return false;
  char num[600];
  int nn = 0;
  if (neg) num[nn++] = '-';
  int ndig = 0;
  int frac = 0;
  bool point = false;
  for (; p < e; ++p) {
    if (is_digit(*p)) {
      if (nn >= 540) return false;
      num[nn++] = *p;
      ++ndig;
      if (point) ++frac;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // a sign or a point alone reads as zero, as the field were blank
  if (ndig == 0) {
    if (p != e) return false;
    v = neg ? -T(0) : T(0);
    return true;
  }
  long ex = 0;
  bool has_exp = false;
  if (p < e) {
    char c = *p;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++p;
      has_exp = true;
    } else if (c == '+' || c == '-') {
      has_exp = true;
    } else {
      return false;
    }
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    if (p == e) return false;
    for (; p < e; ++p) {
      if (!is_digit(*p)) return false;
      if (ex < 100000) ex = ex * 10 + (*p - '0');
    }
    if (eneg) ex = -ex;
  }
  long total = ex - frac;
  if (!point) total -= implied;
  if (!has_exp) total -= scale;
  num[nn++] = 'e';
  auto r = std::to_chars(num + nn, num + sizeof(num), total);
  nn = static_cast<int>(r.ptr - num);
  T out{};
  auto res = std::from_chars(num, num + nn, out, std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) {
    // underflow reads as zero, overflow is an error
    // magnitude estimate: digits before the exponent plus the exponent
    if (static_cast<long>(ndig) + total < 0) {
      v = neg ? -T(0) : T(0);
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || res.ptr != num + nn) return false;
  v = out;
  return true;
}

}  // namespace

bool parse_int_field(std::string_view field, std::int64_t& v, bool blank_zero) {
  return parse_int_impl(field, v, blank_zero);
}
bool parse_int_field(std::string_view field, std::int32_t& v, bool blank_zero) {
  return parse_int_impl(field, v, blank_zero);
}
bool parse_real_field(std::string_view field, double& v, int implied_decimals, int scale, bool blank_zero) {
  return parse_real_impl(field, v, implied_decimals, scale, blank_zero);
}
bool parse_real_field(std::string_view field, float& v, int implied_decimals, int scale, bool blank_zero) {
  return parse_real_impl(field, v, implied_decimals, scale, blank_zero);
}

// ---- format reader -------------------------------------------------------------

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

  State(const Format& fmt, LineSource& s) : f(fmt), src(s), cur(fmt) {}

  [[noreturn]] void fault(const std::string& what) {
    stop_with_listing_message(src.describe() + ": " + what + " (format " + f.text() + ")");
  }
  void ensure_line() {
    if (have_line) return;
    if (!src.next_line(line)) fault("end of file while reading values");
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
      fault("cannot read \"" + std::string(fld) + "\" as a real number under " + describe_item(it));
  }
  void read_int(std::int32_t& v) {
    const Item& it = next();
    if (it.op != Op::I && it.op != Op::G) fault("an integer cannot be read under " + describe_item(it));
    if (it.w <= 0) fault("an integer cannot be read under " + describe_item(it));
    const std::string_view fld = numeric_field(it.w);
    if (!parse_int_field(fld, v, bz))
      fault("cannot read \"" + std::string(fld) + "\" as an integer under " + describe_item(it));
  }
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
    std::string t;
    if (pos < line.size()) t.assign(line, pos, std::min(w, line.size() - pos));
    t.resize(w, ' ');
    pos += w;
    v = std::move(t);
  }
};

FormatReader::FormatReader(const Format& f, LineSource& src) : st_(std::make_unique<State>(f, src)) {}
FormatReader::~FormatReader() = default;
void FormatReader::read(std::int32_t& v) { st_->read_int(v); }
void FormatReader::read(float& v) { st_->read_real(v); }
void FormatReader::read(double& v) { st_->read_real(v); }
void FormatReader::read(std::string& v) { st_->read_text(v); }
void FormatReader::read(std::span<float> v) {
  for (float& x : v) st_->read_real(x);
}
void FormatReader::read(std::span<double> v) {
  for (double& x : v) st_->read_real(x);
}
void FormatReader::read(std::span<std::int32_t> v) {
  for (auto& x : v) st_->read_int(x);
}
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

// ---- free-form reader ----------------------------------------------------------

struct FreeReader::State {
  LineSource& src;
  std::string line;
  bool have_line = false;
  std::size_t pos = 0;
  bool after_value = false;  // a comma now would be the separator of the last value
  bool ended = false;        // a slash was read
  long rep_left = 0;         // repeats still due of rep_tok (or of a null value)
  bool rep_null = false;
  std::string_view rep_tok;
  std::string error;         // of the last failure
  bool eof = false;          // the last failure was the end of the file

  explicit State(LineSource& s) : src(s) {}

  // Every failure comes here, so read() and try_read() report the same text.
  bool fail(const std::string& what, bool at_end = false) {
    error = src.describe() + ": " + what + " (free format)";
    eof = at_end;
    return false;
  }
  [[noreturn]] void stop() const { stop_with_listing_message(error); }
  bool load() {
    if (!src.next_line(line)) return fail("end of file while reading values", true);
    have_line = true;
    pos = 0;
    return true;
  }

  static bool is_quote(char c) { return c == '\'' || c == '"'; }
  // Moves pos past the quoted text that starts at pos: to just after its
  // closing quote, or to the end of the line when it has none.
  void pass_quoted() {
    const char q = line[pos++];
    while (pos < line.size()) {
      if (line[pos++] != q) continue;
      if (pos < line.size() && line[pos] == q) {
        ++pos;  // a doubled quote stands for one
        continue;
      }
      return;
    }
  }

  enum class Tok { Value, Null, End, Fail };

  // The next value (tok set), a null value, the end of the read or a failure.
  Tok next(std::string_view& tok) {
    if (ended) return Tok::End;
    if (rep_left > 0) {
      --rep_left;
      if (rep_null) return Tok::Null;
      tok = rep_tok;
      return Tok::Value;
    }
    if (!have_line && !load()) return Tok::Fail;
    while (true) {
      const char* b = line.data();
      const std::size_t n = line.size();
      while (pos < n && (b[pos] == ' ' || b[pos] == '\t' || b[pos] == '\r')) ++pos;
      if (pos >= n) {
        if (!load()) return Tok::Fail;
        continue;
      }
      const char c = b[pos];
      if (c == ',') {
        ++pos;
        if (after_value) {
          after_value = false;
          continue;
        }
        return Tok::Null;  // a comma right after a separator: the item is left as it is
      }
      if (c == '/') {
        ended = true;
        return Tok::End;
      }
      const std::size_t start = pos;
      if (is_quote(c)) {
        pass_quoted();
      } else {
        while (pos < n) {
          const char d = b[pos];
          if (d == ' ' || d == ',' || d == '\t' || d == '/' || d == '\r') break;
          ++pos;
        }
      }
      after_value = true;
      tok = std::string_view(b + start, pos - start);
      // r*v and r*
      if (tok[0] >= '0' && tok[0] <= '9') {
        const void* star = std::memchr(tok.data(), '*', tok.size());
        if (star != nullptr) {
          const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(star) - tok.data());
          long r = 0;
          auto res = std::from_chars(tok.data(), tok.data() + k, r);
          if (res.ptr != tok.data() + k || r < 1) {
            fail("cannot read \"" + std::string(tok) + "\" as a repeat count");
            return Tok::Fail;
          }
          if (k + 1 == tok.size()) {
            rep_null = true;
            rep_left = r - 1;
            return Tok::Null;
          }
          if (is_quote(tok[k + 1])) {  // r*'text': the text may hold blanks
            pos = start + k + 1;
            pass_quoted();
            tok = std::string_view(b + start, pos - start);
          }
          rep_null = false;
          rep_tok = tok.substr(k + 1);
          rep_left = r - 1;
          tok = rep_tok;
        }
      }
      return Tok::Value;
    }
  }

  // A value token as a number: the plain forms by from_chars, every other
  // numeric input form by the field parsers.
  static bool convert(std::string_view tok, std::int32_t& x) {
    const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
    return (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) || parse_int_field(tok, x);
  }
  // from_chars also takes "inf" and "nan", which are not numbers here, so
  // only a token that starts like a number goes the fast way.
  template <class T>
  static bool convert(std::string_view tok, T& x) {
    const std::size_t s = tok[0] == '-' ? 1 : 0;
    if (s < tok.size() && (is_digit(tok[s]) || tok[s] == '.')) {
      const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x, std::chars_format::general);
      if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return true;
    }
    return parse_real_field(tok, x);
  }

  // Each read returns false on a failure (error set) and true otherwise,
  // with the item unchanged for a null value or after a slash.
  template <class T>
  bool read_number(T& v) {
    std::string_view tok;
    const Tok t = next(tok);
    if (t != Tok::Value) return t != Tok::Fail;
    T x{};
    if (!convert(tok, x))
      return fail("cannot read \"" + std::string(tok) + "\" as " +
                  (std::is_integral_v<T> ? "an integer" : "a real number"));
    v = x;
    return true;
  }
  bool read_text(std::string& v) {
    std::string_view tok;
    const Tok t = next(tok);
    if (t != Tok::Value) return t != Tok::Fail;
    if (!is_quote(tok[0])) {
      v.assign(tok);
      return true;
    }
    const char q = tok[0];
    std::string text;
    for (std::size_t i = 1; i < tok.size(); ++i) {
      if (tok[i] == q) {
        if (i + 1 < tok.size() && tok[i + 1] == q) {
          text.push_back(q);
          ++i;
          continue;
        }
        break;
      }
      text.push_back(tok[i]);
    }
    v = std::move(text);
    return true;
  }
};

FreeReader::FreeReader(LineSource& src) : st_(std::make_unique<State>(src)) {}
FreeReader::~FreeReader() = default;
void FreeReader::read(std::int32_t& v) {
  if (!st_->read_number(v)) st_->stop();
}
void FreeReader::read(float& v) {
  if (!st_->read_number(v)) st_->stop();
}
void FreeReader::read(double& v) {
  if (!st_->read_number(v)) st_->stop();
}
void FreeReader::read(std::string& v) {
  if (!st_->read_text(v)) st_->stop();
}
void FreeReader::read(std::span<float> v) {
  for (float& x : v)
    if (!st_->read_number(x)) st_->stop();
}
void FreeReader::read(std::span<double> v) {
  for (double& x : v)
    if (!st_->read_number(x)) st_->stop();
}
void FreeReader::read(std::span<std::int32_t> v) {
  for (auto& x : v)
    if (!st_->read_number(x)) st_->stop();
}
bool FreeReader::try_read(std::int32_t& v) { return st_->read_number(v); }
bool FreeReader::try_read(float& v) { return st_->read_number(v); }
bool FreeReader::try_read(double& v) { return st_->read_number(v); }
bool FreeReader::try_read(std::string& v) { return st_->read_text(v); }
const std::string& FreeReader::error() const { return st_->error; }
bool FreeReader::end_of_file() const { return st_->eof; }
void FreeReader::finish() {
  State& s = *st_;
  s.have_line = false;
  s.rep_left = 0;
  s.ended = true;
}

}  // namespace pel
