// Compiling a format text to its items, and the cache of compiled texts.
#include "util/fformat_compile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "util/fformat_items.h"
#include "util/fformat_text.h"
#include "util/stop.h"

namespace pel {

using namespace format_detail;

namespace {

// The items a statement may walk between two values: a few hundredths of a
// second, and in the writer as many lines at the most.
constexpr std::uint64_t kMaxPassSteps = 10000000;

Item mk(Op op, int rep = 1) {
  Item it;
  it.op = op;
  it.rep = rep;
  return it;
}

// The index of the parenthesis that closes the one at `open`, passing over
// quoted texts; npos when it is not closed.
std::size_t closing_parenthesis(std::string_view s, std::size_t open) {
  int depth = 0;
  std::size_t q = open;
  while (q < s.size()) {
    const char c = s[q];
    if (c == '\'' || c == '"') {
      bool closed = false;
      q = scan_quoted(s, q, closed);
      if (!closed) return std::string_view::npos;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return q;
    ++q;
  }
  return std::string_view::npos;
}

// A recursive-descent pass over the text; blanks between the characters of
// an item are ignored, as the notation allows.  The first failure is kept
// with its column.
struct Compiler {
  std::string_view s;
  std::size_t p = 0;
  std::vector<Item>* items = nullptr;
  std::string err;
  int last_top_open = -1;
  // A walk over items without taking a value: its steps and whether it met
  // a data item; kept for each group, at the index of its Open item.
  struct Pass {
    std::uint64_t steps = 0;
    bool data = false;
  };
  std::vector<Pass> group_pass;

  void skip_blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  char peek() {
    skip_blanks();
    return p < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[p]))) : '\0';
  }
  // Takes the next character when it is `c` (upper case).
  bool accept(char c) {
    if (peek() != c) return false;
    ++p;
    return true;
  }
  bool fail(const std::string& why) {
    if (err.empty()) err = why + " at column " + std::to_string(p + 1);
    return false;
  }
  bool digit_next() {
    skip_blanks();
    return p < s.size() && is_digit(s[p]);
  }
  bool number(int& v, int limit) {
    if (!digit_next()) return fail("a number is missing");
    long long n = 0;
    while (true) {
      skip_blanks();
      if (p >= s.size() || !is_digit(s[p])) break;
      n = n * 10 + (s[p] - '0');
      if (n > limit) return fail("a number is too large");
      ++p;
    }
    v = static_cast<int>(n);
    return true;
  }
  bool positive_width(int w) { return w > 0 || fail("a positive width is required"); }
  void add(Item it) { items->push_back(std::move(it)); }

  bool literal() {
    Item it = mk(Op::Lit);
    bool closed = false;
    p = scan_quoted(s, p, closed, &it.text);
    if (!closed) return fail("a quoted text is not closed");
    add(std::move(it));
    return true;
  }

  // w.d with d required (F, E, ES, EN, D, G) and the optional Ee.
  bool width_digits(Item& it, bool allow_e) {
    if (!number(it.w, kMaxWidth)) return false;
    if (!accept('.')) return fail("a period and the number of digits are required");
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
    Item it = mk(Op::I, rep);
    ++p;
    switch (c) {
      case 'I':
        if (!number(it.w, kMaxWidth)) return false;
        if (accept('.')) {
          if (!number(it.d, kMaxWidth)) return false;
          if (it.w > 0 && it.d > it.w) return fail("the minimum digits exceed the width");
        }
        break;
      case 'F':
        it.op = Op::F;
        if (!width_digits(it, false)) return false;
        break;
      case 'E':
        it.op = accept('S') ? Op::ES : accept('N') ? Op::EN : Op::E;
        if (!width_digits(it, true) || !positive_width(it.w)) return false;
        break;
      case 'D':
        it.op = Op::D;
        if (!width_digits(it, false) || !positive_width(it.w)) return false;
        break;
      case 'G':
        it.op = Op::G;
        if (!width_digits(it, true) || !positive_width(it.w)) return false;
        break;
      case 'L':
        it.op = Op::L;
        if (!number(it.w, kMaxWidth) || !positive_width(it.w)) return false;
        break;
      case 'A':
        it.op = Op::A;
        it.w = -1;
        if (digit_next() && (!number(it.w, kMaxWidth) || !positive_width(it.w))) return false;
        break;
      case 'X':  // a bare X is one column
        if (has_rep) return fail("unexpected X");
        it.op = Op::X;
        it.rep = 1;
        break;
      case 'T':
        peek();
        if (has_rep) return fail("a repeat count cannot stand before T");
        it.op = accept('L') ? Op::TL : accept('R') ? Op::TR : Op::T;
        if (!number(it.rep, kMaxWidth * 10)) return false;
        if (it.op == Op::T && it.rep < 1) return fail("a column of at least 1 is required");
        break;
      case 'B': {
        const char n = peek();
        if (has_rep || (n != 'N' && n != 'Z')) return fail("BN or BZ expected");
        ++p;
        it.op = n == 'N' ? Op::BN : Op::BZ;
        break;
      }
      case 'S':
        if (has_rep) return fail("a repeat count cannot stand before S");
        it.op = accept('P') ? Op::SP : accept('S') ? Op::SS : Op::S;
        break;
      default:
        --p;
        return fail(std::string("unknown item '") + s[p] + "'");
    }
    if (is_data(it.op) && it.rep < 1) return fail("a repeat count must be at least 1");
    add(std::move(it));
    return true;
  }

  // An item that starts with a number (the digits are next): kP, nX, nH
  // text, n(...), n/ or a data descriptor repeated n times.  `sign` is the
  // '+' or '-' that stood before the number, or '\0'.
  bool counted_item(char sign, int level, bool outer) {
    int n = 0;
    if (!number(n, kMaxRepeat)) return false;
    const char k = peek();
    if (k == 'P') {
      ++p;
      if (n > 127) return fail("the scale factor is too large");
      add(mk(Op::P, sign == '-' ? -n : n));
      return true;
    }
    if (sign != '\0') return fail("a signed number must be a scale factor");
    if (k == 'X') {
      ++p;
      if (n > kMaxWidth * 10) return fail("the count is too large");
      add(mk(Op::X, n));
      return true;
    }
    if (k == 'H') {
      ++p;
      if (p + n > s.size()) return fail("the Hollerith text is shorter than its count");
      Item it = mk(Op::Lit);
      it.text = std::string(s.substr(p, n));
      p += n;
      add(std::move(it));
      return true;
    }
    if (n < 1) return fail("a repeat count must be at least 1");
    if (k == '(') return group(level, outer, n);
    if (k == '/') {
      ++p;
      add(mk(Op::Slash, n));
      return true;
    }
    if (k == '\0') return fail("an item must follow the repeat count");
    return descriptor(n, true);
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
      bool ok;
      if (c == '\'' || c == '"') {
        ok = literal();
      } else if (c == '/') {
        ++p;
        add(mk(Op::Slash));
        ok = true;
      } else if (c == ':') {
        ++p;
        add(mk(Op::Colon));
        ok = true;
      } else if (c == '(') {
        ok = group(level, outer, 1);
      } else {
        const bool signed_number = c == '-' || c == '+';
        if (signed_number) {
          ++p;
          if (!digit_next()) return fail("a number must follow the sign");
        }
        ok = digit_next() ? counted_item(signed_number ? c : '\0', level, outer) : descriptor(1, false);
      }
      if (!ok) return false;
    }
  }

  // The steps of one pass over the items [a, b) of a list: a group with a
  // data item counts once (its values end the walks through it), a group
  // without one counts all its repeats.  Saturates above kMaxPassSteps.
  Pass pass(int a, int b) const {
    Pass r;
    for (int k = a; k < b; ++k) {
      const Item& it = (*items)[k];
      std::uint64_t steps = it.op == Op::Slash ? static_cast<std::uint64_t>(it.rep) : 1;
      if (is_data(it.op)) {
        r.data = true;
      } else if (it.op == Op::Open) {
        steps = group_pass[k].steps;
        r.data = r.data || group_pass[k].data;
        k = it.match;
      }
      r.steps = std::min(r.steps + steps, kMaxPassSteps + 1);
    }
    return r;
  }

  // Items that take no value are walked at every repeat of their group, so
  // a text of a few characters such as 100000(100000(1X)) would walk for
  // hours (and write as many lines of 99999999(/)): a pass without values is
  // limited to kMaxPassSteps steps.
  bool check_passes(int open, int close, int rep, std::size_t column) {
    Pass g = pass(open + 1, close);
    g.steps += 1;  // the group's Close
    if (!g.data) g.steps = std::min<std::uint64_t>(g.steps * static_cast<std::uint64_t>(rep), kMaxPassSteps + 1);
    if (g.steps > kMaxPassSteps) {
      p = column;
      return fail("items without a value repeat too often");
    }
    if (group_pass.size() <= static_cast<std::size_t>(open)) group_pass.resize(static_cast<std::size_t>(open) + 1);
    group_pass[open] = g;
    return true;
  }

  bool group(int level, bool outer, int rep) {
    if (level + 1 >= kMaxDepth) return fail("groups are nested too deeply");
    const std::size_t column = p;
    ++p;  // '('
    const int open = static_cast<int>(items->size());
    add(mk(Op::Open, rep));
    if (!list(level + 1, outer)) return false;
    const int close = static_cast<int>(items->size());
    Item cl = mk(Op::Close);
    cl.match = open;
    add(std::move(cl));
    (*items)[open].match = close;
    if (level == (outer ? 1 : 0)) last_top_open = open;
    return check_passes(open, close, rep, column);
  }

  bool run(std::string_view text) {
    s = text;
    p = 0;
    if (peek() == '\0') return fail("the format text is empty");
    // Outer parentheses: "(list)", with anything after the closing one ignored
    // (a user's format field may hold trailing text).  A comma after it makes
    // the first parenthesis open a group of the list instead.
    if (peek() == '(') {
      const std::size_t close = closing_parenthesis(s, p);
      if (close != std::string_view::npos) {
        std::size_t after = close + 1;
        while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
        if (after >= s.size() || s[after] != ',') {
          ++p;
          s = s.substr(0, close + 1);
          return list(1, true) && check_all();
        }
      }
    }
    return list(0, false) && check_all();
  }
  bool check_all() {
    if (pass(0, static_cast<int>(items->size())).steps > kMaxPassSteps)
      return fail("items without a value repeat too often");
    return true;
  }
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace

Format::Format() : items_(std::make_unique<std::vector<Item>>()) {}
Format::~Format() = default;
Format::Format(Format&&) noexcept = default;
Format& Format::operator=(Format&&) noexcept = default;

const std::vector<Format::Item>& Format::items() const { return *items_; }

bool Format::try_compile(std::string_view text, Format& out, std::string& error) {
  Format f;
  f.text_ = std::string(text);
  Compiler c;
  c.items = f.items_.get();
  if (!c.run(text)) {
    error = c.err;
    return false;
  }
  // A resumption segment without a data item is found when it is reached
  // (the writer and reader stop there), not here: such a text is fine for as
  // many values as its first pass takes.
  f.reversion_ = c.last_top_open >= 0 ? c.last_top_open : 0;
  out = std::move(f);
  return true;
}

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

namespace format_detail {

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

}  // namespace format_detail

}  // namespace pel
