// Name-file reader: the file-type table, the title banner, and the opening
// of every file of the run under its unit.
//
// Beyond the type, unit and open checks, the reader refuses what would
// otherwise silently go wrong: a unit outside 1..UnitTable::kMaxUnit (a
// package unit of 0 would leave the package out, a negative listing unit would
// silence every message), an entry line whose words reach past column 299
// (the path would be cut), an entry without a path, and a path that is
// already open under another entry or is the name file itself (LIST and
// REPLACE files are opened for writing and would overwrite it).
#include "basic/namefile.h"

#include <cassert>
#include <string>

#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

const PkgTypeTable PKGTYPE = {
    "BCF6", "WEL ", "DRN ", "RIV ", "EVT ", "r06 ", "GHB ", "RCH ", "SIP ", "DE4 ",  //  1-10
    "    ", "OC  ", "PCG ", "r14 ", "r15 ", "FHB ", "RES ", "STR ", "IBS ", "CHD ",  // 11-20
    "HFB6", "LAK ", "LPF ", "DIS ", "    ", "PVAL", "    ", "HOB ", "    ", "    ",  // 21-30
    "ZONE", "MULT", "DROB", "RVOB", "GBOB", "STOB", "HUF2", "CHOB", "ETS ", "DRT ",  // 31-40
    "    ", "GMG ", "HYD ", "SFR ", "    ", "GAGE", "LVDA", "    ", "LMT6", "MNW2",  // 41-50
    "MNWI", "MNW1", "KDEP", "SUB ", "UZF ", "r56 ", "SWT ", "r58 ", "r59 ", "    ",  // 51-60
    "VGX ", "UPW ", "ZRK ", "SWR ", "VOV2", "    ", "    ", "    ", "    ", "    ",  // 61-70
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 71-80
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 81-90
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 91-100
};

std::string_view pkg_type_word(int slot) {
  assert(slot >= 1 && slot <= kPkgSlots);
  return rtrim(PKGTYPE[static_cast<std::size_t>(slot - 1)]);
}

namespace {

// Open arguments of one entry, as echoed and reported.
struct OpenArgs {
  std::string status = "UNKNOWN";
  std::string form = "FORMATTED";
  std::string access = "SEQUENTIAL";
  std::string action;  // blank until the type or the status decides it
};

FileStatus to_status(const std::string& s) {
  if (s == "OLD") return FileStatus::Old;
  if (s == "REPLACE") return FileStatus::Replace;
  return FileStatus::Unknown;
}

FileAction to_action(const std::string& s) {
  if (s == "READ") return FileAction::Read;
  if (s == "WRITE") return FileAction::Write;
  return FileAction::ReadWrite;
}

// A fault of the name file that its own layout does not cover: the message
// names the name file and the line, goes to the listing file (the screen
// before the listing file is open), and the run stops.
[[noreturn]] void name_file_fault(const Unit& nam, const std::string& what) {
  stop_with_spaced_message(units().listing(), nam.describe() + ": " + what);
}

[[noreturn]] void open_failure(const std::string& path, int unit, const OpenArgs& a) {
  const std::string block = fstr(
      "/,1X,\"*** ERROR OPENING FILE \"\"\",A,\"\"\" ON UNIT \",I5,/,7X,\"SPECIFIED FILE STATUS: \",A,/,"
      "7X,\"SPECIFIED FILE FORMAT: \",A,/,7X,\"SPECIFIED FILE ACCESS: \",A,/,7X,\"SPECIFIED FILE ACTION: \",A,/,"
      "2X,\"-- STOP EXECUTION (SGWF2BAS7OPEN)\"",
      path, unit, fixed_width(a.status, 7), fixed_width(a.form, 20), fixed_width(a.access, 20),
      fixed_width(a.action, 20));
  fwrite_unit(units().console(), block);
  if (units().listing_unit() > 0) fwrite_unit(units().listing(), block);
  USTOPMSG(" ", kExitInputError);
}

void write_title_banner(Unit& list, std::string_view version, std::string_view edition) {
  const std::string_view v = rtrim(version);
  const int lead = 40 - (static_cast<int>(v.size()) + 8) / 2;
  fput(list,
       "34X,\"PELAGOR\",A,/,6X,\"CALDRA BASIN INSTITUTE MODULAR\",\" FINITE-DIFFERENCE GROUNDWATER-FLOW MODEL\",/,"
       "A,\"VERSION \",A,/,20X,\"BASED ON PELAGOR-2005 VERSION \",\"1.11.00 08/30/2013\",/",
       fixed_width(edition, 10), std::string(lead > 0 ? static_cast<std::size_t>(lead) : 0, ' '), v);
}

// A free-form line: one blank, then the text (which here begins with a
// blank of its own).
std::string free_form_line(std::string_view text) { return " " + std::string(text); }

// The slot of a type word, 0 when none matches.  Blank slots never match.
int find_slot(const std::string& type, const PkgTypeTable& pkgtype, int nslots) {
  for (int k = 1; k <= nslots; ++k) {
    const std::string_view w = rtrim(pkgtype[static_cast<std::size_t>(k - 1)]);
    if (!w.empty() && w == type) return k;
  }
  return 0;
}

}  // namespace

void SGWF2BAS7OPEN(int nameunit, int& LISTUNIT, Array<int>& PKGUNIT, const PkgTypeTable& pkgtype, int nslots,
                   std::string_view version, int& BASUNIT, int& highest_unit, std::string_view edition) {
  assert(nslots >= 1 && nslots <= kPkgSlots);
  if (!PKGUNIT.allocated() || PKGUNIT.size() < static_cast<std::size_t>(nslots)) PKGUNIT = Array<int>::make(nslots);
  PKGUNIT.fill(0);
  LISTUNIT = 0;
  BASUNIT = 0;
  units().set_listing_unit(0);

  Unit* nam = units().get(nameunit);
  if (!nam) stop_with_listing_message("THE NAME FILE IS NOT OPEN ON UNIT " + std::to_string(nameunit));

  bool any_entry = false;
  std::string raw;
  while (nam->read_line(raw)) {
    // 1. blank lines are passed over (a line of tabs is blank too: it has no word)
    if (raw.find_first_not_of(" \t") == std::string::npos) continue;
    // 2. comment lines are echoed once the listing file exists
    if (raw[0] == '#') {
      if (LISTUNIT > 0) units().listing().write_line(fixed_width(raw, kNameFileLineLength));
      continue;
    }
    // The word parser blanks column 300, so every word must end by column
    // 299; a longer line would lose the end of its path or status word.
    if (rtrim(raw).size() > kNameFileLineLength - 1)
      name_file_fault(*nam, "THE LINE IS LONGER THAN " + std::to_string(kNameFileLineLength - 1) +
                                " CHARACTERS; SHORTEN IT (OR ITS PATH)");
    std::string line = fixed_width(raw, kNameFileLineLength);

    // 3. type, unit, path
    int col = 1, start = 0, stop = 0, n = 0;
    float r = 0;
    UGETWORD(line, col, start, stop, kWordUpper, n, r, 0, nameunit);
    const std::string type(word_text(line, start, stop));
    int unit = 0;
    UGETWORD(line, col, start, stop, kWordInt, unit, r, LISTUNIT, nameunit);
    UGETWORD(line, col, start, stop, kWordLocate, n, r, 0, nameunit);
    const std::string path(word_text(line, start, stop));

    if (unit < 1 || unit > UnitTable::kMaxUnit)
      name_file_fault(*nam, "UNIT " + std::to_string(unit) + " OF FILE \"" + path +
                                "\" IS NOT ALLOWED; UNIT NUMBERS MUST BE FROM 1 TO " +
                                std::to_string(UnitTable::kMaxUnit));
    // 4. a unit already in use (an earlier entry's or the name file's)
    if (units().is_open(unit)) {
      fput(units().listing(), "1X,/,1X,\"CANNOT OPEN \",A,\" ON UNIT\",I4,\" BECAUSE UNIT IS ALREADY BEING USED\"",
           path, unit);
      USTOPMSG(" ", kExitInputError);
    }
    // 5.
    if (unit > highest_unit) highest_unit = unit;
    OpenArgs a;

    // 6. the listing file comes first
    if (!any_entry) {
      if (type != "LIST") {
        units().console().write_line(free_form_line(" FIRST ENTRY IN NAME FILE MUST BE \"LIST\"."));
        USTOPMSG(" ", kExitInputError);
      }
      any_entry = true;
      if (path.empty()) name_file_fault(*nam, "NO FILE NAME IS GIVEN FOR THE LISTING FILE");
      if (Unit* other = units().find_path(path))
        name_file_fault(*nam, "THE LISTING FILE \"" + path + "\" IS ALREADY OPEN ON UNIT " +
                                  std::to_string(other->number()) +
                                  (other->number() == nameunit ? " (IT IS THE NAME FILE)" : ""));
      a.status = "REPLACE";
      const OpenResult res = units().open(unit, path, FileStatus::Replace, FileForm::Formatted, FileAction::Write);
      if (!res.unit) open_failure(path, unit, a);
      LISTUNIT = unit;
      units().set_listing_unit(unit);
      Unit& list = *res.unit;
      write_title_banner(list, version, edition);
      fput(list, "1X,\"LIST FILE: \",A,/,25X,\"UNIT \",I4", path, LISTUNIT);
      continue;
    }

    const bool data_type = type == "DATA" || type == "DATAGLO" || type == "DATA(BINARY)" || type == "DATAGLO(BINARY)";
    if (type == "BAS6") {
      BASUNIT = unit;
      a.status = "OLD";
      a.action = "READ";
    } else if (type == "DATA(BINARY)" || type == "DATAGLO(BINARY)") {
      a.form = "BINARY";
    } else if (type == "DATA" || type == "DATAGLO") {
      a.form = "FORMATTED";
    } else if (const int k = find_slot(type, pkgtype, nslots); k > 0) {
      PKGUNIT(k) = unit;
      a.status = "OLD";
      a.action = "READ";
    } else {
      fput(units().listing(), "1X,\"ILLEGAL FILE TYPE IN NAME FILE: \",A", type);
      USTOPMSG(" ", kExitInputError);
    }
    if (data_type) {
      UGETWORD(line, col, start, stop, kWordUpper, n, r, 0, nameunit);
      const std::string_view st = word_text(line, start, stop);
      if (st == "REPLACE" || st == "OLD") a.status = std::string(st);
    }
    if (a.action.empty()) a.action = a.status == "OLD" ? "READ" : "READWRITE";

    Unit& list = units().listing();
    fput(list,
         "1X,/,1X,\"OPENING \",A,/,1X,\"FILE TYPE:\",A,\"   UNIT \",I4,3X,\"STATUS:\",A,/,1X,\"FORMAT:\",A,3X,"
         "\"ACCESS:\",A",
         path, type, unit, fixed_width(a.status, 7), fixed_width(a.form, 20), fixed_width(a.access, 20));
    if (path.empty())
      name_file_fault(*nam, "NO FILE NAME IS GIVEN FOR FILE TYPE " + type + " ON UNIT " + std::to_string(unit));
    if (Unit* other = units().find_path(path))
      name_file_fault(*nam, "FILE \"" + path + "\" IS ALREADY OPEN ON UNIT " + std::to_string(other->number()) +
                                (other->number() == nameunit ? " (IT IS THE NAME FILE)" : "") +
                                "; A FILE CAN BE NAMED ONLY ONCE");
    const OpenResult res = units().open(unit, path, to_status(a.status),
                                        a.form == "BINARY" ? FileForm::Binary : FileForm::Formatted,
                                        to_action(a.action));
    if (!res.unit) open_failure(path, unit, a);
  }

  // 7.
  if (!any_entry) {
    units().console().write_line(free_form_line(" NAME FILE IS EMPTY."));
    USTOPMSG(" ", kExitInputError);
  }
  if (BASUNIT == 0) {
    units().listing().write_line(free_form_line(" BAS PACKAGE FILE HAS NOT BEEN OPENED."));
    USTOPMSG(" ", kExitInputError);
  }
  units().close(nameunit);
}

}  // namespace pel
