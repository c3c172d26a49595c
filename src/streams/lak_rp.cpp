// Lakes, stress-period input: initial stages and table files (period 1),
// the lake configuration (lake cells, lakebed leakances, the interfaces,
// lake bottoms and built stage-volume-area tables, connected-lake systems),
// the per-lake rates, then the interface conductances and the lake-stream
// links of every period.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

std::string lake_text(int lake) { return "lake " + std::to_string(lake); }

// ---- period 1: initial stages and table files ------------------------------------------

void read_initial_stages(Lak& l, Unit& u, Unit& out, bool steady, bool free) {
  fput(out, R"(/,/,1X,'LAKE PACKAGE ACTIVE:  CALCULATED LAKE STAGE FOR EACH TIME STEP WILL BE STORED IN HNEW ARRAY.')");
  if (steady)
    fput(out, R"(/,/,/,1X,'INITIAL LAKE STAGE:  LAKE    STAGE    SS MIN    SS MAX',/)");
  else
    fput(out, R"(/,1X,'INITIAL LAKE STAGE:  LAKE    STAGE',/)");
  const bool tab = l.LKTABFLAG == 1;
  // The layout lists its fields in the order of the reads below: the stage, then the two limits in
  // a steady period, then the table unit when table files are in use. A field added to one must be
  // added to the other.
  const char* layout = steady ? (tab ? "(3F10.4,I5)" : "(3F10.4)") : (tab ? "(F10.4,I5)" : "(F10.4)");
  for (int L = 1; L <= l.NLAKES; ++L) {
    RecordReader r(u, free, layout);
    r.read(l.LKSTAGEIN(L));
    if (steady) {
      r.read(l.LKSTAGEMIN(L));
      r.read(l.LKSTAGEMAX(L));
    }
    if (tab) r.read(l.LKTABUNIT(L));
    const InputPlace where = r.place();
    r.finish();
    if (!std::isfinite(l.LKSTAGEIN(L)))
      stop_input(where, "LAK: the initial stage of " + lake_text(L) + " must be a finite number",
                 value_text(l.LKSTAGEIN(L)));
    // read_table_files later takes this unit for its input, so a wrong number is caught here,
    // where the message can still point at the record that holds it.
    if (tab)
      check_data_unit(l.LKTABUNIT(L), where,
                      "LAK: the table file of " + lake_text(L) + " must be an open DATA file of the name file", false,
                      UnitUse::Input);
    if (steady)
      fput(out, "22X,I3,3F10.3", L, l.LKSTAGEIN(L), l.LKSTAGEMIN(L), l.LKSTAGEMAX(L));
    else
      fput(out, "22X,I3,3F10.3", L, l.LKSTAGEIN(L));
  }
}

// 151 records of stage, volume and area of each lake, stages and volumes
// increasing (the lookups interpolate between rows).
void read_table_files(Lak& l, Unit& out) {
  for (int L = 1; L <= l.NLAKES; ++L) {
    fput(out, R"(/,/,1X,'STAGE/VOLUME RELATION FOR LAKE',I3,/,/,6X,'STAGE',8X,'VOLUME',8X,'AREA',/)", L);
    const int tu = l.LKTABUNIT(L);
    Unit& t = input_unit(tu, {}, "LAK table file of " + lake_text(L));
    for (int r = 1; r <= kLakeTableRows; ++r) {
      std::string probe;
      // The line is read once as a probe and then put back, so that a file that ends early gets a
      // message of its own. A file of 100 records stops at r = 101 and reports "100 records".
      if (!read_line_fixed(t, probe))
        stop_input(place_of(t),
                   "LAK: the table file of " + lake_text(L) + " must hold " + std::to_string(kLakeTableRows) +
                       " records of stage, volume and area",
                   std::to_string(r - 1) + " records");
      t.backspace();
      RecordReader rec(t, true, "");
      double s = 0.0, v = 0.0, a = 0.0;
      rec.read(s);
      rec.read(v);
      rec.read(a);
      const InputPlace where = rec.place();
      rec.finish();
      if (!std::isfinite(s) || !std::isfinite(v) || !std::isfinite(a) || a < 0.0)
        stop_input(where, "LAK: a table record holds a finite stage, volume and area (area not negative)",
                   value_text(s) + " " + value_text(v) + " " + value_text(a));
      // Written as a negated "greater than", so two equal stages stop the run as well. The test
      // starts at the second row because the first has nothing before it.
      if (r > 1 && !(s > l.LKTABSTAGE(r - 1, L)))
        stop_input(where, "LAK: the stages of a table file must increase from record to record", value_text(s));
      if (r > 1 && !(v > l.LKTABVOL(r - 1, L)))
        stop_input(where, "LAK: the volumes of a table file must increase from record to record", value_text(v));
      l.LKTABSTAGE(r, L) = s;
      l.LKTABVOL(r, L) = v;
      l.LKTABAREA(r, L) = a;
      fput(out, "3(1X,1P,E13.5)", s, v, a);
    }
  }
}

// ---- a new configuration ----------------------------------------------------------------

void read_lake_cells(Lak& l, int in, Unit& out) {
  const ModelGlobal& g = gbl();
  const std::size_t plane = static_cast<std::size_t>(g.NCOL) * g.NROW;
  // lak_find_interfaces adds cell areas to this array with +=, so it has to start from zero, or
  // the areas of the previous configuration would be counted again.
  l.LKFOOTAREA.fill(0.0f);
  for (int k = 1; k <= g.NLAY; ++k) {
    ValuePlaces places;
    // The column index runs fastest in these arrays, so one layer is a single run of NCOL * NROW
    // values and can be read in place.
    std::span<std::int32_t> layer(&l.LKARR(1, 1, k), plane);
    UREAD2DINT(layer, "           LAKE ID ARRAY", g.NROW, g.NCOL, k, in, g.LISTUNIT, &places);
    for (std::size_t n = 0; n < plane; ++n) {
      const int v = layer[n];
      if (v >= 0 && v <= l.NLAKES) continue;
      // Turns the position in the layer back into row and column for the message. With NCOL = 10,
      // n = 12 gives column 12 % 10 + 1 = 3 and row 12 / 10 + 1 = 2.
      const int j = static_cast<int>(n % g.NCOL) + 1, i = static_cast<int>(n / g.NCOL) + 1;
      stop_input(places.at(n),
                 "LAK: the lake number of cell (" + cell_text(k, i, j) + ") must be 0 (no lake) to NLAKES (" +
                     std::to_string(l.NLAKES) + ")",
                 std::to_string(v));
    }
  }
  fput(out, "/");
  // A lake cell with a nonzero IBOUND is reported but does not stop the run, and neither array is
  // changed.
  for (int k = 1; k <= g.NLAY; ++k)
    for (int j = 1; j <= g.NCOL; ++j)
      for (int i = 1; i <= g.NROW; ++i)
        if (l.LKARR(j, i, k) > 0 && g.IBOUND(j, i, k) != 0)
          fput(out, R"(7X,'*** WARNING: IBOUND = ',I2,' & LKARR = ',I2,' at CELL I=',I3,', J=',I3,', K=',I3,' ***')",
               g.IBOUND(j, i, k), l.LKARR(j, i, k), j, i, k);
  fput(out, "/");
  for (int k = 1; k <= g.NLAY; ++k) {
    ValuePlaces places;
    std::span<float> layer(&l.LKLEAKARR(1, 1, k), plane);
    UREAD2DREAL(layer, "  LAKEBED LEAKANCE ARRAY", g.NROW, g.NCOL, k, in, g.LISTUNIT, &places);
    // The negated comparison also catches a value that is not a number, since any comparison with
    // one is false. The second test then catches infinity.
    for (std::size_t n = 0; n < plane; ++n)
      if (!(layer[n] >= 0.0f) || !std::isfinite(layer[n]))
        stop_input(places.at(n), "LAK: a lakebed leakance must be a finite number, 0 or more",
                   value_text(layer[n]));
  }
}

// The connected-lake systems: their count, then per system the lakes and
// the sills.  The end of the file, or a system of no lakes, ends them.
void read_lake_systems(Lak& l, Unit& u, Unit& out, bool free) {
  // A count of zero or less is accepted: the loop over the systems does not run and NLKSYS ends as
  // 0.
  int ns = 0;
  InputPlace where;
  {
    RecordReader r(u, free, "(I5)");
    r.read(ns);
    where = r.place();
    r.finish();
  }
  fput(out, R"(/,1X,'NUMBER OF CONNECTED LAKE SYSTEMS IN SIMULATION IS ',I3)", ns);
  if (ns > l.NLAKES)
    stop_input(where, "LAK: the number of connected lake systems must be at most NLAKES (" +
                          std::to_string(l.NLAKES) + ")", std::to_string(ns));
  int done = 0;
  for (int n = 1; n <= ns; ++n) {
    std::string probe;
    // A probe for the end of the file, which here is a normal end of the list and not an error.
    // The line is put back for the reader below.
    if (!read_line_fixed(u, probe)) break;
    u.backspace();
    int ic = 0;
    std::vector<std::int32_t> lakes;
    {
      RecordReader r(u, free, "(16I5)");
      r.read(ic);
      where = r.place();
      // The count and the lakes share one read, so the lakes are read before the reader is
      // finished. With a count below 1 nothing more is taken from the record, and the loop ends
      // just after this block.
      if (ic >= 1) {
        if (ic > l.NLAKES)
          stop_input(where, "LAK: a connected lake system holds at most NLAKES (" + std::to_string(l.NLAKES) +
                                ") lakes", std::to_string(ic));
        lakes.resize(static_cast<std::size_t>(ic));
        r.read(std::span<std::int32_t>(lakes));
        where = r.place();
      }
      r.finish();
    }
    if (ic < 1) break;
    for (const int lk : lakes)
      if (lk < 1 || lk > l.NLAKES)
        stop_input(where, "LAK: the lakes of a connected lake system must be 1 to NLAKES (" +
                              std::to_string(l.NLAKES) + ")", std::to_string(lk));
    l.MXSUBLAKE = std::max(l.MXSUBLAKE, ic);
    l.LKSYSCOUNT(n) = ic;
    // The order of input is kept: the first lake is the one printed as the center lake, and the
    // rest are its sublakes.
    for (int m = 1; m <= ic; ++m) l.LKSYSLAKE(n, m) = lakes[static_cast<std::size_t>(m - 1)];
    // A system of one lake has no sill to store, but its sill record must still be present. It is
    // read and dropped so that the next system starts at the right line.
    if (ic == 1) {
      std::string sill;
      if (!read_line_fixed(u, sill)) stop_input(place_of(u), "LAK: the sill record of a connected lake system", kEndOfFile);
    } else {
      // There is one sill fewer than there are lakes, and sill m belongs to lake m + 1 of the
      // list. For lakes 4, 7, 9 the first sill goes with lake 7 and the second with lake 9, which
      // is how they are printed below.
      std::vector<float> sills(static_cast<std::size_t>(ic - 1));
      RecordReader r(u, free, "(100F10.2)");
      r.read(std::span<float>(sills));
      r.finish();
      for (int m = 1; m < ic; ++m) l.LKSYSSILL(n, m) = sills[static_cast<std::size_t>(m - 1)];
    }
    fput(out,
         R"(/,10X,'SYSTEM',I3,/,/,2X,'NUMBER OF LAKES IN SYSTEM',I5,'  CENTER LAKE NUMBER',I5,/,/,1X,'SUBLAKE NUMBER',3X,'SILL ELEVATION',/)",
         n, ic, l.LKSYSLAKE(n, 1));
    for (int m = 2; m <= ic; ++m) fput(out, "8X,I2,8X,F10.2", l.LKSYSLAKE(n, m), l.LKSYSSILL(n, m - 1));
    done = n;
  }
  // Counts the systems that were read in full, which may be fewer than the number announced when
  // the list ended early.
  l.NLKSYS = done;
  fput(out, R"(/,1X,'READ DATA FOR',I5,' LAKE SYSTEMS',/)", l.NLKSYS);
}

// Reads one record per lake: four rates, and in a steady period after the first also the two stage
// limits. In period 1 the limits of a steady period come with the initial stages instead. The
// printed table also shows LKBOTTOM and LKFOOTAREA, so after a new configuration
// lak_find_interfaces must run first.
void read_rates(Lak& l, Unit& u, Unit& out, bool steady, int kper, bool free) {
  const bool limits = steady && kper > 1;
  if (limits)
    fput(out,
         R"(/,1X,'LAKE',7X,'PRECIP',5X,'EVAP',5X,'RUNOFF',3X,'WITHDRAW',3X,'BOTTOM',5X,'AREA',5X,'SS MIN',3X,'SS MAX',/,90('-'))");
  else
    fput(out, R"(/,1X,'LAKE',7X,'PRECIP',5X,'EVAP',5X,'RUNOFF',3X,'WITHDRAW',3X,'BOTTOM',5X,'AREA',5X,/,70('-'))");
  for (int L = 1; L <= l.NLAKES; ++L) {
    float v[6] = {};
    RecordReader r(u, free, "(6F10.4)");
    // The span sets how many values are taken from the record, 4 or 6. The check below uses the
    // same choice, so the two must change together.
    r.read(std::span<float>(v, limits ? 6 : 4));
    const InputPlace where = r.place();
    r.finish();
    for (int x = 0; x < (limits ? 6 : 4); ++x)
      if (!std::isfinite(v[x]))
        stop_input(where, "LAK: the rates and stage limits of " + lake_text(L) + " must be finite numbers",
                   value_text(v[x]));
    l.LKPRECIP(L) = v[0];
    l.LKEVAP(L) = v[1];
    l.LKRUNOFF(L) = v[2];
    l.LKWITHDRAW(L) = v[3];
    if (limits) {
      l.LKSTAGEMIN(L) = v[4];
      l.LKSTAGEMAX(L) = v[5];
      fput(out, "1X,I3,4X,1P,3E10.3,1X,5E10.3", L, l.LKPRECIP(L), l.LKEVAP(L), l.LKRUNOFF(L), l.LKWITHDRAW(L),
           l.LKBOTTOM(L), l.LKFOOTAREA(L), l.LKSTAGEMIN(L), l.LKSTAGEMAX(L));
    } else {
      fput(out, "1X,I3,4X,1P,3E10.3,1X,5E10.3", L, l.LKPRECIP(L), l.LKEVAP(L), l.LKRUNOFF(L), l.LKWITHDRAW(L),
           l.LKBOTTOM(L), l.LKFOOTAREA(L));
    }
  }
  fput(out, "/");
}

}  // namespace

// Prepares the lakes for one stress period. The order matters: the tables and the configuration
// come before the rates and the initial volumes, and the conductances follow once the interface
// list is settled. The input records are read in this same order, so moving a reading step would
// also misread the file.
void GWF2LAK7RP(int in, int bcf, int lpf, int huf, int sfr_unit, int upw, int kper, int grid) {
  SGWF2LAK7SETPTR(grid);
  Lak& l = lak();
  // With no room for interfaces the routine leaves before it reads a record.
  if (l.MXLKND < 1) return;
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit& u = input_unit(in, {}, "LAK input");
  const bool steady = g.SSFLAG(kper) == 1;
  const bool free = g.FREEFLAG != 0;
  if (kper == 1) read_initial_stages(l, u, out, steady, free);
  fput(out, "/");
  fput(out,
       R"(/,/,1X,'If any subsequent steady-state stress periods, min. and max. stages for each lake will be read in Record 9a.',/,/)");
  // This comes after read_initial_stages, which supplies the unit numbers. When the flag is 0,
  // lak_find_interfaces builds the tables from the grid instead.
  if (kper == 1 && l.LKTABFLAG > 0) read_table_files(l, out);

  int config = 0, rates = 0;
  {
    RecordReader r(u, free, "(3I10)");
    r.read(config);
    r.read(rates);
    r.read(l.LKPRTFLAG);
    r.finish();
  }
  // A negative value keeps the interfaces, bottoms and tables as they are, zero leaves the period
  // with no interfaces, and a positive value reads a new configuration.
  if (config < 0) {
    fput(out, "/");
    fput(out, R"(' ','REUSING LAKE CONFIGURATION DATA FROM LAST STRESS PERIOD',/)");
  } else {
    l.NLKIFACE = 0;
    if (config > 0) {
      read_lake_cells(l, in, out);
      lak_find_interfaces(l, kper);
      // Without streams GWF2LAK7SFR7RPS is not called at the end, so the two link maxima are
      // cleared here.
      if (sfr_unit < 1) {
        l.MXLKINSEG = 0;
        l.MXLKOUTSEG = 0;
      }
      // read_lake_systems can raise this maximum but not lower it, so it is cleared first;
      // otherwise a larger system of an earlier configuration would still count.
      l.MXSUBLAKE = 0;
      l.NLKSYS = 0;
      read_lake_systems(l, u, out, free);
    }
  }
  // With a configuration value of 0 the rates flag is ignored and no rate records are read.
  if (config != 0) {
    if (rates < 0) {
      fput(out, R"('0','REUSING RECH,ET,WITHDRAWAL RATES FROM LAST STRESS PERIOD',/)");
    } else {
      read_rates(l, u, out, steady, kper, free);
      // The starting volumes and the running totals are set in period 1 alone; a later reset would
      // lose what the totals have gathered. By this point the stage-volume tables are in place,
      // whether read or built.
      if (kper == 1) {
        for (int L = 1; L <= l.NLAKES; ++L) {
          const float v = static_cast<float>(SGWF2LAK7VOLUME(static_cast<double>(l.LKSTAGEIN(L)), L));
          l.LKVOL(L) = v;
          l.LKVOLINIT(L) = v;
        }
        for (Array<float>* a : {&l.LKCUMPRECIP, &l.LKCUMEVAP, &l.LKCUMRUNOFF, &l.LKCUMGWIN, &l.LKCUMGWOUT,
                                &l.LKCUMSWIN, &l.LKCUMSWOUT, &l.LKCUMWITHD, &l.LKCUMCONN})
          a->fill(0.0f);
      }
    }
  }
  // Runs in every period, a reused configuration included. The first positive unit in this order
  // decides which routine works out the conductances, and the run stops when none is positive.
  if (bcf > 0)
    SGWF2LAK7BCFCOND();
  else if (lpf > 0)
    SGWF2LAK7LPFCOND();
  else if (huf > 0)
    SGWF2LAK7HUFCOND();
  else if (upw > 0)
    SGWF2LAK7UPWCOND();
  else
    stop_with_message(out, "LAK Package requires BCF, LPF, UPW, or HUF");
  // The links are rebuilt from the stream segments in every period, even when the lake
  // configuration is reused.
  if (sfr_unit > 0) GWF2LAK7SFR7RPS();
}

// ---- interfaces, lake bottoms and built tables -------------------------------------------

namespace {

// The interfaces of the configuration in search order, handed to `add`
// (layer, row, column, lake, type, leakance, plan area of a type-6 one).
template <class Add>
void visit_interfaces(const Lak& l, Add&& add) {
  // Walks the grid by column, then row, then layer from the top down. A false result from `add`
  // ends the whole walk at once. The result depends on the arrays alone, so two walks over the
  // same configuration give the same interfaces in the same order.
  const ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  for (int j = 1; j <= g.NCOL; ++j)
    for (int i = 1; i <= g.NROW; ++i) {
      int k0 = 1;
      // A lake that starts in layer 1 gives one interface at its bottom, type 6. The search below
      // finds the first layer under it that is not lake. With lake in layers 1 and 2 of 5, k1 is
      // 3, and the lake number and leakance both come from layer 2.
      if (l.LKARR(j, i, 1) != 0) {
        int k1 = nlay;
        if (nlay == 1) {
          k1 = 1;
        } else {
          for (int k = 2; k <= nlay; ++k)
            if (l.LKARR(j, i, k) == 0) {
              k1 = k;
              break;
            }
        }
        const int lake = l.LKARR(j, i, k1) != 0 ? l.LKARR(j, i, k1) : l.LKARR(j, i, k1 - 1);
        float leak = l.LKLEAKARR(j, i, k1 == 1 ? 1 : k1 - 1);
        // The lake fills the column down to the last layer, so there is no cell beneath it. The
        // interface is then placed on the lake's own bottom cell with a leakance of 0.
        if (k1 == nlay && l.LKARR(j, i, nlay) != 0) leak = 0.0f;
        if (!add(k1, i, j, lake, 6, leak)) return;
        // Such a column has no cell left that could border a lake from the side. Otherwise the
        // side search starts at the cell under the lake.
        if (l.LKARR(j, i, k1) != 0) continue;
        k0 = k1;
      }
      for (int k = k0; k <= nlay; ++k) {
        bool under = false;
        // Looks for a lake higher up in the same column. A cell under a lake takes the leakance of
        // its own layer, and a cell with no lake above it takes the value given for layer 1.
        for (int kk = 1; kk < k && !under; ++kk) under = l.LKARR(j, i, kk) != 0;
        const float leak = under ? l.LKLEAKARR(j, i, k) : l.LKLEAKARR(j, i, 1);
        if (g.NCOL != 1) {
          // The type tells where the lake lies: 1 in the column before, 2 in the column after, 4
          // in the row before, 3 in the row after. A cell between several lake cells gives one
          // interface for each of them. The index tests come first, so no neighbour outside the
          // grid is looked up.
          if (j > 1 && l.LKARR(j - 1, i, k) != 0 && !add(k, i, j, l.LKARR(j - 1, i, k), 1, leak)) return;
          if (j < g.NCOL && l.LKARR(j + 1, i, k) != 0 && !add(k, i, j, l.LKARR(j + 1, i, k), 2, leak)) return;
        }
        if (g.NROW != 1) {
          if (i > 1 && l.LKARR(j, i - 1, k) != 0 && !add(k, i, j, l.LKARR(j, i - 1, k), 4, leak)) return;
          if (i < g.NROW && l.LKARR(j, i + 1, k) != 0 && !add(k, i, j, l.LKARR(j, i + 1, k), 3, leak)) return;
        }
      }
    }
}

// The largest interface list: five 32-bit values an interface.
constexpr long long kMaxInterfaces = std::numeric_limits<std::int32_t>::max() / 5;

// Fills the table of each lake from the cell bottoms, going up from LKBOTTOM in equal steps.
// LKBOTTOM must therefore be set already, as lak_find_interfaces does just before the call.
void build_tables(Lak& l, int kper, Unit& out) {
  const ModelGlobal& g = gbl();
  for (int L = 1; L <= l.NLAKES; ++L) {
    fput(out, R"(/,/,1X,'STAGE/VOLUME RELATION FOR LAKE',I3,/,/,6X,'STAGE',8X,'VOLUME',8X,'AREA',/)", L);
    // The areas are summed with += below, and a new configuration comes through here again, so the
    // old sums must go.
    for (int r = 1; r <= kLakeTableRows; ++r) l.LKTABAREA(r, L) = 0.0;
    // The table reaches at least 40 length units above the lake bottom, and higher if the top of a
    // layer 1 cell of the lake is higher.
    float top = l.LKBOTTOM(L) + 40.0f;
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j)
        if (l.LKARR(j, i, 1) == L && g.BOTELEV(j, i, 0) > top) top = g.BOTELEV(j, i, 0);
    // The 151 rows have 150 steps between them. A bottom at 100 and a highest cell top of 130 give
    // top = 140 and a step of 40 / 150, about 0.267.
    const float dstg = (top - l.LKBOTTOM(L)) / 150.0f;
    float h = l.LKBOTTOM(L);
    for (int r = 1; r <= kLakeTableRows; ++r) {
      // Volumes build up from row to row: the row starts from the one before, and the wet columns
      // add their slabs to it.
      if (r >= 2) l.LKTABVOL(r, L) = l.LKTABVOL(r - 1, L);
      for (int j = 1; j <= g.NCOL; ++j)
        for (int i = 1; i <= g.NROW; ++i) {
          int k1 = 0;
          for (int k = 1; k <= g.NLAY; ++k)
            if (l.LKARR(j, i, k) == L) {
              k1 = k;
              break;
            }
          if (k1 == 0) continue;
          // Finds the lowest layer of the lake in this column as k2 - 1. If the lake goes down to
          // the last layer, the starting value NLAY + 1 stands and k2 - 1 is NLAY.
          int k2 = g.NLAY + 1;
          for (int k = k1 + 1; k <= g.NLAY; ++k)
            if (l.LKARR(j, i, k) == 0) {
              k2 = k;
              break;
            }
          const float b = g.BOTELEV(j, i, g.LAYBOTIDX(k2 - 1));
          const float area = g.DELR(j) * g.DELC(i);
          // The first row counts the columns whose bottom lies at the lake bottom, within 0.001.
          // Higher rows count a column once the stage is more than 0.001 above its bottom.
          if (r == 1) {
            if (b < h + 0.001f) {
              l.LKTABAREA(1, L) += static_cast<double>(area);
              l.LKTABSTAGE(1, L) = h;
            }
          } else if (h - b > 0.001f) {
            l.LKTABAREA(r, L) += static_cast<double>(area);
            l.LKTABSTAGE(r, L) = h;
            // A wet column adds a slab of the full step height, even when its bottom lies inside
            // the step. With a step of 0.25, a column only 0.1 under water still adds 0.25 times
            // its area.
            l.LKTABVOL(r, L) += static_cast<double>(g.DELR(j) * dstg * g.DELC(i));
          }
        }
      fput(out, "3(1X,1P,E13.5)", l.LKTABSTAGE(r, L), l.LKTABVOL(r, L), l.LKTABAREA(r, L));
      h += dstg;
    }
    out.write_line("");  // (120X): blanks with nothing after them end as an empty line
    // In a transient period the stage limits come from the table range; in a steady one the values
    // read from input are kept. The loop has raised h once more after the last row, so the maximum
    // lies one step above the table: with a bottom of 100 and a step of 0.267 it is about 140.27,
    // not 140.
    if (g.SSFLAG(kper) == 0) {
      l.LKSTAGEMIN(L) = l.LKBOTTOM(L);
      l.LKSTAGEMAX(L) = h;
    }
  }
}

}  // namespace

// Builds the interface list in two walks, one to count and one to store, then derives the lake
// bottoms from it and, without table files, the stage-volume tables. LKFOOTAREA must be zero on
// entry, as read_lake_cells leaves it.
void lak_find_interfaces(Lak& l, int kper) {
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  fput(out, R"(/,7X,'LOCATIONS, LAKE #, INTERFACE TYPE FOR GRID CELLS',' ADJACENT TO LAKES:',5X,/,5X,71('-'))");
  fput(out, R"(5X,'LAYER #',4X,'ROW #',4X,'COLUMN #',3X,'LAKE #',2X,'INTERFACE TYPE',2X,'LAKEBED LEAKANCE')");
  // Count first, so that the list has room for every interface of the
  // configuration.
  long long count = 0;
  int at[3] = {};
  visit_interfaces(l, [&](int k, int i, int j, int, int, float) {
    if (++count > kMaxInterfaces) {
      // Keeps the cell of the first interface over the limit for the message, and ends the walk
      // there.
      at[0] = j, at[1] = i, at[2] = k;
      return false;
    }
    return true;
  });
  if (count > kMaxInterfaces)
    stop_with_text(out,
                   fstr(R"(/,1X,'MAXIMUM NUMBER OF GRID CELLS ADJACENT TO LAKES HAS BEEN EXCEEDED WITH CELL ',3I5,'  REDEFINE VARIABLE MXLKND TO A LARGER VALUE IN MODULE GWF2LAK7AR')",
                        at[0], at[1], at[2]));
  // The arrays grow when needed and do not shrink. Their old contents can be dropped because the
  // list is written anew below and GWF2LAK7RP works out the conductances afterwards.
  if (count > l.MXLKND) {
    l.MXLKND = static_cast<int>(count);
    l.LKIFACE = Array<int>::make(5, l.MXLKND);
    l.LKIFACE.fill(0);
    l.LKBEDLEAK = Array<float>::make(l.MXLKND);
    l.LKBEDLEAK.fill(0.0f);
    l.LKIFCOND = Array<float>::make(l.MXLKND);
    l.LKIFCOND.fill(0.0f);
  }
  int n = 0;
  visit_interfaces(l, [&](int k, int i, int j, int lake, int type, float leak) {
    ++n;
    l.LKIFACE(1, n) = k;
    l.LKIFACE(2, n) = i;
    l.LKIFACE(3, n) = j;
    l.LKIFACE(4, n) = lake;
    l.LKIFACE(5, n) = type;
    l.LKBEDLEAK(n) = leak;
    // Bottom interfaces alone make up the plan area of a lake; counting the side ones would add
    // area that is not lake floor.
    if (type == 6) l.LKFOOTAREA(lake) += g.DELR(j) * g.DELC(i);
    fput(out, "5I10,12X,1P,E10.3", k, i, j, lake, type, leak);
    return true;
  });
  fput(out, R"(/,5X,'NUMBER OF LAKE-AQUIFER CELL INTERFACES = ',I5)", n);
  l.NLKIFACE = n;

  // A starting value above any real elevation, so that the first bottom found replaces it. A lake
  // with no type 6 interface keeps it.
  for (int L = 1; L <= l.NLAKES; ++L) l.LKBOTTOM(L) = 999999.0f;
  for (int m = 1; m <= n; ++m) {
    if (l.LKIFACE(5, m) != 6) continue;
    const int k = l.LKIFACE(1, m), i = l.LKIFACE(2, m), j = l.LKIFACE(3, m), L = l.LKIFACE(4, m);
    // The interface cell normally lies under the lake, so the lake floor is the bottom of the
    // layer above, k - 1. Where the lake reaches the last layer the cell is the lake's own and its
    // own bottom counts. The k == 1 test also keeps the index from reaching layer 0.
    const bool own = k == 1 || (k == g.NLAY && l.LKARR(j, i, g.NLAY) > 0);
    const float e = g.BOTELEV(j, i, g.LAYBOTIDX(own ? k : k - 1));
    if (e < l.LKBOTTOM(L)) l.LKBOTTOM(L) = e;
  }
  if (l.LKTABFLAG == 0) build_tables(l, kper, out);
}

// ---- lake-stream links --------------------------------------------------------------------

void GWF2LAK7SFR7RPS() {
  Lak& l = lak();
  const Sfr& s = sfr();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  // The product is formed in 64 bits, so a large NLAKES cannot overflow it and slip past the
  // check.
  if (g.NCELLS < 2 * static_cast<long long>(l.NLAKES))
    stop_with_message(out, "***NLAKES too large for BUFF in Subroutine GWF2LAK7SFR7RPS***  STOP EXECUTION");
  // The counts serve below as the next free position in each lake's list, so they restart from
  // zero on each call.
  for (int L = 1; L <= l.NLAKES; ++L) l.LKNSEG(1, L) = l.LKNSEG(2, L) = 0;
  l.MXLKINSEG = 0;
  l.MXLKOUTSEG = 0;
  const int cols = l.LKINSEG.extent(1);
  // Stream data name a lake by its negative number: code -3 means lake 3. The test of seg against
  // the list width also bounds the positions used below, since a segment adds at most one entry to
  // a given list and so the count c cannot pass n.
  auto lake_of = [&](int code, int seg, const char* what) {
    const long long L = -static_cast<long long>(code);  // (the most negative code included)
    if (L > l.NLAKES || seg > cols)
      stop_with_message(out, "LAK: stream segment " + std::to_string(seg) + " " + what + " lake " + std::to_string(L) +
                                 ", but the lake file defines " + std::to_string(l.NLAKES) + " lakes");
    return static_cast<int>(L);
  };
  // The two tests are independent: a segment may leave one lake and end in another, and it is then
  // entered in both lists.
  for (int n = 1; n <= s.NSS; ++n) {
    if (s.SFRSEGOUT(n) < 0) {
      const int L = lake_of(s.SFRSEGOUT(n), n, "ends in");
      const int c = ++l.LKNSEG(1, L);
      l.LKINSEG(L, c) = n;
      l.MXLKINSEG = std::max(l.MXLKINSEG, c);
    }
    if (s.SFRSEGLINK(1, n) < 0) {
      const int L = lake_of(s.SFRSEGLINK(1, n), n, "draws its water from");
      const int c = ++l.LKNSEG(2, L);
      l.LKOUTSEG(L, c) = n;
      l.MXLKOUTSEG = std::max(l.MXLKOUTSEG, c);
    }
  }
  // The lists as they stand: the leading segments of each lake, up to the
  // first empty entry.
  auto list = [&](const Array<int>& segs) {
    // Works from the stored entries and not from the counts in LKNSEG. A lake whose first entry is
    // empty gets no line.
    for (int L = 1; L <= l.NLAKES; ++L) {
      std::vector<int> v;
      for (int p = 1; p <= std::min(s.NSS, cols) && segs(L, p) >= 1; ++p) v.push_back(segs(L, p));
      if (!v.empty()) fput(out, "5X,I5,14X,100I5", L, v);
    }
  };
  fput(out, R"(6X,'LAKE ',4X,'INFLOWING STREAM SEGMENT')");
  list(l.LKINSEG);
  fput(out, R"(/,1X,'MAXIMUM NUMBER OF STREAMS INFLOWING TO A',' LAKE IS',I5,/)", l.MXLKINSEG);
  fput(out, R"(6X,'LAKE ',4X,'OUTFLOWING STREAM',' SEGMENT')");
  list(l.LKOUTSEG);
  // This is a warning only. The segment stays in the outflow list and in the counts above.
  for (int n = 1; n <= s.NSS; ++n)
    if (s.SFRSEGLINK(1, n) < 0 && s.SFRSEGCODE(1, n) < 1 && s.SFRSEGVAL(2, n) <= 0.0f)
      fput(out,
           R"(/,' WARNING****  OUTFLOWING STREAM SEGMENT',I6,' FROM LAKE',I6,' HAS AN ICALC VALUE OF',I6,' AND FLOW INTO THE SEGMENT IS',E12.4,/,' NO OUTFLOW FROM THE LAKE INTO ','SEGMENT WILL BE SIMULATED',/,' SUGGEST CHANGING ICALC TO ANOTHER OPTION')",
           n, -s.SFRSEGLINK(1, n), s.SFRSEGCODE(1, n), s.SFRSEGVAL(2, n));
  fput(out, R"(/,1X,'MAXIMUM NUMBER OF STREAMS OUTFLOWING',' FROM A LAKE IS',I5,/)", l.MXLKOUTSEG);
}

}  // namespace pel
