// Surface-water routing: the read-and-prepare routine of a stress period
// (items 5 to 15): counts, boundary types, rainfall, evaporation, lateral
// inflow, direct runoff, geometry with the reach rating tables and the
// exchange layers, stages and auxiliary values.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/global.h"
#include "swr/swr_detail.h"
#include "swr/swr_flow.h"
#include "swr/swr_input.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace swrlist;

namespace {


// The three-line message of a list row naming a reach outside 1..NREACHES.
[[noreturn]] void bad_reach(std::string_view item, int row, int reach, int nreaches, const InputPlace& where) {
  // The reach label is padded by hand to the ten characters of its A10 field, so the number lines
  // up with the format's other columns.
  std::string text = fstr("/,/,1X,A,/,1X,\"ERROR REACH ITEM\",I10,\" WITH SPECIFIED \",A10,\" = \",I10,/,3X,"
                          "\" IS LESS THAN ZERO OR GREATER THAN NREACHES [\",I10,\"]\"",
                          item, row, std::string("     REACH"), reach, nreaches);
  stop_with_text_at(units().listing(), text, where);
}

// ---- item 5 -------------------------------------------------------------------
// False when the period reuses the last one's data.
bool read_item5(SwrState& s, Unit& in, int kper) {
  SwrItems it = swr_dataset(in, "5", "item 5 (IRDALL ...)");
  WordReader& w = it.reader();
  s.IRDALL = it.integer("IRDALL");
  // A value below 1 keeps the previous period's reach data, so the first period, which has none,
  // stops here. On false, GWF2SWR7RP returns at once and reads no later item of the period.
  if (s.IRDALL < 1) {
    if (kper == 1)
      stop_with_text_at(units().listing(),
                        fstr("/,/,1X,\"ERROR CANNOT REUSE REACH DATA FOR SURFACE-WATER \",\"ROUTING PACKAGE ON FIRST "
                             "STRESS PERIOD\""),
                        it.place());
    put("/,/,1X,\"REUSING SURFACE-WATER ROUTING REACHES FROM LAST STRESS PERIOD\"");
    return false;
  }
  s.IRDBND = it.integer("IRDBND");
  s.IRDRAI = it.integer("IRDRAI");
  s.IRDEVP = it.integer("IRDEVP");
  s.IRDLIN = it.integer("IRDLIN");
  s.IRDGEO = it.integer("IRDGEO");
  s.IRDSTR = it.integer("IRDSTR");
  s.IRDSTG = it.integer("IRDSTG");
  s.ISWRPRT = it.integer("ISWRPRT");
  // The ninth count is on the line only when the run has auxiliary variables. Without them IRDAUX
  // keeps the value it had, and read_aux returns on NAUX before using it.
  if (s.NAUX >= 1) s.IRDAUX = w.next_int_silent();
  auto stop = [&](std::string_view m) { it.stop(m); };
  if (kper == 1) {
    // In the first period these counts must reach NREACHES here and may not exceed it in the check
    // below, so together the two tests demand exact equality.
    if (s.IRDBND < s.NREACHES) stop("IRDBND MUST BE EQUAL TO NREACHES ON THE FIRST STRESS PERIOD");
    if (s.IRDGEO < s.NREACHES) {
      put("/,/,1X,\"ERROR CANNOT REUSE REACH GEOMETRY DATA FOR \",\"SURFACE-WATER ROUTING PACKAGE ON FIRST STRESS "
          "PERIOD\"");
      stop("IRDGEO MUST BE EQUAL TO NREACHES ON THE FIRST STRESS PERIOD");
    }
    if (s.NAUX >= 1 && s.IRDAUX < s.NREACHES) stop("IRDAUX MUST BE EQUAL TO NREACHES ON THE FIRST STRESS PERIOD");
  }
  const struct {
    int v;
    const char* name;
  } counts[] = {{s.IRDBND, "IRDBND"}, {s.IRDRAI, "IRDRAI"}, {s.IRDEVP, "IRDEVP"}, {s.IRDLIN, "IRDLIN"},
                {s.IRDGEO, "IRDGEO"}, {s.IRDSTR, "IRDSTR"}, {s.IRDSTG, "IRDSTG"}, {s.IRDAUX, "IRDAUX"}};
  // Only the upper limit is common to the eight counts. With NREACHES 40, a count of 41 stops
  // while 0 and -1 pass, because zero and negative counts have meanings of their own.
  for (const auto& c : counts)
    if (c.v > s.NREACHES) stop(std::string(c.name) + " MUST NOT EXCEED NREACHES");
  // A negative count reads nothing but a grid array (IRDRAI, IRDEVP,
  // IRDLIN, IRDSTG), and a negative IRDGEO still has the period's volume
  // check run.  The array form of IRDSTG gives a stage to its first |IRDSTG|
  // reaches: past NREACHES there is no reach to take one.
  if (s.IRDSTG < -s.NREACHES)
    it.refuse("SWR item 5: the array form of IRDSTG uses at most NREACHES " + std::to_string(s.NREACHES) + " stages",
              std::to_string(s.IRDSTG));
  return true;
}

// ---- item 6 -------------------------------------------------------------------
void read_item6(SwrState& s, Unit& in) {
  SGWF2SWR7DSHEAD("6");
  SGWF2SWR7SKIPCOMMENTS(in);
  const SwrList l = SGWF2SWR7READLIST(in, 2, s.IRDBND, 0, s.ISWRPRT, "item 6");
  const int nlay = gbl().NLAY;
  // Rows are applied in the order read, so when a reach is listed twice its last row decides both
  // the boundary type and the remembered input place.
  for (int r = 1; r <= l.nlist; ++r) {
    const InputPlace& at = l.place[static_cast<std::size_t>(r - 1)];
    const int n = swr_whole(l.at(1, r), at, "item 6: the reach number");
    if (n < 1 || n > s.NREACHES) bad_reach("INPUT ITEM 6: SWR BOUNDARY", r, n, s.NREACHES, at);
    SwrReach& rc = s.reach(n);
    rc.ISWRBND = swr_whole(l.at(2, r), at, "item 6: ISWRBND");
    s.bnd_place[static_cast<std::size_t>(n - 1)] = at;
    if (rc.ISWRBND == 0) {
      // An inactive reach gets an active layer one past the model's last (4 in a three-layer
      // model), a number that matches no real layer. Its flow terms are zeroed so that values from
      // an earlier period do not linger.
      rc.LAYACT = nlay + 1;
      rc.QTERMS.fill(0.0);
    }
  }
}

void echo_boundaries(const SwrState& s) {
  put("/,1X,\"SURFACE-WATER ROUTING BOUNDARY DATA \",/,1X,\"     REACH\",1X,\"   ISWRBND\",1X,\"BND TYPE       \",/,"
      "1X,36(\"-\")");
  for (int n = 1; n <= s.NREACHES; ++n) {
    // The sign of ISWRBND carries the type: below 0 the stage is held constant, 0 is inactive,
    // above 0 is active.
    const int b = s.reach(n).ISWRBND;
    const std::string type = b < 0 ? "CONSTANT STAGE" : b == 0 ? "INACTIVE" : "ACTIVE";
    // The text is right-aligned in 15 characters. The padding count is unsigned, so a new type
    // name must not be longer than 15.
    put("1X,2(I10,1X),A", n, b, std::string(15 - type.size(), ' ') + type);
  }
}

// ---- items 7, 8 and 9 ---------------------------------------------------------------
struct Forcing {
  int count;
  // The last character must be the A of the list form: read_forcing replaces it with B to label
  // the array form, so 7A becomes 7B.
  const char* list_label;  // "7A"
  const char* array_label;
  const char* error_label;
  // A pointer to member selects the reach field to fill, which lets one routine serve rainfall,
  // evaporation and lateral inflow.
  double SwrReach::*value;
  std::vector<InputPlace> SwrState::*place;  // where each reach's value was read (null: not kept)
  bool skip_comments;       // 9A opens its list without passing over comments
  bool by_length;           // 9B shares a cell's value among a group's reaches by length
};

// The sign of the count selects the form: positive reads that many list rows and changes only the
// reaches they name, negative reads a whole grid array and sets every reach, and 0 leaves the
// values of the last period in force.
void read_forcing(SwrState& s, Unit& in, const Forcing& f) {
  if (f.count > 0) {
    SGWF2SWR7DSHEAD(f.list_label);
    if (f.skip_comments) SGWF2SWR7SKIPCOMMENTS(in);
    const std::string what = std::string("item ") + f.list_label;
    const SwrList l = SGWF2SWR7READLIST(in, 2, f.count, 0, s.ISWRPRT, what, !f.skip_comments);
    for (int r = 1; r <= l.nlist; ++r) {
      const InputPlace& at = l.place[static_cast<std::size_t>(r - 1)];
      const int n = swr_whole(l.at(1, r), at, what + ": the reach number");
      if (n < 1 || n > s.NREACHES) bad_reach(f.error_label, r, n, s.NREACHES, at);
      s.reach(n).*f.value = SGWF2SWR7REALTODBL(l.at(2, r));
      if (f.place) (s.*f.place)[static_cast<std::size_t>(n - 1)] = at;
    }
  } else if (f.count < 0) {
    std::string label(f.list_label);
    label.back() = 'B';
    SGWF2SWR7DSHEAD(label);
    SGWF2SWR7SKIPCOMMENTS(in);
    const ModelGlobal& g = gbl();
    Array<float> a = Array<float>::make(g.NCOL, g.NROW);
    ValuePlaces places;
    UREAD2DREAL(a.flat(), f.array_label, g.NROW, g.NCOL, 0, in.number(), units().listing_unit(), &places);
    // The size of a negative count is not used: every reach takes the value of its own cell, so
    // reaches sharing a cell start from the same number.
    for (SwrReach& rc : s.REACH) {
      double v = SGWF2SWR7REALTODBL(a(rc.JRCHCOL, rc.IRCHROW));
      if (f.by_length) {
        // The reach gets the part of the cell's value that its length has in the group's length: a
        // value of 100 with a reach of 30 in a group of 120 gives 25. A group of zero length gives
        // 0 instead of a division by zero.
        const double len = s.group(rc.IRG).GRPDLEN;
        v = len != 0.0 ? v * rc.DLEN / len : 0.0;
      }
      rc.*f.value = v;
      if (f.place) {
        // The places are stored row by row from index 0, while reaches count rows and columns from
        // 1. With 10 columns, row 2 and column 3 give 1 * 10 + 2 = 12.
        const std::size_t cell = static_cast<std::size_t>(rc.IRCHROW - 1) * static_cast<std::size_t>(g.NCOL) +
                                 static_cast<std::size_t>(rc.JRCHCOL - 1);
        (s.*f.place)[static_cast<std::size_t>(rc.REACHNO - 1)] = places.at(cell);
      }
    }
  }
}

// The rainfall and evaporation of every reach are checked while the stress
// table is printed (ISWRPRT > 0 and a list read); otherwise a negative rate
// stands, and the routing takes it as none (a warning says so).
void check_and_echo_forcing(const SwrState& s) {
  if (s.IRDRAI == 0 && s.IRDEVP == 0 && s.IRDLIN == 0) return;
  // The table is printed only when at least one of the three was read as a list. A period with
  // nothing but grid arrays is still checked, but a negative rate then gives a warning and not a
  // stop.
  const bool print = s.ISWRPRT > 0 && (s.IRDRAI > 0 || s.IRDEVP > 0 || s.IRDLIN > 0);
  if (print)
    put("/,1X,\"SURFACE-WATER ROUTING REACH STRESS DATA \",/,1X,\"     REACH\",1X,\"      RAIN\",1X,\"      EVAP\",1X,"
        "\"  QLATFLOW\",/,1X,43(\"-\")");
  for (int n = 1; n <= s.NREACHES; ++n) {
    const SwrReach& rc = s.reach(n);
    const struct {
      double v;
      const char* message;
      const char* what;
      const InputPlace& at;
    } rates[] = {
        {rc.RAIN, "POSITIVE REACH RAIN VALUE REQUIRED", "rainfall", s.rain_place[static_cast<std::size_t>(n - 1)]},
        {rc.EVAP, "POSITIVE REACH EVAP VALUE REQUIRED", "evaporation", s.evap_place[static_cast<std::size_t>(n - 1)]}};
    for (const auto& q : rates) {
      // Rainfall and evaporation are tested even when only lateral inflow was read. Lateral inflow
      // itself is not tested, so it may be negative.
      if (!(q.v < 0.0)) continue;
      // A rate from a tabular series has no line of this file.
      const bool placed = !q.at.file.empty();
      const std::string said = "reach " + std::to_string(n) + " has " + q.what + " " + value_text(q.v);
      if (print && placed) stop_with_text_at(units().listing(), fstr("1X,A/1X,A", q.message, said), q.at);
      if (print) stop_with_text(units().listing(), fstr("1X,A/1X,A", q.message, said));
      line(" WARNING: SWR: " + said + (placed ? " (" + place_text(q.at) + ")" : std::string()) +
           "; a negative rate adds nothing to the reach");
    }
    if (print) put("1X,1(I10,1X),3(E10.3,1X)", n, rc.RAIN, rc.EVAP, rc.QLATFLOW);
  }
}

// ---- direct runoff -----------------------------------------------------------------------
void SGWF2SWR7DIRRUNOFF(SwrState& s) {
  // Direct runoff comes from a file of its own. Each call consumes that file's next control line,
  // so the file advances only in periods that get past item 5 with new data.
  Unit& u = input_unit(s.IUDIRUNOFF, {}, "SWR direct-runoff file");
  SwrItems it = swr_dataset(u, "DIRECT RUNOFF", "the direct-runoff line (IDRREAD ...)");
  const int iread = it.integer("IDRREAD");
  // With no new data the line's other flags are not read, and the map, multiplier and values of
  // the earlier period stay as they are.
  if (iread <= 0) return;
  const int imap = it.integer("IDRMAP"), imult = it.integer("IDRMULT"), ival = it.integer("IDRVAL");
  const ModelGlobal& g = gbl();
  const int iout = units().listing_unit();
  // Each of the three arrays is replaced only when its own flag is positive, so a period can renew
  // the values and keep the map. The order of the blocks is the order of the arrays in the file.
  if (imap > 0) {
    SGWF2SWR7SKIPCOMMENTS(u);
    ValuePlaces places;
    UREAD2DINT(s.DRIMAP.flat(), "      DIRECT RUNOFF IMAP", g.NROW, g.NCOL, 0, u.number(), iout, &places);
    // The runoff of a cell goes to the reach it names.
    for (std::size_t c = 0; c < s.DRIMAP.size(); ++c) {
      // The map is checked as soon as it is read, while the place of each cell's number is still
      // known and can be named in the message.
      const int r = s.DRIMAP.flat()[c];
      if (r < 0 || r > s.NREACHES)
        stop_input(places.at(c), "SWR direct runoff: a cell's reach must be 0 (none) to NREACHES " +
                                     std::to_string(s.NREACHES),
                   std::to_string(r));
    }
  }
  if (imult > 0) {
    SGWF2SWR7SKIPCOMMENTS(u);
    UREAD2DREAL(s.DRMULT.flat(), "DIRECT RUNOFF MULTIPLIER", g.NROW, g.NCOL, 0, u.number(), iout);
  }
  if (ival > 0) {
    SGWF2SWR7SKIPCOMMENTS(u);
    UREAD2DREAL(s.DRVALUE.flat(), "     DIRECT RUNOFF VALUE", g.NROW, g.NCOL, 0, u.number(), iout);
    // The values are multiplied by the cell's area in place: 0.002 in a cell of 100 by 50 becomes
    // 10. This must stay inside the branch that has just read them, or values kept from an earlier
    // period would be scaled again.
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) s.DRVALUE(j, i) = s.DRVALUE(j, i) * g.DELR(j) * g.DELC(i);
  }
}

// ---- items 10 and 11 -----------------------------------------------------------------------
struct Geometry {
  // One item 11 record, before it is applied to reaches. Fields that the record's type or
  // conductance option does not read keep their 0.
  int IGEONUM = 0, IGEOTYPE = 0, IGCNDOP = 0, NGEOPTS = 0;
  double GMANNING = 0, GWIDTH = 0, GBELEV = 0, GSSLOPE = 0, GCND = 0, GLK = 0, GCNDLN = 0, GETEXTD = 0;
  std::vector<double> pts;  // NGEOPTS rows of 5
  InputPlace at;            // the record's line
  // Row and column count from 1. A row always takes five places, even for a cross-section that
  // fills only two, so row 2 starts at index 5.
  double pt(int row, int col) const { return pts[static_cast<std::size_t>(row - 1) * 5 + static_cast<std::size_t>(col - 1)]; }
};

// Here n is the position of the record in item 11, not a reach number. The name must have at most
// ten characters, since the padding count is unsigned.
[[noreturn]] void negative_item(int n, const char* name, double v, const InputPlace& at) {
  stop_with_text_at(
      units().listing(),
      fstr("/,/,1X,\"ERROR REACH ITEM\",I10,\" WITH SPECIFIED \",A10,\" = \",F15.7,\" IS LESS THAN ZERO\"", n,
           std::string(10 - std::string_view(name).size(), ' ') + name, v),
      at);
}

// Reads one record, and then its point list if the type has one. The fields stand on the line
// without names, and which of them are present depends on IGEOTYPE and IGCNDOP, so the order of
// the reads is the input format and cannot be rearranged.
Geometry read_geometry(SwrBlock& b, int n, int iswrprt, bool surface_only) {
  Geometry g;
  SGWF2SWR7SKIPCOMMENTS(*b.unit);
  SwrItems it(*b.unit, "11", "an item 11 geometry record", SwrEnd::Stop);
  const InputPlace at = it.place();
  g.at = at;
  auto real = [&](const char* name) { return SGWF2SWR7REALTODBL(it.real(name)); };
  g.IGEONUM = it.integer("IGEONUM");
  g.IGEOTYPE = it.integer("IGEOTYPE");
  if (g.IGEOTYPE < 1 || g.IGEOTYPE > 5)
    stop_input(at, "SWR item 11: IGEOTYPE must be 1 to 5", std::to_string(g.IGEOTYPE));
  g.IGCNDOP = it.integer("IGCNDOP");
  if (g.IGCNDOP < 0 || g.IGCNDOP > 3) stop_input(at, "SWR item 11: IGCNDOP must be 0 to 3", std::to_string(g.IGCNDOP));
  g.GMANNING = real("GMANNING");
  if (g.GMANNING < 0.0) negative_item(n, "GMANNING", g.GMANNING, at);
  // Types without points still count one, which gives pts a single row of zeros and keeps the
  // later size arithmetic positive.
  g.NGEOPTS = 1;
  if (g.IGEOTYPE == 3 || g.IGEOTYPE == 4) {
    g.NGEOPTS = it.integer("NGEOPTS");
    // A cross-section needs a segment; a table needs a point to interpolate.
    const int least = g.IGEOTYPE == 3 ? 2 : 1;
    if (g.NGEOPTS < least || g.NGEOPTS > 100000)
      stop_input(at, "SWR item 11: NGEOPTS of an IGEOTYPE " + std::to_string(g.IGEOTYPE) + " geometry must be " +
                         std::to_string(least) + " to 100000",
                 std::to_string(g.NGEOPTS));
  }
  if (g.IGEOTYPE == 1 || g.IGEOTYPE == 2) {
    g.GWIDTH = real("GWIDTH");
    // The limit also refuses zero and negative widths. SGWF2SWR7RCHRATING uses the width as the
    // least top width of each row above the bottom one.
    if (g.GWIDTH < 1.0e-6)
      stop_with_text_at(
          units().listing(),
          fstr("/,/,1X,\"ERROR REACH ITEM\",I10,\" WITH SPECIFIED \",A10,\" = \",G15.7,\" IS LESS THAN\",1X,"
               "G15.7",
               n, std::string("    GWIDTH"), g.GWIDTH, 1.0e-6),
          at);
    g.GBELEV = real("GBELEV");
  }
  if (g.IGEOTYPE == 2) {
    g.GSSLOPE = real("GSSLOPE");
    if (g.GSSLOPE < 0.0) negative_item(n, "GSSLOPE", g.GSSLOPE, at);
  }
  // A surface-water-only run exchanges nothing: a record that ends before
  // its conductance (or leakance) gives none.  A coupled run needs it
  // written, 0 for no exchange.
  const SwrEnd exchange_end = surface_only ? SwrEnd::Zero : SwrEnd::Stop;
  if (g.IGCNDOP == 0) {
    g.GCND = SGWF2SWR7REALTODBL(it.real("GCND", exchange_end));
    if (g.GCND < 0.0) negative_item(n, "GCND", g.GCND, at);
  }
  if (g.IGCNDOP == 1 || g.IGCNDOP == 3) {
    // Only option 1 may leave the leakance out in a surface-water-only run. Under option 3 GCNDLN
    // follows it on the line, so it has to be written to keep the two fields apart.
    g.GLK = SGWF2SWR7REALTODBL(it.real("GLK", g.IGCNDOP == 1 ? exchange_end : SwrEnd::Stop));
    if (g.GLK < 0.0) negative_item(n, "GLK", g.GLK, at);
  }
  if (g.IGCNDOP == 2 || g.IGCNDOP == 3) {
    g.GCNDLN = real("GCNDLN");
    if (g.GCNDLN < 0.0) negative_item(n, "GCNDLN", g.GCNDLN, at);
    // The cell's conductivity acts over this thickness: it divides.
    if (g.GCNDLN == 0.0)
      stop_input(at, "SWR item 11: GCNDLN of geometry " + std::to_string(g.IGEONUM) +
                         " must be greater than 0 for IGCNDOP 2 and 3",
                 value_text(g.GCNDLN));
  }
  if (g.IGEOTYPE == 5) g.GETEXTD = real("GETEXTD");
  g.pts.assign(static_cast<std::size_t>(std::max(g.NGEOPTS, 0)) * 5, 0.0);
  if (g.IGEOTYPE == 3 || g.IGEOTYPE == 4) {
    SGWF2SWR7SKIPCOMMENTS(*b.unit);
    // A cross-section row is distance and elevation. A table row is elevation, volume, wetted
    // perimeter, surface area and cross-section area, the order in which SGWF2SWR7RCHRATING copies
    // the columns.
    const int ncols = g.IGEOTYPE == 3 ? 2 : 5;
    const SwrList l = SGWF2SWR7READLIST(*b.unit, ncols, g.NGEOPTS, 0, iswrprt, "the points of an item 11 geometry");
    for (int r = 1; r <= g.NGEOPTS; ++r)
      for (int c = 1; c <= ncols; ++c)
        g.pts[static_cast<std::size_t>(r - 1) * 5 + static_cast<std::size_t>(c - 1)] = SGWF2SWR7REALTODBL(l.at(c, r));
    // A cross-section may fold back (an undercut bank): a segment whose
    // distance decreases takes its width off the section.  A table is read
    // along its elevations: they may repeat (a step of its columns) but
    // not fall back.
    if (g.IGEOTYPE == 4)
      for (int r = 2; r <= g.NGEOPTS; ++r)
        if (g.pt(r, 1) < g.pt(r - 1, 1))
          stop_input(l.place[static_cast<std::size_t>(r - 1)],
                     "SWR item 11: the elevations of a specified table must not decrease; point " + std::to_string(r) +
                         " comes after " + value_text(g.pt(r - 1, 1)),
                     value_text(g.pt(r, 1)));
  }
  return g;
}

}  // namespace

// Stores the geometry on the reach, then builds its rating table: first the ascending elevations
// in ELEV, then area, volume, perimeter, top width and surface area at each of them. The reach's
// GELEVOFF and DLEN are inputs and must be set before the call. One geometry may be applied to
// many reaches, since everything that depends on the reach is worked out here.
void SGWF2SWR7RCHRATING(SwrState& s, int reach, int igeotype, int igcndop, int ngeopts, double gmanning,
                        double gwidth, double gbelev, double gsslope, double gcnd, double glk, double gcndln,
                        double getextd, const std::vector<double>& pts) {
  const ModelGlobal& g = gbl();
  SwrReach& rc = s.reach(reach);
  auto pt = [&](int row, int col) { return pts[static_cast<std::size_t>(row - 1) * 5 + static_cast<std::size_t>(col - 1)]; };
  rc.NGEOPTS = ngeopts;
  rc.IGEOTYPE = igeotype;
  rc.IGCNDOP = igcndop;
  rc.GMANNING = gmanning;
  rc.GSSLOPE = gsslope;
  rc.GCND = gcnd;
  rc.GLK = glk;
  rc.GCNDLN = gcndln;
  rc.GWIDTH = gwidth;
  rc.GETEXTD = igeotype == 5 ? getextd : 0.0;
  rc.GBELEV = gbelev;
  // Options 0 and 1 connect the reach to the aquifer only with a value above 0. Options 2 and 3
  // connect it without that test.
  if ((igcndop == 0 && gcnd > 0.0) || (igcndop == 1 && glk > 0.0) || igcndop == 2 || igcndop == 3) rc.IAQCONN = 1;
  // The offset shifts the geometry's elevations for this reach alone: a bottom of 10 with an
  // offset of -0.5 lies at 9.5 here.
  const double off = rc.GELEVOFF;
  const double ztop = static_cast<double>(g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, 0));
  if (igeotype == 3) {
    rc.XSECDIST.resize(static_cast<std::size_t>(ngeopts));
    rc.XSECELEV.resize(static_cast<std::size_t>(ngeopts));
    for (int i = 1; i <= ngeopts; ++i) {
      rc.XSECDIST[static_cast<std::size_t>(i - 1)] = pt(i, 1);
      rc.XSECELEV[static_cast<std::size_t>(i - 1)] = pt(i, 2) + off;
    }
  }
  // The table branch below appends its rows, so rows left by an earlier period must go first.
  rc.ELEV.clear();
  double zb = 0, zt = 0, W = 0, L = rc.DLEN;
  switch (igeotype) {
    case 1:
    case 2:
      zb = gbelev + off;
      rc.GTOPELEV = ztop;
      // The table has to extend above the bottom. With the cell top at 100, a bottom at 95 gives
      // 100, while a bottom at 102, above the land surface, gives 107.
      zt = zb > ztop ? zb + 5.0 : ztop;
      W = gwidth;
      break;
    case 3: {
      const auto [lo, hi] = std::minmax_element(rc.XSECELEV.begin(), rc.XSECELEV.end());
      zb = *lo;
      // The section's top is its highest point, but no higher than the cell top. The elevations of
      // the table still run up to the cell top and beyond.
      rc.GTOPELEV = std::min(ztop, *hi);
      zt = ztop;
      break;
    }
    case 4: {
      // The first row is the lowest one, since read_geometry refuses a table whose elevations
      // fall.
      zb = pt(1, 1) + off;
      double hi = pt(1, 1);
      for (int i = 2; i <= ngeopts; ++i) hi = std::max(hi, pt(i, 1));
      rc.GTOPELEV = std::min(ztop, hi + off);
      zt = ztop;
      // The table's volumes and surface areas already stand for the whole reach, so the length is
      // set to 1 and the input length of the reach is replaced.
      L = 1.0;
      rc.DLEN = 1.0;
      break;
    }
    case 5:
      zb = ztop;
      rc.GTOPELEV = ztop;
      zt = ztop + 5.0;
      // This type covers the whole cell: width and length come from the grid spacing and replace
      // those given for the reach, and the bottom is the cell top.
      W = g.DELR(rc.JRCHCOL);
      rc.GWIDTH = W;
      L = g.DELC(rc.IRCHROW);
      rc.DLEN = L;
      break;
    default:
      // read_geometry refuses types outside 1 to 5, so its records do not get here. The emptied
      // table leaves NRTPTS at 0, which read_geometry_items treats as a reach without a geometry.
      rc.NRTPTS = 0;
      rc.XAREA.clear(), rc.VOL.clear(), rc.WETPER.clear(), rc.TOPW.clear(), rc.SURFA.clear();
      rc.SURFAMAX = 0.0;
      return;
  }
  // From here on GBELEV is the bottom with the offset included. The layer choice and the check of
  // the starting stages both rely on that.
  rc.GBELEV = zb;
  constexpr double eps = 1.0e-6;
  std::vector<double>& E = rc.ELEV;
  if (igeotype == 4) {
    // Rows stay one to one with the input points, repeated elevations included. Removing
    // duplicates here would shift them against the other columns copied by row number below.
    for (int i = 1; i <= ngeopts; ++i) E.push_back(pt(i, 1) + off);
  } else if (igeotype == 3) {
    const auto [lo, hi] = std::minmax_element(rc.XSECELEV.begin(), rc.XSECELEV.end());
    const double zmin = *lo, zmax = *hi;
    const double d = (zmax + eps - zmin) / 10.0;
    // Each point of the section becomes a table elevation, so no segment bends between two rows
    // and the sums below can treat each step as straight.
    E = rc.XSECELEV;
    E.push_back(zmin + eps);
    E.push_back(zt);
    E.push_back(zt + eps);
    E.push_back(10.0 + *std::max_element(E.begin(), E.end()));
    for (int k = 1; k <= 9; ++k) E.push_back(zmin + eps + k * d);
    // The loops below work with differences between neighbouring rows and carry sums upward, so
    // the elevations must be ascending and distinct at this point.
    SGWF2SWR7UNIQUE(E);
  } else {
    // Nine points divide the depth into about ten equal steps: a bottom at 0 and a top at 10 give
    // points near 1, 2 and so on to 9. With a bottom exactly at the cell top the step is 0 and the
    // nine points fall together on zb + eps.
    const double d = zt > zb ? (zt + eps - zb) / 10.0 : 0.0;
    // The row just above the bottom exists because the bottom row of a channel is all zeros: the
    // width jumps from 0 to its full value within eps instead of growing over the whole first
    // step.
    E = {zb, zb + eps, zt, zt + eps, zt + 10.0};
    for (int k = 1; k <= 9; ++k) E.push_back(zb + eps + k * d);
    SGWF2SWR7UNIQUE(E);
  }
  const int n = static_cast<int>(E.size());
  rc.NRTPTS = n;
  const auto N = static_cast<std::size_t>(n);
  rc.XAREA.assign(N, 0.0);
  rc.VOL.assign(N, 0.0);
  rc.WETPER.assign(N, 0.0);
  rc.TOPW.assign(N, 0.0);
  rc.SURFA.assign(N, 0.0);
  auto at = [](std::vector<double>& v, int i) -> double& { return v[static_cast<std::size_t>(i - 1)]; };
  if (igeotype == 4) {
    for (int i = 1; i <= n; ++i) {
      at(rc.VOL, i) = pt(i, 2);
      at(rc.WETPER, i) = pt(i, 3);
      at(rc.SURFA, i) = pt(i, 4);
      at(rc.XAREA, i) = pt(i, 5);
    }
  } else if (igeotype == 5) {
    for (int i = 1; i <= n; ++i) {
      // Unlike a channel, the bottom row here already has the full width and surface area. Only
      // area and volume start at 0.
      at(rc.WETPER, i) = W;
      at(rc.TOPW, i) = W;
      at(rc.SURFA, i) = L * W;
      if (i >= 2) {
        at(rc.XAREA, i) = W * (at(E, i) - zb);
        at(rc.VOL, i) = L * W * (at(E, i) - zb);
      }
    }
  } else if (igeotype == 1 || igeotype == 2) {
    // Each row adds one step to the row below. With W 10, a side slope of 0.5 and a step of 1, r
    // is 2: the area grows by (10 + 2) * 1 = 12, the top width becomes 14 and the two banks add 2
    // * sqrt(1 + 4), about 4.47, to the perimeter.
    for (int i = 2; i <= n; ++i) {
      const double dh = at(E, i) - at(E, i - 1);
      const double r = igeotype == 2 && gsslope > 0.0 ? dh / gsslope : 0.0;
      // Above zt the banks no longer spread or add perimeter; the section goes on upward with the
      // width it had there.
      const double f = at(E, i) > zt ? 0.0 : 1.0;
      // Row 1 has width 0, so the maximum supplies the channel width for the first step. Later
      // rows already carry at least W.
      const double B = std::max(at(rc.TOPW, i - 1), W);
      at(rc.XAREA, i) = at(rc.XAREA, i - 1) + (B + f * r) * dh;
      at(rc.VOL, i) = L * at(rc.XAREA, i);
      // A rectangular channel is taken as wide: its walls add no perimeter.
      const double side = igeotype == 2 ? 2.0 * f * std::sqrt(dh * dh + r * r) : 0.0;
      at(rc.WETPER, i) = std::max(at(rc.WETPER, i - 1), W) + side;
      at(rc.TOPW, i) = B + 2.0 * f * r;
      at(rc.SURFA, i) = std::max(at(rc.SURFA, i - 1), L * W) + 2.0 * f * L * r;
    }
  } else {
    // Scratch columns for one segment at a time. They need no clearing between segments: every
    // branch below writes all four values of a row, and a row looks back only at rows of the same
    // segment.
    std::vector<double> tw(N), wp(N), xa(N), sa(N);
    const std::vector<double>& X = rc.XSECDIST;
    const std::vector<double>& Z = rc.XSECELEV;
    for (int p = 2; p <= ngeopts; ++p) {
      const double x0 = X[static_cast<std::size_t>(p - 2)], x1 = X[static_cast<std::size_t>(p - 1)];
      const double z0 = Z[static_cast<std::size_t>(p - 2)], z1 = Z[static_cast<std::size_t>(p - 1)];
      const double dx = x1 - x0, dz = std::fabs(z1 - z0);
      // The slope keeps the sign of dx, so a segment that runs backward yields a negative width
      // and area. A vertical segment gets 0 and is handled as adding wall but no width.
      const double slope = std::fabs(dx) > 0.0 ? dz / dx : 0.0;
      for (int j = 1; j <= n; ++j) {
        const std::size_t k = static_cast<std::size_t>(j - 1);
        const double twp = j > 1 ? tw[k - 1] : 0.0, wpp = j > 1 ? wp[k - 1] : 0.0, xap = j > 1 ? xa[k - 1] : 0.0;
        const double e = E[k];
        const double dh = j > 1 ? e - E[k - 1] : 0.0;
        // Perimeter stops growing once both this row and the one below lie above zt. The first row
        // past zt still counts.
        const double f = (e > zt && (j == 1 || E[k - 1] > zt)) ? 0.0 : 1.0;
        // The segment is dry up to and including its lower end. The table's first row is the
        // lowest point of the section, so it ends here for each segment.
        if (e <= z0 && e <= z1) {
          tw[k] = wp[k] = xa[k] = sa[k] = 0.0;
        } else if (e > z0 && e > z1) {
          // Fully covered: the water above the segment grows as a rectangle of its whole width.
          // The perimeter is the full length of the segment, or the value of the row below once f
          // is 0.
          xa[k] = xap + dh * dx;
          tw[k] = dx;
          sa[k] = dx * L;
          wp[k] = f != 0.0 ? std::sqrt(dx * dx + dz * dz) : wpp;
        } else {
          // Partly covered: c is the width gained in this step. For a segment 4 wide that falls
          // from 10 to 8 the slope is 0.5; rising from 8 to 9 gives c 2 and area 1, and rising to
          // 10 gives width 4 and area 1 + (2 + 1) * 1 = 4, the full triangle.
          const double c = std::fabs(slope) > 0.0 ? dh / slope : dx;
          tw[k] = twp + c;
          sa[k] = (twp + c) * L;
          xa[k] = xap + (twp + c / 2.0) * dh;
          wp[k] = wpp + f * std::sqrt(dh * dh + c * c);
        }
      }
      // The section is the sum of its segments, with signs kept, so an undercut's backward segment
      // takes its part off again.
      for (std::size_t k = 0; k < N; ++k) {
        rc.XAREA[k] += xa[k];
        rc.VOL[k] += L * xa[k];
        rc.WETPER[k] += wp[k];
        rc.TOPW[k] += tw[k];
        rc.SURFA[k] += sa[k];
      }
    }
  }
  double smax = 0.0;
  for (int i = 2; i <= n; ++i) smax = std::max(smax, at(rc.SURFA, i));
  // The product is formed in single precision and widened afterwards; computing it in double could
  // change the last digits of the cap.
  const float area = g.DELR(rc.JRCHCOL) * g.DELC(rc.IRCHROW);
  // The largest surface area is capped at the cell's area: a reach whose table reaches 6000 in a
  // cell of 5000 gets 5000.
  rc.SURFAMAX = std::min(smax, static_cast<double>(area));
}

// Finds the first and last layer that the reach touches from GTOPELEV and GBELEV, so the rating
// table must be built first. A KRCH of 1 or more overrides the elevations and puts the reach in
// that single layer.
void swr_reach_layers(SwrReach& rc, int n) {
  const ModelGlobal& g = gbl();
  if (rc.KRCH >= 1) {
    rc.LAYSTR = rc.LAYEND = rc.KRCH;
    return;
  }
  if (rc.IGEOTYPE == 5) {
    put("/,/,1X,\"KRCH MUST BE SET TO 1 FOR REACH\",1X,I5,1X,\"WHICH IS SPECIFIED WITH IGEOTYPE =\",1X,I5,/,1X,"
        "\"TERMINATING SIMULATION.\"",
        n, rc.IGEOTYPE);
    swr_stop("KRCH MUST BE SET TO 1 IF IGEOTYPE = 5");
  }
  if (g.NLAY == 1) {
    rc.LAYSTR = rc.LAYEND = 1;
    return;
  }
  auto layer_of = [&](double z) {
    int found = 0;
    // The search does not stop at the first match, so an elevation on the boundary of two layers
    // belongs to the lower one: with layer 1 from 100 to 90 and layer 2 from 90 to 70, 90 gives
    // layer 2.
    for (int k = 1; k <= g.NLAY; ++k) {
      const double top = g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, g.LAYBOTIDX(k) - 1);
      const double bot = g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, g.LAYBOTIDX(k));
      if (bot <= z && z <= top) found = k;
    }
    if (found != 0) return found;
    if (z > static_cast<double>(g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, 0))) return 1;
    // Reached for an elevation in a gap between layers or below the last one. The deepest layer
    // whose bottom lies above it is taken: with bottoms at 90 and 70 and a gap from 90 to 86, 88
    // gives layer 1, and 60 gives layer 2. An elevation above the cell top has already been given
    // layer 1.
    int above = 1;
    for (int k = 1; k <= g.NLAY; ++k)
      if (z < static_cast<double>(g.BOTELEV(rc.JRCHCOL, rc.IRCHROW, g.LAYBOTIDX(k)))) above = k;
    return above;
  };
  rc.LAYSTR = layer_of(rc.GTOPELEV);
  // The last layer is never above the first, so each reach counts at least one layer when NRCHLAY
  // is summed.
  rc.LAYEND = std::max(layer_of(rc.GBELEV), rc.LAYSTR);
}

namespace {

// A cross-section may fold back (an undercut bank), but one whose bank runs
// back past the other bank, or whose points run from right to left, has a
// water width below 0 at some elevation, and with it negative areas and
// volumes.  The width is linear between the table's elevations (each point
// of the section is one), so the table shows the narrowest.
void check_section_width(const SwrReach& rc, const Geometry& g) {
  const auto [lo, hi] = std::minmax_element(rc.XSECDIST.begin(), rc.XSECDIST.end());
  // The tolerance follows the size of the section: for one 100 wide, only a width below about
  // -1.0e-7 is refused.
  const double noise = 1.0e-9 * (*hi - *lo);  // the rounding of the segments' sums
  std::size_t k = 0;
  for (std::size_t j = 1; j < rc.TOPW.size(); ++j)
    if (rc.TOPW[j] < rc.TOPW[k]) k = j;
  if (rc.TOPW.empty() || !(rc.TOPW[k] < -noise)) return;
  stop_input(g.at,
             "SWR item 11 (geometry " + std::to_string(g.IGEONUM) +
                 "): the points of a cross-section run from its left bank to its right, a bank folding back (an "
                 "undercut) no further than the other bank, so its water width is 0 or more; at elevation " +
                 value_text(rc.ELEV[k]) + " it is",
             value_text(rc.TOPW[k]));
}

void rating_title() {
  std::string t = "         N";
  for (const char* c : {"  ELEVATION [L]", " XSECTAREA [L2]", "    VOLUME [L3]", "WET. PERIM. [L]", "  TOP WIDTH [L]",
                        "SURF. AREA [L2]"})
    t += std::string(" ") + c;
  line(" " + t);
  std::string d(10, '-');
  for (int k = 0; k < 6; ++k) d += " " + std::string(15, '-');
  line(" " + d);
}

void rating_rows(const SwrReach& rc) {
  for (int i = 1; i <= rc.NRTPTS; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    put("1X,I10,6(1X,G15.7)", i, rc.ELEV[k], rc.XAREA[k], rc.VOL[k], rc.WETPER[k], rc.TOPW[k], rc.SURFA[k]);
  }
}

void echo_geometry_record(int n, const Geometry& g) {
  // A value that the geometry type does not use is printed as ten blanks, which keeps the later
  // columns under their headings.
  auto cell = [](bool has, double v) { return has ? fstr_field("G10.3", v) : std::string(10, ' '); };
  std::string row = fstr_field("1X,5(I10,1X)", n, g.IGEONUM, g.IGEOTYPE, g.IGCNDOP, g.NGEOPTS) + " ";
  const bool chan = g.IGEOTYPE == 1 || g.IGEOTYPE == 2;
  for (const std::string& c : {cell(true, g.GMANNING), cell(chan, g.GWIDTH), cell(chan, g.GBELEV),
                               cell(g.IGEOTYPE == 2, g.GSSLOPE), cell(g.IGCNDOP == 0, g.GCND),
                               cell(g.IGCNDOP == 1 || g.IGCNDOP == 3, g.GLK), cell(g.IGCNDOP == 2 || g.IGCNDOP == 3, g.GCNDLN),
                               cell(g.IGEOTYPE == 5, g.GETEXTD)})
    row += c + " ";
  line(row);
}

// Item 10 gives reaches a geometry number and an offset, and item 11 then defines each distinct
// number once. Each record is applied to its reaches as soon as it is read, so all of item 10 must
// be in place before the first record.
void read_geometry_items(SwrState& s, Unit& in, int kper) {
  SGWF2SWR7DSHEAD("10");
  SGWF2SWR7SKIPCOMMENTS(in);
  const SwrList l = SGWF2SWR7READLIST(in, 3, s.IRDGEO, 0, s.ISWRPRT, "item 10");
  std::vector<double> numbers;
  for (int r = 1; r <= l.nlist; ++r) {
    const InputPlace& at = l.place[static_cast<std::size_t>(r - 1)];
    const int n = swr_whole(l.at(1, r), at, "item 10: the reach number");
    if (n < 1 || n > s.NREACHES) bad_reach("INPUT ITEM 10: SWR REACH GEOMETRY DEFINITION", r, n, s.NREACHES, at);
    const int geo = swr_whole(l.at(2, r), at, "item 10: IGEONUM");
    // A number below 1 leaves the reach out: its IGEONUM stays at the -1 set at the start of the
    // period, and the rating table it already has stays in force.
    if (geo < 1) continue;
    SwrReach& rc = s.reach(n);
    rc.IGEONUM = geo;
    rc.GELEVOFF = SGWF2SWR7REALTODBL(l.at(3, r));
    // Marks the group as changed before SGWF2SWR7GRPRATING runs later in the period. The flags
    // were cleared when the period began.
    s.group(rc.IRG).IGRPRATE = 1;
    numbers.push_back(geo);
  }
  if (!numbers.empty()) SGWF2SWR7UNIQUE(numbers);
  const int m = static_cast<int>(numbers.size());

  SGWF2SWR7DSHEAD("11");
  SGWF2SWR7SKIPCOMMENTS(in);
  SwrBlock b = SGWF2SWR7OPENBLOCK(in, s.ISWRPRT);
  // Exactly m records are read for m distinct numbers. A record that repeats a number, or has one
  // that item 10 did not give, therefore leaves another number undefined, and the check after the
  // loop stops the run.
  std::vector<bool> defined(static_cast<std::size_t>(m), false);
  for (int n = 1; n <= m; ++n) {
    const Geometry g = read_geometry(b, n, s.ISWRPRT, s.surface_only);
    // The binary search relies on the numbers being in ascending order after SGWF2SWR7UNIQUE. They
    // are small whole numbers held as doubles, so the equality test is exact.
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), static_cast<double>(g.IGEONUM));
    if (it != numbers.end() && *it == g.IGEONUM) defined[static_cast<std::size_t>(it - numbers.begin())] = true;
    for (int r = 1; r <= s.NREACHES; ++r) {
      SwrReach& rc = s.reach(r);
      if (rc.IGEONUM < 1 || rc.IGEONUM != g.IGEONUM) continue;
      // The order matters: the rating sets GBELEV, GTOPELEV and the table, and the roughness,
      // width and layer steps after it work on the reach as just filled.
      SGWF2SWR7RCHRATING(s, r, g.IGEOTYPE, g.IGCNDOP, g.NGEOPTS, g.GMANNING, g.GWIDTH, g.GBELEV, g.GSSLOPE, g.GCND,
                         g.GLK, g.GCNDLN, g.GETEXTD, g.pts);
      swr_check_roughness(rc, r, g.at, "SWR item 11 (geometry " + std::to_string(g.IGEONUM) + ")");
      if (g.IGEOTYPE == 3) check_section_width(rc, g);
      swr_reach_layers(rc, r);
    }
    // The two totals are started afresh for each record and summed over all reaches, so the values
    // left after the last record are the complete ones and nothing is counted twice.
    s.NRCHAQ = 0;
    s.NRCHLAY = 0;
    for (const SwrReach& rc : s.REACH) {
      if (rc.IAQCONN != 0) ++s.NRCHAQ;
      s.NRCHLAY += rc.LAYEND - rc.LAYSTR + 1;
    }
    if (s.ISWRPRT >= 1) {
      if (n == 1) {
        put("/,/,1X,\"SURFACE-WATER ROUTING GENERIC GEOMETRY DATA \",\"FOR STRESS PERIOD\",I10", kper);
        line("");
        std::string t;
        for (const char* c : {"  GEO ITEM", "   IGEONUM", "  IGEOTYPE", "   IGCNDOP", "   NGEOPTS", "  GMANNING",
                              "    GWIDTH", "    GBELEV", "   GSSLOPE", "  CONDUCT.", "  LEAKANCE", "    GCNDLN",
                              "   GETEXTD"})
          t += std::string(c) + " ";
        line(" " + t);
        line(" " + std::string(142, '-'));
      }
      echo_geometry_record(n, g);
    }
  }
  if (b.close) swr_close_block(b);
  // Every geometry number that item 10 gave needs its record.
  for (int k = 0; k < m; ++k)
    if (!defined[static_cast<std::size_t>(k)])
      stop_input(InputPlace{in.path(), in.line_number()},
                 "SWR item 11: no record defines geometry number " + value_text(numbers[static_cast<std::size_t>(k)]) +
                     " that item 10 gives");
  // The routing interpolates in every reach's rating table.
  for (const SwrReach& rc : s.REACH)
    if (rc.NRTPTS < 1)
      stop_input(InputPlace{in.path(), in.line_number()},
                 "SWR items 10 and 11: every reach needs a geometry (IGEONUM of 1 or more); none for reach",
                 std::to_string(rc.REACHNO));
  if (s.I2DINVAR != 0) {
    // The cell map is rebuilt from nothing after geometry is read, so cells do not go on naming
    // reaches whose geometry has changed. If several such reaches lie in one cell, the last one is
    // kept.
    s.I2DRCH = 0;
    std::fill(s.RCH2DMAP.flat().begin(), s.RCH2DMAP.flat().end(), 0);
    std::fill(s.RCH2DVAL.flat().begin(), s.RCH2DVAL.flat().end(), 0.0);
    for (const SwrReach& rc : s.REACH)
      if (rc.IGEONUM >= 1 && rc.IGEOTYPE == 5) {
        s.I2DRCH = 1;
        s.RCH2DMAP(rc.JRCHCOL, rc.IRCHROW) = rc.REACHNO;
      }
  }
  if (s.ISWRPRT < 1) return;
  for (const SwrReach& rc : s.REACH) {
    if (rc.IGEONUM < 1) continue;
    if (rc.IGEOTYPE == 3) {
      line("");
      put("1X,\"IRREGULAR CROSS-SECTION FOR REACH =\",1X,I5", rc.REACHNO);
      line("          N H. DISTANCE [L]   ELEVATION [L]");
      line(" " + std::string(10, '-') + " " + std::string(15, '-') + " " + std::string(15, '-'));
      for (std::size_t k = 0; k < rc.XSECDIST.size(); ++k)
        put("1X,I10,1X,G15.7,1X,G15.7", static_cast<int>(k + 1), rc.XSECDIST[k], rc.XSECELEV[k]);
    } else if (rc.IGEOTYPE == 4) {
      line("");
      put("1X,\"SPECIFIED STAGE, AREA, VOLUME, WETTED PERIMETER, \",\"TOP WIDTH RELATION FOR REACH =\",1X,I5",
          rc.REACHNO);
      rating_title();
      rating_rows(rc);
    }
  }
  line("");
  line("");
  line(" REACH RATING CURVE DATA FOR STRESS PERIOD");
  line(" " + std::string(90, '-'));
  for (const SwrReach& rc : s.REACH) {
    if (rc.IGEONUM < 1) continue;
    line("");
    put("1X,\"REACH   =\",1X,I5", rc.REACHNO);
    put("1X,\"LAYSTR  =\",1X,I5", rc.LAYSTR);
    put("1X,\"LAYEND  =\",1X,I5", rc.LAYEND);
    rating_title();
    rating_rows(rc);
  }
}

// ---- items 14 and 15 -----------------------------------------------------------------------
// A list row of item `item` naming reach r, no reach of the model: passed
// over with a warning.
void warn_row_of_no_reach(const char* item, int row, int r, const InputPlace& at) {
  line(" WARNING: SWR item " + std::string(item) + ": row " + std::to_string(row) + " names reach " +
       std::to_string(r) + ", no reach of the model (" + place_text(at) + "); it is passed over");
}

// Collects reach numbers and stages into two parallel lists first, and only then applies them.
// Stages are compared with GBELEV, so the period's geometry must already have been read.
void read_stages(SwrState& s, Unit& in, int kper) {
  const ModelGlobal& g = gbl();
  std::vector<int> list;
  std::vector<double> value;
  if (s.IRDSTG > 0) {
    SGWF2SWR7SKIPCOMMENTS(in);
    SGWF2SWR7DSHEAD("14A");
    const SwrList l = SGWF2SWR7READLIST(in, 2, s.IRDSTG, 0, s.ISWRPRT, "item 14A");
    for (int v = 1; v <= l.nlist; ++v) {
      const InputPlace& at = l.place[static_cast<std::size_t>(v - 1)];
      int r = swr_whole(l.at(1, v), at, "item 14A: the reach number");
      int src = 0;
      // A negative reach number means that the second column names a reach to copy from: the row
      // -5, 2 gives reach 5 the stage of reach 2. The first period has no earlier stages to copy.
      if (r < 0) {
        if (kper == 1) {
          line(" STAGE CANNOT BE SPECIFIED USING ANOTHER REACH FOR THE FIRST STRESS PERIOD");
          swr_stop("STAGE CANNOT BE SPECIFIED USING ANOTHER REACH FOR THE FIRST STRESS PERIOD", at);
        }
        src = swr_whole(l.at(2, v), at, "item 14A: the source reach");
        if (src < 1 || src > s.NREACHES) {
          line(" INVALID SOURCE REACH DEFINING STAGE FOR ANOTHER REACH SPECIFIED");
          swr_stop("INVALID SOURCE REACH DEFINING STAGE FOR ANOTHER REACH SPECIFIED", at);
        }
        r = -r;
      }
      // A row for no reach of the model is passed over.
      if (r == 0 || r > s.NREACHES) {
        warn_row_of_no_reach("14A", v, r, at);
        continue;
      }
      list.push_back(r);
      // The source's stage is taken before any row of this list is applied, so the result does not
      // depend on row order: the rows -1, 2 and -2, 1 exchange the two stages.
      value.push_back(src != 0 ? s.reach(src).STAGE : SGWF2SWR7REALTODBL(l.at(2, v)));
      s.group(s.reach(r).IRG).IGRPRATE = 1;
    }
  } else if (s.IRDSTG < 0) {
    SGWF2SWR7SKIPCOMMENTS(in);
    SGWF2SWR7DSHEAD("14B");
    Array<float> a = Array<float>::make(g.NCOL, g.NROW);
    UREAD2DREAL(a.flat(), "           2D STAGE DATA", g.NROW, g.NCOL, 0, in.number(), units().listing_unit());
    // The count is made positive so that GWF2SWR7RP, which tests for 1 or more, builds the group
    // ratings after the array form too.
    s.IRDSTG = -s.IRDSTG;
    for (int i = 1; i <= s.IRDSTG; ++i) {
      const SwrReach& rc = s.reach(i);
      list.push_back(i);
      value.push_back(SGWF2SWR7REALTODBL(a(rc.JRCHCOL, rc.IRCHROW)));
      s.group(rc.IRG).IGRPRATE = 1;
    }
  }
  if (!list.empty()) {
    // Offsets and downstream reaches come from the stages as read.
    swr_downstream_and_offsets(s, list, value);
    if (s.ISWRPRT >= 1)
      put("/,/,1X,\"STAGE DATA FOR STRESS PERIOD\",1X,I10,/,1X,\"REACH\",1X,\"     STAGE\",1X,\"    STATUS\",/,1X,"
          "27(\"-\")",
          kper);
    for (std::size_t v = 0; v < list.size(); ++v) {
      SwrReach& rc = s.reach(list[v]);
      double st = value[v];
      const char* status = "     RAW";
      // A stage below the bottom is raised to the minimum depth above it: with the bottom at 5.0
      // and DMINDPTH 0.001, 4.2 becomes 5.001. A stage exactly at the bottom is left as it is.
      if (st < rc.GBELEV) {
        st = rc.GBELEV + s.DMINDPTH;
        status = "ADJUSTED";
      }
      // After the first period only constant-stage reaches take the value; the others keep the
      // stage they have. The listing shows the value from the input in either case.
      if (kper == 1 || rc.ISWRBND < 0) rc.STAGE = st;
      if (s.ISWRPRT >= 1) put("1X,I5,1X,G10.3,1X,2X,A8", list[v], st, status);
    }
    if (s.ISWRPRT >= 1) swr_list_offsets(s);
  } else if (kper == 1) {
    for (SwrReach& rc : s.REACH) rc.STAGE = s.DMINDPTH + rc.GBELEV;
    // Makes the caller see stages as given, so that the group ratings are built.
    s.IRDSTG = s.NREACHES;
    // The groups' downstream reaches from these starting stages, as a
    // period with stages would give them.
    swr_downstream_and_offsets(s, {}, {});
  }
}

void read_aux(SwrState& s, Unit& in, int kper) {
  if (s.IRDAUX < 1 || s.NAUX < 1) return;
  SGWF2SWR7SKIPCOMMENTS(in);
  SGWF2SWR7DSHEAD("15");
  const SwrList l = SGWF2SWR7READLIST(in, s.NAUX + 1, s.IRDAUX, s.NAUX, s.ISWRPRT, "item 15");
  std::vector<int> rows;
  for (int v = 1; v <= l.nlist; ++v) {
    const InputPlace& at = l.place[static_cast<std::size_t>(v - 1)];
    const int r = swr_whole(l.at(1, v), at, "item 15: the reach number");
    // A row for no reach of the model is passed over, as a stage row is.
    if (r < 1 || r > s.NREACHES) {
      warn_row_of_no_reach("15", v, r, at);
      continue;
    }
    // Column 1 of the row is the reach, so auxiliary value k stands in column k + 1.
    for (int k = 1; k <= s.NAUX; ++k)
      s.SWRAUXVAL(k, r) = static_cast<float>(SGWF2SWR7REALTODBL(l.at(k + 1, v)));
    rows.push_back(r);
  }
  if (s.ISWRPRT < 1) return;
  std::string head = fstr_field("/,/,1X,\"AUXILIARY VARIABLES DATA FOR STRESS PERIOD\",1X,I10", kper);
  line(head);
  std::string names = " REACH";
  std::string dash = " -----";
  for (const std::string& n : s.SWRAUXNAMES) {
    const std::string_view t = rtrim(n);
    // Names are cut or padded to 16 characters. With the leading blank that makes 17, the same as
    // the dashes here and the seven blanks plus G10.3 of the value rows.
    names += " " + std::string(16 - std::min<std::size_t>(t.size(), 16), ' ') + std::string(t.substr(0, 16));
    dash += std::string(17, '-');
  }
  line(names);
  line(dash);
  for (int r : rows) {
    std::string row = fstr_field("1X,I5", r);
    for (int k = 1; k <= s.NAUX; ++k) row += std::string(7, ' ') + fstr_field("G10.3", s.SWRAUXVAL(k, r));
    line(row);
  }
}

}  // namespace

// Moves the reaches down with the land surface: stage, bottom, top, table elevations and structure
// elevations all drop by the cell's increment, so depths and the table's areas and volumes stay
// valid. A positive increment lowers, a negative one raises. Group stages and ratings are brought
// up to date at the end.
void SGWF2SWR7SUBSIDE(SwrState& s, std::span<const float> subinc) {
  const ModelGlobal& g = gbl();
  const Shape shape = g.shape();
  for (SwrGroup& gr : s.RCHGRP) gr.IGRPRATE = 0;
  s.SUBMAXINC = 0.0;
  const bool print = s.ISWRPRT > 0;
  if (print && s.NREACHES > 0) {
    line("");
    line("");
    line(std::string(9, ' ') + "             SUBSIDENCE PACKAGE             ");
    line(std::string(9, ' ') + "          VERTICAL REACH ADJUSTMENT         ");
    line("      REACH       INCR. SUB.  CUMULATIVE SUB.     BOTTOM ELEV.");
    line(" " + dashes(10) + "  " + dashes(15) + "  " + dashes(15) + "  " + dashes(15));
  }
  for (int r = 1; r <= s.NREACHES; ++r) {
    SwrReach& rc = s.reach(r);
    // The increment comes from the reach's first layer as it stood before this call; the layers
    // are chosen anew only after the elevations have moved.
    const double d = static_cast<double>(subinc[shape.at(rc.JRCHCOL, rc.IRCHROW, rc.LAYSTR)]);
    s.SUBMAXINC = std::max(s.SUBMAXINC, std::fabs(d));
    // The running total is a change of elevation, so sinking makes it negative: two increments of
    // 0.25 leave -0.5. The listing prints the increment with the same sign.
    rc.SUBCUM -= d;
    // A reach that did not move is skipped, and its group is not marked as changed unless another
    // of its reaches moved.
    if (std::fabs(d) > 0.0) {
      rc.STAGE -= d;
      s.group(rc.IRG).IGRPRATE = 1;
      for (double& e : rc.ELEV) e -= d;
      rc.GTOPELEV -= d;
      rc.GBELEV -= d;
      // The shifted top and bottom can fall into other layers, so the range is found again unless
      // KRCH fixes it.
      swr_reach_layers(rc, r);
      for (SwrStructure& st : rc.STRUCT) {
        st.STRINV -= d;
        // Each structure has its invert lowered above; the types listed here hold further
        // elevations that have to move by the same amount to keep their height over the bed.
        switch (st.ISTRTYPE) {
          case 4:
            for (double& e : st.STRELEV) e -= d;
            break;
          case 5: st.STRINV2 -= d; break;
          case 6:
          case 7:
          case 8:
          case 9:
          case 10:
            // the current gate setting, top and bottom
            st.STROPSTATE[4] -= d;
            st.STROPSTATE[5] -= d;
            break;
          default: break;
        }
      }
    }
    if (print) put("1X,I10,2X,G15.7,2X,G15.7,2X,G15.7", r, -d, rc.SUBCUM, rc.GBELEV);
  }
  if (print && s.NREACHES > 0) line(" " + dashes(61));
  // The group takes the stage of its downstream reach, which the loop above has already lowered. A
  // group without such a reach keeps its stage.
  for (SwrGroup& gr : s.RCHGRP)
    if (gr.IRCHDOWN >= 1) gr.RGSTAGE = s.reach(gr.IRCHDOWN).STAGE;
  SGWF2SWR7GRPRATING(s);
}

// Prepares one stress period. The items are read in file order, which is also the order of
// dependence: boundaries classify the groups, geometry gives the bottoms that stages are checked
// against, and stages with geometry decide whether the group ratings are built.
void GWF2SWR7RP(int in, int kper, int grid) {
  SGWF2SWR7SETPTR(grid);
  SwrState& s = swr();
  double start = 0.0;
  SGWF2SWR7TIMER(0, start, s.SWREXETIME);
  // The timer is stopped in a destructor, so each of the early returns below is timed as well. It
  // refers to start and s, which are declared before it and so outlive it.
  struct StopTimer {
    SwrState& s;
    double& start;
    ~StopTimer() { SGWF2SWR7TIMER(1, start, s.SWREXETIME); }
  } stop_timer{s, start};
  if (s.NREACHES < 1) return;
  Unit& u = input_unit(in, {}, "SWR input file");
  const ModelGlobal& g = gbl();
  // 0 marks a transient period, 1 a steady-state one, and 2 a steady-state one with ISSSTOR other
  // than 0. It is set before item 5 because a period that reuses its reach data still needs it.
  s.ISWRSSPER = 0;
  if (g.SSFLAG(kper) == 1) {
    put("/,/,1X,\"STEADY-STATE STRESS PERIOD\"");
    s.ISWRSSPER = s.ISSSTOR != 0 ? 2 : 1;
  }
  if (!read_item5(s, u, kper)) return;
  // A value of -1 means no new geometry this period. Item 10 overwrites it for the reaches it
  // names, and the rating and listing loops skip the rest.
  for (SwrReach& rc : s.REACH) rc.IGEONUM = -1;
  for (SwrGroup& gr : s.RCHGRP) gr.IGRPRATE = 0;
  if (s.IRDBND >= 1) {
    read_item6(s, u);
    swr_classify_groups(s);
  }
  read_forcing(s, u, {s.IRDRAI, "7A", "        2D RAINFALL DATA", "INPUT ITEM 7A: SWR REACH RAINFALL", &SwrReach::RAIN,
                      &SwrState::rain_place, true, false});
  read_forcing(s, u, {s.IRDEVP, "8A", "     2D EVAPORATION DATA", "INPUT ITEM 8A: SWR REACH EVAPORATION",
                      &SwrReach::EVAP, &SwrState::evap_place, true, false});
  // The 9A list is opened at the very next line: a control line there may
  // not follow comment lines (rows without one may).
  read_forcing(s, u, {s.IRDLIN, "9A", "  2D LATERAL INFLOW DATA", "INPUT ITEM 9A: SWR REACH LATERAL INFLOW",
                      &SwrReach::QLATFLOW, nullptr, false, true});
  if (s.ISWRPRT > 0 && s.IRDBND >= 1) echo_boundaries(s);
  check_and_echo_forcing(s);
  if (s.IRDGEO >= 1) read_geometry_items(s, u, kper);
  if (s.IRDSTR >= 1) swr_read_structures(s, u);
  read_stages(s, u, kper);
  // IRDSTG is tested here as read_stages left it: made positive for the array form, and set to
  // NREACHES when the first period gave no stages. The first period therefore builds the ratings.
  if (s.IRDGEO >= 1 || s.IRDSTG >= 1) {
    SGWF2SWR7GRPRATING(s);
    if (s.ISWRPRT >= 1) swr_list_group_ratings(s);
  }
  read_aux(s, u, kper);
  if (s.IUDIRUNOFF != 0) SGWF2SWR7DIRRUNOFF(s);
  // Comes last, when the boundary types, geometry, structures and stages of the period are all in
  // place.
  swr_prepare_groups(s, kper);
}

}  // namespace pel
