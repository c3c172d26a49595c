// Flow observations of the five types: the shared reader, simulated-
// equivalent engine and output, and the texts, lists and cell flows that
// tell the types apart (see flowobs.h).
#include "obs/flowobs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "basic/global.h"
#include "boundary/drn.h"
#include "boundary/ghb.h"
#include "boundary/listframe.h"
#include "boundary/riv.h"
#include "flow/layerflow.h"
#include "obs/obsclock.h"
#include "streams/str.h"
#include "util/fformat.h"
#include "util/grid_records.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Reads observed flows at groups of drain, river, general-head, stream or constant-head cells,
// builds up their simulated equivalents time step by time step and prints both side by side. A
// FlowObs per type and grid holds the state, while a constant Member per type supplies the texts
// and the way a cell's flow is found, so the public routines merely pick a type and call shared
// code. The AR or RP routine creates and saves the data the others restore. The SE routine adds to
// SIM, so it has to run once in each time step before OUT prints the result; DEALLOC releases the
// grid's data.
constexpr int kTypes = 5;
// Indexed by the numeric value of FlowObsType, as is kMembers below, so the enum, both arrays and
// kTypes must stay in step.
GridModule<FlowObs> FOBSDATA[kTypes];

GridModule<FlowObs>& module_of(FlowObsType t) { return FOBSDATA[static_cast<int>(t)]; }

// ---- what tells the types apart ----------------------------------------------------

// The flow of one matched entry: Q, and whether the cell is noted (1) or
// noted with an asterisk (2).
struct CellFlow {
  float q = 0.0f;
  // 0 keeps the cell out of the notes.
  int note = 0;
};

// The boundary list a type searches: its owner's restore, the list, whether
// entry q holds a cell's keys and the entry's flow at head h.
struct ListAccess {
  // Must run before list(), which reads whatever grid the package currently has in place.
  void (*restore)(int grid);
  const BoundaryList& (*list)();
  // Which elements of key count is up to the type: layer, row and column for cells, the first two
  // alone for streams.
  bool (*match)(const BoundaryList& b, int q, const std::array<int, 3>& key);
  CellFlow (*flow)(const BoundaryList& b, int q, double h);
};

bool cell_match(const BoundaryList& b, int q, const std::array<int, 3>& key) {
  const EntryCell& c = b.cell(q);
  return c.k == key[0] && c.i == key[1] && c.j == key[2];
}

// The flow C (a - b) of an observed cell: the difference and the product in
// double precision, the flow kept in single.  The boundary budgets form
// C a - C h instead, with C a rounded to single, which loses the digits of
// a small flow beside a large head.
float obs_rate(float c, double a, double b) { return static_cast<float>(static_cast<double>(c) * (a - b)); }

constexpr ListAccess kDrainList{
    SGWF2DRN7SETPTR, []() -> const BoundaryList& { return DRNDATA.get(); }, cell_match,
    [](const BoundaryList& b, int q, double h) {
      const float* e = b.entry(q);
      const double elev = e[3];
      // A drain takes water out but gives none back, so at or below its elevation the flow is 0
      // and the cell is noted. With elevation 10, conductance 2 and head 13 the flow is 2 * (10 -
      // 13) = -6.
      if (h <= elev) return CellFlow{0.0f, 1};
      return CellFlow{obs_rate(e[4], elev, h), 0};
    }};
constexpr ListAccess kRiverList{
    SGWF2RIV7SETPTR, []() -> const BoundaryList& { return RIVDATA.get(); }, cell_match,
    [](const BoundaryList& b, int q, double h) {
      const float* e = b.entry(q);
      const double bot = e[5];
      // Below the bed bottom the leakage no longer depends on the head, so bot takes its place.
      // With stage 20, bottom 17 and conductance 2, heads of 17 and 5 both give 6.
      if (h <= bot) return CellFlow{obs_rate(e[4], e[3], bot), 1};
      return CellFlow{obs_rate(e[4], e[3], h), 0};
    }};
constexpr ListAccess kGhbList{
    SGWF2GHB7SETPTR, []() -> const BoundaryList& { return GHBDATA.get(); }, cell_match,
    [](const BoundaryList& b, int q, double h) {
      const float* e = b.entry(q);
      // The flow is linear in the head with no cut-off, so note stays 0 here.
      return CellFlow{obs_rate(e[4], e[3], h), 0};
    }};
// Reaches are matched by segment and reach.  Where the pass of the step
// limited the seepage to the inflow, the inflow is the flow (asterisk);
// else the leakage at the final head from the stage (the streambed top
// when nothing flows in), noted at or below the streambed bottom.
constexpr ListAccess kStreamList{
    SGWF2STR7SETPTR, []() -> const BoundaryList& { return STRDATA->list; },
    [](const BoundaryList& b, int q, const std::array<int, 3>& key) {
      // Entries hold segment and reach as reals; the casts bring them back to integers for the
      // comparison. The third key is ignored.
      const float* e = b.entry(q);
      return static_cast<int>(e[kStrSeg]) == key[0] && static_cast<int>(e[kStrReach]) == key[1];
    },
    [](const BoundaryList& b, int q, double h) {
      const float* e = b.entry(q);
      // The computed results of a reach are the last kStrTrailing of its NVAL values, so their
      // place moves with the entry's width.
      const float* res = e + (b.NVAL - kStrTrailing);
      const float qin = res[kStrQin], seep = res[kStrLeak];
      // Equality counts as limited, so a reach with neither inflow nor seepage returns 0 with note
      // 2. A reach without inflow gets past this line only when its seepage is negative, that is,
      // when it gains water.
      if (seep >= qin) return CellFlow{qin, 2};
      const double stage = qin > 0.0f ? e[kStrStage] : e[kStrTop];
      const double bot = e[kStrBot];
      // As for a river, the bottom replaces the head once the head has dropped to it, which makes
      // the leakage constant.
      if (h <= bot) return CellFlow{obs_rate(e[kStrCond], stage, bot), 1};
      return CellFlow{obs_rate(e[kStrCond], stage, h), 0};
    }};

// Makes a quoted literal for a Fortran-style format. Nothing is escaped, so the text must not
// contain an apostrophe, which would end the literal early.
std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }

// Texts and behaviour of one type.
struct Member {
  // Strings marked "format" below go through fput or fstr as format strings; the other texts are
  // inserted as they stand.
  FlowObsType type;
  std::string code;        // name-file type, in the program's own messages
  std::string reader;      // routine named in its messages
  std::string banner;      // format: the input unit
  std::string missing;     // line when the boundary package is absent; empty: none needed
  std::string counts;      // format: groups, cells, observations
  std::string nobs_zero;   // format
  std::string saved, not_saved;  // formats: the unit; none
  std::string flowdata;    // format: the multiplier
  std::string group_head;  // format: group, cells as read, observations
  std::string obs_echo;    // format: number, name, period, offset, value
  std::string cell_head;   // format
  std::string cell_echo;   // format: the keys and the factor
  std::string invalid;     // format: a cell outside the grid
  std::string final_stop;  // format: after the last group, when any cell was invalid
  bool stream = false;     // keys segment and reach
  bool zero_factor_one = false;  // a factor 0.0 becomes 1.0
  // Simulated equivalents and output.
  const ListAccess* list = nullptr;  // null: the specified-head cells of the grid
  std::string notes_block;  // format; empty: no notes
  std::string note_heading;
  // Pieces that not_found joins into its message when a cell has no entry in the boundary list.
  std::string group_text, package_line, key_line, se_stop;
  // Allows the line saying that all cells of an observation are dry; the constant-head branch
  // counts no dry cells and turns it off.
  bool dry_line = true;
  std::string title;
};

// Returns a format that takes three integers in this order: group, cells, observations. wg and wc
// are their field widths, so wg = 3 and wc = 5 give I3 and I5, and colgap is the number of blanks
// before the column word.
std::string group_heading(int wg, int wc, const std::string& typeword, int colgap, const std::string& colword,
                          const std::string& gain_tail) {
  const std::string g = "I" + std::to_string(wg), c = "I" + std::to_string(wc);
  return "/," + q("   GROUP NUMBER: ") + "," + g + "," + q("   BOUNDARY TYPE: " + typeword + "   NUMBER OF CELLS IN GROUP: ") +
         "," + c + ",/," + q("   NUMBER OF FLOW OBSERVATIONS: ") + "," + c + ",/,/,40X," + q("OBSERVED") + ",/,20X," +
         q("REFER.") + "," + std::to_string(colgap) + "X," + q(colword) + ",/,7X," + q("OBSERVATION") + ",2X," +
         q("STRESS") + ",4X," + q("TIME") + ",5X," + q("GAIN (-) OR" + gain_tail) + ",/,2X," + q("OBS#    NAME") +
         ",6X," + q("PERIOD   OFFSET") + ",5X," + q("LOSS (+)");
}

// The words of the drain, river, stream and general-head types.
struct ListWords {
  // member() fills this struct by position, and nearly all fields are strings, so a changed order
  // here would still compile but put words in the wrong messages.
  FlowObsType type;
  std::string code, reader, se, first_banner, version, missing, cellword, saveword, typeword, colword, title;
  std::string final_name;  // routine named by the final stop
  std::string pkgword;     // DRAIN, RIVER, STREAM, GHB in the search messages
  const ListAccess* list;
};

// Assembles the formats of a list type from its words, so the four types share one layout. Streams
// differ in having two keys instead of three. zero_factor_one and dry_line keep their defaults: a
// factor of 0 stays 0 and the dry line is allowed.
Member list_member(const ListWords& w) {
  Member m;
  m.type = w.type;
  m.code = w.code;
  m.reader = w.reader;
  m.stream = w.type == FlowObsType::Stream;
  // first_banner already holds the opening parenthesis, which the text added here closes.
  m.banner = "/," + q(w.first_banner + "OBSERVATIONS)") + ",/," + q(w.version) + ",/," + q(" INPUT READ FROM UNIT ") +
             ",I4";
  m.missing = w.missing;
  m.counts = "/," + q(" NUMBER OF FLOW-OBSERVATION " + w.cellword + " GROUPS.....: ") + ",I6,/," +
             q("   NUMBER OF CELLS IN " + w.cellword + " GROUPS...........: ") + ",I6,/," +
             q("   NUMBER OF " + w.cellword + " FLOWS.....................: ") + ",I6";
  m.nobs_zero = "1X," + q(" NUMBER OF OBSERVATIONS LESS THAN OR EQUAL TO 0");
  m.saved = "1X," + q(w.saveword + " OBSERVATIONS WILL BE SAVED ON UNIT.........:") + ",I7";
  m.not_saved = "1X," + q(w.saveword + " OBSERVATIONS WILL NOT BE SAVED IN A FILE");
  m.flowdata = "/," + q(" OBSERVED " + w.cellword + " FLOW DATA") + ",/," + q(" -- TIME OFFSETS ARE MULTIPLIED BY: ") +
               ",G12.5";
  m.group_head = group_heading(6, 6, w.typeword, 13, w.colword, w.type == FlowObsType::Ghb ? std::string(14, ' ') : "");
  m.obs_echo = "I6,1X,A,2X,I4,2X,G11.4,1X,G11.4";
  m.cell_head = m.stream ? "/," + q("     SEGMENT  REACH    FACTOR") : "/," + q("       LAYER  ROW  COLUMN    FACTOR");
  m.cell_echo = m.stream ? "4X,F8.0,F6.0,F9.2" : "4X,F8.0,F6.0,F7.0,F9.2";
  m.invalid = "/," + q(std::string(m.stream ? " SEGMENT OR REACH NUMBER INVALID" : " ROW OR COLUMN NUMBER INVALID") +
                       " -- STOP EXECUTION (" + w.reader + ")") +
              ",/";
  m.final_stop = "/," + q(" ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)") + ",/," +
                 q(" -- STOP EXECUTION (" + w.final_name + ")");
  m.list = w.list;
  // General-head boundaries match neither branch, and the notes_block left empty is what
  // equivalents tests before writing a note.
  if (w.type == FlowObsType::Stream) {
    m.notes_block = "/," + q("For the cells listed below, one of two conditions exist, as indicated by the") + ",/," +
                    q(" absence or presence of an asterisk (*). If the observation is being used for") + ",/," +
                    q(" parameter estimation, these conditions can diminish the impact of the") + ",/," +
                    q(" observation for some parameters.") + ",/," +
                    q("  No *: Aquifer head at the stream cell is below the bottom of the streambed.") + ",/," +
                    q("  *   : Seepage to the aquifer is limited by available streamflow.");
    m.note_heading = "   SEGMENT REACH";
  } else if (w.type != FlowObsType::Ghb) {
    m.notes_block = "/," + q(" HEADS AT " + w.pkgword + " CELLS ARE BELOW THE BOTTOM OF THE " + w.pkgword + " BED AT THE CELLS LISTED") +
                    ",/," + q(" BELOW.  THESE CONDITIONS DIMINISH THE IMPACT OF THE OBSERVATION ON ESTIMATES OF") +
                    ",/," + q(" ALL PARAMETERS EXCEPT THOSE THAT CONTROL THE HYDRAULIC CONDUCTIVITY OF THE") + ",/," +
                    q(" " + w.pkgword + " BED.  (SEE TEXT FOR MORE INFORMATION).");
    m.note_heading = "    LAYER   ROW  COLUMN";
  }
  m.group_text = " OF " + w.pkgword + " OBSERVATION CELL GROUP";
  m.package_line = " NOT FOUND IN CELLS LISTED FOR " + w.pkgword + " PACKAGE";
  m.key_line = m.stream ? " STREAM SEGMENT AND REACH:" : " CELL LAYER, ROW, AND COLUMN:";
  m.se_stop = "  -- STOP EXECUTION (" + w.se + ")";
  m.title = w.title;
  return m;
}

// missing stays empty because no boundary package has to be open for these cells, and list stays
// null, which leads equivalents to the grid's own cells. The search messages are therefore left
// empty too.
Member chd_member() {
  Member m;
  m.type = FlowObsType::ConstantHead;
  m.code = "CHOB";
  m.reader = "OBS2CHD7AR";
  m.banner = "/," + q(" OBS2CHD7 -- CONSTANT-HEAD BOUNDARY FLOW OBSERVATIONS") + ",/," +
             q(" VERSION 2.0, 02/28/2006       INPUT READ FROM UNIT ") + ",I3";
  m.counts = "/," + q(" NUMBER OF FLOW-OBSERVATION CONSTANT-HEAD-CELL GROUPS:") + ",I5,/," +
             q("   NUMBER OF CELLS IN CONSTANT-HEAD-CELL GROUPS......:") + ",I5,/," +
             q("   NUMBER OF CONSTANT-HEAD-CELL FLOWS................:") + ",I5";
  m.nobs_zero = "1X," + q(" NQTCH LESS THAN OR EQUAL TO 0");
  m.saved = "1X," + q("CH OBSERVATIONS WILL BE SAVED ON UNIT...............:") + ",I5";
  m.not_saved = "1X," + q("CH OBSERVATIONS WILL NOT BE SAVED IN A FILE");
  m.flowdata = "/," + q(" OBSERVED CONSTANT-HEAD-CELL FLOW DATA") + ",/," + q(" -- TIME OFFSETS ARE MULTIPLIED BY: ") +
               ",G12.5";
  m.group_head = group_heading(3, 5, "CHD", 12, "BOUNDARY FLOW", "");
  m.obs_echo = "1X,I5,1X,A,2X,I4,2X,G11.4,1X,G11.4";
  m.cell_head = "/," + q("       LAYER  ROW  COLUMN    FACTOR");
  m.cell_echo = "4X,F8.0,F6.0,F7.0,F9.2";
  m.invalid = "/," + q(" ROW OR COLUMN NUMBER INVALID -- STOP EXECUTION (OBS2CHD7AR)") + ",/";
  m.final_stop = "/," + q(" ERROR:  SEE ABOVE FOR ERROR MESSAGE AND \"STOP EXECUTION\" (OBS2CHD7AR)");
  m.zero_factor_one = true;
  m.dry_line = false;
  m.title = "CONSTANT HEAD FLOW OBSERVATIONS";
  return m;
}

const Member& member(FlowObsType t) {
  // Built once, on the first call, and kept for the run, so the references handed out remain
  // valid. The entries have to follow the numeric order of FlowObsType, as they are picked by
  // index.
  static const Member kMembers[kTypes] = {
      list_member({FlowObsType::Drain, "DROB", "OBS2DRN7RP", "OBS2DRN7SE", " OBS2DRN7 -- OBSERVATION PROCESS (DRAIN FLOW ",
                   " VERSION 2, 02/28/2006", " DRAIN PACKAGE OF GWF IS NOT OPEN", "DRAIN-CELL", "DRAIN", "DRN",
                   "DRAIN FLOW", "DRAIN FLOW OBSERVATIONS", "OBS2DRN7RP", "DRAIN", &kDrainList}),
      list_member({FlowObsType::River, "RVOB", "OBS2RIV7AR", "OBS2RIV7SE", " OBS2RIV7 -- OBSERVATION PROCESS (RIVER FLOW ",
                   " VERSION 2, 02/28/2006", " RIVER PACKAGE OF GWF IS NOT OPEN", "RIVER-CELL", "RIVER", "RIV",
                   "RIVER FLOW", "RIVER FLOW OBSERVATIONS", "OBS2RIV7", "RIVER", &kRiverList}),
      list_member({FlowObsType::Ghb, "GBOB", "OBS2GHB7AR", "OBS2GHB7SE", " OBS2GHB7 -- OBSERVATION PROCESS (GHB FLOW ",
                   " VERSION 2, 02/28/2006", " GHB PACKAGE OF GWF IS NOT OPEN", "GHB-CELL", "GHB", "GHB", "GHB FLOW",
                   "GHB FLOW OBSERVATIONS", "OBS2GHB7AR", "GHB", &kGhbList}),
      list_member({FlowObsType::Stream, "STOB", "OBS2STR7AR", "OBS2STR7SE",
                   " OBS2STR7 -- OBSERVATION PROCESS (STREAMFLOW ", " VERSION 2, 08/05/2009",
                   " STREAMFLOW PACKAGE OF GWF IS NOT OPEN", "STREAM-CELL", "STREAM", "STR", "STREAMFLOW",
                   "STREAMFLOW OBSERVATIONS", "OBS2STR7AR", "STREAM", &kStreamList}),
      chd_member(),
  };
  return kMembers[static_cast<int>(t)];
}

// ---- reading -------------------------------------------------------------------------

bool whole(float v) { return std::isfinite(v) && std::trunc(v) == v; }

// Checks one key of a cell: a whole number from 1 to `top`.  A bad key is
// reported (the type's line, then where and what) and `error` set; reading
// goes on.
void check_key(Unit& list, const Member& m, const InputPlace& where, int c, int k, std::string_view what, float v,
               int top, bool& error) {
  // Keys are read as reals, so values such as 2.5 or NaN can turn up; these fail here along with 0
  // and anything above top.
  if (whole(v) && v >= 1.0f && v <= static_cast<float>(top)) return;
  const std::string text =
      fstr(m.invalid) + " " + input_message(where, "cell " + std::to_string(c) + " (group " + std::to_string(k) + "): the " +
                                                 std::string(what) + " must be a whole number from 1 to " +
                                                 std::to_string(top),
                                      value_text(v)) +
      "\n";
  list.write(text);
  keep_error_text(text);
  // Setting a flag instead of stopping lets one run report the bad keys of all groups.
  error = true;
}

// A count of the groups' records against the total of the first line that
// sizes its table.
void check_sum(const InputPlace& where, std::string_view what, long long sum, int total, bool complete) {
  // Part-way through, the sum may still be below the total; at the end it must equal it. With a
  // total of 10 and groups of 4 and 5, the running sum of 9 passes but the closing check stops the
  // run.
  if (complete ? sum == total : sum <= total) return;
  stop_input(where,
             "the groups' " + std::string(what) + " must add up to " + std::to_string(total) +
                 ", the total of the first line" + (complete ? "" : " (counted up to this group)"),
             std::to_string(sum));
}

void read_flow_obs(FlowObs& d, const Member& m, int in, int bdunit, int grid) {
  const ModelGlobal& g = gbl();
  Unit& list = units().listing();
  fput(list, m.banner, in);
  // bdunit is the boundary package's input unit, and a value of 0 or less means that the package
  // is not in use. Without it there would be no list to search later.
  if (!m.missing.empty() && bdunit <= 0) stop_with_text(list, fstr("/," + q(m.missing)));
  Unit& u = input_unit(in, {}, m.code + " input file");
  std::string line;
  USKIPCOMMENTS(in, g.LISTUNIT, line);
  WordReader words(line, in, g.LISTUNIT);
  d.NGROUPS = words.next_int();
  d.NCELLS = words.next_int();
  d.NOBS = words.next_int();
  d.SAVEUNIT = words.next_int();
  const InputPlace first_line = words.place();
  fput(list, m.counts, d.NGROUPS, d.NCELLS, d.NOBS);
  if (d.NOBS <= 0) stop_with_text(list, fstr(m.nobs_zero));
  // Zero groups pass this test, but NOBS is at least 1 by now, so the closing check of the sums
  // would stop such a run.
  if (d.NGROUPS < 0)
    stop_input(first_line, m.code + ": the number of cell groups (the first value) must be at least 0",
               std::to_string(d.NGROUPS));
  if (d.NCELLS < 0)
    stop_input(first_line, m.code + ": the number of cells of all groups (the second value) must be at least 0",
               std::to_string(d.NCELLS));
  if (d.SAVEUNIT > 0)
    fput(list, m.saved, d.SAVEUNIT);
  else
    fput(list, m.not_saved);
  check_obs_unit(d.SAVEUNIT, first_line, m.code);

  // Tables grow with what is read; the sums are held to the totals, so they
  // never pass them.
  d.GRPNOBS.reserve(static_cast<std::size_t>(std::min(d.NGROUPS, 100000)));
  d.GRPNCELLS.reserve(d.GRPNOBS.capacity());
  // The cap keeps a huge total on the first line from reserving memory at once: 2000000
  // observations reserve room for 100000, and the vectors grow from there.
  const auto nobs = static_cast<std::size_t>(std::min(d.NOBS, 100000));
  d.NAME.reserve(nobs);
  d.VALUE.reserve(nobs);
  d.STEP.reserve(nobs);
  d.FRAC.reserve(nobs);
  d.TIME.reserve(nobs);
  d.CELL.reserve(static_cast<std::size_t>(std::min(d.NCELLS, 100000)));
  d.KEY.reserve(d.CELL.capacity());

  UnitLines src(u);
  {
    ObsRecord r(src);
    d.OFFMULT = r.f();
  }
  fput(list, m.flowdata, d.OFFMULT);

  int nss = 0, mxreach = 0;
  if (m.stream) {
    // The limits for the keys come from this grid's stream data, so the stream package must have
    // been read before its observations.
    SGWF2STR7SETPTR(grid);
    nss = STRDATA->NSS;
    // This is the size of the whole list, not the number of reaches in one segment. A reach number
    // that passes but matches no entry is stopped later by not_found.
    mxreach = STRDATA->list.mxact();
  }
  bool error = false;
  long long nobs_sum = 0, ncell_sum = 0;
  for (int k = 1; k <= d.NGROUPS; ++k) {
    int gobs = 0, gcells = 0;
    {
      ObsRecord r(src);
      gobs = r.i();
      gcells = r.i();
    }
    const InputPlace group_line = place_of(u);
    fput(list, m.group_head, k, gcells, gobs);
    if (gobs < 0)
      stop_input(group_line, m.code + ": the number of observations of group " + std::to_string(k) +
                                 " must be at least 0",
                 std::to_string(gobs));
    // A negative count is a switch: -3 announces three cells whose factors all become 1. The
    // factors are still read from the input and then replaced.
    const bool ones = gcells < 0;
    // Widening before taking the absolute value keeps the most negative int from overflowing.
    const long long ncells = std::llabs(static_cast<long long>(gcells));
    nobs_sum += gobs;
    ncell_sum += ncells;
    // Testing before the group's records are read keeps a group that is too large from filling the
    // tables beyond the stated totals.
    check_sum(group_line, "numbers of observations", nobs_sum, d.NOBS, false);
    check_sum(group_line, "numbers of cells", ncell_sum, d.NCELLS, false);
    d.GRPNOBS.push_back(gobs);
    // The cast loses nothing, as ncells has just been held to NCELLS, itself an int.
    d.GRPNCELLS.push_back(static_cast<int>(ncells));

    for (int o = 0; o < gobs; ++o) {
      std::string name;
      int irefsp = 0;
      float toffset = 0.0f, value = 0.0f;
      {
        ObsRecord r(src);
        name = r.s();
        irefsp = r.i();
        toffset = r.f();
        value = r.f();
      }
      const InputPlace where = place_of(u);
      // Observations are numbered from 1 across all groups, not within each group.
      const int n = static_cast<int>(d.NAME.size()) + 1;
      fput(list, m.obs_echo, n, name, irefsp, toffset, value);
      if (!std::isfinite(value))
        stop_input(where, "the observed flow of observation \"" + std::string(rtrim(name)) +
                              "\" must be a finite number",
                   value_text(value));
      int step = 0;
      float frac = 0.0f, time = 0.0f;
      // Turns the reference period and the scaled offset into the time step, the fraction and the
      // time stored below. Step and fraction later decide which steps contribute to the
      // observation and with what weight.
      UOBSTI(name, g.LISTUNIT, g.SSFLAG, g.TRANSFLAG, g.NPER, g.NSTEPS, irefsp, step, g.PERLEN, frac, toffset,
             d.OFFMULT, g.TSMULT, 1, time, where);
      // NAME, VALUE, STEP, FRAC and TIME share one index, and a group is found later as a run of
      // GRPNOBS consecutive entries. They must therefore grow together and in reading order.
      d.NAME.push_back(name);
      d.VALUE.push_back(value);
      d.STEP.push_back(step);
      d.FRAC.push_back(frac);
      d.TIME.push_back(time);
    }

    fput(list, m.cell_head);
    for (long long x = 0; x < ncells; ++x) {
      // The factor sits in element 3 for every type; for streams element 2 stays 0.
      std::array<float, 4> cell{};
      {
        ObsRecord r(src);
        cell[0] = r.f();
        cell[1] = r.f();
        if (!m.stream) cell[2] = r.f();
        cell[3] = r.f();
      }
      const InputPlace where = place_of(u);
      // Applied before the echo, so the listing shows the factor that is used and not the one
      // read.
      if (ones || (m.zero_factor_one && cell[3] == 0.0f)) cell[3] = 1.0f;
      if (m.stream)
        fput(list, m.cell_echo, cell[0], cell[1], cell[3]);
      else
        fput(list, m.cell_echo, cell[0], cell[1], cell[2], cell[3]);
      const int c = static_cast<int>(d.CELL.size()) + 1;
      if (!std::isfinite(cell[3]))
        stop_input(where, "the factor of cell " + std::to_string(c) + " must be a finite number", value_text(cell[3]));
      if (m.stream) {
        check_key(list, m, where, c, k, "segment", cell[0], nss, error);
        check_key(list, m, where, c, k, "reach", cell[1], mxreach, error);
      } else {
        check_key(list, m, where, c, k, "layer", cell[0], g.NLAY, error);
        check_key(list, m, where, c, k, "row", cell[1], g.NROW, error);
        check_key(list, m, where, c, k, "column", cell[2], g.NCOL, error);
      }
      // Keys that failed stop the run below; they are never used.
      const auto key = [](float v) { return whole(v) && std::fabs(v) < 1.0e9f ? static_cast<int>(v) : 0; };
      // CELL and KEY share one index: equivalents takes the factor from one and the integer keys
      // from the other.
      d.CELL.push_back(cell);
      // Converting a real outside the range of int is undefined, hence the size limit in key(),
      // which gives 0 for a value that is not usable.
      d.KEY.push_back({key(cell[0]), key(cell[1]), key(cell[2])});
    }
  }
  if (error) stop_with_text(list, fstr(m.final_stop));
  const InputPlace end = place_of(u);
  // All groups have been read, so a sum that falls short is now an error as well.
  check_sum(end, "numbers of observations", nobs_sum, d.NOBS, true);
  check_sum(end, "numbers of cells", ncell_sum, d.NCELLS, true);
  // Equivalents are sums over time steps and have to start from 0.
  d.SIM.assign(d.NAME.size(), 0.0f);
}

void allocate_and_read(FlowObsType t, int in, int bdunit, int grid) {
  GridModule<FlowObs>& mod = module_of(t);
  read_flow_obs(mod.create(), member(t), in, bdunit, grid);
  // Files the new data under this grid, which is where the later routines look for it through
  // restore(grid).
  mod.save(grid);
}

// ---- simulated equivalents --------------------------------------------------------------

[[noreturn]] void not_found(const Member& m, const FlowObs& d, int c, int k, int n) {
  // c and n count from 1, as they appear in the message, so the lookups subtract 1.
  const std::array<int, 3>& key = d.KEY[static_cast<std::size_t>(c - 1)];
  std::string text = fstr("1X,'CELL ',I6,A,I5,/,A,/,' OBSERVATION NAME:',A", c, m.group_text, k, m.package_line,
                          d.NAME[static_cast<std::size_t>(n - 1)]);
  text += m.stream ? fstr("A,2I8", m.key_line, key[0], key[1]) : fstr("A,3I8", m.key_line, key[0], key[1], key[2]);
  text += fstr("A", m.se_stop);
  stop_with_text(units().listing(), text);
}

[[noreturn]] void not_specified_head(const std::array<int, 3>& key, int kper) {
  stop_with_text(units().listing(),
                 fstr("/,' *** ERROR: CONSTANT-HEAD FLOW OBSERVATION SPECIFIED FOR CELL (',I3,',',I5,',',I5,'),',/,"
                      "12X,'BUT THIS CELL IS NOT CONSTANT-HEAD IN STRESS PERIOD ',I4,/,12X,"
                      "'-- STOP EXECUTION (OBS2CHD7SE)'",
                      key[0], key[1], key[2], kper));
}

// Factors and flows so large that their products pass the range of the
// simulated equivalent.
[[noreturn]] void not_finite(const Member& m, const FlowObs& d, int n, int step) {
  stop_with_listing_message(m.code + ": the simulated equivalent of observation \"" +
                            std::string(rtrim(d.NAME[static_cast<std::size_t>(n - 1)])) + "\" at time step " +
                            std::to_string(step) + " is not a finite number (its factors times the flows pass " +
                            "the range of single precision), got " + value_text(d.SIM[static_cast<std::size_t>(n - 1)]));
}

// Notes of one call: the explanatory block once per call, the observation's
// heading once per observation, then one line per noted cell.
struct Notes {
  // Lasts as long as the Notes object, which equivalents creates anew in each call.
  bool block = false;
  // The caller clears this at every observation, so the heading appears only for observations with
  // at least one noted cell.
  bool heading = false;
  void cell(Unit& list, const Member& m, const FlowObs& d, int n, int step, const std::array<int, 3>& key, int note) {
    if (!block) {
      fput(list, m.notes_block);
      block = true;
    }
    if (!heading) {
      fput(list, "/,' OBS# ',I6,', ID ',A,', TIME STEP ',I5,/,A", n, d.NAME[static_cast<std::size_t>(n - 1)], step,
           m.note_heading);
      heading = true;
    }
    if (!m.stream)
      fput(list, "3I7", key[0], key[1], key[2]);
    else if (note == 2)
      fput(list, "' *',I5,I7", key[0], key[1]);
    else
      fput(list, "2I7", key[0], key[1]);
  }
};

// Adds the current time step's share to each observation it concerns. SIM is added to and never
// reset here, so a second call in the same step would count the flows twice.
void equivalents(FlowObs& d, const Member& m, int kper) {
  if (d.NGROUPS < 1) return;
  Unit& list = units().listing();
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  const BoundaryList* b = nullptr;
  if (m.list) b = &m.list->list();
  const bool chtoch = bas().CHTOCHFLAG != 0;
  const int step = obs_step();
  Notes notes;
  // Index of the current group's first observation and first cell. With groups of 2 and 3
  // observations, the second group covers indices 2 to 4.
  std::size_t n0 = 0, c0 = 0;
  for (int k = 1; k <= d.NGROUPS; ++k) {
    const std::size_t gobs = static_cast<std::size_t>(d.GRPNOBS[static_cast<std::size_t>(k - 1)]);
    const std::size_t gcells = static_cast<std::size_t>(d.GRPNCELLS[static_cast<std::size_t>(k - 1)]);
    for (std::size_t n = n0; n < n0 + gobs; ++n) {
      const float f = d.FRAC[n];
      const bool here = d.STEP[n] == step;
      // An observation lies between the end of STEP and the end of the step after it, so at most
      // two steps concern it, and the second only when the fraction is above 0.
      if (!here && !(d.STEP[n] == step - 1 && f > 0.0f)) continue;
      // Linear interpolation in time. For STEP 4 and a fraction of 0.25, step 4 contributes with
      // weight 0.75 and step 5 with 0.25; a fraction of 0 gives step 4 the whole weight.
      const float w = f <= 0.0f ? 1.0f : here ? 1.0f - f : f;
      notes.heading = false;
      int noted = 0, dry = 0, pos = 0;
      // Starts from the stored value so that the share of an earlier step is kept.
      double chd_sum = d.SIM[n];
      for (std::size_t c = c0; c < c0 + gcells; ++c) {
        const std::array<int, 3>& key = d.KEY[c];
        const float factor = d.CELL[c][3];
        if (!b) {  // a specified-head cell of the grid
          // Keys are held as layer, row, column, while at() takes column, row, layer.
          const std::size_t x = v.shape.at(key[2], key[1], key[0]);
          // A negative IBOUND marks a constant-head cell. This is tested at each use because the
          // state of a cell can change between stress periods.
          if (v.ibound[x] >= 0) not_specified_head(key, kper);
          const int lay = key[0];
          const bool here_lim = g.LAYTHKVAR(lay) != 0;
          // The bottom layer has nothing below it, and testing that first keeps LAYTHKVAR from
          // being asked for a layer past the last.
          const bool below_lim = lay < v.shape.nlay && g.LAYTHKVAR(lay + 1) != 0;
          const float qc = flow_constant_head_cell(v, key[2], key[1], lay, here_lim, below_lim, chtoch);
          // Summed in double precision and rounded to single once after the loop, which limits the
          // loss when large flows of opposite sign cancel.
          chd_sum += static_cast<double>(factor) * static_cast<double>(qc) * static_cast<double>(w);
          continue;
        }
        // Circular search from the entry after the last match.
        const int count = b->NACT;
        int found = 0;
        // pos is the 1-based number of the last match, so with 5 entries and pos = 3 the order
        // tried is 4, 5, 1, 2, 3. If entries 2 and 5 lie in the same cell, an observation naming
        // that cell twice therefore gets both in turn, not entry 2 twice. An empty list skips the
        // loop, which also avoids a modulo by zero.
        for (int t = 0; t < count && found == 0; ++t) {
          const int e = (pos + t) % count + 1;
          if (m.list->match(*b, e, key)) found = e;
        }
        if (found == 0) not_found(m, d, static_cast<int>(c + 1), k, static_cast<int>(n + 1));
        pos = found;
        const std::size_t x = b->cell(found).n;
        // An inactive cell contributes no flow and is counted as dry. A negative IBOUND is not
        // caught here, so an entry in a constant-head cell still has its flow computed.
        if (v.ibound[x] == 0) {
          ++dry;
          continue;
        }
        // Uses the head of the current solution, so the call belongs after the step has been
        // solved.
        const CellFlow cf = m.list->flow(*b, found, v.hnew[x]);
        if (cf.note != 0 && !m.notes_block.empty()) {
          notes.cell(list, m, d, static_cast<int>(n + 1), step, key, cf.note);
          ++noted;
        }
        d.SIM[n] += cf.q * factor * w;
      }
      if (!b) d.SIM[n] = static_cast<float>(chd_sum);
      // Catches infinity or NaN in the step where it arises, before it can reach the printed sums.
      if (!std::isfinite(d.SIM[n])) not_finite(m, d, static_cast<int>(n + 1), step);
      if (noted > 0)
        fput(list, "I7,' OF THE',I7,' CELLS USED TO SIMULATE THE GAIN OR LOSS ARE',/,22X,'AFFECTED.'", noted,
             static_cast<int>(gcells));
      if (m.dry_line && static_cast<int>(gcells) == dry) fput(list, "1X,'ALL CELLS INCLUDED IN THIS OBSERVATION ARE DRY'");
    }
    // Moves on even when no observation of the group fell in this step; otherwise the next group
    // would read the wrong observations and cells.
    n0 += gobs;
    c0 += gcells;
  }
}

void simulated_equivalents(FlowObsType t, int grid, int kper = 0) {
  const Member& m = member(t);
  // The boundary package has to be switched to this grid first, because equivalents fetches its
  // list without naming a grid.
  if (m.list) m.list->restore(grid);
  // kper serves the constant-head error message alone, so the other types leave it at 0.
  equivalents(module_of(t).restore(grid), m, kper);
}

// ---- output ------------------------------------------------------------------------------

void output(FlowObsType t, int grid) {
  const FlowObs& d = module_of(t).restore(grid);
  const Member& m = member(t);
  Unit& list = units().listing();
  std::string lines = obs_table_heading(m.title);
  double sum = 0.0;
  // Each row adds its part to sum, so the rows have to be formed before the closing line that
  // prints it.
  for (std::size_t n = 0; n < d.NAME.size(); ++n) lines += obs_table_row(d.NAME[n], d.VALUE[n], d.SIM[n], sum);
  list.write(lines + obs_table_sum(sum));
  // SIM goes out ahead of VALUE, the reverse of their order in the table rows above.
  if (d.SAVEUNIT > 0) UOBSSAVE(d.SAVEUNIT, static_cast<int>(d.NAME.size()), d.SIM, d.VALUE, d.NAME, 0);
}

void deallocate(FlowObsType t, int grid) { module_of(t).release(grid); }

}  // namespace

// Switches no grid: the caller gets the data currently in place for this type.
const FlowObs& flow_obs_data(FlowObsType t) { return module_of(t).get(); }

void OBS2DRN7RP(int in, int drn, int grid) { allocate_and_read(FlowObsType::Drain, in, drn, grid); }
void OBS2DRN7SE(int grid) { simulated_equivalents(FlowObsType::Drain, grid); }
void OBS2DRN7OUT(int grid) { output(FlowObsType::Drain, grid); }
void OBS2DRN7DEALLOC(int grid) { deallocate(FlowObsType::Drain, grid); }

void OBS2RIV7AR(int in, int riv, int grid) { allocate_and_read(FlowObsType::River, in, riv, grid); }
void OBS2RIV7SE(int grid) { simulated_equivalents(FlowObsType::River, grid); }
void OBS2RIV7OUT(int grid) { output(FlowObsType::River, grid); }
void OBS2RIV7DEALLOC(int grid) { deallocate(FlowObsType::River, grid); }

void OBS2GHB7AR(int in, int ghb, int grid) { allocate_and_read(FlowObsType::Ghb, in, ghb, grid); }
void OBS2GHB7SE(int grid) { simulated_equivalents(FlowObsType::Ghb, grid); }
void OBS2GHB7OUT(int grid) { output(FlowObsType::Ghb, grid); }
void OBS2GHB7DEALLOC(int grid) { deallocate(FlowObsType::Ghb, grid); }

void OBS2STR7AR(int in, int str, int grid) { allocate_and_read(FlowObsType::Stream, in, str, grid); }
void OBS2STR7SE(int grid) { simulated_equivalents(FlowObsType::Stream, grid); }
void OBS2STR7OUT(int grid) { output(FlowObsType::Stream, grid); }
void OBS2STR7DEALLOC(int grid) { deallocate(FlowObsType::Stream, grid); }

// The 0 stands where other types pass their package's unit; it stops nothing because this type has
// no missing-package text.
void OBS2CHD7AR(int in, int grid) { allocate_and_read(FlowObsType::ConstantHead, in, 0, grid); }
// The period comes first here but last in simulated_equivalents; both are ints, so a swap would
// compile.
void OBS2CHD7SE(int kper, int grid) { simulated_equivalents(FlowObsType::ConstantHead, grid, kper); }
void OBS2CHD7OUT(int grid) { output(FlowObsType::ConstantHead, grid); }
void OBS2CHD7DEALLOC(int grid) { deallocate(FlowObsType::ConstantHead, grid); }

}  // namespace pel
