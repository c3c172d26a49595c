// First multi-node well package: the module (allocation and the options of
// lines 1 to 3 and the FILE: lines, per-grid save and restore, release),
// the package's input-line reader with its redirection to an auxiliary
// file, and the number splitter every MNW1 reader uses.
#include "wells/mnw1.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "basic/global.h"
#include "basic/cbcstep.h"
#include "basic/namefile.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw1_detail.h"
#include "wells/mnw2_detail.h"
#include "wells/mnw_cell.h"

namespace pel {

void SGWF2MNW17SAVEPTR(int GRIDNUM) { MNW1SAVE.save(GRIDNUM); }
void SGWF2MNW17SETPTR(int GRIDNUM) { MNW1SAVE.restore(GRIDNUM); }

// A grid with nothing saved is passed over, so a second call for the same grid does nothing. The
// grid's data are made current before they are released.
void GWF2MNW17DEALLOC(int GRIDNUM) {
  if (!MNW1SAVE.saved(GRIDNUM)) return;
  SGWF2MNW17SETPTR(GRIDNUM);
  MNW1SAVE.release(GRIDNUM);
}

int SGWF2MNW17ROUND(double x) {
  // values beyond the integer range are held at its ends (callers check
  // the ranges they need)
  const double a = std::trunc(std::abs(x) + 0.5);
  // Written as "not less than" so that a NaN, which fails every comparison, also takes this way
  // out and gives 2147483647. The cast below then sees only values an int can hold.
  if (!(a < 2147483647.0)) return x < 0 ? -2147483647 : 2147483647;
  const int r = static_cast<int>(a);
  return x < 0 ? -r : r;
}

namespace mnw1io {


bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Only blanks and tabs end the word, so a comma, colon or apostrophe stays part of it. A blank
// text gives an empty string, which callers must test for.
std::string first_word(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  std::size_t e = b;
  while (e < s.size() && s[e] != ' ' && s[e] != '\t') ++e;
  return std::string(s.substr(b, e - b));
}

// For a name that becomes one part of a longer file name. Each test stops the run at `where`, so
// returning at all means the name passed. The cast to unsigned char keeps bytes above 0x7f from
// counting as negative and so as control characters.
void check_name_part(std::string_view name, const InputPlace& where, std::string_view what) {
  const auto refuse = [&](std::string_view why) {
    stop_input(where, "MNW1: " + std::string(what) + " " + std::string(why), quoted_text(name));
  };
  if (name.empty()) refuse("must not be empty");
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) refuse("must not hold control characters");
  if (has(name, "/") || has(name, "\\")) refuse("must not hold \"/\" or \"\\\": it is part of a file name");
  if (has(name, "..")) refuse("must not hold \"..\": it is part of a file name");
}

// Runs before the file is opened, because the open asks for read and write access and accepts a
// file that already exists. It returns only when neither the path nor the unit number clashes with
// one of the uses tested here.
void check_output_path(const MNW1DATA& m, const std::string& path, int unit, const InputPlace& where,
                       std::string_view what) {
  if (Unit* other = units().find_path(path))
    stop_input(where,
               "MNW1: the " + std::string(what) + " must be a file of its own, not one the run has open",
               quoted_text(path) + ", already open on unit " + std::to_string(other->number()));
  // The name file and the REDIRECT files are compared by file identity, not by the spelling of the
  // path.
  const FileId id = file_identity(path);
  if (!m.namefile.empty() && same_file(id, file_identity(m.namefile)))
    stop_input(where, "MNW1: the " + std::string(what) + " must not be the name file", quoted_text(path));
  if (const std::string via = open_close_reader(path); !via.empty())
    stop_input(where,
               "MNW1: the " + std::string(what) + " must not be a file that an input reads through OPEN/CLOSE",
               quoted_text(path) + ", read at " + via);
  // The list keeps the name of a REDIRECT file after its unit has been closed, when a search of
  // the open units would no longer find it.
  for (const std::string& aux : m.redirect_files)
    if (same_file(id, file_identity(aux)))
      stop_input(where, "MNW1: the " + std::string(what) + " must not be a REDIRECT input file",
                 quoted_text(path));
  if (units().is_open(unit))
    stop_input(where,
               "MNW1: unit " + std::to_string(unit) + " of the " + std::string(what) +
                   " is taken by another file of the run (" + quoted_text(units().get(unit)->path()) + ")",
               std::to_string(unit));
}

// Returns an open unit or stops the run, so callers need no test of their own.
Unit& open_output(const MNW1DATA& m, int unit, const std::string& path, const InputPlace& where,
                  std::string_view what) {
  check_output_path(m, path, unit, where, what);
  const OpenResult r = units().open(unit, path, FileStatus::Unknown, FileForm::Formatted, FileAction::ReadWrite);
  if (!r.unit)
    stop_input(where, "MNW1: the " + std::string(what) + " cannot be opened (" + r.error + ")", quoted_text(path));
  return *r.unit;
}

}  // namespace mnw1io

using namespace mnw1io;

// ---- the line reader --------------------------------------------------------------

void mnw1_unread(MNW1DATA& m, const std::string& line) {
  // There is room for one line only: a second call before the next read would replace the first.
  // The place is taken from last_place, so the line given back must be the one SGWF2MNW17LINE
  // returned last.
  m.pushed_back = true;
  m.pushed_line = line;
  m.pushed_place = m.last_place;
}

namespace {

// Gives 0 for a plain line, 1 for <END> and 2 for <STOP>, in either case of letters. The text
// after <END> is blanked so that it is not taken for data: in "5 <END> abc" the mark starts at
// index 2 and blanks are written from index 7 on.
int line_code(std::string& line) {
  const std::string u = upper_case(line);
  int code = 0;
  const std::size_t end = u.find("<END>");
  if (end != std::string::npos) {
    code = 1;
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(end + 5), line.end(), ' ');
  }
  // Tested last and on the copy made before the blanking, so <STOP> wins over <END> even when it
  // stands behind it.
  if (has(u, "<STOP>")) code = 2;
  return code;
}

// Serves both a REDIRECT line without a name and a file that could not be opened. The message goes
// to the screen first, then to the listing as the run stops, with at most 40 characters of the
// name.
[[noreturn]] void stop_redirect_open(const std::string& name, const InputPlace& where) {
  std::string text;
  text += "\n";
  text += "  ERROR opening auxillary input file\n\n";
  text += "   The file:  " + name.substr(0, 40) + " does not exist\n";
  text += "\n";
  show_on_screen(text);
  mnwio::stop(units().listing(), text, where, " ");
}

// Follow a REDIRECT line whose file name is `name`.
void redirect(MNW1DATA& m, const std::string& name, const InputPlace& where) {
  // in_unit equals the auxiliary unit only while a REDIRECT file is being read. With a single
  // saved_unit there is nowhere to keep a second file to return to.
  if (m.in_unit == kMnw1AuxUnit)
    stop_input(where, "MNW1: a REDIRECT line may not stand in a file that a REDIRECT line named (one level only)",
               quoted_text(name));
  // Comes after the nesting test, so a unit found open here belongs to some other file and not to
  // an earlier REDIRECT, whose unit is closed when its file ends.
  if (units().is_open(kMnw1AuxUnit))
    stop_input(where,
               "MNW1: unit 69 is kept for REDIRECT files, but the run has another file open on it (" +
                   quoted_text(units().get(kMnw1AuxUnit)->path()) + ")",
               quoted_text(name));
  if (name.empty()) stop_redirect_open(name, where);
  if (const Unit* other = units().find_path(name); other && other->can_write())
    stop_input(where,
               "MNW1: a REDIRECT file must be an input, not a file the run writes (unit " +
                   std::to_string(other->number()) + ")",
               quoted_text(name));
  const OpenResult r = units().open(kMnw1AuxUnit, name, FileStatus::Old, FileForm::Formatted, FileAction::Read);
  if (!r.unit) stop_redirect_open(name, where);
  // Remembered for check_output_path, which refuses to write to any file read this way.
  m.redirect_files.push_back(name);
  // The two numbers trade places: with input on unit 31 the pair (31, 69) becomes (69, 31). The
  // same swap at the end of the auxiliary file restores it.
  std::swap(m.in_unit, m.saved_unit);
}

}  // namespace

// Returns the next data line, 256 characters long, with comments blanked and REDIRECT lines
// already followed, so callers never see a change of file. ICODE receives the code of line_code
// and last_place the line's place; callers copy that place before they read on. `what` names the
// expected line in the message when the input runs out.
std::string SGWF2MNW17LINE(MNW1DATA& m, int& ICODE, const char* what) {
  ICODE = 0;
  // A line given back was already cleaned and checked on its first reading, so only its code is
  // worked out again, and its own place is restored with it.
  if (m.pushed_back) {
    m.pushed_back = false;
    m.last_place = m.pushed_place;
    std::string line = m.pushed_line;
    ICODE = line_code(line);
    return line;
  }
  for (;;) {
    // Looked up anew on each pass, because a REDIRECT line or the end of an auxiliary file changes
    // in_unit inside the loop.
    Unit* u = units().get(m.in_unit);
    assert(u);
    std::string line;
    bool end = !u->read_line(line);
    const InputPlace where = place_of(*u);
    if (!end) {
      // a line holds 256 characters: text beyond them is not read, and is
      // warned of unless a "!" before it makes it a comment
      if (line.size() > kMnw1LineLength) {
        if (!has(std::string_view(line.data(), kMnw1LineLength), "!")) warn_cut_line(*u, line, kMnw1LineLength);
        line.resize(kMnw1LineLength);
      }
      // After this the line has exactly 256 characters, so line[0] exists even when an empty line
      // was read.
      line.resize(kMnw1LineLength, ' ');
      if (line[0] == '#') continue;
      // Blanked before the searches below, so that REDIRECT or RETURN CONTROL inside a comment has
      // no effect.
      const std::size_t bang = line.find('!');
      if (bang != std::string::npos) std::fill(line.begin() + static_cast<std::ptrdiff_t>(bang), line.end(), ' ');
      const std::string u_line = upper_case(line);
      const std::size_t colon = line.find(':');
      if (has(u_line, "REDIRECT") && colon != std::string::npos) {
        std::string rest = line.substr(colon + 1);
        const std::size_t b = rest.find_first_not_of(' ');
        rest = b == std::string::npos ? std::string() : rest.substr(b);
        // Two blanks in a row end the file name, while single ones belong to it: "REDIRECT: my
        // wells.txt  old set" names "my wells.txt".
        const std::size_t dbl = rest.find("  ");
        if (dbl != std::string::npos) rest.resize(dbl);
        if (rest.size() > 128) rest.resize(128);
        redirect(m, std::string(rtrim(rest)), where);
        continue;
      }
      // Both words anywhere on a line end the file early, just as its real end does. In the
      // package's own input file, where there is nothing to return to, that stops the run.
      end = has(u_line, "RETURN") && has(u_line, "CONTROL");
      if (!end) {
        ICODE = line_code(line);
        m.last_place = where;
        return line;
      }
    }
    // the end of a file, or RETURN CONTROL
    if (m.in_unit != kMnw1AuxUnit)
      stop_input(where, std::string("MNW1: the input ended where ") + what + " was expected", std::string(kEndOfFile));
    // Closing the unit frees it for a later REDIRECT line. The package's file stayed open
    // meanwhile, so reading goes on with the line after the REDIRECT line.
    units().close(kMnw1AuxUnit);
    std::swap(m.in_unit, m.saved_unit);
  }
}

// ---- the number splitter ------------------------------------------------------------

Mnw1Numbers SGWF2MNW17SPLITNUM(int N, const std::string& LINE, const InputPlace& where) {
  // Collects up to N numbers and passes over words that are not numbers, counting them in
  // `skipped`. For N = 2, "12, abc 3.5" gives 12 and 3.5 with one word skipped. Callers must look
  // at `found`, since a short line is not an error here.
  assert(N >= 1 && N <= 6);
  std::string buf = LINE;
  buf.resize(kMnw1LineLength, ' ');
  // Colons and equal signs separate too, so a number written right against a label, as in
  // "MAX=50", is still found.
  for (char& c : buf)
    if (c == '\t' || c == ',' || c == ':' || c == '=') c = ' ';
  Mnw1Numbers r;
  std::size_t col = 0;
  // The scan reads every column, the 256th too.
  const std::size_t last = kMnw1LineLength;
  while (r.found < N) {
    while (col < last && buf[col] == ' ') ++col;
    if (col >= last) break;
    std::size_t end = col;
    while (end < buf.size() && buf[end] != ' ') ++end;
    const std::string_view token(buf.data() + col, end - col);
    if (token.size() > 99)
      stop_input(where, "MNW1: a word of an input line may hold at most 99 characters",
                 quoted_text(token.substr(0, 24)) + "... (" + std::to_string(token.size()) + " characters)");
    double v = 0.0;
    // An infinity or NaN that the conversion lets through counts as a skipped word, so callers
    // receive finite values only.
    if (parse_real_field(token, v) && std::isfinite(v))
      r.v[static_cast<std::size_t>(r.found++)] = v;
    else
      ++r.skipped;
    col = end;
  }
  // The 1-based column just after the last word looked at: 12 in the example above, where 3.5
  // fills columns 9 to 11. It is 257 when the line ran out before N numbers were found.
  r.end = static_cast<int>(col) + 1;
  return r;
}

// ---- allocate and read ---------------------------------------------------------------

namespace {

// The position in this list is the slot in MNW1OUTUNIT, which GWF2MNW17AR reads by number, so the
// order must not change.
constexpr std::string_view kFileWords[3] = {"WEL1", "BYNODE", "QSUM"};

// Line 1: the most nodes, the budget unit, the print flag, the iteration
// cut and the reference period.
void read_line1(MNW1DATA& m, Unit& out, const Unit& inu) {
  int icode = 0;
  std::string u = upper_case(
      SGWF2MNW17LINE(m, icode, "line 1 (the most nodes, the budget unit, the print flag, the iteration cut)"));
  const InputPlace where = m.last_place;
  m.MNW1REFPER = 1;
  // The reference period is taken first and its text blanked, so that its number is not counted
  // among the four values: "50 0 REF 3" sets period 3 and leaves only 50 and 0, not a print flag
  // of 3.
  const std::size_t ref = u.find("REF");
  if (ref != std::string::npos) {
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(1, u.substr(ref), where);
    if (r.found == 1) m.MNW1REFPER = SGWF2MNW17ROUND(r.v[0]);
    std::fill(u.begin() + static_cast<std::ptrdiff_t>(ref), u.end(), ' ');
  }
  const Mnw1Numbers r = SGWF2MNW17SPLITNUM(4, u, where);
  if (r.found < 1) stop_input(where, "MNW1: line 1 must begin with the most nodes (mxwel2)", quoted_text(rtrim(u)));
  // Tested before rounding. The upper limit also leaves room to add 1 to the count in int
  // arithmetic when the tables are sized.
  if (r.v[0] < 0.0 || r.v[0] > 1e9)
    stop_input(where, "MNW1: the most nodes (mxwel2) must be from 0 to 1000000000", value_text(r.v[0]));
  m.mxwel2 = SGWF2MNW17ROUND(r.v[0]);
  // a node: 18 doubles, a site name and two flags, counted in 4-byte values
  check_list_size(static_cast<long long>(m.mxwel2) + 1, 56, where, "MNW1: the node table (mxwel2)");
  m.MNW1CBUNIT = r.found >= 2 ? SGWF2MNW17ROUND(r.v[1]) : 0;
  // the print flag counts whenever it is given, a fourth value or not
  m.MNW1NOLIST = r.found >= 3 ? SGWF2MNW17ROUND(r.v[2]) : 0;
  // Values are taken by position, so a later one can be given only when those before it are.
  // Without a fourth number the cut is 9999.
  m.MNW1ITERCUT = r.found >= 4 ? SGWF2MNW17ROUND(r.v[3]) : 9999;

  fput(out, "\" MAXIMUM OF\",I7,\" WELLS\"", m.mxwel2);
  if (m.MNW1CBUNIT > 0) {
    fput(out, "\" CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT\",I3", m.MNW1CBUNIT);
    check_cbc_unit(m.MNW1CBUNIT, inu, "MNW1");
  } else if (m.MNW1CBUNIT < 0) {
    out.write_line(" CELL-BY-CELL FLOWS WILL BE PRINTED WHEN ICBCFL NOT 0");
  }
  fput(out, "\"  The heads at the beginning of SP:\",I4,\" will be the default reference elevations.\",/",
       m.MNW1REFPER);
  fput(out, "\" Flow rates will not be estimated after the\",I4,\"th iteration\"", m.MNW1ITERCUT);
}

// Line 2: the loss power.
void read_line2(MNW1DATA& m, Unit& out) {
  int icode = 0;
  const std::string u = upper_case(SGWF2MNW17LINE(m, icode, "line 2 (the loss power)"));
  const InputPlace where = m.last_place;
  m.MNW1LOSSPOW = 0.0;
  // "NONLINEAR" contains this word and takes the same branch. The power is the first number after
  // the colon, or on the whole line when there is no colon, and stays 1 when none is found:
  // "NONLINEAR: 2.5" gives 2.5.
  if (has(u, "LINEAR")) {
    m.MNW1LOSSPOW = 1.0;
    const std::size_t colon = u.find(':');
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(1, colon == std::string::npos ? u : u.substr(colon + 1), where);
    if (r.found == 1) m.MNW1LOSSPOW = r.v[0];
  }
  // Compared in single precision so that a power of exactly 3.6 is accepted: 3.6f is slightly
  // below the double 3.6, and a comparison in double would refuse it.
  if (static_cast<float>(m.MNW1LOSSPOW) > 3.6f) {
    const std::string text =
        mnwio::free_line({"Power term of", m.MNW1LOSSPOW, " exceeds maximum of", static_cast<double>(3.6f)});
    show_on_screen(text);
    mnwio::stop(out, text, where, " ");
  }
}

// Line 3: the prefix of the per-site files, or the first FILE: line.
void read_line3(MNW1DATA& m) {
  int icode = 0;
  const std::string line = SGWF2MNW17LINE(m, icode, "line 3 (PREFIX: or the output files)");
  // Only the position comes from the upper-cased copy; the prefix is cut from the line itself and
  // keeps its case.
  const std::size_t at = upper_case(line).find("PREFIX:");
  // PREFIX: is optional. Without it this is already the first FILE: or count line, so it is given
  // back for the next reader.
  if (at == std::string::npos) {
    m.MNW1PREFIX = "OUTput_MNW";
    mnw1_unread(m, line);
    return;
  }
  const std::string prefix = first_word(std::string_view(line).substr(at + 7));
  if (has(upper_case(prefix), "FILEPREFIX")) {
    // the name file's path up to the first "." of its file name
    const std::size_t slash = m.namefile.find_last_of("/\\");
    // The search starts behind the last slash, so a dot in a directory name does not count:
    // "run.d/model.v2.nam" gives "run.d/model".
    const std::size_t dot = m.namefile.find('.', slash == std::string::npos ? 0 : slash + 1);
    // Returns without check_name_part, which would refuse the slashes that a path may hold.
    m.MNW1PREFIX = dot == std::string::npos ? m.namefile : m.namefile.substr(0, dot);
    return;
  }
  check_name_part(prefix, m.last_place, "the prefix of the per-site files (PREFIX:)");
  m.MNW1PREFIX = prefix;
}

// The FILE: lines of the WEL1, BYNODE and QSUM files.
void read_file_lines(MNW1DATA& m, Unit& out) {
  for (;;) {
    int icode = 0;
    const std::string line = SGWF2MNW17LINE(m, icode, "an output-file line or the first count line");
    const std::string u = upper_case(line);
    const std::size_t file = u.find("FILE:");
    // The first line without FILE: ends the list. It belongs to the next reader, so it is given
    // back.
    if (file == std::string::npos) {
      mnw1_unread(m, line);
      return;
    }
    const InputPlace where = m.last_place;
    int slot = -1;
    std::size_t at = 0;
    for (int k = 0; k < 3 && slot < 0; ++k) {
      at = u.find(kFileWords[k]);
      if (at != std::string::npos) slot = k;
    }
    if (slot < 0) {
      out.write_line(" MNW1: " + place_text(where) + ": a FILE: line names none of WEL1, BYNODE, QSUM; passed over");
      continue;
    }
    const std::string after = line.substr(at + kFileWords[slot].size());
    const Mnw1Numbers r = SGWF2MNW17SPLITNUM(1, after, where);
    if (r.found < 1) {
      out.write_line(" MNW1: " + place_text(where) + ": a FILE: line gives no unit; passed over");
      continue;
    }
    const int unit = SGWF2MNW17ROUND(r.v[0]);
    // A number too large for an int was held at the end of the range by the rounding, so it is
    // refused here as well.
    if (unit < 1 || unit == kMnw1AuxUnit || unit >= kMnw1SiteUnitBase)
      stop_input(where,
                 "MNW1: the unit of an output file must be from 1 to 999 and not 69 (units 69 and from 1000 on "
                 "are kept for the REDIRECT and per-site files)",
                 value_text(r.v[0]));
    const std::string name = first_word(std::string_view(line).substr(file + 5));
    if (name.empty()) stop_input(where, "MNW1: a FILE: line must name its file right after \"FILE:\"");
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        stop_input(where, "MNW1: an output file name must not hold control characters", quoted_text(name));
    const std::string what = std::string(kFileWords[slot]) + " file";
    Unit& f = open_output(m, unit, name, where, what);
    // The sign is a flag: a negative unit marks ALLTIME, and 0 means that the file was not asked
    // for. Whoever writes to the file must take the magnitude.
    m.MNW1OUTUNIT[static_cast<std::size_t>(slot)] = has(after, "ALLTIME") ? -unit : unit;
    const std::string note = " A " + fixed_width(kFileWords[slot], 6) + " data input file will be written" + " to " +
                             name + " on unit " + fstr("I4", unit);
    out.write_line("");
    out.write_line(note.substr(0, std::min<std::size_t>(note.size(), 79)));
    if (slot == 0) fput(f, "3I10", m.mxwel2, m.MNW1CBUNIT, m.MNW1NOLIST);
  }
}

}  // namespace

void GWF2MNW17AR(int IN, int IUSIP, int IUDE4, int IUZRK, int IUPCG, const std::string& NAMEFILE, int GRIDNUM) {
  MNW1DATA& m = MNW1SAVE.create();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const Unit& inu = input_unit(IN, {}, "MNW1 input");
  m.MNW1OUTUNIT = {0, 0, 0};
  m.MNW1HREF = Array<double>::make(g.NCOL, g.NROW, g.NLAY);
  m.MNW1HREF.fill(0.0);
  fput(out, "/,A,A,/,A,I4", " MNW1 -- MULTI-NODE WELL 1 PACKAGE, VERSION 7,", " 04/05/2012.",
       "    INPUT READ FROM UNIT", IN);
  m.nwell2 = 0;
  // These must be set before the first line is read: the line reader takes its unit from in_unit
  // and swaps it with saved_unit, and the name file is needed for the prefix and for the check of
  // the output paths.
  m.in_unit = IN;
  m.saved_unit = kMnw1AuxUnit;
  m.namefile = NAMEFILE;

  read_line1(m, out, inu);
  read_line2(m, out);
  read_line3(m);
  read_file_lines(m, out);

  // The magnitude drops the ALLTIME sign. A unit other than 0 was opened by read_file_lines, so
  // the lookups below find it.
  const int bynode = std::abs(m.MNW1OUTUNIT[1]), qsum = std::abs(m.MNW1OUTUNIT[2]);
  if (bynode > 0)
    fput(*units().get(bynode), "\"SiteID\",27X,\"Entry  NODE\",5X,\"Total_Time\",8X,\"Q\",5X,\"H-Well\",5X,\"H-Cell\",5X,\"QW-Avg\"");
  if (qsum > 0)
    fput(*units().get(qsum),
         "\"SiteID\",31X,\"Entry\",5X,\"Total_Time\",10X,\"Qin\",10X,\"Qout\",10X,\"Qsum\",5X,\"H-Well\",5X,\"QW-Avg\"");

  // One entry more than the most nodes, so the tables are not empty even when mxwel2 is 0.
  m.MNW1WELLTAB = Array<double>::make(18, m.mxwel2 + 1);
  m.MNW1WELLTAB.fill(0.0);
  m.MNW1SITE.assign(static_cast<std::size_t>(m.mxwel2) + 1, fixed_width("NO-PRINT", kMnw1SiteLength));
  m.cwc_warned.assign(static_cast<std::size_t>(m.mxwel2) + 1, 0);
  m.first_of.assign(static_cast<std::size_t>(m.mxwel2) + 2, 0);
  m.MNW1CLOSE = mnwcell::solver_head_closure(IUSIP, IUDE4, IUPCG, IUZRK);
  SGWF2MNW17SAVEPTR(GRIDNUM);
}

}  // namespace pel
