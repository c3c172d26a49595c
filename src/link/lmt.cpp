// Flow-transport link file: input, set-up, the header and the per-step
// driver (see lmt.h).
#include "link/lmt.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "basic/cbcstep.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "link/lmt_writers.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr std::string_view kBanner = "***Link-MT3DMS Package v7***";
constexpr std::string_view kReadError = " ERROR READING LMT PACKAGE INPUT DATA:";
constexpr std::string_view kInputError = " ERROR IN LMT PACKAGE INPT DATA:";

int unit_of(int slot) { return gbl().PKGUNIT(slot); }

// An integer in 5 columns, asterisks when it does not fit, in a fixed buffer.
std::array<char, 8> i5(int v) {
  std::array<char, 8> b{};
  if (v > 99999 || v < -9999)
    std::snprintf(b.data(), b.size(), "*****");
  else
    std::snprintf(b.data(), b.size(), "%5d", v);
  return b;
}

// A message of the package's own: an empty line, then its lines, on the
// listing file (and, through the stop, on the screen), with where the input
// stood when it is known.
[[noreturn]] void stop_lmt(std::string_view first, std::string_view second, const InputPlace* where = nullptr) {
  std::string text = "\n" + std::string(first) + "\n" + std::string(second) + "\n";
  if (where) text += "  at " + place_text(*where) + "\n";
  stop_with_text(units().listing(), text);
}

void warn_lmt(std::string_view first, std::string_view second) {
  const std::string text = "\n" + std::string(first) + "\n" + std::string(second) + "\n";
  units().listing().write(text);
  units().console().write(text);
}

struct LinkInput {
  int unit = 333;
  int fmt = kLinkBinary;
  std::string name;
};

// Reads the keyword lines of the input file on unit `in`.
void read_input(int in, LinkInput& li) {
  Unit& u = input_unit(in, {}, "LMT6 input file");
  const int iout = gbl().LISTUNIT;
  std::string line;
  // Each line is a field of 200 characters: a longer one is cut, a shorter
  // one filled with blanks (the word parser takes the field's last
  // character as the blank that ends the line).
  while (read_line_fixed(u, line, kLinkLineLength)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string raw(rtrim(line));
    WordReader w(line, in, iout);
    const InputPlace where = w.place();
    const std::string key(w.next_upper());
    if (key == "OUTPUT_FILE_NAME") {
      const std::string_view name = w.next();
      if (!name.empty()) li.name = std::string(name);
    } else if (key == "OUTPUT_FILE_UNIT") {
      const int n = w.next_int();
      if (n < 0) stop_lmt(kReadError, " INVALID OUTPUT FILE UNIT: " + fstr_field("I5", n), &where);
      if (n > UnitTable::kMaxUnit)
        stop_input(where, "OUTPUT_FILE_UNIT must be at most " + std::to_string(UnitTable::kMaxUnit),
                   std::to_string(n));
      if (n > 0) li.unit = n;
    } else if (key == "OUTPUT_FILE_HEADER") {
      const std::string word(w.next_upper());
      if (word == "STANDARD") {
        warn_lmt(" WARNING READING LMT PACKAGE INPUT DATA:",
                 " [STANDARD] HEADER NO LONGER SUPPORTED; [EXTENDED] HEADER USED INSTEAD.");
      } else if (!word.empty() && word != "EXTENDED") {
        stop_lmt(kReadError, " INVALID OUTPUT_FILE_HEADER CODE: " + word, &where);
      }
    } else if (key == "OUTPUT_FILE_FORMAT") {
      const std::string word(w.next_upper());
      if (word.empty() || word == "UNFORMATTED")
        li.fmt = kLinkBinary;
      else if (word == "FORMATTED")
        li.fmt = kLinkFormatted;
      else
        stop_lmt(kReadError, " INVALID OUTPUT_FILE_FORMAT SPECIFIER: " + word, &where);
    } else {
      stop_lmt(kReadError, " UNRECOGNIZED KEYWORD: " + raw, &where);
    }
  }
}

[[noreturn]] void unit_in_use(int unit) {
  std::string text = "\n" + std::string(kInputError) + "\n UNIT NUMBER GIVEN FOR FLOW-TRANSPORT LINK FILE:" +
                     fstr_field("I4", unit) + " ALREADY IN USE;\n SPECIFY A UNIQUE UNIT NUMBER.\n";
  stop_with_text(units().listing(), text);
}

// The link file's unit: a unit the name file opened as a data file of the
// same form, for writing, that no package reads; else the file opened anew
// under its name.  Every other case stops the run.
Unit& link_unit(LmtData& d, int nameunit, const std::string& namefile) {
  const ModelGlobal& g = gbl();
  if (d.LNKUNIT == g.LISTUNIT || d.LNKUNIT == nameunit) unit_in_use(d.LNKUNIT);
  for (int k = 1; k <= kPkgSlots; ++k)
    if (g.PKGUNIT(k) == d.LNKUNIT) unit_in_use(d.LNKUNIT);
  const BasicData& b = bas();
  const bool binary = d.LNKFMT == kLinkBinary;
  if (Unit* u = units().get(d.LNKUNIT)) {
    // A data file of the name file: written from its start, when it can be.
    const bool saved_by_oc = d.LNKUNIT == b.HEADSAVUNIT || d.LNKUNIT == b.DDNSAVUNIT || d.LNKUNIT == b.IBNDSAVUNIT;
    std::string why;
    if (!u->can_write())
      why = "it is opened for reading (an input file)";
    else if (u->is_binary() != binary)
      why = std::string("it is opened ") + (u->is_binary() ? "BINARY" : "FORMATTED") + " but OUTPUT_FILE_FORMAT asks for " +
            (binary ? "UNFORMATTED" : "FORMATTED");
    else if (saved_by_oc)
      why = "output control saves heads, drawdowns or IBOUND on it";
    else if (data_unit_named(d.LNKUNIT))
      why = "a package reads or writes it (its input names the unit)";
    if (!why.empty())
      stop_with_listing_message("LMT6: the link file's unit " + std::to_string(d.LNKUNIT) + " ('" + u->path() +
                                "') cannot be used: " + why);
    d.path = u->path();
    u->rewind();
    return *u;
  }
  if (Unit* other = units().find_path(d.path))
    stop_with_listing_message("LMT6: the link file '" + d.path + "' is already open on unit " +
                              std::to_string(other->number()) + " (" + other->path() +
                              "); name a file of its own with OUTPUT_FILE_NAME");
  if (const std::string via = open_close_reader(d.path); !via.empty())
    stop_with_listing_message("LMT6: the link file '" + d.path + "' is read as input through OPEN/CLOSE at " + via +
                              "; name a file of its own with OUTPUT_FILE_NAME");
  if (!namefile.empty() && same_file(file_identity(d.path), file_identity(namefile)))
    stop_with_listing_message("LMT6: the link file '" + d.path + "' is the name file; name a file of its own with "
                              "OUTPUT_FILE_NAME");
  const OpenResult r = units().open(d.LNKUNIT, d.path, FileStatus::Replace,
                                    binary ? FileForm::Binary : FileForm::Formatted, FileAction::ReadWrite);
  if (!r.unit)
    stop_with_listing_message("LMT6: cannot open the link file '" + d.path + "' on unit " +
                              std::to_string(d.LNKUNIT) + ": " + r.error);
  return *r.unit;
}

}  // namespace

std::string link_default_name(const std::string& path) {
  std::string field = path.substr(0, kLinkLineLength);
  field.resize(kLinkLineLength, ' ');
  // L: the length before the first blank; a field without one counts as 0.
  const std::size_t blank = field.find(' ');
  const std::size_t L = blank == std::string::npos ? 0 : blank;
  // The last dot among characters 2 .. L (the first character is never one).
  std::size_t keep = L;
  for (std::size_t k = L; k >= 2; --k)
    if (field[k - 1] == '.') {
      keep = k - 1;
      break;
    }
  std::string name = field.substr(0, keep) + ".FTL";
  if (name.size() > kLinkLineLength) name.resize(kLinkLineLength);
  return name;
}

void SGWF2LMT7SAVEPTR(int grid) { LMTDATA.save(grid); }
void SGWF2LMT7SETPTR(int grid) { LMTDATA.restore(grid); }

void GWF2LMT7AR(int nameunit, const PkgTypeTable& pkgtype, const std::string& namefile, int grid) {
  LmtData& d = LMTDATA.create();
  const ModelGlobal& g = gbl();
  // 2. The units of the linkable packages.
  int in = 0, mnw1 = 0, mnw2 = 0;
  for (int k = 1; k <= kPkgSlots; ++k) {
    const std::string_view t = pkgtype[static_cast<std::size_t>(k - 1)];
    if (t == "LMT6") in = g.PKGUNIT(k);
    if (t == "MNW1") mnw1 = g.PKGUNIT(k);
    if (t == "MNW2") mnw2 = g.PKGUNIT(k);
  }
  const int mnw = mnw2 != 0 ? mnw2 : mnw1;

  // 3.-5. Defaults, the default name, the keywords.
  LinkInput li;
  li.name = link_default_name(input_unit(in, {}, "LMT6 input file").path());
  read_input(in, li);
  d.LNKUNIT = li.unit;
  d.LNKFMT = li.fmt;
  d.path = li.name;

  // 6.-7. The unit and the file.
  Unit& u = link_unit(d, nameunit, namefile);
  keep_data_unit_alone(d.LNKUNIT);  // no later input may name it
  d.rec = std::make_unique<LinkRecords>(u, d.LNKFMT);

  // 8. The listing block.
  Unit& out = grid_listing();
  const std::string_view form = d.LNKFMT == kLinkBinary ? "UNFORMATTED" : "FORMATTED  ";
  out.write("\n\n");
  out.write_line(" " + std::string(kBanner));
  out.write_line(" OPENING LINK-MT3DMS OUTPUT FILE: " + d.path);
  out.write_line(" ON UNIT NUMBER: " + fstr_field("I5", d.LNKUNIT));
  out.write_line(" FILE TYPE: " + std::string(form));
  out.write_line(" HEADER OPTION: EXTENDED");
  out.write_line(" " + std::string(kBanner));
  out.write_line(" ");

  // 9.-10. All steady, and the specified-head cells.
  d.LNKISS = 1;
  for (int p = 1; p <= g.NPER; ++p)
    if (g.SSFLAG(p) == 0) {
      d.LNKISS = 0;
      break;
    }
  int ncnh = 0;
  for (const int ib : g.IBOUND.flat())
    if (ib < 0) ++ncnh;

  // 11. One evapotranspiration package only.
  if (unit_of(pkg::EVT) > 0 && unit_of(pkg::ETS) > 0)
    stop_lmt(kInputError, " Both EVT and ETS Packages are used in flow simulation;\n"
                          " Only one is allowed in the same transport simulation.");

  // 12. The header.
  const std::array<std::int32_t, kLinkHeaderInts> h = {
      unit_of(pkg::WEL), unit_of(pkg::DRN), unit_of(pkg::RCH), unit_of(pkg::EVT), unit_of(pkg::RIV),
      unit_of(pkg::GHB), ncnh,              d.LNKISS,          g.NPER,            unit_of(pkg::STR),
      unit_of(pkg::RES), unit_of(pkg::FHB), unit_of(pkg::DRT), unit_of(pkg::ETS), unit_of(pkg::SUB),
      unit_of(pkg::IBS), unit_of(pkg::LAK), mnw,               unit_of(pkg::SWT), unit_of(pkg::SFR),
      unit_of(pkg::UZF)};
  d.rec->header(h);

  // Work arrays of the writers, sized once.
  const auto nlay = static_cast<std::size_t>(g.NLAY);
  d.thk.assign(nlay, 0);
  d.limit.assign(nlay, 0);
  d.corr.assign(nlay, 0);
  d.layers.assign(static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW), 0);
  SGWF2LMT7SAVEPTR(grid);
}

void GWF2LMT7OUT(int KSTP, int KPER, int grid) {
  SGWF2LMT7SETPTR(grid);
  LmtData& d = LMTDATA.get();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  // The note is formed in a fixed buffer: writing a step allocates nothing.
  char note[192];
  const int len = std::snprintf(note, sizeof note,
                                "\n SAVING SATURATED THICKNESS AND FLOW TERMS ON UNIT%5s FOR MT3DMS\n"
                                " BY THE LINK-MT3DMS PACKAGE V7 AT TIME STEP%5s, STRESS PERIOD%5s\n\n",
                                i5(d.LNKUNIT).data(), i5(KSTP).data(), i5(KPER).data());
  out.write(std::string_view(note, static_cast<std::size_t>(std::clamp(len, 0, static_cast<int>(sizeof note) - 1))));
  d.rec->set_step(KPER, KSTP, g.NCOL, g.NROW, g.NLAY);
  const auto named = [](int slot) { return unit_of(slot) > 0; };
  if (named(pkg::UZF)) SGWF2LMT7UZF(d, KSTP, KPER, grid);
  if (named(pkg::BCF6)) SGWF2LMT7BCF(d, KSTP, KPER, grid);
  if (named(pkg::LPF)) SGWF2LMT7LPF(d, KSTP, KPER, grid);
  if (named(pkg::UPW)) SGWF2LMT7UPW(d, KSTP, KPER, grid);
  if (named(pkg::HUF2)) SGWF2LMT7HUF(d, KSTP, KPER, unit_of(pkg::LVDA), grid);
  if (named(pkg::WEL)) SGWF2LMT7WEL(d, KSTP, KPER, grid);
  if (named(pkg::DRN)) SGWF2LMT7DRN(d, KSTP, KPER, grid);
  if (named(pkg::RCH)) SGWF2LMT7RCH(d, KSTP, KPER, grid);
  if (named(pkg::EVT)) SGWF2LMT7EVT(d, KSTP, KPER, grid);
  if (named(pkg::ETS)) SGWF2LMT7ETS(d, KSTP, KPER, grid);
  if (named(pkg::UZF)) SGWF2LMT7UZFET(d, KSTP, KPER, grid);
  if (named(pkg::RIV)) SGWF2LMT7RIV(d, KSTP, KPER, grid);
  if (named(pkg::GHB)) SGWF2LMT7GHB(d, KSTP, KPER, grid);
  if (named(pkg::STR)) SGWF2LMT7STR(d, KSTP, KPER, grid);
  if (named(pkg::RES)) SGWF2LMT7RES(d, KSTP, KPER, grid);
  if (named(pkg::FHB)) SGWF2LMT7FHB(d, KSTP, KPER, grid);
  if (named(pkg::MNW1)) SGWF2LMT7MNW1(d, KSTP, KPER, grid);
  if (named(pkg::MNW2)) SGWF2LMT7MNW2(d, KSTP, KPER, grid);
  if (named(pkg::DRT)) SGWF2LMT7DRT(d, KSTP, KPER, grid);
  // Every byte of the step reaches the file here: a write that failed (a
  // full disk) stops the run at this step, with the file's name.
  d.rec->flush_buffer();
  d.rec->unit().flush();
}

void GWF2LMT7DEALLOC(int grid) {
  SGWF2LMT7SETPTR(grid);
  LMTDATA.release(grid);
}

}  // namespace pel
