// Surface-water routing: the tabular time series (datasets 4C and 4D), the
// stage files of earlier runs (SWRSTAGE items) and the observations
// (datasets 4E and 4F).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_input.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;

namespace {


// The file of a tabular item: unit |iu|, text for iu > 0 and binary for
// iu < 0, as the name file opened it.
Unit& tab_unit(int iu, const InputPlace& where, std::string_view what) {
  // The sign of the unit tells text from binary, and 0 has no sign, so it is refused first.
  if (iu == 0) stop_input(where, "SWR dataset 4D: the unit of " + std::string(what) + " must not be 0", "0");
  // The smallest int has no positive counterpart, so std::abs below would overflow on it.
  if (iu == std::numeric_limits<int>::min())
    stop_input(where, "SWR dataset 4D: no file has the unit of " + std::string(what), std::to_string(iu));
  Unit& u = input_unit(std::abs(iu), where, "SWR " + std::string(what));
  // Compares the sign with the way the file was opened. Reading a binary file as text, or the
  // reverse, would give meaningless numbers.
  if (u.is_binary() != (iu < 0))
    stop_input(where,
               "SWR dataset 4D: a " + std::string(iu < 0 ? "negative unit names a binary" : "positive unit names a text") +
                   " file, but unit " + std::to_string(std::abs(iu)) + " (" + u.path() + ") is " +
                   (u.is_binary() ? "binary" : "text"),
               std::to_string(iu));
  return u;
}

struct Scaling {
  // The defaults change nothing: add 0, then multiply by 1. Binary files have no keyword line and
  // keep them.
  float timeoffset = 0, timescale = 1, offset = 0, scale = 1;
};

}  // namespace

// Reads a whole time series into `series`, scaled and in time order. It keeps at most one point
// before time 0 and stops at the first point after `tend`, so the routing finds a point beyond the
// end of the simulation. A file that ends earlier stops the run.
void SGWF2SWR7READTAB(int iu, float tend, SwrSeries& series, const InputPlace& item) {
  Unit& u = tab_unit(iu, item, "tabular file");
  // Starts from the top each time, so items that name the same unit each read the full file.
  u.rewind();
  Scaling k;
  std::string text;
  if (!u.is_binary()) {
    SGWF2SWR7SKIPCOMMENTS(u);
    swr_read_line(u, text, "the first line of the tabular file");
    // The first line that is not a comment may hold keyword and value pairs in any order. Reading
    // stops at the first word that is not a keyword, and words after it are ignored.
    WordReader w(text, u.number(), units().listing_unit());
    bool any = false;
    for (;;) {
      const std::string word(w.next());
      float* dst = word == "TIMEOFFSET" ? &k.timeoffset
                   : word == "TIMESCALE" ? &k.timescale
                   : word == "OFFSET"    ? &k.offset
                   : word == "SCALE"     ? &k.scale
                                         : nullptr;
      if (!dst) break;
      *dst = w.next_real();
      any = true;
    }
    // Without a keyword the line was already the first point, so it is put back for next_point to
    // read.
    if (!any) u.backspace();
    SGWF2SWR7SKIPCOMMENTS(u);
  }
  series.TABTIME.clear();
  series.TABVAL.clear();
  // The next point: false at the end of the file.  `at` is its line (line 0
  // in a binary file).
  InputPlace at{u.path(), 0};
  auto next_point = [&](float& t, float& v) {
    // A binary point is two single-precision numbers. A file that ends between them counts as
    // ended, and the lone time is dropped.
    if (u.is_binary()) return u.read_r4(t) && u.read_r4(v);
    do {
      // Comment lines may stand between points too; each is copied to the listing and passed over.
      if (!read_line_fixed(u, text, kWholeLine)) return false;
      if (text[0] == '#') line(" " + std::string(rtrim(text)));
    } while (text[0] == '#');
    // Updated after every text line, so the messages below about a bad point name the line it came
    // from.
    at = place_of(u);
    WordReader w(text, u.number(), units().listing_unit());
    if (!w.has_word()) stop_input(at, "SWR tabular file: a point is a time and a value; the line is blank");
    t = w.next_real();
    if (!w.has_word()) stop_input(at, "SWR tabular file: a point is a time and a value; the value is missing");
    v = w.next_real();
    return true;
  };
  float last = 0.0f;
  for (long n = 1;; ++n) {
    float t = 0, v = 0;
    if (!next_point(t, v))
      stop_input(InputPlace{u.path(), u.is_binary() ? 0 : u.line_number() + 1},
                 "SWR tabular file (unit " + std::to_string(u.number()) +
                     ") must hold a point after the end of the simulation, SWRTEND " + value_text(tend) +
                     "; its last time is " + (series.TABTIME.empty() ? std::string("(no point)") : value_text(last)),
                 kEndOfFile);
    // The offset is added before the scaling. With TIMEOFFSET 10 and TIMESCALE 2, a time of 3
    // becomes (10 + 3) * 2 = 26, not 16. Values follow the same rule.
    const float tt = (k.timeoffset + t) * k.timescale;
    const float vv = (k.offset + v) * k.scale;
    if (!std::isfinite(tt) || !std::isfinite(vv))
      stop_input(at, "SWR tabular file: point " + std::to_string(n) + " must have a finite time and value",
                 value_text(tt) + " " + value_text(vv));
    // The routing walks a series forward in time.
    if (n > 1 && tt < last)
      stop_input(at,
                 "SWR tabular file: times must not decrease; point " + std::to_string(n) + " comes after time " +
                     value_text(last),
                 value_text(tt));
    // Holds the scaled time, so the order test compares times as they are used. Equal times pass,
    // which allows a step change in the series.
    last = tt;
    // A point before time 0 replaces the whole series, so only the last such point remains to
    // cover the start. Times -2, -1, 0, 5 with tend 4 leave -1, 0, 5. The assign loses nothing
    // later, because times do not decrease.
    if (tt < 0.0f) {
      series.TABTIME.assign(1, tt);
      series.TABVAL.assign(1, vv);
      continue;
    }
    series.TABTIME.push_back(tt);
    series.TABVAL.push_back(vv);
    // The test is strict: a point exactly at tend is kept, but one more must follow it.
    if (tt > tend) break;
  }
  series.NTABPTS = static_cast<int>(series.TABTIME.size());
  // The position is counted from 1 and starts at the first point.
  series.ITABPOS = 1;
  series.TABTNEXT = 0.0f;
  series.TABVALNOW = 0.0;
}

namespace {

// One record of a stage file: its time and the stage of every reach.
struct StageRecord {
  double totime = 0;
  std::vector<double> stage;
};

// End is a normal finish, while Damaged makes read_stage_file warn and use the records before it.
enum class Read { Ok, End, Damaged };

// A record whose first value is missing ends the file; one that breaks off
// later is damaged.
Read read_stage_record(Unit& u, int nreaches, StageRecord& r) {
  // Sized for all reaches of the network, not only those the item uses, because each record holds
  // a stage for every reach.
  r.stage.resize(static_cast<std::size_t>(nreaches));
  // The step length and the three whole numbers after the time are read only to get past them;
  // nothing is kept.
  double dt = 0;
  std::int32_t i = 0;
  if (u.is_binary()) {
    if (!u.read_r8(r.totime)) return Read::End;
    if (!u.read_r8(dt) || !u.read_i4(i) || !u.read_i4(i) || !u.read_i4(i)) return Read::Damaged;
    for (double& s : r.stage)
      if (!u.read_r8(s)) return Read::Damaged;
    return Read::Ok;
  }
  UnitLines src(u);
  FreeReader f(src);
  // Only a missing first value at the end of the file counts as End. A first value that cannot be
  // read, with file left, is damage.
  if (!f.try_read(r.totime)) return f.end_of_file() ? Read::End : Read::Damaged;
  bool ok = f.try_read(dt) && f.try_read(i) && f.try_read(i) && f.try_read(i);
  // After the first failure nothing more is read, and the record is reported as damaged as a
  // whole.
  for (double& s : r.stage)
    if (ok) ok = f.try_read(s);
  if (!ok) return Read::Damaged;
  f.finish();
  return Read::Ok;
}

// Rewinds the file and leaves it at the first record. read_stage_file calls it before each of its
// two passes. A binary file starts with its number of reaches, which must equal NREACHES, or the
// record length would be wrong.
void stage_header(Unit& u, int nreaches, const InputPlace& item) {
  u.rewind();
  if (u.is_binary()) {
    std::int32_t n = 0;
    // A file too short for the count gets -1, so it fails the comparison and ends in the same
    // message as a wrong count.
    if (!u.read_i4(n)) n = -1;
    if (n != nreaches) {
      put("/,/,1X,\"NUMBER OF REACHES IN VID1 STAGE FILE (\",I10,\")\",1X,"
          "\"INCONSISTENT WITH NUMER OF VID1 REACHES (\",I10,\")\",/,1X,\"SPECIFIED IN VID1 DATASET 1\"",
          n, nreaches);
      swr_stop("SWR STAGE FILE NOT CONSISTENT WITH NREACHES", item);
    }
    return;
  }
  // The header of a text file is passed over, not read: its first line and
  // the lines after it that do not start with a number (the header this
  // program writes goes on over further lines past a thousand reaches).
  std::string text;
  if (!read_line_fixed(u, text, kWholeLine)) return;
  while (read_line_fixed(u, text, kWholeLine)) {
    WordReader w(text, u.number(), units().listing_unit());
    double x = 0.0;
    if (word_real(w.next(), x)) {
      // The line that starts with a number belongs to the first record, so it is put back.
      u.backspace();
      return;
    }
  }
}

// Turns a stage file of an earlier run into one series for each reach the item lists. The first
// pass only counts the readable records, and the second fills series sized from that count, with
// an added point at each end.
void read_stage_file(SwrState& s, SwrTabData& t, const InputPlace& item) {
  Unit& u = tab_unit(t.ITABUNIT, item, "stage file");
  t.STGSERIES.assign(static_cast<std::size_t>(t.NTABRCH), SwrSeries{});
  // Each reach's series takes over the interpolation rule read on the dataset 4D line, so that
  // must be set before this call.
  for (SwrSeries& sr : t.STGSERIES) sr.ITABINTERP = t.TABSERIES.ITABINTERP;
  stage_header(u, s.NREACHES, item);
  StageRecord r;
  int n = 0;
  for (;;) {
    // Taken before the record is read, so that a warning points to the line where the damaged
    // record starts and not to where reading broke off.
    const long before = u.line_number();
    const Read got = read_stage_record(u, s.NREACHES, r);
    if (got != Read::Ok) {
      if (got == Read::Damaged) {
        const std::string where = u.is_binary() ? "after record " + std::to_string(n)
                                                : "at line " + std::to_string(before + 1);
        line(" WARNING: SWR stage file " + u.path() + ": a damaged record " + where + "; the " + std::to_string(n) +
             " records before it are used and the rest of the file is not read");
      }
      break;
    }
    ++n;
  }
  if (n < 1) {
    put("/,/,1X,\"NO DATA READ FROM SPECIFIED VID1 STAGE FILE\",1X,\"(UNIT\",I10,\")\"", u.number());
    swr_stop("NO DATA READ FROM SPECIFIED VID1 STAGE FILE", item);
  }
  stage_header(u, s.NREACHES, item);
  for (SwrSeries& sr : t.STGSERIES) {
    // Records fill positions 1 to n; positions 0 and n + 1 are for the points added at the end.
    // Three records make five points.
    sr.NTABPTS = n + 2;
    sr.ITABPOS = 1;
    sr.TABTIME.assign(static_cast<std::size_t>(n + 2), 0.0f);
    sr.TABVAL.assign(static_cast<std::size_t>(n + 2), 0.0f);
  }
  // A time or a stage that is not a number, or one past the range of the
  // single-precision series (which would keep it as infinite), would stand
  // as the reach's stage (a reach held at its bottom) without a word.
  // Compared in double: a value past the range has no single-precision form.
  auto single = [](double x) { return std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max()); };
  auto refuse = [&](int k, const std::string& what, double v) {
    stop_input(u.is_binary() ? InputPlace{u.path(), 0} : place_of(u),
               "SWR stage file: record " + std::to_string(k) + what, value_text(v));
  };
  // Reads again just the n records the first pass accepted, so a damaged tail is never reached.
  for (int k = 1; k <= n; ++k) {
    if (read_stage_record(u, s.NREACHES, r) != Read::Ok) break;
    if (!single(r.totime)) refuse(k, " must have a time that is a finite single-precision number", r.totime);
    for (int j = 1; j <= t.NTABRCH; ++j) {
      SwrSeries& sr = t.STGSERIES[static_cast<std::size_t>(j - 1)];
      // ITABRCH gives the reach for each series; the subtraction below is needed because stages
      // are stored from 0 and reaches are numbered from 1.
      const int reach = t.ITABRCH[static_cast<std::size_t>(j - 1)];
      const double stage = r.stage[static_cast<std::size_t>(reach - 1)];
      if (!single(stage))
        refuse(k,
               " (time " + value_text(r.totime) + ") must have a stage of reach " + std::to_string(reach) +
                   " that is a finite single-precision number",
               stage);
      sr.TABTIME[static_cast<std::size_t>(k)] = static_cast<float>(r.totime);
      sr.TABVAL[static_cast<std::size_t>(k)] = static_cast<float>(stage);
    }
  }
  for (SwrSeries& sr : t.STGSERIES) {
    const auto N = static_cast<std::size_t>(n);
    // The first stage is repeated at or before time 0, and the last one at or after the end of the
    // run, so the series covers the simulation at constant stage beyond its records. With records
    // at 5 and 10 and SWRTEND 20, the added times are min(0, 4) = 0 and max(20, 11) = 20. The 1.0
    // keeps the times increasing.
    sr.TABTIME[0] = std::min(0.0f, sr.TABTIME[1] - 1.0f);
    sr.TABVAL[0] = sr.TABVAL[1];
    sr.TABTIME[N + 1] = std::max(s.SWRTEND, sr.TABTIME[N] + 1.0f);
    sr.TABVAL[N + 1] = sr.TABVAL[N];
  }
}

const char* type_label(int t) {
  static const char* labels[] = {"SPECIFIED TIMESTEP", "RAINFALL", "EVAPORATION", "LATERAL INFLOW", "STAGE",
                                 "STRUCTURE DATA"};
  // The index is not checked. swr_read_tabular stores only 0 to 5 in ITABTYPE, and a new type
  // needs an entry here as well.
  return labels[t];
}

void echo_tabs(const SwrState& s) {
  put("/,/,1X,\"SWR TABULAR DATA:\",/,1X,\"TYPE                \",1X,\" FILE UNIT\",1X,\"INTERPOLATION       \",1X,"
      "\"REACHES\",/,1X,82(\"-\")");
  static const char* interp[] = {"NONE", "AVERAGE", "INTERPOLATE"};
  for (const SwrTabData& t : s.SWRTABDATA) {
    std::string row = fstr_field("1X,A20,1X,I10,1X,A20", fixed_width(type_label(t.ITABTYPE), 20), t.ITABUNIT,
                                 fixed_width(interp[std::clamp(t.TABSERIES.ITABINTERP, 1, 3) - 1], 20));
    row += " ";
    if (t.ITABTYPE >= 1 && t.ITABTYPE <= 4) {
      for (std::size_t k = 0; k < t.ITABRCH.size(); ++k) {
        // Five reach numbers go on a row. Further rows start with 54 blanks, the width of the
        // columns before them: 1 + 20 + 1 + 10 + 1 + 20 + 1. Seven reaches give rows of five and
        // two.
        if (k > 0 && k % 5 == 0) {
          line(row);
          row = std::string(54, ' ');
        }
        std::string f = fstr("I5", t.ITABRCH[k]);
        // Drops the last character of fstr's text so that the next number joins the same row.
        f.pop_back();
        row += f + " ";
      }
    }
    line(row);
  }
}

}  // namespace

// Reads dataset 4C and one dataset 4D line per item, and loads each item's file as soon as its
// line is read. Item lines may come in any order. A TIME item also sets the sub-step limits of the
// routing.
void swr_read_tabular(SwrState& s, Unit& in) {
  s.ITABTIME = 0;
  {
    SwrItems it = swr_dataset(in, "4C", "dataset 4C (NTABS)");
    s.NTABS = it.integer("NTABS");
    // Checked before the items are allocated, with the size of one record, so a count that is too
    // large is refused instead of failing in the assign below.
    swr_table_fits(it.place(), "dataset 4C: NTABS", s.NTABS, double(sizeof(SwrTabData)), "tabular items");
  }
  if (s.NTABS < 1) {
    // NTABS is set to 0 and a single empty item is kept. Code that uses an item number must
    // therefore test NTABS, not the size of SWRTABDATA.
    s.NTABS = 0;
    s.SWRTABDATA.assign(1, SwrTabData{});
    return;
  }
  s.SWRTABDATA.assign(static_cast<std::size_t>(s.NTABS), SwrTabData{});
  std::vector<bool> given(static_cast<std::size_t>(s.NTABS), false);
  SGWF2SWR7DSHEAD("4D");
  for (int l = 1; l <= s.NTABS; ++l) {
    SGWF2SWR7SKIPCOMMENTS(in);
    SwrItems it(in, "4D", "a dataset 4D line");
    const InputPlace at = it.place();
    const int item = it.integer("the item number");
    if (item < 1 || item > s.NTABS)
      stop_input(at, "SWR dataset 4D: the item number must be 1 to NTABS " + std::to_string(s.NTABS),
                 std::to_string(item));
    // NTABS lines with no number repeated also means that every item is filled once the loop ends,
    // which echo_tabs relies on.
    if (given[static_cast<std::size_t>(item - 1)])
      stop_input(at, "SWR dataset 4D: every item number stands on one line; item given again", std::to_string(item));
    given[static_cast<std::size_t>(item - 1)] = true;
    SwrTabData& t = s.SWRTABDATA[static_cast<std::size_t>(item - 1)];
    const std::string type(it.raw_word());
    // The words must be upper case as written here. SWRSTAGE is stored as a STAGE item with
    // ISTGFILE set, so it differs only in how its file is read.
    if (type == "TIME") t.ITABTYPE = 0;
    else if (type == "RAIN") t.ITABTYPE = 1;
    else if (type == "EVAP") t.ITABTYPE = 2;
    else if (type == "LATFLOW") t.ITABTYPE = 3;
    else if (type == "STAGE") t.ITABTYPE = 4;
    else if (type == "STRUCTURE") t.ITABTYPE = 5;
    else if (type == "SWRSTAGE") t.ITABTYPE = 4, t.ISTGFILE = 1;
    else swr_stop("TAB DATA ERROR: UNRECOGNIZED CTABTYPE", at);
    t.ITABUNIT = it.integer("ITABUNIT");
    const std::string interp(it.raw_word());
    // Any other word counts as NONE (1), but the word must be there: it is consumed whatever it
    // says, and the reach count is the next one.
    t.TABSERIES.ITABINTERP = interp == "AVERAGE" ? 2 : interp == "INTERPOLATE" ? 3 : 1;
    // Only rain, evaporation, lateral inflow and stage items act on reaches. TIME and STRUCTURE
    // items have no reach list, and structures name their item themselves in item 13.
    if (t.ITABTYPE >= 1 && t.ITABTYPE <= 4) {
      const std::string word(it.raw_word());
      if (word == "ALL") {
        t.NTABRCH = s.NREACHES;
        t.ITABRCH.resize(static_cast<std::size_t>(s.NREACHES));
        for (int n = 1; n <= s.NREACHES; ++n) t.ITABRCH[static_cast<std::size_t>(n - 1)] = n;
      } else {
        int ntab = 0;
        if (!word_int(word, ntab)) {
          put("/,/,1X,\"COULD NOT PARSE NTABRCH FOR TABULAR DATA ITEM\",1X,I5", item);
          swr_stop("SWR 4D: COULD NOT PARSE NTABRCH", at);
        }
        // Checked before it sizes the list. A count of 0 is accepted and leaves the item without
        // reaches.
        if (ntab < 0 || ntab > s.NREACHES)
          stop_input(at, "SWR dataset 4D: NTABRCH of item " + std::to_string(item) + " must be 0 to NREACHES " +
                             std::to_string(s.NREACHES),
                     std::to_string(ntab));
        t.NTABRCH = ntab;
        t.ITABRCH.assign(static_cast<std::size_t>(ntab), 0);
        // The line again, free form: the reach numbers may go on over the
        // following lines.
        in.backspace();
        UnitLines src(in);
        FreeReader f(src);
        std::int32_t ii = 0;
        std::string w;
        // These five reads step over the item number, type, unit, interpolation word and NTABRCH,
        // in that order, to reach the first reach number. They must match the items read above.
        f.read(ii);
        f.read(w);
        f.read(ii);
        f.read(w);
        f.read(ii);
        for (int& r : t.ITABRCH) {
          f.read(r);
          if (r < 1 || r > s.NREACHES)
            stop_input(place_of(in), "SWR dataset 4D: a reach of item " + std::to_string(item) + " must be 1 to " +
                                         std::to_string(s.NREACHES),
                       std::to_string(r));
        }
        f.finish();
      }
    }
    // A stage file is read only now because it needs the reach list and the interpolation rule
    // from this line.
    if (t.ISTGFILE == 1) {
      read_stage_file(s, t, at);
    } else {
      SGWF2SWR7READTAB(t.ITABUNIT, s.SWRTEND, t.TABSERIES, at);
    }
    if (t.ITABTYPE == 0) {
      // With a time series of sub-step lengths, ITABTIME names the item. If more than one TIME
      // item is given, the one read last sets these values.
      s.ITABTIME = item;
      s.IADTIME = -1;
      s.rtmax_place = at;
      const std::vector<float>& v = t.TABSERIES.TABVAL;
      // A length of 0 would never end the aquifer step.
      for (std::size_t k = 0; k < v.size(); ++k)
        if (!(v[k] > 0.0f))
          stop_input(at,
                     "SWR dataset 4D: the sub-step lengths of SPECIFIED TIMESTEP item " + std::to_string(item) +
                         " must be positive; its file gives at time " + value_text(t.TABSERIES.TABTIME[k]) +
                         " the length",
                     value_text(v[k]));
      if (!v.empty()) {
        // Starting length, shortest and longest come from the kept points: lengths 60, 30, 120
        // give RTINI 60, RTMIN 30 and RTMAX 120. RTMIN is capped at 1.0e9.
        s.RTINI = v[0];
        s.RTMIN = std::min(1.0e9f, *std::min_element(v.begin(), v.end()));
        s.RTMAX = std::max(0.0f, *std::max_element(v.begin(), v.end()));
      } else {
        s.RTMIN = 1.0e9f;
        s.RTMAX = 0.0f;
      }
    }
  }
  echo_tabs(s);
}

// Reads datasets 4E and 4F, sizes the observation arrays and lists the observations. MXRTSTEP must
// be known by now, because it sets the second dimension of OBSSTEPVAL.
void swr_read_observations(SwrState& s, Unit& in) {
  s.NSWROBS = 0;
  s.NOBSTYPE.fill(0);
  // Without observations the arrays still get one element each, while NSWROBS stays 0.
  auto placeholders = [&] {
    s.SWROBS.assign(1, SwrObs{});
    s.OBSSTEPVAL = Array<double>::make(1, 1);
    s.OBSVAL = Array<double>::make(1);
  };
  // Nothing is read when IUSWROBS is 0, so the input must then leave out dataset 4E altogether.
  if (s.IUSWROBS == 0) return placeholders();
  {
    SwrItems it = swr_dataset(in, "4E", "dataset 4E (NSWROBS)");
    s.NSWROBS = it.integer("NSWROBS");
  }
  if (s.NSWROBS < 1) {
    s.NSWROBS = 0;
    return placeholders();
  }
  // The values of every observation at every routing step.
  if (static_cast<long long>(s.NSWROBS) * s.MXRTSTEP > 200000000LL)
    swr_stop("SWR dataset 4E: " + std::to_string(s.NSWROBS) + " observations over " + std::to_string(s.MXRTSTEP) +
             " routing steps cannot be stored");
  s.SWROBS.assign(static_cast<std::size_t>(s.NSWROBS), SwrObs{});
  // One value per observation and routing step. The product was tested above in 64 bits: 1000
  // observations over 200000 steps just fit, and one step more stops the run.
  s.OBSSTEPVAL = Array<double>::make(s.NSWROBS, s.MXRTSTEP);
  s.OBSVAL = Array<double>::make(s.NSWROBS);
  SGWF2SWR7DSHEAD("4F");
  const int nlay = gbl().NLAY;
  for (SwrObs& o : s.SWROBS) {
    SGWF2SWR7SKIPCOMMENTS(in);
    SwrItems it(in, "4F", "a dataset 4F line");
    o.OBSNAME = fixed_width(it.raw_word(), 20);
    const std::string type(it.raw_word());
    // The position in this table is the slot counted in NOBSTYPE, and the code is what IOBSTYPE
    // stores. FLOW has slot 3 and code 10. Codes above 9 mark the types with a second location
    // number.
    static const struct {
      const char* word;
      int code;
    } types[] = {{"STAGE", 1}, {"DEPTH", 2}, {"RBOTTOM", 3}, {"FLOW", 10}, {"BASEFLOW", 20}, {"STRUCTURE", 30}};
    int slot = -1;
    for (int k = 0; k < 6; ++k)
      if (type == types[k].word) slot = k;
    // Any other word (the types are upper case) is type 0: an observation
    // that nothing evaluates, whose values stay 0.
    if (slot < 0)
      line(" WARNING: SWR dataset 4F: " + quoted_text(type) + " (" + place_text(it.place()) +
           ") is not an observation type (STAGE, DEPTH, RBOTTOM, FLOW, BASEFLOW or STRUCTURE, upper case); "
           "observation " + std::string(rtrim(o.OBSNAME)) + " is of type 0 and keeps the value 0");
    o.IOBSTYPE = slot < 0 ? 0 : types[slot].code;
    // Unknown types add to no count, so the sum of NOBSTYPE can be below NSWROBS.
    if (slot >= 0) ++s.NOBSTYPE[static_cast<std::size_t>(slot)];
    o.OBSTYPE = fixed_width(type, 20);
    o.IOBSLOC = it.integer("IOBSLOC");
    // The observations that are evaluated read their reach.
    if (o.IOBSTYPE != 0 && (o.IOBSLOC < 1 || o.IOBSLOC > s.NREACHES))
      stop_input(it.place(), "SWR dataset 4F: the reach IOBSLOC must be 1 to " + std::to_string(s.NREACHES),
                 std::to_string(o.IOBSLOC));
    // Flow, baseflow and structure observations need a second number: a connected reach, a layer
    // or a structure. For the other types any further words on the line are ignored.
    if (o.IOBSTYPE > 9) {
      o.IOBSLOC2 = it.integer("IOBSLOC2");
      // Only baseflow accepts 0, which stands for every layer of the reach.
      const int lo = o.IOBSTYPE == 20 ? 0 : 1;
      const int hi = o.IOBSTYPE == 10 ? s.NREACHES : o.IOBSTYPE == 20 ? nlay : 2147483647;
      const char* what = o.IOBSTYPE == 10 ? "the connected reach IOBSLOC2 must be 1 to "
                         : o.IOBSTYPE == 20 ? "the layer IOBSLOC2 (0 for every layer of the reach) must be 0 to "
                                            : "the structure number IOBSLOC2 must be at least 1";
      if (o.IOBSLOC2 < lo || o.IOBSLOC2 > hi)
        stop_input(it.place(),
                   "SWR dataset 4F: " + std::string(what) + (o.IOBSTYPE == 30 ? std::string() : std::to_string(hi)),
                   std::to_string(o.IOBSLOC2));
    }
  }
  line("");
  line("");
  line(" SWR OBSERVATION DATA:");
  std::string head;
  for (const char* c : {"OBSERVATION NAME    ", "TYPE                ", "  IOBSTYPE", "   IOBSLOC", "  IOBSLOC2"})
    head += std::string(" ") + c;
  line(head);
  line(" " + std::string(82, '-'));
  for (const SwrObs& o : s.SWROBS) {
    std::string row = fstr_field("1X,A20,1X,A20,1X,I10,1X,I10,1X", o.OBSNAME, o.OBSTYPE, o.IOBSTYPE, o.IOBSLOC);
    // Only these types have read an IOBSLOC2, so the column stays blank for stage, depth and
    // bottom observations and for type 0.
    if (o.IOBSTYPE >= 10) {
      std::string f = fstr("I10", o.IOBSLOC2);
      f.pop_back();
      row += " " + f;
    }
    line(row);
  }
}

}  // namespace pel
