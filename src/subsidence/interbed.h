// What the interbed packages (IBS, SUB, SWT) share: the check of a unit
// their input names for saved arrays, the print of an array under a print
// code whose sign picks the layout, the save, the storage-kind decision of a
// cell, the full-array cell-by-cell record, and the stop after a package's
// own listing lines; and the view of its arrays an interbed package lends
// the hydrographs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "util/stop.h"

namespace pel {

class Unit;

// What an interbed package lends the hydrographs (read as they stand at
// each call, through the package's record of the grid; the views stay
// valid while the package's arrays keep their storage).  IBS: `layer_flag`
// per model layer (> 0 a layer with interbeds), `crit` and `compact` (NCOL,
// NROW, interbed layers).  SUB: `layer_flag` the model layer of each
// no-delay system, the arrays (NCOL, NROW, systems).
struct InterbedArrays {
  std::span<const int> layer_flag;
  std::span<const float> crit, compact;
};

// A unit named in interbed input for saving arrays or writing records must
// be an open DATA(BINARY) entry of the name file open for writing: not the
// listing file, not the name file's unit, not an input file of the run.
// Otherwise the run stops with a message naming the place and the unit.
void check_interbed_save_unit(int unit, const InputPlace& where, std::string_view what);

// A real array of one layer (NCOL x NROW, column fastest) printed to the
// listing file: a negative code prints in strip layout with its absolute
// value, 0 or a positive code in wrap layout.
void print_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int code);
// The same array saved as a binary array record on `unit`.
void save_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int unit);

// A cell's interbeds are on their virgin (inelastic) branch when the head is
// strictly below the critical head, compared in double precision.  The
// formulate and the budget routines of a package take the same decision
// through this one test, so the budget books what was solved.
inline bool below_critical(double h, float hc) { return h < static_cast<double>(hc); }

// The cell values (NCOL, NROW, NLAY) of an interbed budget term as a full
// cell-by-cell record on `unit` when the step saves budgets and the unit is
// positive; a compact budget does not change the form.
void write_interbed_cbc(int unit, int kstp, int kper, std::string_view text, std::span<const float> buff);
// Whether the step writes such a record.
bool interbed_cbc_due(int unit);

// The next line of a package's input unit; at the end of the file the run
// stops with a message naming the file and what was expected.
std::string read_interbed_line(Unit& u, std::string_view what);

// The next line of unit `in` that is not a "#" comment (each comment echoed
// to the listing), whole: no line is cut.  A blank is added at its end, where
// the word parser ends a line.
std::string interbed_data_line(int in);
// `n` integers of the next data line; a line of fewer words stops the run
// naming the line, what it holds and how many are missing (the layer lines,
// which must hold a layer for every system).
std::vector<int> read_interbed_ints(int in, int n, std::string_view what);
// `n` integers of the next data line read word by word: a word missing at
// the end of the line reads as 0 (the first and second lines, the
// print-code line and the output-control records).
std::vector<int> read_interbed_words(int in, int n);

// The same into the integers `fields` points at, in order.
void read_interbed_fields(int in, std::initializer_list<int*> fields);

// The model layers of a package's systems echoed to the listing, 25 a line
// (a blank, then I4 each).
void echo_interbed_layers(std::span<const int> layers);

// No-delay interbeds of model layer L as read (one NCOL x NROW block each):
// the elastic and virgin coefficients become capacities (times the cell
// area), and a critical head above the starting head falls to it.
void prepare_nodelay_block(std::span<float> crit, std::span<float> elastic, std::span<float> virgin, int L);

// The output control of SUB and SWT: `width` flags for every step of the
// run, step after step (`table`), and the steps of the run before each period
// (`stepoff`, NPER).
void interbed_step_offsets(Array<int>& stepoff);
// One record: first and last period, first and last step (clamped to the
// run, a reversed range to its last value), then `width` flags: > 0 sets,
// 0 clears, < 0 keeps the flag of every step in the range.
void apply_interbed_record(std::vector<std::uint8_t>& table, int width, std::span<const int> record,
                           const Array<int>& stepoff);
// Every output n whose save flag (row 2n, 1-based) some step sets must have
// a save unit that takes binary array records (check_interbed_save_unit).
void check_interbed_save_units(const std::vector<std::uint8_t>& table, int width, std::span<const int> save_units,
                               std::span<const char* const> outputs, std::string_view package,
                               const InputPlace& where);

// The whole output control of SUB and SWT from unit `in`: the step offsets
// and a cleared table of `width` flags a step of the run (total_steps);
// then, when `records` > 0, the print format and save unit of each output
// (prtfmt, savunit; echoed to the listing with one text of `echo` each, in
// that order), the `records` records (4 + width integers each) and the check
// of the save units the flags ask for (`outputs` naming each output).
void read_interbed_output_control(int in, int records, std::size_t total_steps, int width, std::string_view package,
                                  std::span<const char* const> echo, std::span<const char* const> outputs,
                                  std::span<int> prtfmt, std::span<int> savunit, Array<int>& stepoff,
                                  std::vector<std::uint8_t>& table);

// The time steps of the run; a steady-state period after the first stops
// the run with the subsidence packages' two lines.
std::int64_t interbed_steps_of_run();

// The package's own lines (a text of lines, as fstr makes them) go to the
// listing file and the run stops with a blank screen message.
[[noreturn]] void stop_interbed(std::string_view text);

}  // namespace pel
