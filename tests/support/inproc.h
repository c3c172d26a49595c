// Test support for calling the program's routines inside the test process:
// a scratch directory, input files opened on their units, the listing file,
// fresh shared modules, and calls that must end the run through the stop
// path.  Every test starts and ends with an empty unit table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel::test {

class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override;     // closes every unit
  // Writes the listing to the error stream when the test failed, closes
  // every unit and leaves no listing unit.
  void TearDown() override;

  // Writes `bytes` to the file `name` of `dir` and opens it (OLD, read-only)
  // on `unit`, which must not be open.
  void open_input(int unit, const std::string& name, const std::string& bytes,
                  FileForm form = FileForm::Formatted);
  // A new file `name` of `dir` (REPLACE) on `unit` for the code under test
  // to write (saved arrays, budget records).
  void open_output(int unit, const std::string& name, FileForm form = FileForm::Formatted,
                   FileAction action = FileAction::Write);
  // A fresh listing file `name` (REPLACE) on `unit`, which becomes the
  // listing unit; whatever was open on `unit` is closed first.
  void open_listing(int unit, const std::string& name = "list.txt", FileAction action = FileAction::Write);
  // The listing is the file `name` of `dir`, opened by the code under test
  // (the LIST entry of a name file).
  void listing_file(const std::string& name) { listing_name_ = name; }
  // The listing file as written so far (its unit flushed when open); empty
  // when the test has no listing file.
  std::string listing();
  // The next line of input `unit` ("<eof>" at the end of the file): where a
  // reader left the file.
  std::string next_line(int unit);

  // Fresh shared modules (create_shared_modules), with a PKGUNIT table of
  // every file-type slot, all 0, and LISTUNIT the listing unit now set.
  void create_modules();

  // Runs `run`, which must end the run through the stop path with a non-zero
  // status; returns the listing file as the stop left it.  last_stop() holds
  // the status and the screen message.
  std::string expect_stop(const std::function<void()>& run);
  const RunStop& last_stop() const { return stop_; }

  TempDir dir;

 private:
  std::string listing_name_;
  RunStop stop_{0, ""};
};

// ---- hand-made grids in the shared modules (after create_modules) ---------------
// NCOL, NROW, NLAY, NCELLS and the cell arrays as the allocate-and-read
// makes them (allocate_cell_arrays), with IBOUND all 1.
void make_cell_arrays(int ncol, int nrow, int nlay);
// Flat layers of that grid without confining beds: BOTELEV(:,:,b) = elev[b]
// (NLAY + 1 values: elev[0] the top of layer 1, elev[k] the bottom of layer
// k), LAYBOTIDX(k) = k, CONFBEDFLAG 0.
void make_flat_layers(const std::vector<float>& elev);
// An empty volumetric budget table: BUDVALUE, BUDNAME, NBUDTERM 1.
void make_budget_table();

// ---- text of listings ----------------------------------------------------------
// The lines of `text` with their trailing blanks removed.
std::vector<std::string> rtrimmed_lines(const std::string& text);

}  // namespace pel::test
