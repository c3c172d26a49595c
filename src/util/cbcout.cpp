// Cell-by-cell budget output: the mode of a step, the writers by shape of
// data over the record writers of budgetrec, the rate listing and the check
// of a budget unit at input.
#include "util/cbcout.h"

#include <cassert>
#include <string>

#include "basic/global.h"
#include "util/budgetrec.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

CbcMode cbc_mode(int unit, int icbcfl) {
  if (unit < 0) return icbcfl != 0 ? CbcMode::Listing : CbcMode::None;
  if (unit == 0) return CbcMode::None;
  if (icbcfl == 1) return CbcMode::Full;
  if (icbcfl == 2) return CbcMode::Compact;
  return CbcMode::None;
}

CbcStep cbc_step(int unit, int kstp, int kper, const ModelGlobal& g, const BasicData& b) {
  CbcStep s;
  s.mode = cbc_mode(unit, b.ICBCFL);
  s.unit = unit;
  s.kstp = kstp;
  s.kper = kper;
  s.ncol = g.NCOL;
  s.nrow = g.NROW;
  s.nlay = g.NLAY;
  s.iout = g.LISTUNIT;
  s.delt = b.DELT;
  s.pertim = b.PERTIME;
  s.totim = b.TOTIM;
  s.aux = b.AUXSAVFLAG != 0;
  return s;
}

CbcStep cbc_save_step(int unit, int kstp, int kper, const ModelGlobal& g, const BasicData& b) {
  CbcStep s = cbc_step(unit, kstp, kper, g, b);
  if (s.mode == CbcMode::Listing) s.mode = CbcMode::None;
  return s;
}

void cbc_write_array(const CbcStep& s, std::string_view text, std::span<const float> values) {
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
  UBDSV4ENTRY(s.unit, s.ncol, s.nrow, j, i, k, q, aux, static_cast<int>(aux.size()), 1);
}

void RateListing::cell(int k, int i, int j, float rate) {
  if (!heading_) fput(out_, "1X,/,1X,A,\"   PERIOD\",I3,\"   STEP\",I3", text_, kper_, kstp_);
  heading_ = true;
  fput(out_, "1X,\"LAYER\",I3,\"   ROW\",I4,\"   COL\",I4,\"   RATE\",1P,G15.6", k, i, j, rate);
}

void RateListing::entry(std::string_view word, int n, int k, int i, int j, std::string_view rate_text, float rate) {
  entry(word, n, "   LAYER ", k, i, j, rate_text, rate);
}

void RateListing::entry(std::string_view word, int n, std::string_view layer_text, int k, int i, int j,
                        std::string_view rate_text, float rate) {
  if (!heading_) fput(out_, "1X,/,1X,A,\"   PERIOD \",I4,\"   STEP \",I3", text_, kper_, kstp_);
  heading_ = true;
  fput(out_, "1X,A,I6,A,I3,\"   ROW \",I5,\"   COL \",I5,A,1P,G15.6", word, n, layer_text, k, i, j, rate_text, rate);
}

namespace {

// Why the run reads unit `u` as input: the basic-package file, a package
// file, or (when `restart`) the restart-head file of a restarted run; null
// when it does not.
const char* input_file_of_run(int u, bool restart) {
  const ModelGlobal& g = gbl();
  if (restart && g.RESTARTFLAG == 1 && u == RESTARTUNIT) return "it is the restart-head file";
  if (u == g.BASUNIT) return "it is the input file of a package";
  if (g.PKGUNIT.allocated())
    for (int k = 1; k <= g.PKGUNIT.extent(0); ++k)
      if (g.PKGUNIT(k) == u) return "it is the input file of a package";
  return nullptr;
}

}  // namespace

void check_data_unit(int unit, const InputPlace& where, std::string_view what, bool binary, UnitUse use) {
  if (const char* why = data_unit_problem(unit, binary, use)) stop_input(where, what, std::to_string(unit) + ": " + why);
}

const char* data_unit_problem(int unit, bool binary, UnitUse use) {
  const Unit* f = units().get(unit);
  const bool output = use == UnitUse::Output;
  const char* why = nullptr;
  if (!f)
    why = binary ? "the unit is not open (name a file of type DATA(BINARY) on it in the name file)"
                 : "the unit is not open (name a file of type DATA on it in the name file)";
  else if (unit == gbl().LISTUNIT)
    why = "it is the listing file";
  else if (const char* input = input_file_of_run(unit, output))
    why = input;
  else if (binary && !f->is_binary())
    why = "the file is open as text (type DATA) and needs type DATA(BINARY)";
  else if (!binary && f->is_binary())
    why = "the file is open as DATA(BINARY) and needs type DATA (text)";
  else if (output && !f->can_write())
    why = "the file is open for reading only";
  else if (!output && !f->can_read())
    why = "the file cannot be read";
  return why;
}

void check_output_unit(int unit, const Unit& in, std::string_view what, bool binary) {
  check_data_unit(unit, place_of(in), what, binary, UnitUse::Output);
}

void check_cbc_unit(int unit, const Unit& in, std::string_view package) {
  if (unit <= 0) return;  // nothing is saved
  check_output_unit(unit, in, std::string(package) + " cell-by-cell budget unit must be a writable DATA(BINARY) file",
                    true);
}

}  // namespace pel
