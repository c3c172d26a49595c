// Multiplier and zone arrays of array parameters, read once at the start of
// the run from the optional MULT and ZONE files into par().
//
// Multiplier file: "#" comment lines, the number of arrays, then per array a
// name line followed either by an array control record and its values, or
// (second word FUNCTION) by one expression line: operands (names of earlier
// arrays) joined by the words + - * /, applied strictly from left to right,
// then an optional print code.  Zone file: comment lines, the number of
// arrays, then per array a name line and an integer array control record.
// Names are the first word of their line, stored as written (10
// characters).
#pragma once

namespace pel {

// Reads the zone file (unit inzone) and the multiplier file (unit inmult);
// a unit of 0 or less means the file is absent.  Output goes to the model's
// listing unit.  Bad input stops the run.
void SGWF2BAS7MULTZONE(int inzone, int inmult);

}  // namespace pel
