// Array printing and saving.
//
// The print layouts are tables of format texts, one row per print code; each
// routine looks its layout up once and writes every row of the array through
// one format writer, so the cost is the editing of the values themselves.
#include "util/arrayprint.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string>

#include "util/array.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// One real print code: the wrap row statement (row line, colon, continuation
// group), the strip row line, and the column-header values of both layouts.
struct RealCode {
  // Values per line, and for strips the columns per strip. It has to equal the repeat count in
  // both texts: code 12 has one G11.4 plus nine more, so 10.
  int count;
  // By Fortran format rules the colon ends the statement once the values run out, so a row that
  // just fills its line gets no empty continuation line; a longer row reuses the group after the
  // slash.
  const char* wrap;
  const char* strip;
  // The column width is the field width plus one separating blank, so F7.1 gives 8 and G10.3 gives
  // 11. Change it together with the texts, or the header numbers drift away from the values.
  int wrap_lead, strip_lead, chars;  // LEADSPACE (wrap, strip) and CHARSPERCOL; COLSPERLINE is count
};

// Indexed by print code minus one, so the order of the rows is the meaning of the codes.
constexpr RealCode kRealCodes[21] = {
    {11, "1X,I3,2X,1P,G10.3,10(1X,G10.3):/(5X,11(1X,G10.3))", "1X,I3,2X,1P,G10.3,10(1X,G10.3)", 0, 0, 11},
    {9, "1X,I3,2X,1P,G13.6,8(1X,G13.6):/(5X,9(1X,G13.6))", "1X,I3,2X,1P,G13.6,8(1X,G13.6)", 0, 0, 14},
    {15, "1X,I3,1X,15(1X,F7.1):/(5X,15(1X,F7.1))", "1X,I3,1X,15(1X,F7.1)", 3, 3, 8},
    {15, "1X,I3,1X,15(1X,F7.2):/(5X,15(1X,F7.2))", "1X,I3,1X,15(1X,F7.2)", 3, 3, 8},
    {15, "1X,I3,1X,15(1X,F7.3):/(5X,15(1X,F7.3))", "1X,I3,1X,15(1X,F7.3)", 3, 3, 8},
    {15, "1X,I3,1X,15(1X,F7.4):/(5X,15(1X,F7.4))", "1X,I3,1X,15(1X,F7.4)", 3, 3, 8},
    {20, "1X,I3,1X,20(1X,F5.0):/(5X,20(1X,F5.0))", "1X,I3,1X,20(1X,F5.0)", 3, 3, 6},
    {20, "1X,I3,1X,20(1X,F5.1):/(5X,20(1X,F5.1))", "1X,I3,1X,20(1X,F5.1)", 3, 3, 6},
    {20, "1X,I3,1X,20(1X,F5.2):/(5X,20(1X,F5.2))", "1X,I3,1X,20(1X,F5.2)", 3, 3, 6},
    {20, "1X,I3,1X,20(1X,F5.3):/(5X,20(1X,F5.3))", "1X,I3,1X,20(1X,F5.3)", 3, 3, 6},
    {20, "1X,I3,1X,20(1X,F5.4):/(5X,20(1X,F5.4))", "1X,I3,1X,20(1X,F5.4)", 3, 3, 6},
    {10, "1X,I3,2X,1P,G11.4,9(1X,G11.4):/(5X,10(1X,G11.4))", "1X,I3,2X,1P,G11.4,9(1X,G11.4)", 0, 0, 12},
    {10, "1X,I3,1X,10(1X,F6.0):/(5X,10(1X,F6.0))", "1X,I3,1X,10(1X,F6.0)", 3, 3, 7},
    {10, "1X,I3,1X,10(1X,F6.1):/(5X,10(1X,F6.1))", "1X,I3,1X,10(1X,F6.1)", 3, 3, 7},
    {10, "1X,I3,1X,10(1X,F6.2):/(5X,10(1X,F6.2))", "1X,I3,1X,10(1X,F6.2)", 3, 3, 7},
    {10, "1X,I3,1X,10(1X,F6.3):/(5X,10(1X,F6.3))", "1X,I3,1X,10(1X,F6.3)", 3, 3, 7},
    {10, "1X,I3,1X,10(1X,F6.4):/(5X,10(1X,F6.4))", "1X,I3,1X,10(1X,F6.4)", 3, 3, 7},
    {10, "1X,I3,1X,10(1X,F6.5):/(5X,10(1X,F6.5))", "1X,I3,1X,10(1X,F6.5)", 3, 3, 7},
    {5, "1X,I3,2X,1P,G12.5,4(1X,G12.5):/(5X,5(1X,G12.5))", "1X,I3,1X,1P,G12.5,4(1X,G12.5)", 0, 3, 13},
    {6, "1X,I3,2X,1P,G11.4,5(1X,G11.4):/(5X,6(1X,G11.4))", "1X,I3,1X,1P,G11.4,5(1X,G11.4)", 0, 3, 12},
    {7, "1X,I3,2X,1P,G9.2,6(1X,G9.2):/(5X,7(1X,G9.2))", "1X,I3,1X,1P,G9.2,6(1X,G9.2)", 0, 3, 10},
};

// One integer print code: the row statement and the header values (LEADSPACE
// is always 4, CHARSPERCOL the field width plus the separating blank).
struct IntCode {
  int count, width;
  const char* row;
};

// Indexed by print code minus one. Code 6, the fallback, has the one field wide enough for every
// 32-bit value: -2147483648 takes 11 characters.
constexpr IntCode kIntCodes[9] = {
    {60, 1, "1X,I3,1X,60(1X,I1):/(5X,60(1X,I1))"},  {40, 2, "1X,I3,1X,40(1X,I2):/(5X,40(1X,I2))"},
    {30, 3, "1X,I3,1X,30(1X,I3):/(5X,30(1X,I3))"},  {25, 4, "1X,I3,1X,25(1X,I4):/(5X,25(1X,I4))"},
    {20, 5, "1X,I3,1X,20(1X,I5):/(5X,20(1X,I5))"},  {10, 11, "1X,I3,1X,10(1X,I11):/(5X,10(1X,I11))"},
    {25, 2, "1X,I3,1X,25(1X,I2):/(5X,25(1X,I2))"},  {15, 4, "1X,I3,1X,15(1X,I4):/(5X,15(1X,I4))"},
    {10, 6, "1X,I3,1X,10(1X,I6):/(5X,10(1X,I6))"},
};

// A code outside 1 to 21, zero and negatives included, gets code 12: ten G11.4 values per line.
const RealCode& real_code(int printcode) {
  if (printcode < 1 || printcode > 21) printcode = 12;
  return kRealCodes[printcode - 1];
}

// Negative extents count as zero, and both are widened before the product so that a large grid
// cannot overflow int.
std::size_t block_size(int ncol, int nrow) {
  return static_cast<std::size_t>(std::max(ncol, 0)) * static_cast<std::size_t>(std::max(nrow, 0));
}

// The title above a printed layer or cross section; none for layer 0.  The
// rule under it is a statement of its own, as it takes no value.
void write_title(Unit& out, std::string_view text, int kstp, int kper, int layer) {
  const std::string label = fixed_width(text, 16);
  // Zero matches neither branch, which UPRINTLAYERARRAY relies on when it has already written a
  // heading of its own.
  if (layer > 0) {
    fput(out, "\"1\",/,2X,A,\" IN LAYER \",I3,\" AT END OF TIME STEP \",I3,\" IN STRESS PERIOD \",I4", label, layer,
         kstp, kper);
    fput(out, "2X,75(\"-\")");
  } else if (layer < 0) {
    fput(out, "\"1\",/,1X,A,\" FOR CROSS SECTION AT END OF TIME STEP\",I3,\" IN STRESS PERIOD \",I4", label, kstp,
         kper);
    fput(out, "1X,79(\"-\")");
  }
}

// Columns firstcol..lastcol of every row, each row one statement under `f`,
// led by the row number for a print.
template <class T>
void write_rows(Unit& out, const Format& f, std::span<const T> vals, int ncol, int nrow, int firstcol, int lastcol,
                bool row_number = true) {
  // Needs lastcol >= firstcol - 1, since a negative count would turn into a huge unsigned width;
  // callers skip the call when ncol is zero.
  const std::size_t width = static_cast<std::size_t>(lastcol - firstcol + 1);
  for (int i = 1; i <= nrow; ++i) {
    // The span holds a single layer, hence layer index 1. With ncol 25, row 3 and firstcol 11 the
    // start is 2 * 25 + 10 = 60.
    const std::size_t start = Shape{ncol, nrow, 1}.at(firstcol, i, 1);
    // A fresh writer per row takes the layout from its beginning again, so the row number meets
    // the I3 edit and not a value field.
    FormatWriter w(f);
    if (row_number) w.put(FmtArg(i));
    // Columns vary fastest, so one row's stretch of columns is contiguous and can be passed as a
    // subspan.
    w.put(vals.subspan(start, width));
    out.write(w.finish());
  }
}

// A save that its unit or layout cannot take: a message naming the array and
// the unit, and the run stops.
[[noreturn]] void bad_save_unit(std::string_view what, std::string_view text, int savunit, std::string_view why) {
  std::string msg = "CANNOT SAVE ";
  msg.append(what);
  msg.append(" \"");
  msg.append(fixed_width(text, 16));
  msg.append("\" ON UNIT ");
  msg.append(std::to_string(savunit));
  msg.append(": ");
  msg.append(why);
  stop_with_listing_message(msg);
}

// The save unit, checked to be open for writing in the form the save writes.
Unit& save_unit(int savunit, std::string_view text, FileForm form) {
  const bool binary = form == FileForm::Binary;
  const char* what = binary ? "BINARY ARRAY" : "FORMATTED ARRAY";
  // A unit number of zero or below is not looked up and leaves u null. The check below must give a
  // reason for a null unit, because the return dereferences it.
  Unit* u = savunit > 0 ? units().get(savunit) : nullptr;
  if (const char* why = output_unit_problem(u, form)) bad_save_unit(what, text, savunit, why);
  return *u;
}

// The layout of a formatted save: the 20-character text without the blanks
// after it, which must be a parenthesised, valid layout.
Format save_format(std::string_view savfmt, std::string_view text, int savunit) {
  const std::size_t b = savfmt.find_first_not_of(' ');
  const std::size_t e = savfmt.find_last_not_of(' ');
  // An all-blank text finds no first character; it becomes an empty view here, as substr would
  // throw on npos.
  const std::string_view t = b == std::string_view::npos ? std::string_view() : savfmt.substr(b, e - b + 1);
  const std::string shown = "\"" + std::string(savfmt) + "\"";
  // The length is tested first because front() and back() need a non-empty view; it also turns
  // down a lone parenthesis.
  if (t.size() < 2 || t.front() != '(' || t.back() != ')')
    bad_save_unit("FORMATTED ARRAY", text, savunit, "THE SAVE FORMAT " + shown + " IS NOT A LAYOUT IN PARENTHESES");
  Format f;
  std::string error;
  // bad_save_unit does not return, so f reaches the caller only after it has compiled.
  if (!Format::try_compile(t, f, error))
    bad_save_unit("FORMATTED ARRAY", text, savunit, "INVALID SAVE FORMAT " + shown + ": " + error);
  return f;
}

// Shared by the real and integer saves. Unit and layout are both checked before anything is
// written, so a bad layout stops the run without leaving a label line behind.
template <class T>
void save_formatted(std::span<const T> vals, std::string_view text, int kstp, int kper, float pertim, float totim,
                    int ncol, int nrow, int layer, int savunit, std::string_view savfmt, int savlbl) {
  assert(vals.size() >= block_size(ncol, nrow));
  Unit& u = save_unit(savunit, text, FileForm::Formatted);
  const Format f = save_format(savfmt, text, savunit);
  if (savlbl != 0)
    fput(u, "1X,2I5,1P,2E15.6,1X,A,3I6,1X,A", kstp, kper, pertim, totim, fixed_width(text, 16), ncol, nrow, layer,
         fixed_width(savfmt, 20));
  // Saved rows carry no row number, so the user's layout applies to the values alone, starting
  // afresh at each row.
  if (ncol > 0) write_rows<T>(u, f, vals, ncol, nrow, 1, ncol, false);
}

}  // namespace

// Writes a blank line, the column numbers in groups of colsperline, then a dotted rule. If a full
// group would be wider than 130 characters the numbers are left out and only the rule, cut to 130,
// follows.
void UCOLHEADER(int firstcol, int lastcol, int leadspace, int colsperline, int charspercol, int iout) {
  assert(colsperline > 0 && charspercol > 0 && leadspace >= 0);
  // Asserts vanish in release builds; this keeps the division below from dividing by zero.
  colsperline = std::max(colsperline, 1);
  constexpr int kWidth = 130;
  Unit& out = units().output(iout);
  fput(out, "1X");
  const int ncols = lastcol - firstcol + 1;
  // Sized by the fullest line: code 12 with 25 columns gives 0 + 12 * 10 = 120, which fits.
  const int width = leadspace + charspercol * std::min(colsperline, ncols);
  if (width <= kWidth) {
    // Rounds up: columns 1 to 25 at 10 per line give 24 / 10 + 1 = 3 lines, the last holding 21 to
    // 25. For lastcol 0 and 10 per line, -1 / 10 truncates to 0, so one line without numbers is
    // written.
    const int nlines = (lastcol - firstcol) / colsperline + 1;
    std::string line;
    for (int l = 0; l < nlines; ++l) {
      const int first = firstcol + l * colsperline;
      const int last = std::min(first + colsperline - 1, lastcol);
      std::string buf(kWidth, ' ');
      int p = leadspace;
      // Digits go at 1-based positions p, p-1, p-2, p-3; a position before the
      // start of the buffer is passed over.
      auto put = [&buf](int pos, char c) {
        if (pos >= 1 && pos <= kWidth) buf[static_cast<std::size_t>(pos - 1)] = c;
      };
      for (int n = first; n <= last; ++n) {
        // p moves to the right end of the column first, so the numbers are right-aligned: 123 puts
        // 3 at p, 2 at p-1 and 1 at p-2.
        p += charspercol;
        put(p, static_cast<char>('0' + n % 10));
        // Tests the whole quotient, not the digit, so inner zeros are kept and leading ones are
        // not: 105 shows its 0, while 7 stays a single digit.
        if (n / 10 != 0) {
          put(p - 1, static_cast<char>('0' + n / 10 % 10));
          if (n / 100 != 0) put(p - 2, static_cast<char>('0' + n / 100 % 10));
        }
        // There is one position for the thousands, so from 10000 on an X stands there: 12345 shows
        // as X345.
        const int thousands = n / 1000;
        if (thousands != 0) put(p - 3, thousands <= 9 ? static_cast<char>('0' + thousands) : 'X');
      }
      line.assign(1, ' ');
      // p now marks the last number's final digit, so the line is cut there and carries no
      // trailing blanks.
      line.append(buf, 0, static_cast<std::size_t>(std::clamp(p, 0, kWidth)));
      out.write_line(line);
    }
  }
  std::string rule(1, ' ');
  rule.append(static_cast<std::size_t>(std::clamp(width, 0, kWidth)), '.');
  out.write_line(rule);
}

// Prints whole rows, each wrapped onto continuation lines after c.count values. The header gets
// all columns at once and breaks them at the same count, so its lines match the wrapped ones.
void UPRINTWRAP(std::span<const float> vals, std::string_view text, int kstp, int kper, int ncol, int nrow,
                int layer, int printcode, int iout) {
  assert(vals.size() >= block_size(ncol, nrow));
  Unit& out = units().output(iout);
  write_title(out, text, kstp, kper, layer);
  const RealCode& c = real_code(printcode);
  UCOLHEADER(1, ncol, c.wrap_lead, c.count, c.chars, iout);
  if (ncol > 0) write_rows<float>(out, Format::get(c.wrap), vals, ncol, nrow, 1, ncol);
}

// Prints the array as vertical strips of at most c.count columns, running through all rows before
// moving right. Each strip repeats the title and its own header, so it can be read alone.
void UPRINTSTRIP(std::span<const float> vals, std::string_view text, int kstp, int kper, int ncol, int nrow,
                 int layer, int printcode, int iout) {
  assert(vals.size() >= block_size(ncol, nrow));
  Unit& out = units().output(iout);
  const RealCode& c = real_code(printcode);
  const Format& f = Format::get(c.strip);
  // With 25 columns and code 12 this is 24 / 10 + 1 = 3 strips: 1 to 10, 11 to 20 and 21 to 25. No
  // columns means no strips and no output.
  const int nstrips = ncol > 0 ? (ncol - 1) / c.count + 1 : 0;
  for (int s = 1; s <= nstrips; ++s) {
    const int first = 1 + (s - 1) * c.count;
    const int last = std::min(s * c.count, ncol);
    write_title(out, text, kstp, kper, layer);
    UCOLHEADER(first, last, c.strip_lead, c.count, c.chars, iout);
    write_rows<float>(out, f, vals, ncol, nrow, first, last);
  }
}

// Collapses a uniform array to a single line with its value; otherwise writes a heading and hands
// the values to UPRINTWRAP.
void UPRINTLAYERARRAY(std::span<const float> vals, int ncol, int nrow, int layer, int iout, int printcode,
                      std::string_view text) {
  const std::size_t n = block_size(ncol, nrow);
  assert(vals.size() >= n);
  Unit& out = units().output(iout);
  // Exact comparison with the first value; a NaN equals nothing.
  bool constant = true;
  // An empty array stays constant and is reported as 0. If the first value is NaN it differs even
  // from itself, so the array is printed in full.
  if (n > 0) {
    const float first = vals[0];
    for (std::size_t m = 0; m < n; ++m)
      if (!(vals[m] == first)) {
        constant = false;
        break;
      }
  }
  if (constant) {
    const float value = n > 0 ? vals[0] : 0.0f;
    if (layer > 0)
      fput(out, "1X,/,1X,A,\" =\",1P,G14.6,\" FOR LAYER\",I4", text, value, layer);
    else if (layer == 0)
      fput(out, "1X,/,1X,A,\" =\",1P,G14.6", text, value);
    else
      fput(out, "1X,/,1X,A,\" =\",1P,G14.6,\" FOR CROSS SECTION\"", text, value);
    return;
  }
  if (layer > 0)
    fput(out, "1X,/,/,11X,A,\" FOR LAYER\",I4", text, layer);
  else if (layer == 0)
    fput(out, "1X,/,/,11X,A", text);
  else
    fput(out, "1X,/,/,11X,A,\" FOR CROSS SECTION\"", text);
  // Layer 0 suppresses the second title, which leaves the two zero time arguments unused. A
  // negative code prints the heading without values, while code 0 falls back to 12.
  if (printcode >= 0) UPRINTWRAP(vals, text, 0, 0, ncol, nrow, 0, printcode, iout);
}

void UPRINTINTARRAY(std::span<const std::int32_t> vals, int ncol, int nrow, int printcode, int iout) {
  assert(vals.size() >= block_size(ncol, nrow));
  // A negative code writes nothing at all, not even the header.
  if (printcode < 0) return;
  if (printcode == 0 || printcode > 9) printcode = 6;
  const IntCode& c = kIntCodes[printcode - 1];
  UCOLHEADER(1, ncol, 4, c.count, c.width + 1, iout);
  if (ncol > 0) write_rows<std::int32_t>(units().output(iout), Format::get(c.row), vals, ncol, nrow, 1, ncol);
}

void USAVEARRAYBIN(std::span<const float> vals, std::string_view text, int kstp, int kper, float pertim,
                   float totim, int ncol, int nrow, int layer, int savunit) {
  const std::size_t n = block_size(ncol, nrow);
  assert(vals.size() >= n);
  Unit& u = save_unit(savunit, text, FileForm::Binary);
  // Readers find these values by position, so their order, types and the 16-character text are
  // part of the file layout.
  u.write_i4(kstp);
  u.write_i4(kper);
  u.write_r4(pertim);
  u.write_r4(totim);
  u.write_text(text, 16);
  u.write_i4(ncol);
  u.write_i4(nrow);
  u.write_i4(layer);
  // On a little-endian machine the array goes out in one block. Both branches must yield the same
  // bytes, so a change to write_r4 has to be matched here.
  if constexpr (std::endian::native == std::endian::little) {
    u.write_bytes(vals.data(), n * sizeof(float));
  } else {
    for (std::size_t m = 0; m < n; ++m) u.write_r4(vals[m]);
  }
}

void USAVEARRAYFMT(std::span<const float> vals, std::string_view text, int kstp, int kper, float pertim,
                   float totim, int ncol, int nrow, int layer, int savunit, std::string_view savfmt, int savlbl) {
  save_formatted<float>(vals, text, kstp, kper, pertim, totim, ncol, nrow, layer, savunit, savfmt, savlbl);
}

// The values reach the writer as integers, so savfmt needs integer edits, such as (10I6); by
// Fortran rules that breaks a 25-column row into lines of 10, 10 and 5.
void USAVEINTFMT(std::span<const std::int32_t> vals, std::string_view text, int kstp, int kper, float pertim,
                 float totim, int ncol, int nrow, int layer, int savunit, std::string_view savfmt, int savlbl) {
  save_formatted<std::int32_t>(vals, text, kstp, kper, pertim, totim, ncol, nrow, layer, savunit, savfmt, savlbl);
}

}  // namespace pel
