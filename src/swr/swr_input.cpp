// Readers and utilities of the surface-water routing input.
#include "swr/swr_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "swr/swr.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/units.h"

namespace pel {
namespace {

// A line of only blanks and tabs counts as a comment, and returning early for it also guarantees
// that s holds at least one character when s[0] is read.
bool is_comment(const std::string& line) {
  const std::size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos) return true;
  const std::string_view s = std::string_view(line).substr(p);
  return s[0] == '#' || s[0] == '!' || s.starts_with("//");
}

// The units OPEN/CLOSE files are read on: a block's on 9999, a list's on
// unit 99, where the array and list readers of the other packages read
// theirs.  No file of the name file may stand on them.
constexpr int kBlockUnit = 9999;

// Opens the OPEN/CLOSE file `name` named at `where` for reading on `unit`.
Unit& open_named(const std::string& name, const InputPlace& where, int iswrprt, int unit) {
  if (name.empty()) stop_input(where, "SWR: OPEN/CLOSE must be followed by a file name");
  if (iswrprt == 1)
    fput(units().listing(), "1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A", unit, fixed_width(name, kLineLength));
  const OpenResult r = units().open(unit, name, FileStatus::Old, FileForm::Formatted, FileAction::Read);
  if (!r.unit)
    stop_input(where, "SWR: the OPEN/CLOSE file must open for reading", quoted_text(name) + ": " + r.error);
  return *r.unit;
}

}  // namespace

// A place without a file name, as a default one has, sends the message out alone rather than with
// an empty location.
void swr_stop(std::string_view message, const InputPlace& where) {
  if (where.file.empty()) stop_with_message(units().listing(), message);
  stop_with_message_at(units().listing(), message, where);
}
void swr_stop(std::string_view message) { stop_with_message(units().listing(), message); }

void swr_table_fits(const InputPlace& where, std::string_view item, int count, double bytes_each,
                    std::string_view what) {
  // The product is formed in double, so 1,000,000 entries of 4,000 bytes give 4e9, past the int
  // range, without overflowing.
  const double bytes = double(count) * bytes_each;
  if (fits_in_memory(bytes)) return;
  stop_input(where,
             "SWR " + std::string(item) + ": the table of " + std::to_string(count) + " " + std::string(what) + " (" +
                 gib_text(bytes) + " GiB) cannot be had on this machine",
             std::to_string(count));
}

void SGWF2SWR7DSHEAD(std::string_view label) {
  fput(units().listing(), "/1X,\"...READING VID1 PROCESS DATASET \",A", label);
}

void SGWF2SWR7SKIPCOMMENTS(Unit& u) {
  std::string line;
  for (;;) {
    if (!u.read_line(line))
      swr_stop("COULD NOT READ FROM UNIT Iu", InputPlace{u.path(), u.line_number() + 1});
    if (!is_comment(line)) break;
  }
  // Finding the end of the comments means reading one line too many, so that line is put back for
  // the caller's own read. Unlike swr_read_line, nothing passed over here is echoed to the
  // listing.
  u.backspace();
}

void swr_read_line(Unit& u, std::string& line, std::string_view what) {
  for (;;) {
    if (!read_line_fixed(u, line, kWholeLine))
      stop_input(InputPlace{u.path(), u.line_number() + 1}, "SWR: " + std::string(what) + " expected",
                 kEndOfFile);
    // Only "#" in column 1 is passed over. A blank line, or one starting with "!" or with an
    // indented "#", is returned as data, so callers that allow those comments run
    // SGWF2SWR7SKIPCOMMENTS first.
    if (line[0] != '#') return;
    units().listing().write_line(" " + std::string(rtrim(line)));
  }
}

// The first line read may be a control line or already a record. A control line is consumed, while
// a record is put back so that the block's reader sees it again.
SwrBlock SGWF2SWR7OPENBLOCK(Unit& in, int iswrprt) {
  SwrBlock b;
  b.unit = &in;
  std::string line;
  swr_read_line(in, line, "a block control line or the block's first record");
  WordReader w(line, in.number(), units().listing_unit());
  const std::string first(w.next_upper());
  const ValueSource src = read_value_source(first, w);
  if (src.kind == ValueSource::Kind::External) {
    b.unit = &external_unit(src.unit, units().listing_unit(), w.place());
    if (iswrprt == 1) fput(units().listing(), "1X,\"Reading VID1 Process data on unit \",I4", src.unit);
  } else if (src.kind == ValueSource::Kind::OpenClose) {
    b.unit = &open_named(src.fname, w.place(), iswrprt, kBlockUnit);
    // Set only for a file opened here. An EXTERNAL unit and the SWR file itself stay open, since
    // later input may go on from where this block ends.
    b.close = true;
  } else if (first != "INTERNAL") {
    in.backspace();
  }
  SGWF2SWR7SKIPCOMMENTS(*b.unit);
  return b;
}

// Clearing both fields makes a second call harmless and leaves no pointer to a closed unit.
void swr_close_block(SwrBlock& b) {
  if (b.close && b.unit) units().close(b.unit->number());
  b.close = false;
  b.unit = nullptr;
}

SwrList SGWF2SWR7READLIST(Unit& in, int ndim, int nlist, int naux, int iswrprt, std::string_view what,
                          bool unskipped) {
  (void)naux;  // auxiliary values are read like the others
  SwrList l;
  l.ndim = ndim;
  l.nlist = std::max(nlist, 0);
  // An empty list reads nothing at all, not even a control line, so the input must not hold one
  // for it.
  if (nlist <= 0) return l;
  l.v.assign(static_cast<std::size_t>(ndim) * static_cast<std::size_t>(nlist), 0.0f);
  l.place.resize(static_cast<std::size_t>(nlist));
  std::string line;
  // Read without passing over "#" lines, unlike the first line of a block. A comment line here is
  // no control word, so it is put back and then skipped below, and a control line after it would
  // arrive as row 1.
  if (!read_line_fixed(in, line, kWholeLine))
    stop_input(InputPlace{in.path(), in.line_number() + 1}, "SWR: " + std::string(what) + " expected", kEndOfFile);
  Unit* src = &in;
  bool close = false;
  {
    WordReader w(line, in.number(), units().listing_unit());
    const std::string first(w.next_upper());
    const ValueSource vs = read_value_source(first, w);
    if (vs.kind == ValueSource::Kind::External) {
      src = &external_unit(vs.unit, units().listing_unit(), w.place());
      if (iswrprt == 1) fput(units().listing(), "1X,\"Reading list on unit \",I4", vs.unit);
    } else if (vs.kind == ValueSource::Kind::OpenClose) {
      src = &open_named(vs.fname, w.place(), iswrprt, kOpenCloseUnit);
      close = true;
    } else if (first != "INTERNAL") {
      in.backspace();
    }
  }
  SGWF2SWR7SKIPCOMMENTS(*src);
  // Comment lines are passed over only ahead of row 1. Between rows every line counts as a row, so
  // a blank one there gives a row of zeros.
  for (int r = 1; r <= nlist; ++r) {
    if (!read_line_fixed(*src, line, kWholeLine))
      stop_input(InputPlace{src->path(), src->line_number() + 1},
                 "SWR: row " + std::to_string(r) + " of " + std::to_string(nlist) + " of " + std::string(what) +
                     " expected",
                 kEndOfFile);
    WordReader w(line, src->number(), units().listing_unit());
    l.place[static_cast<std::size_t>(r - 1)] = w.place();
    if (r == 1 && unskipped) {
      std::string head = line;
      // The check parses a copy with its own reader, so w still stands at the row's first value
      // when the reals are taken.
      WordReader first(head, src->number(), units().listing_unit());
      const std::string word(first.next_upper());
      if (word == "EXTERNAL" || word == "INTERNAL" || word == "OPEN/CLOSE")
        stop_input(w.place(),
                   "SWR " + std::string(what) + ": the list is read from the line after the item before it, so its "
                       "control line must stand there, with no comment line before it; the control line was read "
                       "as row 1",
                   word);
    }
    // Values missing at the end of a row are 0.
    for (int k = 1; k <= ndim; ++k)
      l.v[static_cast<std::size_t>(r - 1) * ndim + static_cast<std::size_t>(k - 1)] = w.next_real();
  }
  if (close) units().close(src->number());
  return l;
}

namespace {
// Returns the line by value so that the SwrItems constructor can fill text_ in its initializer
// list. w_ is built on text_, so text_ must stay declared before it.
std::string next_record(Unit& u, std::string_view what) {
  std::string text;
  swr_read_line(u, text, what);
  return text;
}
}  // namespace

SwrItems::SwrItems(Unit& u, std::string_view dataset, std::string_view what, SwrEnd end)
    : text_(next_record(u, what)), w_(text_, u.number(), units().listing_unit()), dataset_(dataset), end_(end) {}

// Must run before the value is taken, since afterwards a missing item could not be told from a
// written 0. Under SwrEnd::Zero it checks nothing.
void SwrItems::require(std::string_view item, SwrEnd end) {
  if (end == SwrEnd::Stop && !w_.has_word())
    stop_input(w_.place(), "SWR dataset " + dataset_ + ": the line ends before item " + std::string(item));
}

int SwrItems::integer(std::string_view item) { return integer(item, end_); }

// The rule passed here replaces the line's own end_ for this one item; the overload without it
// forwards end_.
int SwrItems::integer(std::string_view item, SwrEnd end) {
  require(item, end);
  return w_.next_int();
}

float SwrItems::real(std::string_view item) { return real(item, end_); }

float SwrItems::real(std::string_view item, SwrEnd end) {
  require(item, end);
  return w_.next_real();
}

void SwrItems::stop(std::string_view message) const { swr_stop(message, w_.place()); }

void SwrItems::refuse(std::string_view expected, std::string_view value) const {
  stop_input(w_.place(), expected, value);
}

int swr_whole(float v, const InputPlace& where, std::string_view what) {
  // Converting a float outside the int range is undefined, so the test comes before the cast.
  // 2147483520 is the largest float below 2^31 and is itself refused; -2.7 passes and becomes -2.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483520.0f)
    stop_input(where, "SWR " + std::string(what) + " must be a whole number in the integer range", value_text(v));
  return static_cast<int>(v);
}

double SGWF2SWR7REALTODBL(float v) {
  // A plain cast would carry the binary error of the float along: 0.1f widens to 0.10000000149...,
  // while its text 0.1000000E+00 reads back as 0.1.
  const std::string text = fstr("E15.7", v);
  return std::strtod(text.c_str(), nullptr);
}

void SGWF2SWR7TIMER(int flag, double& start, double& total) {
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (flag == 0) {
    start = now;
    return;
  }
  // start is left as it was, so each stop needs its own start: with start 10, stops at 12 and 15
  // add 2 and then 5. The caller sets total to zero beforehand.
  total += std::max(now - start, 0.0);
}

void SGWF2SWR7SORT(std::vector<double>& v) { std::sort(v.begin(), v.end()); }

void SGWF2SWR7UNIQUE(std::vector<double>& v) {
  // std::unique drops only neighbouring equals, so the sort must come first: {2, 1, 2} becomes {1,
  // 2, 2} and then {1, 2}.
  SGWF2SWR7SORT(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
  v.shrink_to_fit();
}

SwrItems swr_dataset(Unit& u, std::string_view label, std::string_view what, SwrEnd end) {
  SGWF2SWR7DSHEAD(label);
  SGWF2SWR7SKIPCOMMENTS(u);
  // The constructor reads the line, so the comments must be skipped by now. SwrItems cannot be
  // copied, and returning it works because it is built directly in the caller's object; keep it an
  // unnamed temporary.
  return SwrItems(u, label, what, end);
}

}  // namespace pel
