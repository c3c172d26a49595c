// The step's cell-by-cell output mode from output control, and the checks of
// a package's output and data units against the name file's entries.
#include "basic/cbcstep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/global.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {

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

namespace {
// The data units named by the packages' input so far, and those kept to a
// file of their own.
std::vector<int> named_units, alone_units;
std::vector<BudgetUnitUse> budget_units;

bool listed(const std::vector<int>& v, int unit) { return std::find(v.begin(), v.end(), unit) != v.end(); }
}  // namespace

void check_data_unit(int unit, const InputPlace& where, std::string_view what, bool binary, UnitUse use) {
  if (const char* why = data_unit_problem(unit, binary, use)) stop_input(where, what, std::to_string(unit) + ": " + why);
  claim_file_use(unit, use == UnitUse::Output ? FileUse::Output : FileUse::Input, what, where);
  if (!listed(named_units, unit)) named_units.push_back(unit);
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
  else if (listed(alone_units, unit))
    why = "it is the transport link file's unit";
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

bool data_unit_named(int unit) { return listed(named_units, unit); }
void keep_data_unit_alone(int unit) {
  if (!listed(alone_units, unit)) alone_units.push_back(unit);
}
void forget_named_data_units() {
  named_units.clear();
  alone_units.clear();
  budget_units.clear();
}

const BudgetUnitUse* budget_unit_use(int unit) {
  for (const BudgetUnitUse& b : budget_units)
    if (b.unit == unit) return &b;
  return nullptr;
}

void check_output_unit(int unit, const Unit& in, std::string_view what, bool binary) {
  check_data_unit(unit, place_of(in), what, binary, UnitUse::Output);
}

void check_cbc_unit(int unit, const Unit& in, std::string_view package) {
  check_cbc_unit(unit, place_of(in), package,
                 std::string(package) + " cell-by-cell budget unit must be a writable DATA(BINARY) file");
}

void check_cbc_unit(int unit, const InputPlace& where, std::string_view package, std::string_view what) {
  if (unit <= 0) return;  // nothing is saved
  check_data_unit(unit, where, what, true, UnitUse::Output);
  if (!budget_unit_use(unit)) budget_units.push_back({unit, std::string(package), where});
}

}  // namespace pel
