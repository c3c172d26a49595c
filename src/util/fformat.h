// Format texts: the edit-descriptor notation in which users give the layout
// of arrays they read and save, and in which every listing line is stated.
//
//   Iw Iw.m Fw.d Ew.d Ew.dEe ESw.d ENw.d Dw.d Gw.d Gw.dEe Lw Aw A nX Tn TLn TRn
//   kP / : BN BZ SP SS S, repeat counts, nested groups, and literal texts
//   between apostrophes (user formats) or double quotes (layouts in code).
//
// A text is compiled once (Format::get caches by text), then driven by a
// writer or a reader that applies the resumption rule: when the items are used
// up and data remain, the line ends and the text starts again at the group
// that opens the last top-level group (with its repeat count).
//
// Writing:   std::string s = fstr("1X,\"UNIT \",I4,2X,1P,E12.4", unit, value);
//            units().listing().write(s);   // or fput(unit, fmt, ...)
// Reading:   FormatReader r(Format::get("(10F7.2)"), unit);  r.read(x); ...
//
// Number fields on input follow the rules of the notation: blanks ignored
// (BZ: read as zeros), an all-blank field is 0, an implied decimal point from
// d when the field has none, an exponent letter E, D or Q (either case) or a
// signed exponent with no letter, the scale factor applied only when the
// field has no exponent, and a comma ending a field early.
//
// The layer is one header for its callers and a file for each concern:
//   fformat_compile.h  Format: compiling a text, the cache
//   fformat_write.h    FormatWriter, fstr, fput: values written under a format
//   fformat_lines.h    LineSource, UnitLines, StringLines: lines for the readers
//   fformat_read.h     FormatReader: fixed fields read under a format
//   fformat_free.h     FreeReader: list-directed (free-form) reading
//   fformat_fields.h   parse_int_field, parse_real_field: one input field
// (fformat_items.h, fformat_edit.h and fformat_text.h are the layer's own.)
#pragma once

#include "util/fformat_compile.h"
#include "util/fformat_fields.h"
#include "util/fformat_free.h"
#include "util/fformat_lines.h"
#include "util/fformat_read.h"
#include "util/fformat_write.h"
