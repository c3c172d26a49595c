// Gaging stations: the gage table read and echoed, each gage's file checked,
// and the header pass of the first stress period, which locates every gage on
// its reach or lake and writes the first lines of every gage file.
#include "streams/gage.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "basic/global.h"
#include "streams/gage_detail.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using namespace gagetab;

// One free-form record of the gage file: `n` integers from the start of the
// line the unit stands on, the rest of the record passed over.
void read_ints(Unit& in, std::int32_t* v, int n) {
  RecordReader r(in, true, "");
  for (int x = 0; x < n; ++x) r.read(v[x]);
  r.finish();
}

// The stream header lines by OUTTYPE (0 to 7), without and with UZF.
const char* stream_header(int outtype, bool uzf) {
  // Each header names its columns in the order in which SGWF2GAGE7STREAMOUT writes the values, so
  // a column changed here must change there and in stream_layout too; type 7 has its formats in
  // the writer itself. UZF matters only to types 1 and 4, where the single Runoff column becomes
  // SFR-Runoff and UZF-Runoff. A type without a case gives null, and the file then gets no column
  // header.
  switch (outtype) {
    case 0:
    case 3:
      return R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow"')";
    case 1:
      return uzf ? R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow',11X,'Depth',11X,'Width',6X,'Midpt-Flow',9X,)"
                   R"('Precip.',14X,'ET',6X,'SFR-Runoff',6X,'UZF-Runoff"')"
                 : R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow',11X,'Depth',11X,'Width',6X,'Midpt-Flow',9X,)"
                   R"('Precip.',14X,'ET',10X,'Runoff"')";
    case 2:
      return R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow',5X,'Conductance',8X,'HeadDiff',7X,'Hyd.Grad."')";
    case 4:
      return uzf ? R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow',11X,'Depth',11X,'Width',6X,'Midpt-Flow',9X,)"
                   R"('Precip.',14X,'ET',6X,'SFR-Runoff',6X,'UZF-Runoff',5X,'Conductance',8X,'HeadDiff',7X,)"
                   R"('Hyd.Grad. "')"
                 : R"(5X,'"DATA: Time',11X,'Stage',12X,'Flow',11X,'Depth',11X,'Width',6X,'Midpt-Flow',9X,)"
                   R"('Precip.',14X,'ET',10X,'Runoff',5X,'Conductance',8X,'HeadDiff',7X,'Hyd.Grad."')";
    case 5:
      return R"(5X,'"DATA: Time',11X,'Stage',7X,'Max.-Rate',3X,'Rate-Diverted',3X,'Upstream-Flow "')";
    case 6:
      return R"(5X,'"DATA: Time',11X,'Stage',11X,'Depth',9X,'GW-Head',4X,'Midpt-Flow',7X,'Stream-Loss',8X,)"
             R"('GW-Rech.',2X,'Chnge-UZ-Stor.',3X,'Vol.-UZ-Stor."')";
    case 7:
      return R"(5X,'"DATA: Time',11X,'Depth',7X,'Width-Ave.-Water-Content',5X,'Cell-Water-Content"')";
    default:
      return nullptr;
  }
}

// The lake header lines by OUTTYPE (0 to 4), without and with UZF.
const char* lake_header(int outtype, bool uzf) {
  // After time, stage and volume, the number of names equals lake_columns for the same type. Type
  // 1 without UZF has 11, from Precip. to Percent-Err; with UZF it has 13, since UZF-Runoff and
  // LAK-to-UZF are added. The names, that count, lake_layout and the order of values in
  // SGWF2GAGE7LAKEOUT have to change together.
  switch (outtype) {
    case 0:
      return R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume "')";
    case 1:
      return uzf ? R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',8X,'Precip.',10X,'Evap.',5X,'LAK-Runoff',5X,)"
                   R"('UZF-Runoff',7X,'GW-Inflw',6X,'GW-Outflw',5X,'LAK-to-UZF',7X,'SW-Inflw',6X,'SW-Outflw',5X,)"
                   R"('Withdrawal',5X,'Lake-Inflx',4X,'Total-Cond.',4X,'Percent-Err "')"
                 : R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',8X,'Precip.',10X,'Evap.',9X,'Runoff',7X,)"
                   R"('GW-Inflw',6X,'GW-Outflw',7X,'SW-Inflw',6X,'SW-Outflw',5X,'Withdrawal',5X,'Lake-Inflx',4X,)"
                   R"('Total-Cond.',4X,'Percent-Err "')";
    case 2:
      return R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',7X,'Del-H-TS',7X,'Del-V-TS',6X,'Del-H-Cum',6X,)"
             R"('Del-V-Cum',2X,'Cum-Prcnt-Err "')";
    case 3:
      return uzf ? R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',8X,'Precip.',10X,'Evap.',5X,'LAK-Runoff',5X,)"
                   R"('UZF-Runoff',7X,'GW-Inflw',6X,'GW-Outflw',5X,'LAK-to-UZF',7X,'SW-Inflw',6X,'SW-Outflw',5X,)"
                   R"('Withdrawal',5X,'Lake-Inflx',4X,'Total-Cond.',7X,'Del-H-TS',7X,'Del-V-TS',6X,'Del-H-Cum',6X,)"
                   R"('Del-V-Cum',2X,'Cum-Prcnt-Err "')"
                 : R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',8X,'Precip.',10X,'Evap.',9X,'Runoff',7X,)"
                   R"('GW-Inflw',6X,'GW-Outflw',7X,'SW-Inflw',6X,'SW-Outflw',5X,'Withdrawal',5X,'Lake-Inflx',4X,)"
                   R"('Total-Cond.',7X,'Del-H-TS',7X,'Del-V-TS',6X,'Del-H-Cum',6X,'Del-V-Cum',2X,'Cum-Prcnt-Err "')";
    case 4:
      return uzf ? R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',5X,'Vol.Change',8X,'Precip.',10X,'Evap.',5X,)"
                   R"('LAK-Runoff',5X,'UZF-Runoff',7X,'GW-Inflw',6X,'GW-Outflw',5X,'LAK-to-UZF',7X,'SW-Inflw',6X,)"
                   R"('SW-Outflw',5X,'Withdrawal',5X,'Lake-Inflx',4X,'Total-Cond.',4X,'Percent-Err "')"
                 : R"(4X,'"DATA: Time',7X,'Stage(H)',9X,'Volume',5X,'Vol.Change',8X,'Precip.',10X,'Evap.',5X,)"
                   R"('    Runoff',7X,'GW-Inflw',6X,'GW-Outflw',7X,'SW-Inflw',6X,'SW-Outflw',5X,'Withdrawal',5X,)"
                   R"('Lake-Inflx',5X,'Total-Cond',4X,'Percent-Err "')";
    default:
      return nullptr;
  }
}

// The first lines of a stream gage's file: identification, the diversion
// line or warning of OUTTYPE 5, the column header.
void stream_headers(Gage& g, const Sfr& s, int i, int l, bool uzf) {
  Unit* u = units().get(gageio::file_unit(g.GAGETAB(kUnit, i)));
  if (!u) return;  // checked at input
  // l is the position in the reach list that the header pass has just stored in row 2, so the
  // reach number within the segment is taken back from row 5 of the stream module's index.
  const int seg = g.GAGETAB(kSource, i), reach = s.SFRREACHIDX(5, l);
  fput(*u, R"(1X,'"GAGE No.',I3,':  K,I,J Coord. = ',I3,',',I3,',',I3,';  STREAM SEGMENT = ',I3,';  REACH = ',I3,' "')",
       i, s.SFRREACHIDX(1, l), s.SFRREACHIDX(2, l), s.SFRREACHIDX(3, l), seg, reach);
  // Type 5 stays only for the first reach of a segment with an upstream segment and an IPRIOR of 0
  // or less. With up = 3, iprior = -2 and reach = 1 the diversion line is written; iprior = 1 or
  // reach = 2 leads to a warning in the gage file and type 0.
  if (g.GAGETAB(kOutType, i) == 5) {
    const int up = s.SFRSEGLINK(1, seg), iprior = s.SFRSEGLINK(2, seg);
    if (up <= 0 || iprior > 0) {
      fput(*u, R"(/,2X,'*** WARNING ***  GAGE ',I3,' ON STREAM SEGMENT ',I3,' NOT A DIVERSION AS THERE IS NO )"
               R"(UPSTREAM SEGMENT OR ',' DIVERSION TYPE (IPRIOR)',/,10X,' RESETTING OUTTYPE FROM 5 TO 0')",
           i, seg);
      // The reset is kept in the table because the column header below and SGWF2GAGE7STREAMOUT
      // both take the type from this row; the data lines would otherwise carry diversion columns
      // under a header of time, stage and flow.
      g.GAGETAB(kOutType, i) = 0;
    } else if (reach != 1) {
      fput(*u, R"(/,2X,'*** WARNING ***  GAGE ',I3,' ON STREAM SEGMENT ',I3,' REACH NO. ',I3,' IS NOT LOCATED )"
               R"(ON FIRST REACH OF A',' DIVERSION',/,10X,' RESETTING OUTTYPE FROM 5 TO 0')",
           i, seg, reach);
      g.GAGETAB(kOutType, i) = 0;
    } else {
      fput(*u, R"(1X,'"STREAM SEGMENT ',I3,' IS DIVERTED FROM SEGMENT ',I3,' DIVERSION TYPE IS IPRIOR OF ',I3,' "')",
           seg, up, iprior);
    }
  }
  if (const char* h = stream_header(g.GAGETAB(kOutType, i), uzf)) fput(*u, h);
}

// The first lines of a lake gage's file: identification, column header and
// the line for time zero.
void lake_headers(const Gage& g, const Lak& lk, int i, int lake, bool uzf) {
  Unit* u = units().get(gageio::file_unit(g.GAGETAB(kUnit, i)));
  if (!u) return;  // checked at input
  fput(*u, R"(1X,'"GAGE No.',I3,':  Lake No. = ',I3,' "')", i, lake);
  const int outtype = g.GAGETAB(kOutType, i);
  const char* h = lake_header(outtype, uzf);
  // A type outside 0 to 4 leaves the file with its identification line alone; SGWF2GAGE7LAKEOUT
  // passes over such a gage as well.
  if (!h) return;
  fput(*u, h);
  // The time-zero line shares its layout with the later data lines, so it must supply the same
  // number of values. Type 2 takes eight: time, stage and volume, then the five zeros counted by
  // lake_columns.
  FormatWriter w(Format::get(gageio::lake_layout(outtype, uzf)));
  w.put(FmtArg(0.0f));
  w.put(FmtArg(lk.LKSTAGEIN(lake)));
  w.put(FmtArg(lk.LKVOL(lake)));
  for (int c = gageio::lake_columns(outtype, uzf); c > 0; --c) w.put(FmtArg(0.0f));
  fwrite_unit(*u, w.finish());
}

}  // namespace

void SGWF2GAGE7SAVEPTR(int grid) { GAGEDATA.save(grid); }
void SGWF2GAGE7SETPTR(int grid) { GAGEDATA.restore(grid); }

void GWF2GAGE7AR(int& in, int sfr, int lak, int grid) {
  Gage& g = GAGEDATA.create();
  Unit& out = grid_listing();
  if (sfr <= 0 && lak <= 0) {
    fput(out, "' GAGE PACKAGE ACTIVE EVEN THOUGH SFR AND LAK ','PACKAGES ARE INACTIVE: GAGE PACKAGE IS BEING TURNED OFF'");
    in = 0;
    return;
  }
  Unit& u = input_unit(in, {}, "GAGE input");
  std::int32_t n = 0;
  read_ints(u, &n, 1);
  const InputPlace count_at = place_of(u);
  if (n <= 0) {
    fput(out, "' NUMGAGE=0, SO GAGE IS BEING TURNED OFF'");
    g.NUMGAGE = 0;
    in = 0;
    return;
  }
  check_list_size(n, 4, count_at, "GAGE: the gage table (NUMGAGE gages)");
  g.NUMGAGE = n;
  g.GAGETAB = Array<int>::make(4, n);
  // Row 2 is not set for a lake gage and keeps this zero.
  g.GAGETAB.fill(0);
  if (n == 1)
    fput(out, "/,/,/,I4,' GAGING STATION WAS SPECIFIED.',/,5X,'(Lakes are ','identified by a negative value of the "
              "Lake Number)',/,5X,'RECORDS',' WILL BE WRITTEN TO SEPARATE OUTPUT FILE REPRESENTED BY ','FOLLOWING "
              "UNIT NUMBER:'",
         n);
  else
    fput(out, "/,/,/,I4,' GAGING STATIONS WERE SPECIFIED.',/,5X,'(Lakes are ','identified by a negative value of the "
              "Lake Number)',/,5X,'RECORDS',' WILL BE WRITTEN TO SEPARATE OUTPUT FILES REPRESENTED BY ','FOLLOWING "
              "UNIT NUMBERS:',/",
         n);

  // ---- one record per gage: the first value tells how to read it again
  std::vector<InputPlace> where(static_cast<std::size_t>(n));
  int nstream = 0, nlake = 0;
  for (int j = 1; j <= n; ++j) {
    std::int32_t v[4] = {};
    read_ints(u, v, 1);
    // The sign of the first value decides how many values the record holds, so the unit steps back
    // and the same line is read in full. A record 12 3 61 1 becomes segment 12, reach 3, unit 61
    // and type 1.
    u.backspace();
    if (v[0] > 0) {
      read_ints(u, v, 4);
      for (int r = 0; r < 4; ++r) g.GAGETAB(r + 1, j) = v[r];
      ++nstream;
    } else if (v[0] < 0) {
      read_ints(u, v, 2);
      // A negative unit announces a third value, so the line is read once more. From -2 -62 3 the
      // column gets source -2, unit -62 and type 3, and file_unit later gives 62; from -2 62 it
      // gets type 0.
      if (v[1] < 0) {
        u.backspace();
        read_ints(u, v, 3);
      }
      g.GAGETAB(kSource, j) = v[0];
      g.GAGETAB(kUnit, j) = v[1];
      g.GAGETAB(kOutType, j) = v[1] < 0 ? v[2] : 0;
      ++nlake;
    } else {
      // Zero names neither a segment nor a lake. Stopping here lets the later code take any source
      // that is not positive as a lake.
      stop_with_text_at(out,
                        fstr("/,'*** ERROR *** Expected non-zero value for segment no.',/,25X,'EXECUTION STOPPING'"),
                        place_of(u));
    }
    where[static_cast<std::size_t>(j - 1)] = place_of(u);
  }

  // ---- echo
  if (nstream > 0) {
    out.write_line(" Stream Gages:");
    fput(out, "'  GAGE #   SEGMENT   REACH   UNIT   OUTTYPE'");
    for (int j = 1; j <= n; ++j)
      if (g.GAGETAB(kSource, j) > 0)
        fput(out, "5I8", j, g.GAGETAB(1, j), g.GAGETAB(2, j), g.GAGETAB(3, j), g.GAGETAB(4, j));
  }
  if (nlake > 0) {
    out.write_line(" Lake Gages:");
    fput(out, "'  GAGE #    LAKE     UNIT   OUTTYPE'");
    for (int j = 1; j <= n; ++j) {
      if (g.GAGETAB(kSource, j) > 0) continue;
      if (g.GAGETAB(kUnit, j) >= 0)
        fput(out, "3I8", j, g.GAGETAB(kSource, j), g.GAGETAB(kUnit, j));
      else
        fput(out, "4I8", j, g.GAGETAB(kSource, j), g.GAGETAB(kUnit, j), g.GAGETAB(kOutType, j));
    }
  }
  fput(out, "/,/,/");

  // ---- every gage writes to a text file of its own DATA entry, and a stream
  // gage's unit is used as read, so it must be positive
  constexpr int kIntMin = std::numeric_limits<int>::min();
  // These checks follow the echo, so the listing already shows the table when one of them stops
  // the run. Each uses the place saved with its record, as the unit has moved on since.
  for (int j = 1; j <= n; ++j) {
    const InputPlace& at = where[static_cast<std::size_t>(j - 1)];
    const int src = g.GAGETAB(kSource, j), unit = g.GAGETAB(kUnit, j);
    const std::string name = "GAGE: the unit of " + std::string(src > 0 ? "stream gage " : "lake gage ") +
                             std::to_string(j);
    // The header pass negates the source to get the lake number, and the smallest int has no
    // positive counterpart: -(-2147483648) overflows.
    if (src == kIntMin) stop_input(at, "GAGE: the lake number of lake gage " + std::to_string(j) + " is out of range",
                                   std::to_string(src));
    if (src > 0 && unit <= 0)
      stop_input(at, name + " must be greater than 0 (the unit of a DATA entry of the name file)",
                 std::to_string(unit));
    // file_unit negates a negative unit, so the same limit has to be ruled out before the call
    // below.
    if (unit == kIntMin) stop_input(at, name + " is out of range", std::to_string(unit));
    check_data_unit(gageio::file_unit(unit), at, name + " must be a writable DATA file", false, UnitUse::Output);
  }
  SGWF2GAGE7SAVEPTR(grid);
}

void GWF2GAGE7RP(int lak, int uzf, int sfr, int grid) {
  SGWF2GAGE7SETPTR(grid);
  Gage& g = gage();
  Unit& out = grid_listing();
  const Sfr* s = nullptr;
  if (sfr > 0) {
    SGWF2SFR7SETPTR(grid);
    s = &pel::sfr();
  }
  // Without the stream package nstrm is 0, the search below finds nothing and every stream gage
  // takes the warning branch, so the null s is not dereferenced.
  const int nstrm = s ? s->NSTRM : 0;
  for (int i = 1; i <= g.NUMGAGE; ++i) {
    const int src = g.GAGETAB(kSource, i);
    const int u = gageio::file_unit(g.GAGETAB(kUnit, i));
    if (src > 0) {
      // The first list entry with the gage's segment and reach number ends the search. If segment
      // 4 reach 2 stands at position 17 of the reach list, row 2 changes from 2 to 17.
      int found = kGageNoReach;
      for (int l = 1; l <= nstrm && found == kGageNoReach; ++l)
        if (s->SFRREACHIDX(4, l) == src && s->SFRREACHIDX(5, l) == g.GAGETAB(kReach, i)) found = l;
      // This overwrites the reach number as read. A second pass over the same table would compare
      // a list position with reach numbers, so the pass must run once per table.
      g.GAGETAB(kReach, i) = found;
      if (found == kGageNoReach) {
        fput(out, R"(/,2X,'*** WARNING ***   GAGE ',I3,' NOT LOCATED ON ACTIVE',' STREAM REACH',/,10X,)"
                  R"('NO DATA WILL BE WRITTEN TO UNIT ',I3,/)",
             i, u);
        continue;
      }
      stream_headers(g, *s, i, found, uzf > 0);
    } else {
      // A source of -3 means lake 3; zero was refused at input, so L is at least 1.
      const int L = -src;
      if (lak <= 0) {
        fput(out, R"(/,2X,'*** WARNING ***   GAGE ',I3,' SPECIFIED, YET LAKES',' NOT ACTIVE',/,10X,)"
                  R"('NO DATA WILL BE WRITTEN TO UNIT ',I3,/)",
             i, u);
        continue;
      }
      const Lak& lk = pel::lak();
      // The table keeps such a gage unchanged, and the line writer repeats the comparison with
      // NLAKES to pass over it.
      if (L > lk.NLAKES) {
        fput(out, R"(/,2X,'*** WARNING ***   GAGE ',I3,' NOT LOCATED ON ACTIVE',' LAKE',/,10X,)"
                  R"('NO DATA WILL BE WRITTEN TO UNIT ',I3,/)",
             i, u);
        continue;
      }
      lake_headers(g, lk, i, L, uzf > 0);
    }
  }
  // Set only after all gages are placed: until then row 2 may hold reach numbers, and
  // SGWF2GAGE7STREAMOUT returns at once while the flag is false.
  g.located = true;
}

void GWF2GAGE7DEALLOC(int grid) { GAGEDATA.release(grid); }

}  // namespace pel
