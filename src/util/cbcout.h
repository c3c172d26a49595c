// Cell-by-cell budget output of every package's budget routine: the choice
// of what a step writes, the record writers for each shape of data, the rate
// listing in the listing file.  The step's mode (cbc_step) and the checks of
// the units a package saves to are the basic model's (basic/cbcstep.h).
//
// A budget routine builds one CbcStep from its budget unit and the step
// (cbc_step in basic/cbcstep.h), fills its cell values, and hands them to the writer that fits
// its data:
//   cell values in BUFF (storage, face flows)    cbc_write_array
//   one value per column and row with a layer    cbc_write_areal
//     indicator array (recharge, evapotranspiration)
//   a list of cells without auxiliary values     cbc_begin_cells, cbc_cell
//     (constant-head flows)
//   a list of entries with auxiliary values      cbc_begin_list, cbc_list_entry
//     (list boundaries, streams, multi-node wells)
// With a negative budget unit a routine that lists its rates writes them
// through RateListing instead.  A compact list writes exactly the announced
// number of entries right after its header.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

class Unit;

// What a budget routine writes in one step.
enum class CbcMode {
  None,     // nothing
  Listing,  // the rates in the listing file (negative budget unit)
  Full,     // full-array records (ICBCFL 1)
  Compact,  // compact records (ICBCFL 2, COMPACT BUDGET)
};

// A positive unit saves in the form ICBCFL selects (1 full, 2 compact); a
// negative unit lists when ICBCFL is non-zero; unit 0 writes nothing.
CbcMode cbc_mode(int unit, int icbcfl);

// The mode, unit, step and grid of one budget routine's output.
struct CbcStep {
  CbcMode mode = CbcMode::None;
  int unit = 0;
  int kstp = 0, kper = 0;
  int ncol = 0, nrow = 0, nlay = 0;
  int iout = 0;              // listing unit of the records' notes
  float delt = 0, pertim = 0, totim = 0;
  bool aux = false;          // compact lists carry auxiliary values (COMPACT BUDGET AUXILIARY)

  bool saves() const { return mode == CbcMode::Full || mode == CbcMode::Compact; }
  bool lists() const { return mode == CbcMode::Listing; }
  // Auxiliary values a compact list entry carries, of the `naux` a package has.
  int aux_count(int naux) const { return mode == CbcMode::Compact && aux ? naux : 0; }
};

// A package's CbcStep comes from cbc_step (basic/cbcstep.h), which reads the
// step's save flag and times from the basic package.

// ---- writers (each does nothing unless the step saves) -------------------------------

// Cell values (NCOL,NROW,NLAY): a full record, or a compact record of type 1.
void cbc_write_array(const CbcStep& s, std::string_view text, std::span<const float> values);

// Areal values: `values` (NCOL,NROW,NLAY) with the layer of each column and
// row in `layer` (NCOL,NROW).  A full record, or a compact record of type 4
// when `layer1_only` (every value in layer 1; `layer` is not read) and of
// type 3 otherwise.
void cbc_write_areal(const CbcStep& s, std::string_view text, std::span<const float> values,
                     std::span<const int> layer, bool layer1_only);

// Compact list of cells and values (type 2): the header announcing `n`
// entries, then one cbc_cell per entry.  Only in the compact mode.
void cbc_begin_cells(const CbcStep& s, std::string_view text, int n);
void cbc_cell(const CbcStep& s, int j, int i, int k, float q);

// Compact list of entries with auxiliary values (type 5): the header with
// the first `naux` of `auxnames` and `n` entries, then one cbc_list_entry per
// entry whose `aux` holds exactly naux values.  Only in the compact mode.
void cbc_begin_list(const CbcStep& s, std::string_view text, int naux, const std::vector<std::string>& auxnames,
                    int n);
void cbc_list_entry(const CbcStep& s, int j, int i, int k, float q, std::span<const float> aux);

// ---- rate listing --------------------------------------------------------------------

// The rates of one budget term listed in the listing file, the heading
// written before the first rate.  Two layouts: cell rates (layer, row,
// column) and numbered entries with the package's words.
class RateListing {
 public:
  RateListing(const CbcStep& s, std::string_view text, Unit& out)
      : kstp_(s.kstp), kper_(s.kper), text_(text), out_(out) {}
  // "LAYER  1   ROW   2   COL   3   RATE ..."
  void cell(int k, int i, int j, float rate);
  // "<word>  n   LAYER  1   ROW ... <rate_text> rate"
  void entry(std::string_view word, int n, int k, int i, int j, std::string_view rate_text, float rate);
  // The same with another text before the layer ("   LAYER " above).
  void entry(std::string_view word, int n, std::string_view layer_text, int k, int i, int j,
             std::string_view rate_text, float rate);

 private:
  int kstp_, kper_;
  std::string_view text_;
  Unit& out_;
  bool heading_ = false;
};

}  // namespace pel
