/*
 * Builds the model state in memory that a package test runs against. SetUp fills the shared state
 * behind gbl() and bas(); a test then supplies package text through input(), calls package code,
 * and reads back arrays, the listing or the budget file. Reading the budget file closes its unit,
 * so open_cbc() must come before more records are written.
 */
#include "support/pkgfixture.h"

#include "basic/global.h"
#include "basic/params.h"
#include "util/units.h"

namespace pel::test {

void PackageTest::SetUp() {
  InProcessTest::SetUp();
  open_listing(kList);
  // The budget unit a package names must be open when its input is read.
  open_cbc();
  create_modules();
  make_cell_arrays(ncol_, nrow_, nlay_);
  std::vector<float> elev;
  // nlay_ layers need nlay_ + 1 surfaces: with nlay_ 2 the loop gives 10, 0 and -10.
  for (int b = 0; b <= nlay_; ++b) elev.push_back(10.0f - 10.0f * static_cast<float>(b));
  make_flat_layers(elev);
  make_budget_table();
  ModelGlobal& g = gbl();
  g.NPER = 2;
  g.FREEFLAG = 1;
  g.HNEW.fill(6.0);
  g.PERLEN = Array<float>::make(g.NPER);
  g.PERLEN(1) = 10.0f;
  g.PERLEN(2) = 0.0f;
  allocate_param_tables();
  BasicData& b = bas();
  b.DELT = 2.0f;
  b.PERTIME = 2.0f;
  b.TOTIM = 2.0f;
}

void PackageTest::input(const std::string& text) {
  units().close(kIn);
  open_input(kIn, "in.txt", text);
}

void PackageTest::open_cbc() {
  units().close(kCbc);
  open_output(kCbc, "cbc.bin", FileForm::Binary);
}

Bytes PackageTest::cbc() {
  units().close(kCbc);
  return Bytes(dir.read("cbc.bin"));
}

std::vector<BudgetRecord> PackageTest::records() {
  units().close(kCbc);
  return parse_budget_records(dir.read("cbc.bin"));
}

bool PackageTest::has_line(const std::string& line) {
  const std::string text = listing();
  // Only the listing side is trimmed, so a line passed in with trailing blanks never matches.
  for (const auto& l : rtrimmed_lines(text))
    if (l == line) return true;
  ADD_FAILURE() << "no listing line \"" << line << "\" in\n" << text;
  return false;
}

void PackageTest::clear_terms() {
  gbl().DIAGCOEF.fill(0.0);
  gbl().RHSTERM.fill(0.0);
}
double PackageTest::diag(int j, int i, int k) { return gbl().DIAGCOEF(j, i, k); }
double PackageTest::rhs(int j, int i, int k) { return gbl().RHSTERM(j, i, k); }
float PackageTest::budval(int v, int row) { return bas().BUDVALUE(v, row); }
float PackageTest::buff(int j, int i, int k) { return gbl().BUFF(j, i, k); }

}  // namespace pel::test
