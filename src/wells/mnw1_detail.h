// Pieces the first multi-node well package's sources share (not for other
// packages).
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "util/stop.h"
#include "util/words.h"
#include "wells/mnw1.h"

namespace pel {

class Unit;

namespace mnw1io {

bool has(std::string_view text, std::string_view word);
// The first word of `s` (leading blanks and tabs passed over; it ends before
// the next blank or tab).
std::string first_word(std::string_view s);
// A site name or a prefix is part of an output file's name: it must not be
// empty, hold control characters, "/", "\" or "..".
void check_name_part(std::string_view name, const InputPlace& where, std::string_view what);
// `path` opened (UNKNOWN, text, written from its start and read back) on
// `unit` for the package's `what` ("BYNODE file"): it must be neither a file
// the run has open nor the name file, and the unit must be free.
Unit& open_output(const MNW1DATA& m, int unit, const std::string& path, const InputPlace& where,
                  std::string_view what);

}  // namespace mnw1io

namespace mnw1cell {

// Layer, row and column of a cell number ((k-1) NROW + i-1) NCOL + j.
struct Lrc {
  int k, i, j;
};
Lrc cell_lrc(int n);

// The conductance of node `n` of the table in its cell from each flow
// package whose unit is given (the last one wins), with the callers'
// scaling: times 1000 when the well radius lies within `eps` of 0, and
// minus the radius when the radius is below -eps (a specified conductance).
double node_conductance(const MNW1DATA& m, int n, double eps, int IUBCF, int IULPF, int IUHUF, int IUUPW);

// The sign of a rate q (+1, -1), 0 when |q| is within `small` of 0.
inline double sign_of(double q, double small) { return std::abs(q) <= small ? 0.0 : (q > 0 ? 1.0 : -1.0); }

}  // namespace mnw1cell
}  // namespace pel
