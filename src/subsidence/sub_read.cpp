// Subsidence: allocate-and-read (first line, layers, no-delay and delay
// arrays, material zones, restart heads, output control); see sub.h.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/global.h"
#include "basic/namefile.h"
#include "subsidence/interbed.h"
#include "subsidence/sub.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

Unit& out() { return grid_listing(); }

// Fills the layer numbers of one kind of system, stored from index 1. With no systems it still
// makes one element holding 0 and returns before reading a record, so the input must not contain a
// layer line for a kind whose count is 0.
void read_layers(Sub& s, bool delay) {
  const int n = delay ? s.SUBNUMDB : s.SUBNUMNDB;
  Array<int>& layers = delay ? s.SUBDBLAYER : s.SUBNDBLAYER;
  const char* kind = delay ? " DELAY" : " NO-DELAY";
  layers = Array<int>::make(std::max(n, 1));
  layers.fill(0);
  if (n < 1) return;
  fput(out(), "/,\" MODEL LAYER ASSIGNMENTS FOR EACH OF\",I3,A,\" SYSTEMS OF INTERBEDS:\"", n, std::string(kind));
  const std::vector<int> v =
      read_interbed_ints(s.in, n, delay ? "layers of the delay systems" : "layers of the no-delay systems");
  for (int m = 1; m <= n; ++m) layers(m) = v[static_cast<std::size_t>(m - 1)];
  // The layers are echoed before the range test below, so the listing already shows the rejected
  // value when the run stops.
  echo_interbed_layers(layers.flat().subspan(0, static_cast<std::size_t>(n)));
  for (int m = 1; m <= n; ++m)
    if (layers(m) < 1 || layers(m) > gbl().NLAY)
      stop_interbed(fstr("/,1X,A,/,1X,A",
                         std::string("IMPROPER LAYER ASSIGNMENT FOR") + kind + " SYSTEM OF INTERBEDS.", "ABORTING..."));
}

// Gives the plane of system k in an array that stores the systems end to end, with k counted from
// 1. For a plane of 200 cells, system 3 is elements 400 to 599. The span is a view: writing
// through it changes the array, and making the array anew leaves an old span dangling.
std::span<float> block(Array<float>& a, const Sub& s, int k) {
  return a.flat().subspan(static_cast<std::size_t>(k - 1) * s.plane, s.plane);
}
std::span<std::int32_t> block(Array<int>& a, const Sub& s, int k) {
  return a.flat().subspan(static_cast<std::size_t>(k - 1) * s.plane, s.plane);
}

void system_header(int k, bool delay) {
  fput(out(), "/,\" SYSTEM\",I4,A", k, std::string(delay ? " OF DELAY BEDS:" : " OF NO-DELAY BEDS:"));
}

// A count of values (`bytes` each, in all the arrays it sizes) that 32-bit
// counts and the machine can hold.
std::size_t checked_count(std::int64_t n, const InputPlace& where, std::string_view what, double bytes) {
  // The comparison is made in 64 bits, before the callers narrow the result to int. The size in
  // bytes is then formed in double, where count times bytes cannot wrap.
  if (n > static_cast<std::int64_t>(INT_MAX))
    stop_input(where, std::string(what) + " must be at most " + std::to_string(INT_MAX), std::to_string(n));
  const double total = static_cast<double>(n) * bytes;
  if (!fits_in_memory(total))
    stop_input(where,
               std::string(what) + " need " + beyond_memory_text(total),
               std::to_string(n));
  return static_cast<std::size_t>(n);
}

// Reads eleven values whose order is fixed by the input line. It then normalizes the counts,
// echoes them and checks them, so the rest of the allocation can rely on the counts and the two
// flags agreeing. The output control count goes back through noc because only the later read of
// those records needs it.
void read_first_line(Sub& s, int& noc) {
  std::string line = interbed_data_line(s.in);
  WordReader w(line, s.in, gbl().LISTUNIT);
  s.SUBCBUNIT = w.next_int();
  noc = w.next_int();
  s.SUBNUMNDB = w.next_int();
  s.SUBNUMDB = w.next_int();
  s.SUBNUMZONE = w.next_int();
  s.NN = w.next_int();
  s.SUBFORMWT1 = w.next_real();
  s.SUBFORMWT2 = w.next_real();
  s.SUBDBITERS = w.next_int();
  s.SUBRSTUNIT = w.next_int();
  s.rst_read_unit = w.next_int();
  const InputPlace where = w.place();
  // A second weight of 0 is replaced by 1, while the first weight is kept as read.
  if (s.SUBFORMWT2 == 0.0f) s.SUBFORMWT2 = 1.0f;
  s.SUBNDBFLAG = s.SUBDBFLAG = true;
  // A count below 1 becomes exactly 0, so the loops over systems do not run and the size products
  // stay at 0 instead of going negative.
  if (s.SUBNUMNDB < 1) {
    s.SUBNUMNDB = 0;
    s.SUBNDBFLAG = false;
  }
  if (s.SUBNUMDB < 1) {
    // Without delay systems the zone and node counts are cleared too, whatever the line held. The
    // size checks then see 0, and the two minimum tests further down are skipped through the flag.
    s.SUBNUMDB = s.SUBNUMZONE = s.NN = 0;
    s.SUBDBFLAG = false;
  }
  Unit& o = out();
  fput(o, "/,\"         NUMBER OF SYSTEMS OF NO-DELAYED INTERBEDS:\",I3,/,"
          "\"              NUMBER OF SYSTEMS OF DELAY INTERBEDS:\",I3,/,"
          "\"                          NUMBER OF MATERIAL ZONES:\",I3,/,"
          "\"                    NUMBER OF NODES IN EACH STRING:\",I3",
       s.SUBNUMNDB, s.SUBNUMDB, s.SUBNUMZONE, s.NN);
  if (s.SUBRSTUNIT > 0)
    fput(o, "\" RESTART INFORMATION WILL BE SAVED ON UNIT \",I5,\" FOR DELAY INTERBEDS\"", s.SUBRSTUNIT);
  else
    o.write_line(" RESTART INFORMATION WILL NOT BE SAVED FOR DELAY INTERBEDS");
  if (s.rst_read_unit > 0) {
    fput(o, "\" RESTART INFORMATION WILL BE READ FROM UNIT \",I5,\" FOR DELAY INTERBEDS\"", s.rst_read_unit);
    // A restart read unit without delay beds is reported but does not stop the run; the unit is
    // neither checked nor read later.
    if (!s.SUBDBFLAG)
      fput(o, "\" WARNING: RESTART READ UNIT \",I5,\" IS NOT USED: THERE ARE NO DELAY INTERBEDS\"", s.rst_read_unit);
  } else {
    o.write_line(" RESTART INFORMATION WILL NOT BE READ FOR DELAY INTERBEDS");
  }
  // This test follows the echo of the counts, so the listing shows which numbers led to the stop.
  if (!s.SUBNDBFLAG && !s.SUBDBFLAG)
    stop_interbed(fstr("1X,A,/,1X,A", "NO LAYERS WITH INTERBED STORAGE OF EITHER TYPE WERE SPECIFIED IN INPUT.",
                       "SIMULATION ABORTED."));
  if (s.SUBDBFLAG && s.SUBNUMZONE < 1)
    stop_interbed(fstr("1X,A", " STOPPING-- At least one property zone must be specified for delay beds."));
  // The node spacing is half the thickness divided by NN - 0.5, so the count must be settled
  // before the delay arrays are read. The smallest string, NN = 2, has a spacing of one third of
  // the thickness.
  if (s.SUBDBFLAG && s.NN < 2)
    stop_interbed(fstr("1X,A", " STOPPING-- Number of nodes in strings for delay beds (NN) should be at least 2."));
  if (s.SUBCBUNIT > 0) fput(o, "\" CELL-BY-CELL FLOW TERMS WILL BE SAVED ON UNIT\",I3", s.SUBCBUNIT);
  check_cbc_unit(s.SUBCBUNIT, input_unit(s.in, {}, "package input"), "SUB");
  if (noc > 0) o.write_line(" OUTPUT CONTROL RECORDS FOR SUB PACKAGE WILL BE READ.");
  if (s.SUBDBFLAG && s.SUBRSTUNIT > 0)
    check_interbed_save_unit(s.SUBRSTUNIT, where,
                             "SUB unit for saving the delay-bed restart records must be a writable DATA(BINARY) file");
  // The restart unit is checked here, long before read_restart takes it from the unit table and
  // uses it without a test of its own.
  if (s.SUBDBFLAG && s.rst_read_unit > 0) {
    const char* what = "SUB unit of the delay-bed restart records to read must be a readable DATA(BINARY) file";
    if (s.rst_read_unit == kNameFileUnit) stop_input(where, what, std::to_string(s.rst_read_unit) + ": it is the unit of the name file");
    check_data_unit(s.rst_read_unit, where, what, true, UnitUse::Input);
  }
}

// Node heads and critical heads from restart records: exactly N, N heads
// and N critical heads, all finite numbers.
void read_restart(Sub& s) {
  Unit& u = *units().get(s.rst_read_unit);
  Unit& o = out();
  const std::string file = "SUB restart records of unit " + std::to_string(s.rst_read_unit) + " ('" + u.path() + "')";
  std::int32_t n = 0;
  // The stored count must equal SUBDBNODES because the head arrays were sized from it. A match
  // guarantees that the reads below fill those arrays exactly and do not run past their ends.
  // GWF2SUB7AR must therefore have counted the nodes and made the arrays first.
  if (!u.read_i4(n) || n != s.SUBDBNODES) {
    stop_interbed(fstr("1X,A,/,1X,A,/,1X,A",
                       "HEAD AND PRECONSOLIDATION HEAD FOR DELAY BEDS CANNOT BE READ FROM RESTART RECORDS",
                       "SIMULATION ABORTING",
                       file + " hold " + std::to_string(n) + " nodes, the delay beds of this run have " +
                           std::to_string(s.SUBDBNODES)));
  }
  o.write_line(" HEAD AND PRECONSOLIDATION HEAD FOR DELAY BEDS ARE BEING READ FROM RESTART RECORDS");
  o.write_line(" (only the number of nodes is compared: a changed pattern of delay cells with the same number "
               "of nodes cannot be seen)");
  // Values are 4 bytes wide, so a file for 100 nodes has 4 + 400 + 400 = 804 bytes.
  const std::size_t bytes = static_cast<std::size_t>(n) * 4;
  const bool full = u.read_bytes(s.SUBDBHEAD.data(), bytes) && u.read_bytes(s.SUBDBCRITHD.data(), bytes);
  // A file that is too short fails in the reads, and one with extra bytes fails the end-of-file
  // test, so both lengths give the same message.
  if (!full || !u.at_eof())
    stop_interbed(fstr("1X,A", file + ": the file must be exactly " + std::to_string(4 + 8 * static_cast<std::int64_t>(n)) +
                                   " bytes long (the node count, the heads and the critical heads)"));
  // Raw bytes can form an infinity or a NaN, which no text conversion has filtered out, so the
  // values are tested before the solution can take them up. Index m starts at 0 and the message
  // counts nodes from 1.
  for (std::size_t m = 0; m < static_cast<std::size_t>(n); ++m)
    if (!std::isfinite(s.SUBDBHEAD[m]) || !std::isfinite(s.SUBDBCRITHD[m]))
      stop_interbed(fstr("1X,A", file + ": the head or critical head of node " + std::to_string(m + 1) +
                                     " is not a finite number"));
  // The old heads start equal to the heads just read, as they do when the starting heads come from
  // the package input.
  std::copy(s.SUBDBHEAD.flat().begin(), s.SUBDBHEAD.flat().end(), s.SUBDBHEADOLD.flat().begin());
}

// Reads one line per zone, in zone order, into columns 1 (vertical conductivity), 2 (elastic
// specific storage) and 3 (inelastic specific storage). The conditions tested here let the later
// string solve divide by its diagonal.
void read_zones(Sub& s) {
  Unit& o = out();
  fput(o, "/,1X,A,/,/,A,/,A,/,1X,A", "MATERIAL PROPERTIES OF INTERBEDS WITH DELAY PROPERTIES",
       "   ZONE        HYDRAULIC           ELASTIC            INELASTIC       ",
       "  NUMBER      CONDUCTIVITY     SPECIFIC STORAGE    SPECIFIC STORAGE   ", std::string(69, '-'));
  Unit& u = input_unit(s.in, {}, "package input");
  for (int z = 1; z <= s.SUBNUMZONE; ++z) {
    std::string line = read_interbed_line(u, "SUB material-zone line (Kv, Sse, Ssv) of zone " + std::to_string(z)) + " ";
    WordReader w(line, s.in, gbl().LISTUNIT);
    for (int c = 1; c <= 3; ++c) {
      // The word is looked for before it is converted, so a short line stops with the number of
      // values it lacks. A line with one number fails at c = 2 and reports 4 - 2 = 2 missing.
      if (!w.has_word())
        stop_input(w.place(), "SUB material zone " + std::to_string(z) +
                                  ": three numbers expected (vertical conductivity, elastic and inelastic specific "
                                  "storage), " + std::to_string(4 - c) + " missing");
      s.SUBZONEPROP(z, c) = w.next_real();
    }
    // The row is listed before its values are tested, so a rejected zone can be seen in the
    // listing. The first test below is written as a negated comparison, which also catches a NaN.
    fput(o, "I5,4X,G15.5,5X,G15.5,5X,G15.5", z, s.SUBZONEPROP(z, 1), s.SUBZONEPROP(z, 2), s.SUBZONEPROP(z, 3));
    // The string solve divides by its diagonal, -2 Kv / dz - S dz / DELT at
    // a node of storage S: it is not 0 while the conductivity or the
    // storage the node takes is above 0.  A zone of conductivity 0 needs
    // both storages, since a node may take either.
    for (int c = 1; c <= 3; ++c)
      if (!(s.SUBZONEPROP(z, c) >= 0.0f) || !std::isfinite(s.SUBZONEPROP(z, c)))
        stop_input(w.place(),
                   "SUB material zone " + std::to_string(z) +
                       ": the vertical conductivity and the elastic and inelastic specific storages must be finite "
                       "numbers, not below 0",
                   value_text(s.SUBZONEPROP(z, c)));
    // Negative and non-finite values are already excluded here, so comparing with 0 is enough.
    // Conductivity 0 with storages 1e-5 and 0 stops at c = 3 and names the inelastic storage.
    for (int c = 2; c <= 3; ++c)
      if (s.SUBZONEPROP(z, 1) == 0.0f && s.SUBZONEPROP(z, c) == 0.0f)
        stop_input(w.place(),
                   "SUB material zone " + std::to_string(z) +
                       ": a vertical conductivity of 0 needs elastic and inelastic specific storages above 0 "
                       "(else a node of the beds has no equation)",
                   std::string(c == 2 ? "an elastic" : "an inelastic") + " specific storage of 0");
  }
}

// Reads the arrays of one delay system after another in input order. RNB must already be read,
// since it decides which cells own a string. Nodes are numbered by system, then by cell along the
// plane, then along the string; code that indexes the node arrays has to walk the cells in that
// same order.
void read_delay_arrays(Sub& s, bool restart) {
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  // Turns a bed thickness into a node spacing such that NN - 0.5 spacings cover half the
  // thickness. With NN = 10 and a thickness of 19, the spacing is 19 * 0.5 / 9.5 = 1, and 9.5
  // spacings make 9.5.
  const float factor = 0.5f / (static_cast<float>(s.NN) - 0.5f);
  const std::size_t nn = static_cast<std::size_t>(s.NN);
  std::size_t node0 = 0;  // first node of the system's first string
  for (int k = 1; k <= s.SUBNUMDB; ++k) {
    const int L = s.SUBDBLAYER(k);
    const std::span<const float> rnb = block(s.RNB, s, k);
    std::size_t cells = 0;
    // The test r >= 1 is the one used to count delay_cells in GWF2SUB7AR. If the two differed, the
    // strings would no longer fit the SUBDBNODES elements of the node arrays.
    for (const float r : rnb) cells += r >= 1.0f ? 1 : 0;
    // With a restart, neither head array is read for the system, so the package input must leave
    // both out or the following arrays would be read from the wrong place.
    if (!restart) {
      // One layer of the shared BUFF serves both reads. The starting heads have to be copied to
      // the nodes before the second read overwrites them.
      std::span<float> buf = gbl().BUFF.flat().subspan(0, s.plane);
      system_header(k, true);
      UREAD2DREAL(buf, "     DELAY STARTING HEAD", g.NROW, g.NCOL, L, s.in, iout);
      std::size_t node = node0;
      for (std::size_t p = 0; p < s.plane; ++p) {
        if (rnb[p] < 1.0f) continue;
        // All nodes of a string start at the one head read for its cell. With NN = 5, the third
        // delay cell of the first system fills nodes 10 to 14.
        for (std::size_t n = 0; n < nn; ++n, ++node) s.SUBDBHEAD[node] = s.SUBDBHEADOLD[node] = buf[p];
      }
      system_header(k, true);
      UREAD2DREAL(buf, "   DELAY PRECOLSOL. HEAD", g.NROW, g.NCOL, L, s.in, iout);
      node = node0;
      for (std::size_t p = 0; p < s.plane; ++p) {
        if (rnb[p] < 1.0f) continue;
        // The critical head may not lie above the starting head: 95 read against a starting head
        // of 90 is stored as 90. The heads must be in place before this loop.
        for (std::size_t n = 0; n < nn; ++n, ++node) s.SUBDBCRITHD[node] = std::min(buf[p], s.SUBDBHEAD[node]);
      }
    }
    // Moves past the strings of this system: 3 delay cells of 10 nodes put the next system 30
    // nodes further on.
    node0 += cells * nn;
    system_header(k, true);
    UREAD2DREAL(block(s.SUBDBCOMPACT, s, k), "DELAY INITIAL COMPACTION", g.NROW, g.NCOL, L, s.in, iout);
    system_header(k, true);
    // Remembers where the thicknesses were read, so that an error found after the later reads
    // still points to the right value.
    ValuePlaces dz_places;
    UREAD2DREAL(block(s.DZ, s, k), "DELAY INTERBED THICKNESS", g.NROW, g.NCOL, L, s.in, iout, &dz_places);
    system_header(k, true);
    UREAD2DINT(block(s.SUBDBZONE, s, k), "   MATERIAL ZONE INDICES", g.NROW, g.NCOL, L, s.in, iout);
    const InputPlace where = place_of(input_unit(s.in, {}, "package input"));
    std::span<float> dz = block(s.DZ, s, k);
    const std::span<const std::int32_t> zone = block(s.SUBDBZONE, s, k);
    // "SUB delay system k, row i, column j" of place p of the layer
    const std::size_t ncol = static_cast<std::size_t>(g.NCOL);
    // Place p runs along the columns first. With 10 columns, p = 25 is row 3, column 6.
    const auto cell = [&](std::size_t p) {
      return "SUB delay system " + std::to_string(k) + ", row " + std::to_string(p / ncol + 1) +
             ", column " + std::to_string(p % ncol + 1);
    };
    for (std::size_t p = 0; p < s.plane; ++p) {
      // A NaN thickness passes this comparison and is caught by the finiteness test on the spacing
      // below.
      if (rnb[p] >= 1.0f && dz[p] <= 0.0f)
        stop_interbed(fstr("1X,A,/,1X,A,/,1X,A", "A VALUE OF ZERO WAS FOUND IN THE DZ ARRAY WHERE DELAY INTERBEDS OCCUR.",
                           "MAKE SURE THAT DZ IS GREATER THAN 0.0 AT ALL CELLS WHERE RNB ",
                           "IS 1.0 OR MORE. SIMULATION ABORTING"));
      // Zones are tested just where beds occur, so other cells may hold an index outside the
      // range. In a delay cell the index must select a row of SUBZONEPROP.
      if (rnb[p] >= 1.0f && (zone[p] < 1 || zone[p] > s.SUBNUMZONE))
        stop_input(where, cell(p) + ": the material zone of a delay cell must be from 1 to " +
                              std::to_string(s.SUBNUMZONE),
                   std::to_string(zone[p]));
      // The thickness is kept before scaling so that the message can show the number that was
      // entered.
      const float given = dz[p];
      // The whole plane is scaled, cells without beds included. From here on DZ holds node
      // spacings and no longer thicknesses, so this must run once per system.
      dz[p] *= factor;
      // The string solve divides by the node spacing: a thickness so small
      // that its spacing is no normal number (or one past the range) would
      // make the bed's conductance infinite.
      if (rnb[p] >= 1.0f && !(std::isfinite(dz[p]) && dz[p] >= std::numeric_limits<float>::min()))
        stop_input(dz_places.at(p),
                   cell(p) + ": the delay interbed thickness must be a finite number whose node spacing (the "
                             "thickness times " + std::to_string(factor) + ") is a normal number",
                   fstr("G15.7", given));
    }
    for (int c = 1; c <= 4; ++c) s.SUBDBBUDGET(k, c) = 0.0f;
  }
}

// Output control: the print codes and save units, then the records that
// switch the 13 flags of a range of periods and steps.
void read_output_control(Sub& s, int noc, std::size_t total_steps) {
  // The texts come in pairs, print format then save unit, for the six outputs in the order of
  // kKinds. A new output would need two texts here, one there and matching array sizes.
  static const char* const kEcho[12] = {
      "             SUBSIDENCE PRINT FORMAT IS NUMBER", "                 UNIT FOR SAVING SUBSIDENCE IS",
      "    COMPACTION BY LAYER PRINT FORMAT IS NUMBER", "        UNIT FOR SAVING COMPACTION BY LAYER IS",
      "   COMPACTION BY SYSTEM PRINT FORMAT IS NUMBER", "       UNIT FOR SAVING COMPACTION BY SYSTEM IS",
      "  VERTICAL DISPLACEMENT PRINT FORMAT IS NUMBER", "      UNIT FOR SAVING VERTICAL DISPLACEMENT IS",
      " NO-DELAY CRITICAL HEAD PRINT FORMAT IS NUMBER", "     UNIT FOR SAVING NO-DELAY CRITICAL HEAD IS",
      "    DELAY CRITICAL HEAD PRINT FORMAT IS NUMBER", "        UNIT FOR SAVING DELAY CRITICAL HEAD IS"};
  static const char* const kKinds[6] = {"subsidence", "compaction by layer", "compaction by system",
                                        "vertical displacement", "no-delay critical head", "delay critical head"};
  read_interbed_output_control(s.in, noc, total_steps, 13, "SUB", kEcho, kKinds, s.SUBPRTFMT, s.SUBSAVUNIT,
                               s.SUBSTEPOFF, s.SUBOCFLAG);
}

}  // namespace

// GWF2SUB7AR calls this as its last step, when all the fields are set.
void SGWF2SUB7SAVEPTR(int grid) { SUBDATA.save(grid); }
void SGWF2SUB7SETPTR(int grid) { SUBDATA.restore(grid); }

// The steps follow the order of the input, and later steps depend on earlier ones: the first line
// gives the counts, RNB gives the number of nodes, and the node arrays must exist before restart
// heads or starting heads can fill them.
void GWF2SUB7AR(int in, int grid) {
  Sub& s = SUBDATA.create();
  SUBRUN = SubRun{};
  ModelGlobal& g = gbl();
  s.in = in;
  // Both factors are widened before the product, so a large grid does not overflow int.
  s.plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  fput(out(), "/,\"SUB7 -- SUBSIDENCE PACKAGE, VERSION 7, 03/31/2006 INPUT READ FROM UNIT\",I3", in);
  const std::int64_t total_steps = interbed_steps_of_run();
  int noc = 0;
  read_first_line(s, noc);
  const InputPlace first = place_of(input_unit(in, {}, "package input"));
  // These checks come before the large allocations, and the casts to int further down rely on
  // them. The cell counts take 16 bytes each because four 4-byte arrays share each count:
  // 1,000,000 cells in 3 systems make 3,000,000 values per array and 48 million bytes.
  const std::size_t steps = checked_count(total_steps, first, "SUB: the time steps of the run", 13.0);
  checked_count(static_cast<std::int64_t>(s.plane) * s.SUBNUMNDB, first, "SUB: the cells of all no-delay systems", 16.0);
  checked_count(static_cast<std::int64_t>(s.plane) * s.SUBNUMDB, first, "SUB: the cells of all delay systems", 16.0);
  checked_count(s.SUBNUMZONE, first, "SUB: the material zones (NMZ)", 12.0);
  read_layers(s, false);
  read_layers(s, true);

  // bed counts, then the node strings of the delay cells
  s.RNB = Array<float>::make(s.SUBDBFLAG ? static_cast<int>(checked_count(
                                                static_cast<std::int64_t>(s.plane) * s.SUBNUMDB, first,
                                                "SUB: the cells of all delay systems", 16.0))
                                          : 1);
  s.RNB.fill(0.0f);
  std::int64_t delay_cells = 0;
  for (int k = 1; k <= s.SUBNUMDB; ++k) {
    fput(out(), "/,\" SYSTEM\",I4,\" OF DELAY BEDS:\"", k);
    UREAD2DREAL(block(s.RNB, s, k), "NUMBER OF BEDS IN SYSTEM", g.NROW, g.NCOL, s.SUBDBLAYER(k), in, g.LISTUNIT);
  }
  // Without delay beds RNB is a single zero element, which the flag keeps out of the count. A
  // value such as 0.5 does not make a delay cell either.
  for (const float r : s.RNB.flat()) delay_cells += (s.SUBDBFLAG && r >= 1.0f) ? 1 : 0;
  // The product is formed in 64 bits and checked before it is narrowed: 200 delay cells with NN =
  // 10 give 2000 nodes. The 12 bytes cover the heads, old heads and critical heads.
  s.SUBDBNODES = static_cast<int>(checked_count(delay_cells * s.NN, place_of(input_unit(in, {}, "package input")),
                                                "SUB: the delay-bed nodes (delay cells x NN)", 12.0));
  if (s.SUBDBFLAG && s.SUBDBNODES <= 0)
    stop_interbed(fstr("1X,A", " STOPPING-- Delay beds were not found in  array specifying numbers of delay beds (RNB)."));

  // An absent kind of system still gets arrays of one zeroed element, so taking a view of them
  // remains valid.
  const int nd = s.SUBNDBFLAG ? static_cast<int>(s.plane) * s.SUBNUMNDB : 1;
  s.SUBCRITHEAD = Array<float>::make(nd);
  s.SUBSTORELAS = Array<float>::make(nd);
  s.SUBSTORVIRG = Array<float>::make(nd);
  s.SUBCOMPACT = Array<float>::make(nd);
  for (Array<float>* a : {&s.SUBCRITHEAD, &s.SUBSTORELAS, &s.SUBSTORVIRG, &s.SUBCOMPACT}) a->fill(0.0f);
  const int dc = s.SUBDBFLAG ? static_cast<int>(s.plane) * s.SUBNUMDB : 1;
  s.DZ = Array<float>::make(dc);
  s.SUBDBCOMPACT = Array<float>::make(dc);
  s.SUBDBZONE = Array<int>::make(dc);
  s.DZ.fill(0.0f);
  s.SUBDBCOMPACT.fill(0.0f);
  s.SUBDBZONE.fill(0);
  const int nodes = std::max(s.SUBDBNODES, 1);
  s.SUBDBHEAD = Array<float>::make(nodes);
  s.SUBDBHEADOLD = Array<float>::make(nodes);
  s.SUBDBCRITHD = Array<float>::make(nodes);
  for (Array<float>* a : {&s.SUBDBHEAD, &s.SUBDBHEADOLD, &s.SUBDBCRITHD}) a->fill(0.0f);
  s.SUBZONEPROP = Array<float>::make(std::max(s.SUBNUMZONE, 1), 3);
  s.SUBZONEPROP.fill(0.0f);
  s.SUBDBBUDGET = Array<float>::make(std::max(s.SUBNUMDB, 1), 4);
  s.SUBDBBUDGET.fill(0.0f);
  s.SUBTRIDIAG.assign(static_cast<std::size_t>(std::max(s.NN, 1)), 0.0f);
  // All four solver work vectors get one element per node of a single string, so they are reused
  // from string to string.
  s.SUBTRIOFF = s.SUBTRIRHS = s.SUBTRIERR = s.SUBTRIDIAG;
  s.SUBLAYDONE.assign(static_cast<std::size_t>(g.NLAY), 0);
  s.SUBSYSLIST.assign(static_cast<std::size_t>(std::max(s.SUBNUMNDB, 1)), 0);

  const bool restart = s.SUBDBFLAG && s.rst_read_unit > 0;
  // The restart heads are read before the delay arrays, and read_delay_arrays is then told to skip
  // the starting and preconsolidation heads.
  if (restart) read_restart(s);

  // no-delay arrays, then capacities and critical heads no higher than the
  // starting heads
  for (int k = 1; k <= s.SUBNUMNDB; ++k) {
    const int L = s.SUBNDBLAYER(k);
    // The table holds references, so the reads below go straight into the arrays of Sub. Its order
    // is the order of the four arrays in the input for each system.
    const struct {
      Array<float>& a;
      const char* label;
    } arrays[] = {{s.SUBCRITHEAD, "   PRECONSOLIDATION HEAD"},
                  {s.SUBSTORELAS, "ELASTIC INTERBED STORAGE"},
                  {s.SUBSTORVIRG, " VIRGIN INTERBED STORAGE"},
                  {s.SUBCOMPACT, "     STARTING COMPACTION"}};
    for (const auto& a : arrays) {
      system_header(k, false);
      UREAD2DREAL(block(a.a, s, k), a.label, g.NROW, g.NCOL, L, in, g.LISTUNIT);
    }
  }
  for (int k = 1; k <= s.SUBNUMNDB; ++k)
    prepare_nodelay_block(block(s.SUBCRITHEAD, s, k), block(s.SUBSTORELAS, s, k), block(s.SUBSTORVIRG, s, k),
                          s.SUBNDBLAYER(k));
  if (s.SUBDBFLAG) {
    read_zones(s);
    read_delay_arrays(s, restart);
  }
  read_output_control(s, noc, steps);
  // The view holds spans into the arrays above, so they must not be made anew while it is in use.
  // The layer list is left empty without no-delay systems, because the array then has one
  // placeholder element that is not a layer.
  s.hyd_view = {s.SUBNDBFLAG ? s.SUBNDBLAYER.flat() : std::span<const int>{}, s.SUBCRITHEAD.flat(),
                s.SUBCOMPACT.flat()};
  SGWF2SUB7SAVEPTR(grid);
}

}  // namespace pel
