// The compiled form of a format text, shared by the compiler, the writer and
// the reader (not for callers of the format layer).
//
// A text compiles to a flat list of items; groups are an Open/Close pair that
// point at each other.  A cursor walks the list for a writer or a reader,
// keeping the repeat state of the data item in hand and a small stack of the
// groups it is inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/fformat_compile.h"

namespace pel {

namespace format_detail {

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

}  // namespace format_detail

struct Format::Item {
  format_detail::Op op;
  int rep = 1;     // repeat count (data items, groups, slashes); n of X/T/TL/TR; k of P
  int w = 0;       // width; -1 for A without a width
  int d = -1;      // digits after the point; m of Iw.m (-1: none)
  int e = -1;      // exponent digits of Ew.dEe (-1: none)
  int match = -1;  // Open <-> Close
  std::string text;  // literal
};

namespace format_detail {

using Item = Format::Item;

// A data descriptor as the user wrote it ("F10.3", "I5.2", "A"), for messages.
std::string describe_item(const Item& it);

// The walk over a format's items for one statement.  The handler H (the
// writer's or the reader's state) takes every item other than a data item,
// a group or a colon by control(item), and the end of a line by new_record().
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
inline std::size_t moved_position(const Item& it, std::size_t pos) {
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

}  // namespace format_detail

}  // namespace pel
