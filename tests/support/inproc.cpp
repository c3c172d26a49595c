/*
 * Gives tests a scratch directory, a unit table and shared modules for calling program routines
 * directly. Files are written to the directory and opened through the same unit table the routines
 * use, and the listing is read back from disk after a flush. A test normally opens its listing,
 * then creates the modules, then builds a grid, since each step uses what the one before it set.
 */
#include "support/inproc.h"

#include <algorithm>
#include <iostream>

#include "basic/bas.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "util/words.h"

namespace pel::test {

void InProcessTest::SetUp() { units().close_all(); }

void InProcessTest::TearDown() {
  // This has to come before the units are closed, because listing() finds the file's unit through
  // the listing unit number.
  if (HasFailure() && !listing_name_.empty()) std::cerr << "---- listing:\n" << listing() << "----\n";
  units().close_all();
  units().set_listing_unit(0);
}

void InProcessTest::open_input(int unit, const std::string& name, const std::string& bytes, FileForm form) {
  dir.write(name, bytes);
  const OpenResult r = units().open(unit, dir.file(name), FileStatus::Old, form, FileAction::Read);
  // A fatal assertion returns from this helper only; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(r.unit) << name << " on unit " << unit << ": " << r.error;
}

void InProcessTest::open_output(int unit, const std::string& name, FileForm form, FileAction action) {
  const OpenResult r = units().open(unit, dir.file(name), FileStatus::Replace, form, action);
  ASSERT_TRUE(r.unit) << name << " on unit " << unit << ": " << r.error;
}

void InProcessTest::open_listing(int unit, const std::string& name, FileAction action) {
  units().close(unit);
  listing_name_ = name;
  open_output(unit, name, FileForm::Formatted, action);
  units().set_listing_unit(unit);
}

std::string InProcessTest::listing() {
  if (listing_name_.empty()) return {};
  if (Unit* u = units().get(units().listing_unit())) u->flush();
  return dir.read(listing_name_);
}

std::string InProcessTest::next_line(int unit) {
  Unit* u = units().get(unit);
  EXPECT_TRUE(u) << "unit " << unit << " is not open";
  std::string line;
  if (!u || !u->read_line(line)) return "<eof>";
  return line;
}

void InProcessTest::create_modules() {
  create_shared_modules();
  gbl().PKGUNIT = Array<int>::make(kPkgSlots);
  // The number is copied here, so a listing opened later on another unit does not reach LISTUNIT.
  gbl().LISTUNIT = units().listing_unit();
}

std::string InProcessTest::expect_stop(const std::function<void()>& run) {
  // Clears the result of an earlier call, so a run that returns normally leaves status 0 and an
  // empty message.
  stop_ = RunStop{0, ""};
  try {
    run();
    ADD_FAILURE() << "the run did not stop";
  } catch (const RunStop& s) {
    EXPECT_NE(s.status, 0) << "the run stopped with status 0";
    stop_ = s;
  }
  return listing();
}

void make_cell_arrays(int ncol, int nrow, int nlay) {
  ModelGlobal& g = gbl();
  g.NCOL = ncol;
  g.NROW = nrow;
  g.NLAY = nlay;
  g.NCELLS = ncol * nrow * nlay;
  allocate_cell_arrays(g);
  g.IBOUND.fill(1);
}

// For two layers, elev = {10, 5, 0} puts 10 at index 0, the top, and 5 and 0 at the bottoms of
// layers 1 and 2. The grid must already be made, as NLAY is checked and NCOL and NROW size the
// array.
void make_flat_layers(const std::vector<float>& elev) {
  ModelGlobal& g = gbl();
  const int nlay = static_cast<int>(elev.size()) - 1;
  ASSERT_EQ(nlay, g.NLAY) << "one elevation more than layers";
  g.NBOTELEV = nlay;
  g.NCONFBED = 0;
  g.LAYBOTIDX = Array<int>::make(nlay);
  g.CONFBEDFLAG = Array<int>::make(nlay);
  for (int k = 1; k <= nlay; ++k) g.LAYBOTIDX(k) = k;
  g.BOTELEV = Array<float>::make_bounds({1, 1, 0}, {g.NCOL, g.NROW, nlay + 1});
  for (int b = 0; b <= nlay; ++b)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) g.BOTELEV(j, i, b) = elev[static_cast<std::size_t>(b)];
}

void make_budget_table() {
  BasicData& b = bas();
  b.BUDVALUE = Array<float>::make(4, kMaxBudgetTerms);
  b.BUDNAME = Array<std::string>::make(kMaxBudgetTerms);
  b.NBUDTERM = 1;
}

std::vector<std::string> rtrimmed_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) out.emplace_back(rtrim(l));
  return out;
}

}  // namespace pel::test
