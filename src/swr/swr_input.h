// The readers every dataset of the surface-water routing input shares, and
// its small utilities.
//
// Comment lines (blank, or starting with "#", "!" or "//" after leading
// blanks) are passed over by SGWF2SWR7SKIPCOMMENTS.  A block of records
// (SGWF2SWR7OPENBLOCK) or a list of rows of reals (SGWF2SWR7READLIST) may be
// given in the SWR file itself (INTERNAL, or no control word), on an
// EXTERNAL unit the name file opened, or in an OPEN/CLOSE file, opened for
// that one read (a block's on unit 9999, a list's on unit 99) and closed
// after it.  Lines are read whole:
// nothing beyond column 200 is lost.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

class Unit;

// Heading of a dataset: an empty line, then " ...READING VID1 PROCESS DATASET <label>".
void SGWF2SWR7DSHEAD(std::string_view label);

// The next read of `u` returns the first line that is not a comment line.
// End of file stops the run.
void SGWF2SWR7SKIPCOMMENTS(Unit& u);

// The next line of `u` whole (lines starting with "#" in column 1 echoed to
// the listing and passed over, as USKIPCOMMENTS does).  End of file stops
// the run naming the file and `what`.
void swr_read_line(Unit& u, std::string& line, std::string_view what);

// A block of records: where its lines are read from.
struct SwrBlock {
  Unit* unit = nullptr;
  bool close = false;  // an OPEN/CLOSE file, closed by swr_close_block
};
// Reads the control line of a block from `in` (the SWR file); `iswrprt` 1
// writes the opening notes.
SwrBlock SGWF2SWR7OPENBLOCK(Unit& in, int iswrprt);
void swr_close_block(SwrBlock& b);

// Rows of a list: ndim reals per row, row r's values at v[(r-1)*ndim ..],
// and the place of each row for messages.
struct SwrList {
  int ndim = 0, nlist = 0;
  std::vector<float> v;
  std::vector<InputPlace> place;
  float at(int k, int r) const { return v[static_cast<std::size_t>(r - 1) * ndim + static_cast<std::size_t>(k - 1)]; }
};
// Reads a list of `nlist` rows of `ndim` reals (the last `naux` of them
// auxiliary values), under an optional control line.  Every row is one
// line; a row that ends early gives 0 for its missing values.  `what` names
// the list in messages.  `unskipped`: the caller opens the list at its very
// next line without passing over comment lines (item 9A), so a control
// line after a comment line is read as a row, and is refused as one.
SwrList SGWF2SWR7READLIST(Unit& in, int ndim, int nlist, int naux, int iswrprt, std::string_view what,
                          bool unskipped = false);

// How an item past the end of its line is taken: as the word parser takes a
// missing word (0, a blank word), or as a stop naming the dataset and the
// item (records whose missing values would stand for a channel or a
// structure nobody described).
enum class SwrEnd { Zero, Stop };

// The items of one line of the SWR input, taken in order, and the stops
// that name the line.
class SwrItems {
 public:
  // The next line of `u` (lines with "#" in column 1 echoed to the listing
  // and passed over); `what` names the line in the end-of-file message,
  // `dataset` names the dataset in the item messages.
  SwrItems(Unit& u, std::string_view dataset, std::string_view what, SwrEnd end = SwrEnd::Zero);
  SwrItems(const SwrItems&) = delete;
  SwrItems& operator=(const SwrItems&) = delete;
  int integer(std::string_view item);
  float real(std::string_view item);
  // An item taken by its own rule rather than the line's: one the line must
  // hold whatever (a tolerance that 0 would make impossible to meet), or a
  // trailing one whose missing value 0 means something (a direction "both
  // ways", no exchange conductance).
  int integer(std::string_view item, SwrEnd end);
  float real(std::string_view item, SwrEnd end);
  // The next word upper-cased ("" at the end of the line).
  std::string_view word() { return w_.next_upper(); }
  std::string_view raw_word() { return w_.next(); }
  const InputPlace& place() const { return w_.place(); }
  WordReader& reader() { return w_; }
  // One of the program's texts stopping the run, followed by the line.
  [[noreturn]] void stop(std::string_view message) const;
  // The system's own message for a bad value on the line.
  [[noreturn]] void refuse(std::string_view expected, std::string_view value = {}) const;

 private:
  void require(std::string_view item, SwrEnd end);
  std::string text_;
  WordReader w_;
  std::string dataset_;
  SwrEnd end_;
};

// Opens a one-line dataset: its heading, the comment lines before it, and
// the line itself, whose item reader it returns.
SwrItems swr_dataset(Unit& u, std::string_view label, std::string_view what, SwrEnd end = SwrEnd::Zero);

// A single-precision input value in double precision through its E15.7
// text: the seven significant digits as written (0.1 becomes the double
// nearest 0.1).
double SGWF2SWR7REALTODBL(float v);

// Routing timer: flag 0 stores the start, any other flag adds the seconds
// since the start to `total` (a monotonic clock, double precision).
void SGWF2SWR7TIMER(int flag, double& start, double& total);

// Ascending sort in place, and the distinct values (exactly equal values
// are one) in ascending order.
void SGWF2SWR7SORT(std::vector<double>& v);
void SGWF2SWR7UNIQUE(std::vector<double>& v);

// A list value used as a whole number, truncated toward zero; a value outside
// the integer range stops the run ("SWR <what> must be a whole number ...").
int swr_whole(float v, const InputPlace& where, std::string_view what);

// The package's listing lines: a line as it stands, a line under a format,
// a rule of n hyphens (one formatted field is fstr_field).
namespace swrlist {
inline void line(std::string_view text) { units().listing().write_line(text); }
template <class... A>
void put(std::string_view fmt, const A&... args) {
  fput(units().listing(), fmt, args...);
}
inline std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
}  // namespace swrlist

// One of the program's texts stopping the run, followed by where the reader
// stood.
[[noreturn]] void swr_stop(std::string_view message, const InputPlace& where);
[[noreturn]] void swr_stop(std::string_view message);
// A table of `count` entries of about `bytes_each` bytes, made before its
// first entry is read: the run stops at `where` (for the input `item`, the
// table of `what`) when it would not fit in the machine's memory.
void swr_table_fits(const InputPlace& where, std::string_view item, int count, double bytes_each,
                    std::string_view what);

}  // namespace pel
