// The name file and the file-type table.
//
// The name file lists every file of a run, one per line: file type, unit
// number, path and, for the data types, an optional status word.
// SGWF2BAS7OPEN reads it once, opens every file under its unit for the whole
// run, records the unit of each package file in PKGUNIT under the slot of its
// type in PKGTYPE, and takes the listing and basic-package units.  Packages
// learn whether they take part in the run only from PKGUNIT: a slot holding a
// unit greater than 0.
#pragma once

#include <array>
#include <string_view>

#include "util/array.h"

namespace pel {

inline constexpr int kPkgSlots = 100;     // slots of PKGTYPE and PKGUNIT
inline constexpr int kNameFileUnit = 99;  // the name file's unit while it is read
inline constexpr std::size_t kNameFileLineLength = 300;

// PKGTYPE: 100 four-character type words, blank-padded; element k-1 holds
// slot k.  Reserved slots hold lower-case words that never match (the type
// word of a name-file line is upper-cased first); blank slots match nothing.
using PkgTypeTable = std::array<std::string_view, kPkgSlots>;
extern const PkgTypeTable PKGTYPE;

// Slot numbers of the file types.
namespace pkg {
inline constexpr int BCF6 = 1, WEL = 2, DRN = 3, RIV = 4, EVT = 5, GHB = 7, RCH = 8, SIP = 9, DE4 = 10, OC = 12,
                     PCG = 13, SLOT15 = 15, FHB = 16, RES = 17, STR = 18, IBS = 19, CHD = 20, HFB6 = 21, LAK = 22,
                     LPF = 23, DIS = 24, PVAL = 26, HOB = 28, ZONE = 31, MULT = 32, DROB = 33, RVOB = 34, GBOB = 35,
                     STOB = 36, HUF2 = 37, CHOB = 38, ETS = 39, DRT = 40, GMG = 42, HYD = 43, SFR = 44, GAGE = 46,
                     LVDA = 47, LMT6 = 49, MNW2 = 50, MNWI = 51, MNW1 = 52, KDEP = 53, SUB = 54, UZF = 55, SWT = 57,
                     VGX = 61, UPW = 62, ZRK = 63, SWR = 64, VOV2 = 65;
}  // namespace pkg

// The type word of a slot (1..100) without its trailing blanks ("" for a
// blank slot).
std::string_view pkg_type_word(int slot);

// Read the name file, already open on `nameunit`, to its end and close it.
// Opens every listed file, sets LISTUNIT (and the unit registry's listing
// unit), PKGUNIT (all 100 entries, 0 when absent) and BASUNIT, writes the
// title banner with `version` and `edition` and the echo of every file to the
// listing file, and raises `highest_unit` to every larger unit of an entry.
// Returns only when every line was handled and both a LIST and a BAS6 entry
// were found; every fault in the file ends the run through the stop path.
void SGWF2BAS7OPEN(int nameunit, int& LISTUNIT, Array<int>& PKGUNIT, const PkgTypeTable& pkgtype, int nslots,
                   std::string_view version, int& BASUNIT, int& highest_unit, std::string_view edition);

// Where an input of the last name file read names `path` (through any
// spelling or link) on an OPEN/CLOSE line ("m.bas:4"), or "" when none
// does: a file a package would write there would replace that input.
std::string open_close_reader(const std::string& path);

}  // namespace pel
