// The cell-by-cell output of one step as the basic model sets it (the save
// flag of output control and the step's times), and the checks of the units
// a package's input names for its output or for data read apart from its
// file.  The record writers themselves are util/cbcout.h, included here.
#pragma once

#include <string>
#include <string_view>

#include "util/cbcout.h"
#include "util/stop.h"

namespace pel {

struct ModelGlobal;
struct BasicData;

// The step's output for a package with budget unit `unit`.
CbcStep cbc_step(int unit, int kstp, int kper, const ModelGlobal& g, const BasicData& b);
// The same for a routine that never lists its rates: a negative unit writes
// nothing.
CbcStep cbc_save_step(int unit, int kstp, int kper, const ModelGlobal& g, const BasicData& b);

// ---- input check ---------------------------------------------------------------------

// A positive cell-by-cell budget unit named in a package's input must be open
// as a writable DATA(BINARY) file other than the listing file; otherwise the
// run stops with a message naming the package's file and the line just read
// from `in`.  `package` names the package in the message ("BCF6", "DRN").
void check_cbc_unit(int unit, const Unit& in, std::string_view package);
// The same for a unit named at `where`, the message saying `what` (what the
// unit must be, naming the package's item: "the SFR cell-by-cell budget unit
// (ISTCB1) must be a writable DATA(BINARY) file").
void check_cbc_unit(int unit, const InputPlace& where, std::string_view package, std::string_view what);

// The check of any data unit a package's input names, for output or for
// input read apart from the package's file (restart heads): the unit must be
// open, not the listing file, not a file the run reads as input (the
// basic-package file, a package file, the restart-head file; a unit read as
// input may be the restart-head file itself), of the form the data need
// (`binary` for records, else text) and open for the use (writable,
// readable).  Otherwise the run stops with input_message(where, what,
// "<unit>: <why>").
enum class UnitUse { Output, Input };
void check_data_unit(int unit, const InputPlace& where, std::string_view what, bool binary, UnitUse use);
// The same check as a question: why unit `unit` cannot serve, or null when
// it can (for input that falls back to a lesser use instead of stopping).
const char* data_unit_problem(int unit, bool binary, UnitUse use);

// The output form of check_data_unit at the line just read from `in`, so
// that no output can be written into an input file.
void check_output_unit(int unit, const Unit& in, std::string_view what, bool binary);
// Whether a package's input named `unit` as a data unit (check_data_unit)
// since the name file of the run was read: a file that must have its unit
// to itself (the transport link file) cannot take it.
bool data_unit_named(int unit);
// Keeps `unit` to one file of its own (the link file): a later input that
// names it as a data unit stops the run.
void keep_data_unit_alone(int unit);
// Forgets both, and the budget units below: the name file of a new run.
void forget_named_data_units();

// The package and the line of its input that first named `unit` as its
// cell-by-cell budget unit (check_cbc_unit) since the name file of the run
// was read, or null: output control warns of heads saved into that file.
struct BudgetUnitUse {
  int unit = 0;
  std::string package;
  InputPlace where;
};
const BudgetUnitUse* budget_unit_use(int unit);

}  // namespace pel
