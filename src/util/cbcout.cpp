// Cell-by-cell budget output: the mode of a step, the writers by shape of
// data over the record writers of budgetrec and the rate listing.
#include "util/cbcout.h"

#include <cassert>
#include <string>

#include "util/budgetrec.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

// The sign of the unit is tested before the flag's value, so unit -1 with ICBCFL 2 gives Listing,
// not Compact. A positive unit with any flag other than 1 or 2, such as 0 or 3, gives None.
CbcMode cbc_mode(int unit, int icbcfl) {
  if (unit < 0) return icbcfl != 0 ? CbcMode::Listing : CbcMode::None;
  if (unit == 0) return CbcMode::None;
  if (icbcfl == 1) return CbcMode::Full;
  if (icbcfl == 2) return CbcMode::Compact;
  return CbcMode::None;
}

void cbc_write_array(const CbcStep& s, std::string_view text, std::span<const float> values) {
  // Listing and None match neither branch, so a caller may call this without testing the mode
  // first.
  if (s.mode == CbcMode::Full)
    UBUDSV(s.kstp, s.kper, text, s.unit, values, s.ncol, s.nrow, s.nlay, s.iout);
  else if (s.mode == CbcMode::Compact)
    UBDSV1(s.kstp, s.kper, text, s.unit, values, s.ncol, s.nrow, s.nlay, s.iout, s.delt, s.pertim, s.totim);
}

void cbc_write_areal(const CbcStep& s, std::string_view text, std::span<const float> values,
                     std::span<const int> layer, bool layer1_only) {
  if (s.mode == CbcMode::Full)
    UBUDSV(s.kstp, s.kper, text, s.unit, values, s.ncol, s.nrow, s.nlay, s.iout);
  else if (s.mode == CbcMode::Compact)
    UBDSV3(s.kstp, s.kper, text, s.unit, values, layer, layer1_only ? 1 : 0, s.ncol, s.nrow, s.nlay, s.iout, s.delt,
           s.pertim, s.totim);
}

void cbc_begin_cells(const CbcStep& s, std::string_view text, int n) {
  assert(s.mode == CbcMode::Compact);
  // The count goes out with the header before any cell, and nothing here tallies the later
  // cbc_cell calls, so the caller must count its cells beforehand.
  UBDSV2(s.kstp, s.kper, text, s.unit, s.ncol, s.nrow, s.nlay, n, s.iout, s.delt, s.pertim, s.totim);
}

void cbc_cell(const CbcStep& s, int j, int i, int k, float q) {
  assert(s.mode == CbcMode::Compact);
  UBDSV2ENTRY(s.unit, s.ncol, s.nrow, j, i, k, q);
}

void cbc_begin_list(const CbcStep& s, std::string_view text, int naux, const std::vector<std::string>& auxnames,
                    int n) {
  assert(s.mode == CbcMode::Compact);
  UBDSV4(s.kstp, s.kper, text, naux, auxnames, s.unit, s.ncol, s.nrow, s.nlay, n, s.iout, s.delt, s.pertim,
         s.totim);
}

void cbc_list_entry(const CbcStep& s, int j, int i, int k, float q, std::span<const float> aux) {
  assert(s.mode == CbcMode::Compact);
  // The number of values comes from the span's size, not from the naux given to cbc_begin_list, so
  // the two must agree. The final 1 is a 1-based start: three values are elements 1 to 3.
  UBDSV4ENTRY(s.unit, s.ncol, s.nrow, j, i, k, q, aux, static_cast<int>(aux.size()), 1);
}

void RateListing::cell(int k, int i, int j, float rate) {
  if (!heading_) fput(out_, "1X,/,1X,A,\"   PERIOD\",I3,\"   STEP\",I3", text_, kper_, kstp_);
  // Both layouts share this flag, so one object writes a single heading, in the layout of its
  // first call.
  heading_ = true;
  // 1P shifts only the exponent form of G15.6: 0.05 prints as 5.000000E-02, while 12.5 stays
  // 12.5000.
  fput(out_, "1X,\"LAYER\",I3,\"   ROW\",I4,\"   COL\",I4,\"   RATE\",1P,G15.6", k, i, j, rate);
}

void RateListing::entry(std::string_view word, int n, int k, int i, int j, std::string_view rate_text, float rate) {
  entry(word, n, "   LAYER ", k, i, j, rate_text, rate);
}

void RateListing::entry(std::string_view word, int n, std::string_view layer_text, int k, int i, int j,
                        std::string_view rate_text, float rate) {
  if (!heading_) fput(out_, "1X,/,1X,A,\"   PERIOD \",I4,\"   STEP \",I3", text_, kper_, kstp_);
  heading_ = true;
  // A without a width writes each text at its own length, so callers supply the spacing inside
  // their words.
  fput(out_, "1X,A,I6,A,I3,\"   ROW \",I5,\"   COL \",I5,A,1P,G15.6", word, n, layer_text, k, i, j, rate_text, rate);
}

}  // namespace pel
