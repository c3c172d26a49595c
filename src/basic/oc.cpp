// Output control: set-up, the restart line, the word-form and numeric-form
// headers and step records (see oc.h).
//
// The OC file is read as lines of 200 characters split by the shared word
// reader; numeric records go through the shared record reader (free form or
// fixed columns).  Listing notes are written under the layouts given with
// each line below.  Warned of, in the listing and on the screen: a step
// record that asks to save heads or drawdown when no save unit was given, a
// PERIOD line naming a time step the run does not have, and heads or
// drawdown saved on a package's cell-by-cell budget unit.
#include "basic/oc.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "basic/global.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/nearest.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// A message (1X,/,1X,A) to listing unit `iout`, then the run ends.
[[noreturn]] void oc_stop(int iout, const std::string& message) {
  stop_with_spaced_message(units().output(iout), message);
}

Unit& oc_unit(int iunit, int /*iout*/) { return input_unit(iunit, {}, "output control input"); }

// The step after (per, stp) in the run, skipping periods without steps;
// per = NPER + 1 after the last one, also for a period past it (a PERIOD
// line may name any period up to the largest integer).
OcStep next_step(OcStep c) {
  const ModelGlobal& g = gbl();
  if (c.per >= 1 && c.per <= g.NPER && c.stp < g.NSTEPS(c.per)) return {c.per, c.stp + 1};
  if (c.per >= g.NPER) return {g.NPER + 1, 1};
  int p = std::max(c.per + 1, 1);
  while (p <= g.NPER && g.NSTEPS(p) < 1) ++p;
  return {p, 1};
}

bool before(const OcStep& c, int kper, int kstp) { return c.per < kper || (c.per == kper && c.stp < kstp); }

// A PERIOD line that names a time step the run does not have (a step past
// the last of its period, a period past the last) is never matched where it
// says: its block is applied at the next step of the run, or never when no
// step follows (the last step of the run, meant perhaps, gets no output).
// The run goes on as before, with a warning naming the line.  `read_at` is
// the step whose block ended with the line ({0, 0} for the header).
void warn_of_no_such_step(const InputPlace& where, int per, int stp, OcStep read_at, int iout) {
  const ModelGlobal& g = gbl();
  if (per >= 1 && per <= g.NPER && stp >= 1 && stp <= g.NSTEPS(per)) return;
  std::string why;
  if (per < 1 || per > g.NPER)
    why = "the run has " + std::to_string(g.NPER) + " stress period" + (g.NPER == 1 ? "" : "s");
  else if (stp < 1)
    why = "time steps are numbered from 1";
  else
    why = "the last time step of stress period " + std::to_string(per) + " is STEP " + std::to_string(g.NSTEPS(per));
  OcStep at = next_step({per, stp});
  if (!before(read_at, at.per, at.stp)) at = next_step(read_at);
  const std::string then =
      at.per <= g.NPER ? "its output comes at stress period " + std::to_string(at.per) + ", time step " +
                             std::to_string(at.stp) + " instead"
                       : "no time step of the run follows it, so its output is never made";
  warn_input(units().output(iout), where,
               "output control names PERIOD " + std::to_string(per) + " STEP " + std::to_string(stp) +
                   ", a time step the run does not have (" + why + "); " + then);
}

// The lines output control takes where a line stands: in a time step's
// block, or in the header before the first PERIOD line; or the rest of a
// PERIOD line.
enum class OcPlace { Block, Header, PeriodLine };

// What a line of `where` may say, and the nearest of it to the line's first
// words: "PRINT BUGDET" is near "PRINT BUDGET".
std::string accepted_words_note(const std::string& line, OcPlace where) {
  if (where == OcPlace::PeriodLine)
    return " a PERIOD line is PERIOD, the stress period, STEP and the time step (DDREFERENCE after them "
           "optional): PERIOD 1 STEP 1\n";
  static const std::vector<std::string_view> block = {"PRINT HEAD",    "PRINT DRAWDOWN", "PRINT BUDGET",
                                                      "SAVE HEAD",     "SAVE DRAWDOWN",  "SAVE BUDGET",
                                                      "SAVE IBOUND",   "PERIOD"};
  static const std::vector<std::string_view> header = {
      "HEAD PRINT FORMAT",    "HEAD SAVE FORMAT",    "HEAD SAVE UNIT",   "DRAWDOWN PRINT FORMAT",
      "DRAWDOWN SAVE FORMAT", "DRAWDOWN SAVE UNIT",  "IBOUND SAVE FORMAT", "IBOUND SAVE UNIT",
      "COMPACT BUDGET",       "PERIOD"};
  const std::vector<std::string_view>& known = where == OcPlace::Block ? block : header;
  std::string words = line + ' ';  // the word parser's blank at the end of the line
  WordReader w(words, InputPlace{}, 0, -1);
  std::vector<std::string> first;
  for (int k = 0; k < 3; ++k) first.emplace_back(w.next_upper());
  const std::vector<std::string_view> nearest = nearest_phrases(first, known);
  std::string text = where == OcPlace::Block ? " a line of a time step's block is one of: "
                                             : " a line before the first PERIOD line is one of: ";
  for (std::size_t k = 0; k < known.size(); ++k) text += (k ? ", " : "") + std::string(known[k]);
  text += " (each followed by its values or layers)";
  if (!nearest.empty()) {
    text += "; the nearest: ";
    for (std::size_t k = 0; k < nearest.size(); ++k) text += (k ? ", " : "") + std::string(nearest[k]);
  }
  return text + "\n";
}

// A keyword out of place: the line (first 80 characters), where it stands,
// what a line there may say, and the stop.
[[noreturn]] void bad_line(int iout, WordReader& w, OcPlace where = OcPlace::Block) {
  struct Note {
    std::string line;
    OcPlace where;
  } const note_data{std::string(w.line()), where};
  const StopNote note(
      [](const void* d) {
        const Note& n = *static_cast<const Note*>(d);
        return accepted_words_note(n.line, n.where);
      },
      &note_data);
  stop_with_text_at(units().output(iout),
                    fstr("1X,/,1X,\"ERROR READING OUTPUT CONTROL INPUT DATA:\",/,1X,A80", w.line()), w.place());
}

// Next line of the word form that holds a word (blank lines are passed over),
// with its first word upper-cased (w.last_word()); false at end of file.
bool next_command_line(Unit& in, std::string& line, std::optional<WordReader>& w, int iout) {
  while (read_line_fixed(in, line)) {
    w.emplace(line, in.number(), iout);
    if (!w->next_upper().empty()) return true;
  }
  return false;
}

// The rest of a PERIOD line: "kper STEP kstp [DDREFERENCE]".
void read_period_rest(WordReader& w, int iout, int& per, int& stp, int& ddref) {
  per = w.next_int();
  if (w.next_upper() != "STEP") bad_line(iout, w, OcPlace::PeriodLine);
  stp = w.next_int();
  // A negative period would read as the numeric-form mark (-1) at the next step.
  if (per < 0 || stp < 0)
    stop_input(w.place(), "output control period and step must not be negative",
               "PERIOD " + std::to_string(per) + " STEP " + std::to_string(stp));
  ddref = w.next_upper() == "DDREFERENCE" ? 1 : 0;
}

// "... SAVE FORMAT fmt [LABEL]": the format keeps its case and its first 20
// characters; it is compiled here so that a bad one is reported with its line.
void read_save_format(WordReader& w, int iout, std::string& fmt, int& lbl, bool blank_allowed, const char* fmt_note,
                      const char* lbl_note) {
  fmt = fixed_width(w.next(), 20);
  const std::string_view text = rtrim(fmt);
  if (text.empty()) {
    if (!blank_allowed) stop_input(w.place(), "the IBOUND save format is missing");
  } else {
    // The saves take the layout as one parenthesised text (blanks around it
    // aside), so one without its parentheses is refused here, at input.
    const std::string_view t = trim(text);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')')
      stop_input(w.place(), "a save format must be a layout in parentheses", std::string(text));
    Format compiled;
    std::string why;
    if (!Format::try_compile(text, compiled, why))
      stop_input(w.place(), "a save format must be a valid layout (" + why + ")", std::string(text));
  }
  Unit& lst = units().output(iout);
  fput(lst, std::string("1X,\"") + fmt_note + "\",A", fmt);
  if (w.next_upper() == "LABEL") {
    lbl = 1;
    fput(lst, std::string("1X,\"") + lbl_note + "\"");
  }
}

// Layer list after PRINT/SAVE; notes go to `echo` when it is not null.  The
// layers taken are kept in a growing list: repeats are allowed, so a list can
// be longer than NLAY.
void layer_list(int column, WordReader& w, Array<int>& ioflg, int nlay, Unit* echo, std::string_view label) {
  std::vector<int> taken;
  for (;;) {
    const int n = w.next_int_silent();  // not an integer: 0, no message
    if (n < 1 || n > nlay) break;
    ioflg(n, column) = 1;
    taken.push_back(n);
  }
  if (!taken.empty()) {
    if (echo) fput(*echo, "4X,A,\" FOR LAYERS:\",(1X,15I3)", label, taken);
  } else {
    for (int k = 1; k <= nlay; ++k) ioflg(k, column) = 1;
    if (echo) fput(*echo, "4X,A,\" FOR ALL LAYERS\"", label);
  }
}

// One word-form step; notes only when `echo`.
void words_step(int kper, int kstp, int iunit, int iout, int nlay, bool echo) {
  BasicData& b = bas();
  Unit& lst = units().output(iout);
  Unit* note = echo ? &lst : nullptr;
  if (b.OCPERIOD < kper || (b.OCPERIOD == kper && b.OCSTEP < kstp)) {
    if (note)
      fput(lst,
           "1X,/,1X,\"OUTPUT CONTROL WAS SPECIFIED FOR A NONEXISTENT\",\" TIME STEP\",/,"
           "1X,\"OR OUTPUT CONTROL DATA ARE NOT ENTERED IN ASCENDING ORDER\",/,"
           "1X,\"OUTPUT CONTROL STRESS PERIOD \",I4,\"   TIME STEP\",I5,/,"
           "1X,\"MODEL STRESS PERIOD \",I4,\"   TIME STEP\",I5,/,"
           "1X,\"APPLYING THE SPECIFIED OUTPUT CONTROL TO THE CURRENT TIME\",\" STEP\"",
           b.OCPERIOD, b.OCSTEP, kper, kstp);
    b.OCPERIOD = kper;
    b.OCSTEP = kstp;
  }
  b.HDDNOUTFLAG = b.BUDPRTFLAG = b.ICBCFL = 0;
  b.IOFLG.fill(0);
  if (kper != b.OCPERIOD || kstp != b.OCSTEP) {
    if (note) fput(lst, "1X,/,1X,\"NO OUTPUT CONTROL FOR STRESS PERIOD \",I4,\"   TIME STEP\",I5", kper, kstp);
    return;
  }
  b.DDNREFFLAG = b.DDNREFNEXT;
  if (note) {
    fput(lst, "1X,/,1X,\"OUTPUT CONTROL FOR STRESS PERIOD \",I4,\"   TIME STEP\",I5", b.OCPERIOD, b.OCSTEP);
    if (b.DDNREFNEXT != 0)
      fput(lst, "1X,\"Drawdown Reference will be reset at the\",\" end of this time step\"");
  }
  Unit& in = oc_unit(iunit, iout);
  std::string line;
  std::optional<WordReader> words;
  for (;;) {
    if (!next_command_line(in, line, words, iout)) {
      b.OCPERIOD = b.OCSTEP = 9999;
      return;
    }
    WordReader& wr = *words;
    const std::string_view w = wr.last_word();
    if (w == "PRINT") {
      const std::string_view w2 = wr.next_upper();
      if (w2 == "BUDGET") {
        b.BUDPRTFLAG = 1;
        if (note) fput(lst, "4X,\"PRINT BUDGET\"");
      } else if (w2 == "HEAD") {
        layer_list(1, wr, b.IOFLG, nlay, note, "PRINT HEAD");
        b.HDDNOUTFLAG = 1;
      } else if (w2 == "DRAWDOWN") {
        layer_list(2, wr, b.IOFLG, nlay, note, "PRINT DRAWDOWN");
        b.HDDNOUTFLAG = 1;
      } else {
        bad_line(iout, wr);
      }
    } else if (w == "SAVE") {
      const std::string_view w2 = wr.next_upper();
      if (w2 == "BUDGET") {
        b.ICBCFL = b.BUDSAVOPT;
        if (note) fput(lst, "4X,\"SAVE BUDGET\"");
      } else if (w2 == "HEAD") {
        layer_list(3, wr, b.IOFLG, nlay, note, "SAVE HEAD");
        b.HDDNOUTFLAG = 1;
        bas().OCREAD.head_save_at = wr.place();
      } else if (w2 == "DRAWDOWN") {
        layer_list(4, wr, b.IOFLG, nlay, note, "SAVE DRAWDOWN");
        b.HDDNOUTFLAG = 1;
        bas().OCREAD.ddn_save_at = wr.place();
      } else if (w2 == "IBOUND") {
        layer_list(5, wr, b.IOFLG, nlay, note, "SAVE IBOUND");
        b.HDDNOUTFLAG = 1;
      } else {
        bad_line(iout, wr);
      }
    } else if (w == "PERIOD") {
      read_period_rest(wr, iout, b.OCPERIOD, b.OCSTEP, b.DDNREFNEXT);
      warn_of_no_such_step(wr.place(), b.OCPERIOD, b.OCSTEP, {kper, kstp}, iout);
      return;
    } else {
      bad_line(iout, wr);
    }
  }
}

// The lines that end a header: the print format codes and the save units of
// heads and drawdown.
void write_print_and_save_units(Unit& lst, const BasicData& b) {
  fput(lst, "1X,\"HEAD PRINT FORMAT CODE IS\",I4,\"    DRAWDOWN PRINT FORMAT CODE IS\",I4", b.HEADPRTFMT,
       b.DDNPRTFMT);
  fput(lst, "1X,\"HEADS WILL BE SAVED ON UNIT \",I4,\"    DRAWDOWNS WILL BE SAVED ON UNIT \",I4", b.HEADSAVUNIT,
       b.DDNSAVUNIT);
}

// Four integers of a numeric record: (4I10), or free form with FREE.
void read_four(Unit& in, int freeflag, std::int32_t (&v)[4]) {
  v[0] = v[1] = v[2] = v[3] = 0;
  RecordReader r(in, freeflag != 0, "(4I10)");
  r.read(std::span<std::int32_t>(v, 4));
  r.finish();
}

// A numeric-form flag line that asks for a head or drawdown save: where it
// stands, for the warning of a save without a unit.
void note_save_flags(const Unit& in, const std::int32_t (&v)[4]) {
  if (v[2] != 0) bas().OCREAD.head_save_at = place_of(in);
  if (v[3] != 0) bas().OCREAD.ddn_save_at = place_of(in);
}

// One numeric-form step; notes only when `echo`.
void numeric_step(int iunit, int iout, int nlay, int freeflag, int xsecflag, bool echo) {
  BasicData& b = bas();
  Unit& in = oc_unit(iunit, iout);
  Unit& lst = units().output(iout);
  std::int32_t v[4];
  read_four(in, freeflag, v);
  const int incode = v[0];
  b.HDDNOUTFLAG = v[1];
  b.BUDPRTFLAG = v[2];
  b.ICBCFL = v[3];
  if (echo)
    fput(lst,
         "1X,/,1X,\"HEAD/DRAWDOWN PRINTOUT FLAG =\",I2,5X,\"TOTAL BUDGET PRINTOUT FLAG =\",I2,/,"
         "1X,\"CELL-BY-CELL FLOW TERM FLAG =\",I2",
         v[1], v[2], v[3]);
  if (b.ICBCFL != 0) b.ICBCFL = b.BUDSAVOPT;

  Array<int>& io = b.IOFLG;
  if (incode < 0) {
    if (echo) fput(lst, "1X,\"REUSING PREVIOUS VALUES OF IOFLG\"");
  } else if (incode == 0) {
    read_four(in, freeflag, v);
    note_save_flags(in, v);
    for (int k = 1; k <= nlay; ++k) {
      for (int c = 1; c <= 4; ++c) io(k, c) = v[c - 1];
      io(k, 5) = 0;
    }
    if (echo)
      fput(lst,
           "1X,/,1X,\"OUTPUT FLAGS FOR ALL LAYERS ARE THE SAME:\",/,1X,\"  HEAD    DRAWDOWN  HEAD  DRAWDOWN\",/,"
           "1X,\"PRINTOUT  PRINTOUT  SAVE    SAVE\",/,1X,34(\"-\"),/,1X,I5,I10,I8,I8",
           v[0], v[1], v[2], v[3]);
  } else {
    const int lines = xsecflag != 0 ? 1 : nlay;
    for (int k = 1; k <= lines; ++k) {
      read_four(in, freeflag, v);
      note_save_flags(in, v);
      for (int c = 1; c <= 4; ++c) io(k, c) = v[c - 1];
    }
    for (int k = 1; k <= nlay; ++k) io(k, 5) = 0;
    if (echo) {
      // (1X,/,1X,A,/,1X,"         HEAD    DRAWDOWN  HEAD  DRAWDOWN",/,1X,A,
      //  "  PRINTOUT  PRINTOUT  SAVE    SAVE",/,1X,41("-")), in two writes: the
      // format reader refuses a text whose last group holds no data item.
      const auto heading = [&](const char* title, const char* layer) {
        fput(lst, "1X,/,1X,A,/,1X,\"         HEAD    DRAWDOWN  HEAD  DRAWDOWN\",/,1X,A,"
                  "\"  PRINTOUT  PRINTOUT  SAVE    SAVE\"",
             title, layer);
        fput(lst, "1X,41(\"-\")");
      };
      if (xsecflag != 0) {
        heading("OUTPUT FLAGS FOR CROSS SECTION:", "     ");
        fput(lst, "1X,I12,I10,I8,I8", io(1, 1), io(1, 2), io(1, 3), io(1, 4));
      } else {
        heading("OUTPUT FLAGS FOR EACH LAYER:", "LAYER");
        for (int k = 1; k <= nlay; ++k) fput(lst, "1X,I4,I8,I10,I8,I8", k, io(k, 1), io(k, 2), io(k, 3), io(k, 4));
      }
    }
  }
}

// A save unit must be an open, writable DATA file (formatted saves) or
// DATA(BINARY) file (binary saves) that the run reads nothing from.
void check_save_unit(const InputPlace& where, int u, const std::string& fmt, const char* what) {
  if (u <= 0) return;  // nothing is saved
  const std::string_view layout = rtrim(fmt);
  const bool binary = layout.empty();
  check_data_unit(u, where,
                  binary ? std::string(what) + " saved in binary need a writable DATA(BINARY) file"
                         : std::string(what) + " saved with format " + std::string(layout) +
                               " need a writable DATA file",
                  binary, UnitUse::Output);
}

// The restart point must be a step of the run, and the restart heads an open
// text file that the run reads nothing else from.
void check_restart(const Unit& oc, int iout) {
  const ModelGlobal& g = gbl();
  const std::string where = oc.describe() + ": ";
  const int per = g.RESTARTPER, stp = g.RESTARTSTEP;
  if (per > g.NPER)
    oc_stop(iout, where + "RESTART PERIOD " + std::to_string(per) + " IS PAST THE LAST STRESS PERIOD (" +
                      std::to_string(g.NPER) + ")");
  if (stp > g.NSTEPS(per))
    oc_stop(iout, where + "RESTART STEP " + std::to_string(stp) + " IS PAST THE LAST TIME STEP OF STRESS PERIOD " +
                      std::to_string(per) + " (" + std::to_string(g.NSTEPS(per)) + ")");
  check_data_unit(RESTARTUNIT, place_of(oc), "restart heads need a readable DATA file", false, UnitUse::Input);
}

// A step record that asks to save heads or drawdown when no save unit was
// given saves nothing: the run goes on, with a warning in the listing and on
// the screen, once a run for each.
void warn_saves_without_unit(int iout) {
  const BasicData& b = bas();
  if (b.HDDNOUTFLAG == 0) return;
  const int nlay = b.IOFLG.extent(0);
  const auto asks = [&](int column) {
    for (int k = 1; k <= nlay; ++k)
      if (b.IOFLG(k, column) != 0) return true;
    return false;
  };
  const auto warn = [&](bool& warned, int unit, int column, const InputPlace& at, const char* what,
                        const char* keyword) {
    if (warned || unit > 0 || !asks(column)) return;
    warned = true;
    warn_input(units().output(iout), at,
               std::string("output control asks to save ") + what + ", but no " + keyword + " is given; no " + what +
                   " will be saved");
  };
  OcReadState& oc = bas().OCREAD;
  warn(oc.warned_head, b.HEADSAVUNIT, 3, oc.head_save_at, "heads", "head save unit (HEAD SAVE UNIT)");
  warn(oc.warned_ddn, b.DDNSAVUNIT, 4, oc.ddn_save_at, "drawdown", "drawdown save unit (DRAWDOWN SAVE UNIT)");
}

void read_record(int kper, int kstp, int iunit, bool echo) {
  const ModelGlobal& g = gbl();
  if (bas().OCPERIOD >= 0)
    words_step(kper, kstp, iunit, g.LISTUNIT, g.NLAY, echo);
  else
    numeric_step(iunit, g.LISTUNIT, g.NLAY, g.FREEFLAG, g.XSECFLAG, echo);
  warn_saves_without_unit(g.LISTUNIT);
}

}  // namespace

void SGWF2BAS7OCDEFAULT(int nlay, int iunit, int iout, int freeflag) {
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  b.IOFLG = Array<int>::make(nlay, 5);
  b.BUDVALUE = Array<float>::make(4, kMaxBudgetTerms);
  b.BUDNAME = Array<std::string>::make(kMaxBudgetTerms);
  b.BUDNAME.fill(std::string(16, ' '));
  b.HDDNOUTFLAG = b.BUDPRTFLAG = b.ICBCFL = 0;
  b.BUDSAVOPT = 1;
  b.AUXSAVFLAG = 0;
  b.HEADPRTFMT = b.DDNPRTFMT = 0;
  b.HEADSAVUNIT = b.DDNSAVUNIT = b.IBNDSAVUNIT = 0;
  b.HEADSAVFMT = std::string(20, ' ');
  b.DDNSAVFMT = std::string(20, ' ');
  b.IBNDSAVFMT = fixed_width("(20I4)", 20);
  b.HEADSAVLBL = b.DDNSAVLBL = b.IBNDSAVLBL = 0;
  b.OCPERIOD = b.OCSTEP = 0;
  b.DDNREFNEXT = b.DDNREFFLAG = 0;
  g.RESTARTFLAG = g.RESTARTPER = g.RESTARTSTEP = 0;
  RESTARTUNIT = 0;
  b.OCREAD = OcReadState{};

  Unit& lst = units().output(iout);
  if (iunit <= 0) {
    fput(lst,
         "1X,/,1X,\"DEFAULT OUTPUT CONTROL\",/,1X,\"THE FOLLOWING OUTPUT COMES AT THE END OF EACH STRESS PERIOD:\"");
    fput(lst, "1X,\"TOTAL VOLUMETRIC BUDGET\"");
    fput(lst, "1X,10X,\"HEAD\"");
    for (int k = 1; k <= nlay; ++k) {
      b.IOFLG(k, 1) = 1;
      for (int c = 2; c <= 5; ++c) b.IOFLG(k, c) = 0;
    }
    return;
  }

  Unit& in = oc_unit(iunit, iout);
  std::string line;
  USKIPCOMMENTS(iunit, iout, line);
  std::optional<WordReader> w(std::in_place, line, iunit, iout);
  std::string_view word = w->next_upper();
  if (word == "RESTART") {
    g.RESTARTFLAG = 1;
    g.RESTARTPER = w->next_int();
    g.RESTARTSTEP = w->next_int();
    RESTARTUNIT = w->next_int();
    if (g.RESTARTPER < 1 || g.RESTARTSTEP < 1) g.RESTARTFLAG = 0;
    if (g.RESTARTFLAG == 1) {
      fput(lst, "1X,/,1X,\"RESTART OPTION ACTIVE. RESTART AT PERIOD \",I5,\"STEP \",I5", g.RESTARTPER,
           g.RESTARTSTEP);
      fput(lst, "1X,/,1X,\"RESTART HEADS WILL BE READ FROM UNIT \",I5", RESTARTUNIT);
      check_restart(in, iout);
    }
    USKIPCOMMENTS(iunit, iout, line);
    w.emplace(line, iunit, iout);
    word = w->next_upper();
  }

  if (word == "PERIOD" || word == "HEAD" || word == "DRAWDOWN" || word == "COMPACT" || word == "IBOUND") {
    SGWF2BAS7OCINIT(iunit, iout, *w);
  } else {
    fput(lst, "1X,/,1X,\"OUTPUT CONTROL IS SPECIFIED EVERY TIME STEP\"");
    if (freeflag != 0) {
      w->set_column(1);
      b.HEADPRTFMT = w->next_int();
      b.DDNPRTFMT = w->next_int();
      b.HEADSAVUNIT = w->next_int();
      b.DDNSAVUNIT = w->next_int();
      bas().OCREAD.head_unit_at = bas().OCREAD.ddn_unit_at = w->place();
    } else {
      in.backspace();  // read the header line again under its fixed columns
      std::int32_t v[4];
      read_four(in, 0, v);
      b.HEADPRTFMT = v[0];
      b.DDNPRTFMT = v[1];
      b.HEADSAVUNIT = v[2];
      b.DDNSAVUNIT = v[3];
      bas().OCREAD.head_unit_at = bas().OCREAD.ddn_unit_at = place_of(in);
    }
    write_print_and_save_units(lst, b);
    b.OCPERIOD = b.OCSTEP = -1;
  }
  // A negative print code selects the strip layout under its magnitude,
  // which the most negative integer has not: bounded, it prints as every
  // code past the table does, for each array printed under it.
  for (int* code : {&b.HEADPRTFMT, &b.DDNPRTFMT}) *code = std::max(*code, -std::numeric_limits<int>::max());

  check_save_unit(b.OCREAD.head_unit_at, b.HEADSAVUNIT, b.HEADSAVFMT, "HEADS");
  check_save_unit(b.OCREAD.ddn_unit_at, b.DDNSAVUNIT, b.DDNSAVFMT, "DRAWDOWN");
  check_save_unit(b.OCREAD.ibnd_unit_at, b.IBNDSAVUNIT, b.IBNDSAVFMT, "IBOUND");
}

void SGWF2BAS7OCINIT(int iunit, int iout, WordReader& first) {
  BasicData& b = bas();
  Unit& lst = units().output(iout);
  Unit& in = oc_unit(iunit, iout);
  fput(lst, "1X,/,1X,\"OUTPUT CONTROL IS SPECIFIED ONLY AT TIME STEPS\",\" FOR WHICH OUTPUT IS DESIRED\"");
  b.OCPERIOD = b.OCSTEP = 9999;
  std::string line;
  std::optional<WordReader> words;
  WordReader* wr = &first;
  for (;;) {
    const std::string_view w = wr->last_word();
    if (w == "PERIOD") {
      int per = 0, stp = 0, ddref = 0;
      read_period_rest(*wr, iout, per, stp, ddref);
      b.OCPERIOD = per;
      b.OCSTEP = stp;
      b.DDNREFNEXT = ddref;
      write_print_and_save_units(lst, b);
      warn_of_no_such_step(wr->place(), per, stp, {0, 0}, iout);
      return;
    }
    if (w == "HEAD" || w == "DRAWDOWN") {
      const bool head = w == "HEAD";
      const std::string_view w2 = wr->next_upper();
      if (w2 == "PRINT") {
        if (wr->next_upper() != "FORMAT") bad_line(iout, *wr, OcPlace::Header);
        (head ? b.HEADPRTFMT : b.DDNPRTFMT) = wr->next_int();
      } else if (w2 == "SAVE") {
        const std::string_view w3 = wr->next_upper();
        if (w3 == "UNIT") {
          (head ? b.HEADSAVUNIT : b.DDNSAVUNIT) = wr->next_int();
          (head ? bas().OCREAD.head_unit_at : bas().OCREAD.ddn_unit_at) = wr->place();
        } else if (w3 == "FORMAT") {
          if (head)
            read_save_format(*wr, iout, b.HEADSAVFMT, b.HEADSAVLBL, true,
                             "HEADS WILL BE SAVED WITH FORMAT: ", "SAVED HEADS WILL BE LABELED");
          else
            read_save_format(*wr, iout, b.DDNSAVFMT, b.DDNSAVLBL, true,
                             "DRAWDOWN WILL BE SAVED WITH FORMAT: ", "SAVED DRAWDOWN WILL BE LABELED");
        } else {
          bad_line(iout, *wr, OcPlace::Header);
        }
      } else {
        bad_line(iout, *wr, OcPlace::Header);
      }
    } else if (w == "COMPACT") {
      if (wr->next_upper() != "BUDGET") bad_line(iout, *wr, OcPlace::Header);
      b.BUDSAVOPT = 2;
      fput(lst, "1X,\"COMPACT CELL-BY-CELL BUDGET FILES WILL BE WRITTEN\"");
      const std::string_view w3 = wr->next_upper();
      if (w3 == "AUXILIARY" || w3 == "AUX") {
        b.AUXSAVFLAG = 1;
        fput(lst, "1X,\"AUXILIARY DATA WILL BE SAVED IN CELL-BY-CELL BUDGET FILES\"");
      }
    } else if (w == "IBOUND") {
      if (wr->next_upper() != "SAVE") bad_line(iout, *wr, OcPlace::Header);
      const std::string_view w3 = wr->next_upper();
      if (w3 == "UNIT") {
        b.IBNDSAVUNIT = wr->next_int();
        bas().OCREAD.ibnd_unit_at = wr->place();
        fput(lst, "1X,\"IBOUND WILL BE SAVED ON UNIT \",I4", b.IBNDSAVUNIT);
      } else if (w3 == "FORMAT") {
        read_save_format(*wr, iout, b.IBNDSAVFMT, b.IBNDSAVLBL, false,
                         "IBOUND WILL BE SAVED WITH FORMAT: ", "SAVED IBOUND WILL BE LABELED");
      } else {
        bad_line(iout, *wr, OcPlace::Header);
      }
    } else {
      bad_line(iout, *wr, OcPlace::Header);
    }
    if (!next_command_line(in, line, words, iout)) return;  // header without PERIOD
    wr = &*words;
  }
}

void SGWF2BAS7OCWORDS(int kper, int kstp, int iunit, int iout, int nlay) {
  words_step(kper, kstp, iunit, iout, nlay, true);
}

void SGWF2BAS7OCLAYERS(int column, std::string& line, int& col, Array<int>& ioflg, int nlay, int iout,
                       std::string_view label, int iunit) {
  WordReader w(line, iunit, iout);
  w.set_column(col);
  layer_list(column, w, ioflg, nlay, &units().output(iout), label);
  col = w.column();
}

void SGWF2BAS7OCBUDGETUNITS(int iout) {
  const BasicData& b = bas();
  const auto warn = [&](int unit, const std::string& fmt, const InputPlace& at, const char* what, const char* record,
                        const char* keyword) {
    if (unit <= 0 || !rtrim(fmt).empty()) return;  // a text save cannot share a binary budget file
    const BudgetUnitUse* use = budget_unit_use(unit);
    if (!use) return;
    warn_input(units().output(iout), at,
               std::string("output control saves ") + what + " on unit " + std::to_string(unit) +
                   ", the cell-by-cell budget unit of " + use->package + " (" + place_text(use->where) + "): " +
                   record + " records and budget records are mixed in one file; give " + what +
                   " a DATA(BINARY) file of their own (" + keyword + ")");
  };
  warn(b.HEADSAVUNIT, b.HEADSAVFMT, b.OCREAD.head_unit_at, "heads", "head", "HEAD SAVE UNIT");
  warn(b.DDNSAVUNIT, b.DDNSAVFMT, b.OCREAD.ddn_unit_at, "drawdown", "drawdown", "DRAWDOWN SAVE UNIT");
}

void GWF2BAS7OCREAD(int kstp, int kper, int convflag, int iunit, int grid) {
  SGWF2BAS7SETPTR(grid);
  const ModelGlobal& g = gbl();
  BasicData& b = bas();
  const bool forced = convflag == 0 || kstp == g.NSTEPS(kper);
  if (iunit <= 0) {
    b.HDDNOUTFLAG = b.BUDPRTFLAG = forced ? 1 : 0;
    b.ICBCFL = 0;
    return;
  }
  // Records of steps that were passed over (a restart) are read first,
  // silently; their flags never reach an output routine.
  bool passed_over = false;
  for (OcStep c = next_step(b.OCREAD.last); before(c, kper, kstp) && c.per <= g.NPER; c = next_step(c)) {
    read_record(c.per, c.stp, iunit, false);
    passed_over = true;
  }
  if (passed_over) b.DDNREFFLAG = 0;
  read_record(kper, kstp, iunit, true);
  b.OCREAD.last = OcStep{kper, kstp};
  if (forced) b.BUDPRTFLAG = 1;
}

}  // namespace pel
