// Flow-transport link file (name-file type LMT6).
//
// The package writes, for an outside transport program, a file of the flow
// terms of every solved time step: the saturated thickness, the face flows,
// storage and constant-head flows of the flow-property package, and the
// cell rates of the source and sink packages.
//
// Input file: keyword lines (blank and "#" lines passed over), each a keyword
// and its value: OUTPUT_FILE_NAME name, OUTPUT_FILE_UNIT n, OUTPUT_FILE_HEADER
// EXTENDED|STANDARD, OUTPUT_FILE_FORMAT UNFORMATTED|FORMATTED.  The default
// link file is the input file's name with its extension replaced by ".FTL",
// on unit 333, binary.
//
// Role routines, in run order:
//   GWF2LMT7AR       input, unit checks, the opening of the link file, the
//                    listing block and the header record
//   GWF2LMT7OUT      after the budgets of each solved step: the listing note
//                    and every writer of a named package, in a fixed order
//   GWF2LMT7DEALLOC  release (the file stays open to the end of the run)
//
// Data owned: one LmtData per grid (LNKISS, LNKUNIT, LNKFMT, the record
// writer and the writers' work arrays).  Data read: the shared grid, and
// through their accessors the flow-property, boundary, stream and well
// packages' data.  Record layouts: link/lmt_records.h; the writers:
// link/lmt_writers.h.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "basic/namefile.h"
#include "link/lmt_records.h"
#include "util/grid_records.h"

namespace pel {

struct LmtData {
  int LNKISS = 0;    // 1 when every stress period is steady
  int LNKUNIT = 333;
  int LNKFMT = 0;    // 0 binary, 1 formatted
  std::string path;  // the link file's path (for messages)
  std::unique_ptr<LinkRecords> rec;
  // Work arrays sized once: per-layer flags of the flow writers and one
  // layer of integers for the areal writers.
  std::vector<char> thk, limit, corr;
  std::vector<int> layers;
  // Warnings given once per run.
  bool warned_layer = false;
};

inline GridModule<LmtData> LMTDATA;

// `nameunit` is the unit the name file was read on and `namefile` its path
// (the link file may not be written over it); `pkgtype` the file-type table.
void GWF2LMT7AR(int nameunit, const PkgTypeTable& pkgtype, const std::string& namefile, int grid);
void GWF2LMT7OUT(int KSTP, int KPER, int grid);
void SGWF2LMT7SAVEPTR(int grid);
void SGWF2LMT7SETPTR(int grid);
void GWF2LMT7DEALLOC(int grid);

// The input file's lines and the link file's name are fields of this many
// characters: a longer line is cut, and so is a longer name.
inline constexpr std::size_t kLinkLineLength = 200;

// The default link-file name for an input file at `path`, the path taken as
// a field of kLinkLineLength characters: the name up to its first blank
// (none when the field is full), then, from its end back to its second
// character, up to the last dot (in whatever part of the path) or, with no
// dot there, the whole of it, followed by ".FTL"; cut to the field.
// "model.lmt" gives "model.FTL", "model" and ".lmt" get ".FTL" appended,
// "run.d/model" gives "run.FTL", "my model.lmt" gives "my.FTL".
std::string link_default_name(const std::string& path);

}  // namespace pel
