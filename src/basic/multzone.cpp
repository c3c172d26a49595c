// Multiplier and zone arrays: headers of both files, the arrays read or
// computed, and the tables of par().
#include "basic/multzone.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/global.h"
#include "util/arrayprint.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using paramio::read_line;
using paramio::Words;

constexpr int kNameLen = ParamData::NAMELEN;

// The head of a zone or multiplier file: the heading line, the count on the
// first data line (after the comment lines) and the count line.  A negative
// count is 0; no file (in <= 0) has none.
int read_count(int in, int iout, std::string_view heading, std::string_view count_line) {
  if (in <= 0) return 0;
  Unit& o = units().output(iout);
  fput(o, heading, in);
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  Words w(line, in, iout);
  const int n = w.next_int();
  fput(o, count_line, n);
  return std::max(n, 0);
}

// The arrays read (planes of ncol x nrow, one after the other) and their
// names into the tables of par(); without any, the one-element forms.
template <class T>
void store_arrays(Array<T>& a, Array<std::string>& names, const std::vector<T>& planes,
                  const std::vector<std::string>& read_names, int ncol, int nrow) {
  const int n = static_cast<int>(read_names.size());
  if (n > 0) {
    a = Array<T>::make(ncol, nrow, n);
    std::copy(planes.begin(), planes.end(), a.data());
  } else {
    a = Array<T>::make(1, 1, 1);
  }
  names = Array<std::string>::make(std::max(n, 1));
  names.fill(std::string(kNameLen, ' '));
  for (int k = 1; k <= n; ++k) names(k) = read_names[k - 1];
}

// The print code word that ends an expression: 0 for the end of the line, a
// word of 20 characters or more, or a word that is not an integer.
int expression_print_code(std::string_view word) {
  if (word.empty() || word.size() >= 20) return 0;
  std::int32_t v = 0;
  return parse_int_field(word, v) ? v : 0;
}

// Computes multiplier array m (0-based planes in `mult`) from the expression
// line that follows its name line.
void compute_multiplier(std::vector<float>& mult, std::vector<std::string>& names, int m, int in, int iout,
                        int ncol, int nrow) {
  const std::size_t plane = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  Unit& o = units().output(iout);
  float* target = mult.data() + static_cast<std::size_t>(m - 1) * plane;
  fput(o, R"(1X,/,1X,"Calculated multiplier array: ",A)", names[m - 1]);
  std::fill_n(target, plane, 0.0f);

  std::string line;
  read_line(in, iout, line);
  Words w(line, in, iout);
  char op = ' ';  // the first operand has no operator: acts as "+"
  std::string_view endword;
  for (bool first = true;; first = false) {
    if (!first) {
      const std::string_view ow = w.next();
      if (ow.size() != 1 || std::string_view("+-*/").find(ow[0]) == std::string_view::npos) {
        endword = ow;
        break;
      }
      op = ow[0];
    }
    const std::string operand(w.next());
    fput(o, R"(1X,"                        ",A," ARRAY ",A)", std::string(1, op), operand);
    const int src = name_number(names, m - 1, operand);
    if (src == 0) {
      stop_with_text_at(o, fstr(R"(1X,"ARRAY OPERAND HAS NOT BEEN PREVIOUSLY DEFINED:",A)", operand), w.place());
    }
    const float* b = mult.data() + static_cast<std::size_t>(src - 1) * plane;
    switch (op) {
      case ' ':
      case '+':
        for (std::size_t c = 0; c < plane; ++c) target[c] += b[c];
        break;
      case '-':
        for (std::size_t c = 0; c < plane; ++c) target[c] -= b[c];
        break;
      case '*':
        for (std::size_t c = 0; c < plane; ++c) target[c] *= b[c];
        break;
      case '/': {
        // A zero divisor would leave infinite or undefined multipliers.
        const float* zero = std::find(b, b + plane, 0.0f);
        if (zero != b + plane) {
          const std::size_t c = static_cast<std::size_t>(zero - b);
          stop_with_text_at(
              o,
              fstr(R"fmt(1X,/,1X,"DIVISION BY ZERO IN CALCULATED MULTIPLIER ARRAY ",A,":",/,)fmt"
                   R"fmt(1X,"DIVISOR ARRAY ",A," IS 0 AT ROW ",I6,", COLUMN ",I6," -- STOP EXECUTION")fmt",
                   rtrim(names[m - 1]), rtrim(names[src - 1]), static_cast<long long>(c / ncol) + 1,
                   static_cast<long long>(c % ncol) + 1),
              w.place());
        }
        for (std::size_t c = 0; c < plane; ++c) target[c] /= b[c];
        break;
      }
    }
  }
  const int printcode = expression_print_code(endword);
  if (printcode >= 0)
    UPRINTLAYERARRAY(std::span<const float>(target, plane), ncol, nrow, 0, iout, printcode,
                     " MULT. ARRAY: " + names[m - 1]);
}

}  // namespace

void SGWF2BAS7MULTZONE(int inzone, int inmult) {
  ParamData& p = par();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  const int ncol = g.NCOL, nrow = g.NROW;
  const std::size_t plane = static_cast<std::size_t>(std::max(ncol, 0)) * static_cast<std::size_t>(std::max(nrow, 0));

  const int nzone =
      read_count(inzone, iout, R"(1X,/,1X,"ZONE OPTION, INPUT READ FROM UNIT ",I4)", R"(1X,I5," ZONE ARRAYS")");
  const int nmult = read_count(inmult, iout, R"(1X,/,1X,"MULTIPLIER OPTION, INPUT READ FROM UNIT ",I4)",
                               R"(1X,I3," MULTIPLIER ARRAYS")");

  // The planes grow as arrays are read, so a count far beyond what the file
  // holds ends at its end of file rather than in one huge allocation.
  std::vector<float> mult;
  std::vector<std::string> mnames;
  for (int m = 1; m <= nmult; ++m) {
    std::string line;
    read_line(inmult, iout, line);
    Words w(line, inmult, iout);
    mnames.push_back(fixed_width(w.next(), kNameLen));
    const bool function = w.next(true) == "FUNCTION";
    mult.resize(static_cast<std::size_t>(m) * plane, 0.0f);
    if (function)
      compute_multiplier(mult, mnames, m, inmult, iout, ncol, nrow);
    else
      UREAD2DREAL(std::span<float>(mult.data() + static_cast<std::size_t>(m - 1) * plane, plane),
                  " MULT. ARRAY: " + mnames.back(), nrow, ncol, 0, inmult, iout);
  }

  std::vector<std::int32_t> zone;
  std::vector<std::string> znames;
  for (int z = 1; z <= nzone; ++z) {
    std::string line;
    read_line(inzone, iout, line);
    // The name is the first word of the line, as for multiplier arrays and as
    // parameter clusters name it, so leading blanks do not become part of it.
    Words w(line, inzone, iout);
    znames.push_back(fixed_width(w.next(), kNameLen));
    zone.resize(static_cast<std::size_t>(z) * plane, 0);
    UREAD2DINT(std::span<std::int32_t>(zone.data() + static_cast<std::size_t>(z - 1) * plane, plane),
               "  ZONE ARRAY: " + znames.back(), nrow, ncol, 0, inzone, iout);
  }

  p.NMULTARR = nmult;
  p.NZONEARR = nzone;
  store_arrays(p.MULTARRAY, p.MULTNAME, mult, mnames, ncol, nrow);
  store_arrays(p.ZONEARRAY, p.ZONENAME, zone, znames, ncol, nrow);
}

}  // namespace pel
