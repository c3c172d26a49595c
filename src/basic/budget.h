// The volumetric budget table of a time step: every budget routine of every
// package appends its rows here, through this one routine.
#pragma once

#include <string>
#include <string_view>

namespace pel {

// Append the row `name` (blank-padded or cut to 16 characters) at NBUDTERM
// of the current basic data: the step's inflow and outflow rates (0 or
// positive sums of magnitudes) go into values 3 and 4, rate x DELT is added
// to the cumulative volumes 1 and 2 (single precision), and NBUDTERM moves
// on by one.  A full table (kMaxBudgetTerms rows) stops the run with a
// message naming the term.
void append_budget_row(std::string_view name, float rate_in, float rate_out);

// The same row for a package that forms the step's volumes itself (the
// interbeds' released and taken-up water): the rates go into values 3 and
// 4 and the volumes are added to 1 and 2 as they are, not as a rate times
// DELT.
void append_budget_row(std::string_view name, float rate_in, float rate_out, float volume_in, float volume_out);

// The percent discrepancy of a budget table's totals in and out: 100 x
// (in - out) over their mean, in single precision, and 0 for a table
// without flows (a mean of 0).  The volumetric budget table prints it, and
// a package's own table whose percent follows the same rule calls it.
float budget_percent(float total_in, float total_out);

// The stop of a solved step whose result `what` ("LAKE 1 BUDGET: PRECIP IS
// -inf") cannot stand, `why` saying how (" IS NOT A FINITE NUMBER:"): the
// listing and the screen name the period and the step, and the run stops
// as for bad input (an input value beyond what the model can represent).
// The run's own check of heads and budget and a package's check of its own
// budget stop through it alike.
[[noreturn]] void stop_step_result(int KPER, int KSTP, const char* why, const std::string& what);

}  // namespace pel
