// An in-process fixture for boundary packages: a hand-made grid of flat
// layers (layer 1 from 10 down to 0, layer 2 from 0 down to -10, the layers
// below 10 apart), IBOUND all 1, heads of 6, two stress periods (lengths 10
// and 0), free format, a step of length 2, the parameter tables, an empty
// budget table, the listing on unit kList and a budget file on unit kCbc.
// A test writes its package file with input() (unit kIn) and reads the
// terms, budget rows and records through the accessors.
#pragma once

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/inproc.h"
#include "support/model.h"

namespace pel::test {

class PackageTest : public InProcessTest {
 public:
  static constexpr int kList = 7;
  static constexpr int kIn = 10;
  static constexpr int kCbc = 40;

 protected:
  PackageTest(int ncol, int nrow, int nlay) : ncol_(ncol), nrow_(nrow), nlay_(nlay) {}
  void SetUp() override;

  // The package file on kIn (whatever was open there is closed first).
  void input(const std::string& text);
  // A fresh budget file on kCbc (whatever was open there is closed first).
  void open_cbc();
  // The budget file as written so far (kCbc is closed), as bytes or records.
  Bytes cbc();
  std::vector<BudgetRecord> records();

  std::vector<std::string> listing_lines() { return rtrimmed_lines(listing()); }
  // Whether the listing holds `line` (trailing blanks removed); a failure
  // names the line and shows the listing.
  bool has_line(const std::string& line);

  // DIAGCOEF and RHSTERM set to 0, and their values at a cell.
  void clear_terms();
  double diag(int j, int i, int k);
  double rhs(int j, int i, int k);
  float budval(int v, int row);
  float buff(int j, int i, int k);

 private:
  int ncol_, nrow_, nlay_;
};

}  // namespace pel::test
