// List reader.
//
// A boundary list is read from the package's unit, from another open unit
// (EXTERNAL) or from a named file on unit 99 (OPEN/CLOSE), as text lines or
// as one block of single-precision reals ("(BINARY)" or a unit opened as a
// byte stream).  Text lists may start with an SFAC line.  Each entry holds
// layer, row and column (stored as reals), the package's values and the
// auxiliary values; fields S1..S2 are scaled, and every cell is checked
// against the grid before the package sees it.
#include "util/listread.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr int kOpenCloseUnit = 99;
constexpr int kFixedValueFields = 9;  // 3I10,9F10.0
constexpr int kEchoValueFields = 26;  // 1X,I6,I7,I7,I7,26G16.4

// Next line of the list's source; the end of the file stops the run.
void next_line(Unit& src, std::string& line, Unit& out, int entry, int n) {
  if (read_line_fixed(src, line)) return;
  stop_with_message(
      out, src.describe() + ": END OF FILE READING LIST ENTRY " + std::to_string(entry) + " OF " + std::to_string(n));
}

// A cell index held as a real (binary lists): a finite whole number within
// the integer range, else the run stops before it is converted.
int cell_index(float v, const char* what, Unit& src, int entry, Unit& out) {
  if (!(std::isfinite(v) && v == std::trunc(v) && v >= -2147483648.0f && v < 2147483648.0f)) {
    stop_with_message(out, src.describe() + ": " + what + " NUMBER OF BINARY LIST ENTRY " + std::to_string(entry) +
                               " IS NOT A WHOLE NUMBER: " + value_text(v));
  }
  return static_cast<int>(v);
}

}  // namespace

void ULISTLABEL(int iout, std::string_view label, const std::vector<std::string>& auxnames, int naux) {
  Unit& out = units().output_or_console(iout);
  if (naux < 0 || static_cast<std::size_t>(naux) > auxnames.size())
    stop_with_message(out, "LIST LABEL: " + std::to_string(naux) + " AUXILIARY VALUES, BUT ROOM FOR " +
                               std::to_string(auxnames.size()) + " NAMES");
  // The label, 9 blanks, then each auxiliary name in 16 characters; the
  // line is as long as that needs (no fixed buffer to overrun).
  std::string buf(label);
  buf.append(9, ' ');
  for (int a = 0; a < naux; ++a) buf += fixed_width(auxnames[static_cast<std::size_t>(a)], 16);
  fput(out, "1X,A", buf);
  fput(out, "1X,A", std::string(buf.size(), '-'));
}

void ULISTREAD(int n, Array<float>& rlist, int first, int ldim, int maxrows, int nextra, int in, int iout,
               std::string_view label, const std::vector<std::string>& auxnames, int naux, int freeflag,
               int ncol, int nrow, int nlay, int s1, int s2, int print) {
  if (n == 0) return;
  Unit& out = units().output_or_console(iout);
  Unit* inu = units().get(in);
  if (!inu) stop_with_message(out, "LIST INPUT UNIT " + std::to_string(in) + " IS NOT OPEN");

  // The count and the first entry come from the package's input: the list
  // must fit in the rows the package has room for.
  if (n < 0) stop_with_message(out, inu->describe() + ": NEGATIVE NUMBER OF LIST ENTRIES: " + std::to_string(n));
  if (first < 1 || first > maxrows || n > maxrows - first + 1)
    stop_with_message(out, inu->describe() + ": " + std::to_string(n) + " LIST ENTRIES FROM ENTRY " +
                               std::to_string(first) + " DO NOT FIT IN THE " + std::to_string(maxrows) +
                               " ENTRIES OF THE LIST");
  if (naux < 0 || static_cast<std::size_t>(naux) > auxnames.size())
    stop_with_message(out, inu->describe() + ": " + std::to_string(naux) +
                               " AUXILIARY VALUES IN THE LIST, BUT ROOM FOR " + std::to_string(auxnames.size()) +
                               " AUXILIARY NAMES");
  // The package's own layout of the table (not input): a program fault when wrong.
  const int nread = ldim - nextra;  // R: fields read
  const int nvals = nread - naux;   // V: fields before the auxiliary values
  if (nextra < 0 || nvals < 3 || nread - 3 > kEchoValueFields || (s1 <= s2 && (s1 < 1 || s2 > ldim)) ||
      rlist.size() < static_cast<std::size_t>(ldim) * static_cast<std::size_t>(maxrows))
    stop_with_message(out, "LIST READER CALLED WITH AN INVALID TABLE LAYOUT: WIDTH " + std::to_string(ldim) +
                               ", EXTRA FIELDS " + std::to_string(nextra) + ", AUXILIARY VALUES " +
                               std::to_string(naux) + ", SCALED FIELDS " + std::to_string(s1) + "-" +
                               std::to_string(s2) + ", ROOM " + std::to_string(rlist.size()));
  if (freeflag == 0 && nvals - 3 > kFixedValueFields)
    stop_with_message(out, inu->describe() + ": A FIXED-COLUMN LIST ENTRY HOLDS AT MOST " +
                               std::to_string(kFixedValueFields) + " VALUES AFTER THE CELL, " +
                               std::to_string(nvals - 3) + " NEEDED");

  const bool echo = print == 1;
  const int last = first + n - 1;
  float* const table = rlist.data();
  auto row = [&](int ii) { return table + static_cast<std::size_t>(ii - 1) * static_cast<std::size_t>(ldim); };

  std::string line;
  next_line(*inu, line, out, 1, n);
  float sfac = 1.0f;
  int col = 1, istart = 0, istop = 0, iv = 0;
  float rv = 0.0f;
  Unit* src = inu;
  int srcno = in;
  bool binary = false, openclose = false;

  UGETWORD(line, col, istart, istop, kWordUpper, iv, rv, iout, in);
  const std::string_view word = word_text(line, istart, istop);
  if (word == "EXTERNAL") {
    UGETWORD(line, col, istart, istop, kWordInt, iv, rv, iout, in);
    const int iu = iv;
    Unit* eu = iu > 0 ? units().get(iu) : nullptr;
    if (!eu) external_unit_not_open(iu, iout);
    binary = eu->is_binary();
    if (echo) fput(out, binary ? "1X,\"Reading list on binary unit \",I4" : "1X,\"Reading list on unit \",I4", iu);
    src = eu;
    srcno = iu;
    if (!binary) next_line(*src, line, out, 1, n);
  } else if (word == "OPEN/CLOSE") {
    UGETWORD(line, col, istart, istop, kWordLocate, iv, rv, iout, in);
    const std::string fname(word_text(line, istart, istop));
    UGETWORD(line, col, istart, istop, kWordLocate, iv, rv, iout, in);
    binary = word_text(line, istart, istop) == "(BINARY)";
    if (fname.empty() || !file_exists(fname)) {
      fput(out, "\"Specified OPEN/CLOSE file \",A,\" does not exit\"", fname);
      USTOPMSG("Specified OPEN/CLOSE file does not exit");
    }
    if (echo)
      fput(out,
           binary ? "1X,/,1X,\"OPENING BINARY FILE ON UNIT \",I4,\":\",/,1X,A"
                  : "1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A",
           kOpenCloseUnit, fixed_width(fname, kLineLength));
    const OpenResult r = units().open(kOpenCloseUnit, fname, FileStatus::Old,
                                      binary ? FileForm::Binary : FileForm::Formatted, FileAction::Read);
    if (!r.unit) stop_with_message(out, "CANNOT OPEN LIST FILE \"" + fname + "\" (OPEN/CLOSE): " + r.error);
    src = r.unit;
    srcno = kOpenCloseUnit;
    openclose = true;
    if (!binary) next_line(*src, line, out, 1, n);
  }

  if (!binary) {
    col = 1;
    UGETWORD(line, col, istart, istop, kWordUpper, iv, rv, iout, srcno);
    if (word_text(line, istart, istop) == "SFAC") {
      UGETWORD(line, col, istart, istop, kWordReal, iv, sfac, iout, srcno);
      if (echo) {
        fput(out, "1X,\"LIST SCALING FACTOR=\",1P,G12.5", sfac);
        if (s1 == s2)
          fput(out, "1X,\"(THE SCALE FACTOR WAS APPLIED TO FIELD\",I2,\")\"", s1);
        else
          fput(out, "1X,\"(THE SCALE FACTOR WAS APPLIED TO FIELDS\",I2,\"-\",I2,\")\"", s1, s2);
      }
      next_line(*src, line, out, 1, n);
    }
  }

  if (echo) {
    out.write_line(" ");
    ULISTLABEL(iout, label, auxnames, naux);
  }

  // Scale, echo and check one entry whose cell is (k, i, j).
  auto finish_entry = [&](int ii, int k, int i, int j) {
    float* e = row(ii);
    for (int f = s1; f <= s2; ++f) e[f - 1] *= sfac;
    if (echo)
      fput(out, "1X,I6,I7,I7,I7,26G16.4", ii - first + 1, k, i, j,
           std::span<const float>(e + 3, static_cast<std::size_t>(nread - 3)));
    if (k < 1 || k > nlay) stop_with_message(out, " Layer number in list is outside of the grid");
    if (i < 1 || i > nrow) stop_with_message(out, " Row number in list is outside of the grid");
    if (j < 1 || j > ncol) stop_with_message(out, " Column number in list is outside of the grid");
  };

  if (binary) {
    // N entries of R single-precision reals in one block, no header.
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(nread);
    std::vector<float> buf(count);
    if (!src->read_bytes(buf.data(), count * sizeof(float)))
      stop_with_message(out, src->describe() + ": END OF FILE READING " + std::to_string(n) +
                                 " BINARY LIST ENTRIES OF " + std::to_string(nread) + " VALUES");
    if constexpr (std::endian::native == std::endian::big) {
      for (float& v : buf) {
        std::uint32_t w;
        std::memcpy(&w, &v, 4);
        w = __builtin_bswap32(w);
        std::memcpy(&v, &w, 4);
      }
    }
    for (int ii = first; ii <= last; ++ii) {
      float* e = row(ii);
      std::memcpy(e, buf.data() + static_cast<std::size_t>(ii - first) * static_cast<std::size_t>(nread),
                  static_cast<std::size_t>(nread) * sizeof(float));
      const int nn = ii - first + 1;
      const int k = cell_index(e[0], "LAYER", *src, nn, out);
      const int i = cell_index(e[1], "ROW", *src, nn, out);
      const int j = cell_index(e[2], "COLUMN", *src, nn, out);
      finish_entry(ii, k, i, j);
    }
  } else {
    for (int ii = first; ii <= last; ++ii) {
      if (ii > first) next_line(*src, line, out, ii - first + 1, n);
      float* e = row(ii);
      int cell[3] = {0, 0, 0};
      if (freeflag == 0) {
        // 3I10,9F10.0, then the auxiliary values free from column 10*V+1.
        static const char* const kWhat[3] = {"LAYER", "ROW", "COLUMN"};
        std::size_t pos = 0;
        for (int f = 0; f < nvals; ++f) {
          const std::string_view field = fixed_field(line, pos, 10);
          const bool ok = f < 3 ? parse_int_field(field, cell[f]) : parse_real_field(field, e[f]);
          if (!ok)
            stop_with_message(out, src->describe() + ": CANNOT READ " +
                                       (f < 3 ? std::string(kWhat[f]) : "FIELD " + std::to_string(f + 1)) +
                                       " OF LIST ENTRY " + std::to_string(ii - first + 1) + " FROM \"" +
                                       std::string(field) + "\"");
        }
        col = 10 * nvals + 1;
      } else {
        col = 1;
        for (int f = 0; f < 3; ++f) {
          UGETWORD(line, col, istart, istop, kWordInt, iv, rv, iout, srcno);
          cell[f] = iv;
        }
        for (int f = 3; f < nvals; ++f) {
          UGETWORD(line, col, istart, istop, kWordReal, iv, rv, iout, srcno);
          e[f] = rv;
        }
      }
      for (int f = nvals; f < nread; ++f) {
        UGETWORD(line, col, istart, istop, kWordReal, iv, rv, iout, srcno);
        e[f] = rv;
      }
      for (int f = 0; f < 3; ++f) e[f] = static_cast<float>(cell[f]);
      finish_entry(ii, cell[0], cell[1], cell[2]);
    }
  }

  if (openclose) units().close(kOpenCloseUnit);
}

}  // namespace pel
