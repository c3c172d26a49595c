// Unsaturated-zone flow: the module (allocation, per-grid save and restore,
// release), the allocate-and-read routine (options, control line, cell
// arrays, the residual water content from specific yield, the vertical
// conductivity from the flow package, the gage table and the gage-file
// headers) and the planned stop before the first flow terms.
#include "streams/uzf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/memory.h"
#include "basic/params.h"
#include "streams/uz_fan.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Single-precision tolerances of the package's tests.
constexpr float kTiny = 1.0e-15f;
// Floor that read_control_line puts under UZSURFDEPTH, so the depth stays above zero afterwards:
// an input of 0 or -1 becomes 1.0e-6.
constexpr float kMinSurfDepth = 1.0e-6f;

// One list-directed line of character items.
void list_line(Unit& out, std::string_view a, std::string_view b = {}) {
  out.write_line(" " + std::string(a) + std::string(b));
}

// ---- options and control line -------------------------------------------------------------

// The option words, recognised only in their order: a word that does not
// match is tried against the next option.  True when any was recognised.
bool read_options(Uzf& z, std::string& line, int in, int iout, Unit& out) {
  // One reader walks the line once through the three tests, so the order of the words matters.
  // With "NOSURFLEAK SPECIFYTHTR" the first two tests fail, the third takes NOSURFLEAK, and
  // SPECIFYTHTR is not looked at again.
  WordReader w(line, in, iout);
  if (w.take_keyword("SPECIFYTHTR")) {
    z.SPECTHTRFLAG = 1;
    out.write_line("");
    fput(out, "A", " RESIDUAL WATER CONTENT (THTR) WILL BE READ ");
    fput(out, "A", " AND USED FOR THE FIRST TRANSIENT STRESS PERIOD");
    out.write_line("");
  } else {
    out.write_line("");
    fput(out, "A", " RESIDUAL WATER CONTENT (THTR) WILL BE ");
    fput(out, "A", " CALCULATED AS THE DIFFERENCE BETWEEN THTS AND SY");
    out.write_line("");
  }
  if (w.take_keyword("SPECIFYTHTI")) {
    z.SPECTHTIFLAG = 1;
    out.write_line("");
    fput(out, "A", " INITIAL WATER CONTENT (THTI) WILL BE READ ");
    fput(out, "A", " FOR THE FIRST SS OR TR STRESS PERIOD");
    out.write_line("");
  } else {
    out.write_line("");
    fput(out, "A", " INITIAL WATER CONTENT (THTI) WILL BE ");
    fput(out, "A", " CALCULATED BASED ON THE SS INFILTRATION RATE ");
    fput(out, "A", "IF STARTING WITH SS.");
    out.write_line("");
  }
  if (w.take_keyword("NOSURFLEAK")) {
    z.NOSURFLKFLAG = 1;
    out.write_line("");
    fput(out, "A", " SURFACE LEAKAGE WILL NOT BE SIMULATED ");
    out.write_line("");
  }
  // The answer tells GWF2UZF1AR which line holds the control values. When true, this line was an
  // options line and the next one must be fetched; when false, the same line is read again as the
  // control line.
  return z.SPECTHTRFLAG == 1 || z.SPECTHTIFLAG == 1 || z.NOSURFLKFLAG == 1;
}

// Takes the control values by position. NTRAIL and NSETS2 stand on the line only when IUZFOPT > 0,
// so the gage count is the ninth value then and the seventh otherwise; reading the pair
// unconditionally would shift the gage count and the surface depth.
void read_control_line(Uzf& z, std::string& line, int in, int iout, InputPlace& where) {
  WordReader w(line, in, iout);
  where = w.place();
  z.NUZTOP = w.next_int();
  z.IUZFOPT = w.next_int();
  z.UZROUTEFLAG = w.next_int();
  z.UZETFLAG = w.next_int();
  z.UZCBUNIT1 = w.next_int();
  z.UZCBUNIT2 = w.next_int();
  z.UZCBREAD2 = z.UZCBUNIT2;
  z.UZCBREAD1 = z.UZCBUNIT1;
  // Values for a line that carries no wave counts. NTRAIL = 1 also keeps the zero test in
  // check_control_values from stopping a run that has no unsaturated routing.
  z.NTRAIL = 1;
  z.NSETS2 = 1;
  if (z.IUZFOPT > 0) {
    z.NTRAIL = w.next_int();
    z.NSETS2 = w.next_int();
  }
  z.UZGAGECNT = w.next_int();
  z.UZSURFDEPTH = w.next_real();
  // Must come before the floor below: a NaN compares false with every number, so the floor would
  // let it through.
  if (!std::isfinite(z.UZSURFDEPTH))
    stop_input(where, "UZF: SURFDEP, the depth of the land-surface depressions, must be a finite number",
               value_text(z.UZSURFDEPTH));
  if (z.UZSURFDEPTH < kMinSurfDepth) z.UZSURFDEPTH = kMinSurfDepth;
}

// The checks of the control values.  A routing option the package cannot
// run stops the run: the name file asked for the package, and a run without
// it would not be the run asked for.
void check_control_values(Uzf& z, int bcf_unit, Unit& out, const InputPlace& where) {
  // Only the upper side is tested here. Zero and negative codes go on and mean that no waves are
  // routed.
  if (z.IUZFOPT > 2)
    stop_with_text_at(out,
                      fstr(R"(/,/,' VERTICAL FLOW IN VADOSE ZONE IS ','ACTIVE AND IUZFOPT IS NOT 1 OR 2 ',/,/,' PLEASE CHECK INPUT  --  ','THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR',/,/,/)"),
                      where);
  if (z.IUZFOPT <= 0) {
    fput(out,
         R"(/,/,' UNSATURATED FLOW IN VADOSE ZONE IS IGNORED ',/,/,'RECHARGE TO GROUND WATER IS EQUAL TO SPECIFIED ','INFILTRATION RATE MINUS REJECTED RECHARGE',/,/,/)");
    fput(out,
         R"(/,/,'***WARNING*** IUZFOPT IS ZERO. UNSATURATED  ',/,'VARIABLES, EPS, THTS, and THTI ARE NOT READ. ',/,'IF ET IS ACTIVE EXTWC IS NOT READ.',/,/,/)");
  }
  // The magnitude is tested, so -2 stops as well as 2. Option 2 takes the vertical conductivity
  // from the flow package, and vksat_from_flow_package has no branch for BCF.
  if (code_magnitude(z.IUZFOPT) == 2 && bcf_unit > 0)
    stop_with_text_at(out,
                      fstr(R"(/,/,'BCF PACKAGE IS ACTIVE AND IUZFOPT = ',I5,' -- ',/,/,' ABSOLUTE VALUE OF IUZFOPT MUST EQUAL 1 ','FOR BCF  --  ','THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR',/,/,/)",
                           z.IUZFOPT),
                      where);
  // The sign is dropped before the zero test, so -10 runs as 10 trailing waves and only a true
  // zero reaches the stop.
  if (z.NTRAIL < 0) {
    fput(out, R"(/,/,' NUMBER OF TRAILING WAVES IS LESS THAN ZERO',/,/,' --SETTING NTRAIL TO A POSITIVE VALUE',/,/,/)");
    z.NTRAIL = code_magnitude(z.NTRAIL);
  }
  if (z.NTRAIL == 0)
    stop_with_text_at(out,
                      fstr(R"(/,/,' VERTICAL FLOW IN VADOSE ZONE IS ','ACTIVE AND NUMBER OF TRAILING WAVES IS ZERO  -- ',/,/,' PLEASE CHECK INPUT  --  ','THE RUN STOPS: WITHOUT THE UZF PACKAGE IT WOULD LACK THE RECHARGE ITS INPUT ASKS FOR',/,/,/)"),
                      where);
  // Raised here, before size_waves uses the number. With NTRAIL = 10 and NSETS2 = 5 a cell gets 10
  // x (20 + 1) = 210 slots, not 60.
  if (z.IUZFOPT > 0 && z.NSETS2 < 20) {
    fput(out,
         R"(/,/,' VERTICAL FLOW THROUGH UNSATURATED ZONE IS ','ACTIVE AND NUMBER OF WAVE SETS IS LESS THAN 20-- ',' RESETTING THE NUMBER OF WAVE SETS TO BE 20',/,/,/)");
    z.NSETS2 = 20;
  }
  if (z.UZGAGECNT < 0)
    stop_input(where, "UZF: NUZGAG, the number of gage records, must not be negative", std::to_string(z.UZGAGECNT));
  // Four integers are kept per gage record: row, column, unit and option.
  check_list_size(z.UZGAGECNT, 4, where, "UZF: the gage table");
}

// ---- cell map and sizes -------------------------------------------------------------------

std::string cell_text(int i, int j) { return "row " + std::to_string(i) + ", column " + std::to_string(j); }

// The land-surface layer |UZFBOUND| of every cell must lie in the grid: the
// value is used as a layer index.
void check_layers(const Uzf& z, const ValuePlaces& places) {
  const ModelGlobal& g = gbl();
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const int b = z.UZFBOUND(j, i);
      // Both signs are legal, and 0 marks a cell outside the zone. Comparing with both bounds
      // avoids negating the value, which would overflow for the most negative integer.
      if (b >= -g.NLAY && b <= g.NLAY) continue;
      // The places are numbered from 0 along the rows, as the array was read. In a grid of 10
      // columns, row 2, column 3 is place 1 x 10 + 2 = 12.
      const std::size_t n = static_cast<std::size_t>(i - 1) * g.NCOL + static_cast<std::size_t>(j - 1);
      stop_input(places.at(n),
                 "UZF: the UZFBOUND value of cell (" + cell_text(i, j) + ") names its land-surface layer and must be -" +
                     std::to_string(g.NLAY) + " to " + std::to_string(g.NLAY) + " (NLAY)",
                 std::to_string(b));
    }
}

// NWAV slots per cell, formed in 64 bits: the wave arrays must be indexable
// by the wave routines and fit in the machine.
void size_waves(Uzf& z, int cells, const InputPlace& where) {
  // Each wave set takes NTRAIL slots and one further set is added. NTRAIL = 10 and NSETS2 = 20
  // give 210 slots per cell, or 210000 for 1000 cells. A map with no positive cell is sized as one
  // cell, as in uzf_allocate_arrays.
  const long long nwav = static_cast<long long>(z.NTRAIL) * (static_cast<long long>(z.NSETS2) + 1LL);
  const long long slots = nwav * std::max(cells, 1);
  if (nwav > kMaxWaveSlots || slots > kMaxWaveSlots)
    stop_input(where,
               "UZF: NTRAIL x (NSETS2 + 1) wave slots for each of the " + std::to_string(cells) +
                   " cells of UZFBOUND must be at most " + std::to_string(kMaxWaveSlots) + " slots in all",
               std::to_string(nwav) + " x " + std::to_string(cells));
  // Per slot: four double and two integer wave arrays, the work and scratch vectors.
  const double bytes = static_cast<double>(slots) * (4 * 8 + 2 * 4) + static_cast<double>(nwav) * (5 * 8 + 5 * 4);
  // The estimate must follow the arrays made in uzf_allocate_arrays: a new wave array there needs
  // its bytes added to the per-slot factor here. For 210 slots and 1000 cells the slots take
  // 210000 x 40 = 8.4 million bytes, and the vectors of one cell's length add 210 x 60 = 12600.
  if (!fits_in_memory(bytes))
    stop_input(where,
               "UZF: the wave arrays (NTRAIL x (NSETS2 + 1) slots for each of the " + std::to_string(cells) +
                   " cells) need " + gib_text(bytes) + " GiB, more than this machine can hold (" +
                   gib_text(machine_memory_bytes()) + " GiB)",
               std::to_string(nwav) + " x " + std::to_string(cells));
  // Stored only after both limits have passed. NUZCELLS may be 0 here, which is why the allocation
  // takes at least one cell.
  z.NUZCELLS = cells;
  z.NWAV = static_cast<int>(nwav);
}

template <class T>
Array<T> zeros(int n1, int n2 = 1, int n3 = 1) {
  return Array<T>::make(n1, n2, n3);
}

}  // namespace

// Makes the arrays whose sizes are settled by now. NCOLROW, UZPROPNCOL, UZPROPNROW, NWAV, NUZCELLS
// and UZGAGEDIM must be set first. UZFBOUND, UZRECHLAYER and UZFRUNDEST are not made here;
// GWF2UZF1AR allocates them itself.
void uzf_allocate_arrays(Uzf& z) {
  const ModelGlobal& g = gbl();
  const int nc = g.NCOL, nr = g.NROW;
  for (Array<float>* a : {&z.UZFINFILT, &z.UZFPET, &z.UZFEXTDP, &z.UZETVOL, &z.UZGWETRATE, &z.UZEXCESSINF,
                          &z.UZREJECTINF, &z.UZSURFLEAK, &z.UZFVKSAT})
    *a = zeros<float>(nc, nr);
  for (Array<double>* a : {&z.UZWTELEV, &z.UZLASTINF, &z.UZRECHVOL}) *a = zeros<double>(nc, nr);
  z.UZGAGECUM = zeros<double>(nc, nr, 7);
  z.UZCELLROWCOL = zeros<int>(2, z.NCOLROW);
  for (int i = 1; i <= nr; ++i)
    for (int j = 1; j <= nc; ++j) {
      // Cells are numbered from 1 along the rows, and the table turns a number back into row
      // (first entry) and column (second). With 10 columns, row 2, column 3 is cell 13, one more
      // than its 0-based input place.
      const int n = (i - 1) * nc + j;
      z.UZCELLROWCOL(1, n) = i;
      z.UZCELLROWCOL(2, n) = j;
    }
  // These extents are the grid's when waves are routed and 1 x 1 otherwise, so the arrays sized by
  // them may be indexed by column and row only in a routing run.
  const int pc = z.UZPROPNCOL, pr = z.UZPROPNROW;
  for (Array<float>* a : {&z.EPS, &z.THTS, &z.THTR, &z.THTI, &z.EXTWC}) *a = zeros<float>(pc, pr);
  z.UZWVCOUNT = zeros<int>(pc, pr);
  // Every cell starts with a count of one wave, not zero.
  z.UZWVCOUNT.fill(1);
  z.UZSTORVOL = zeros<double>(pc, pr);
  z.UZSTORCHG = zeros<double>(pc, pr);
  z.UZCUMBUD = zeros<double>(5);
  z.UZSTEPBUD = zeros<double>(7);
  z.UZGAGETAB = zeros<int>(4, z.UZGAGEDIM);
  // The wave arrays have one column per routing cell, not per grid cell, and keep at least one
  // column when the map has no positive cell.
  const int nw = z.NWAV, ncells = std::max(z.NUZCELLS, 1);
  for (Array<double>* a : {&z.UZWVDEPTH, &z.UZWVTHETA, &z.UZWVFLUX, &z.UZWVSPEED}) *a = zeros<double>(nw, ncells);
  z.UZWVTRAIL = zeros<int>(nw, ncells);
  z.UZWVLEAD = zeros<int>(nw, ncells);
  // Work and scratch vectors hold the waves of a single cell, so they are as long as one column of
  // the wave arrays.
  for (Array<double>* a : {&z.UZCWDEPTH, &z.UZCWTHETA, &z.UZCWFLUX, &z.UZCWSPEED, &z.UZWVSCRDBL})
    *a = zeros<double>(nw);
  for (Array<int>* a : {&z.UZCWTRAIL, &z.UZCWLEAD, &z.UZWVSCRINT, &z.UZWVSCRINT2}) *a = zeros<int>(nw);
  z.UZTOTRUNOFF = 0.0f;
}

namespace {

// ---- cell properties ------------------------------------------------------------------------


// A cell of the zone whose saturated vertical conductivity is not
// positive is taken out of it, with a note in the listing.
void check_vksat(Uzf& z, int c, int r, Unit& out) {
  // Cells with a negative UZFBOUND are tested too, unlike in read_properties, which looks at
  // positive ones only. The test is written as "not at least" so that a NaN also fails it.
  if (z.UZFBOUND(c, r) != 0 && !(z.UZFVKSAT(c, r) >= kTiny)) {
    fput(out,
         R"(1X,/,'SATURATED VERTICAL K FOR CELL AT ROW ',I5,', COL. ',I5,' IS LESS THAN OR EQUAL TO ','ZERO-- SETTING UNSATURATED FLOW IN CELL TO ','INACTIVE')",
         r, c);
    // size_waves has already counted the cells, so NUZCELLS keeps its value and may exceed the
    // number of cells still active.
    z.UZFBOUND(c, r) = 0;
  }
}

// Saturated vertical conductivity read from the file.
void read_vksat(Uzf& z, int in, Unit& out) {
  const ModelGlobal& g = gbl();
  uzf_read_real(z.UZFVKSAT, "    SATURATED VERTICAL K", in);
  for (int r = 1; r <= g.NROW; ++r)
    for (int c = 1; c <= g.NCOL; ++c)
      check_vksat(z, c, r, out);
}

// The first layer from the top with IBOUND > 0; a specified-head layer
// above it, or no such layer, gives 0.
int highest_active(int c, int r) {
  const ModelGlobal& g = gbl();
  for (int k = 1; k <= g.NLAY; ++k) {
    const int ib = g.IBOUND(c, r, k);
    // The search ends at a specified head even when active layers lie below: IBOUND of 0, -1, 1
    // from the top gives 0, while 0, 0, 1 gives layer 3.
    if (ib < 0) return 0;
    if (ib > 0) return k;
  }
  return 0;
}

// Specific yield of cell (c, r) in layer k from the first flow package named.
float specific_yield(int c, int r, int k, int bcf_unit, int lpf_unit, int zrk_unit, int huf_unit, Unit& out) {
  // The storage arrays of LPF, UPW and BCF hold capacities already multiplied by the cell area, so
  // dividing by the area returns the yield: 2000 over a cell of 100 by 100 is 0.2. A result of 0
  // makes the caller switch the cell off. The units are tried in the order LPF, UPW, BCF, HUF.
  const ModelGlobal& g = gbl();
  const double area = static_cast<double>(g.DELR(c)) * g.DELC(r);
  if (!(area > 0.0)) return 0.0f;
  if (lpf_unit > 0) {
    const LpfData& p = lpf();
    // LPF stores secondary capacity only for its convertible layers, and LAYTYP(k) is the index
    // into that shorter set. UPW below is indexed by the layer itself.
    if (g.LAYTHKVAR(k) > 0) return static_cast<float>(p.SECSTOR(c, r, p.LAYTYP(k)) / area);
    stop_with_text(
        out, fstr(R"(1X,'PROGRAM TERMINATED-LAYTYP IN LPF ','PACKAGE MUST BE GREATER THAN ZERO FOR ','UPPERMOST ACTIVE CELL',/,1X,'SO SPECIFIC YIELD CAN BE USED FOR ','COMPUTING RESIDUAL WATER CONTENT-- ','CELL LAYER,ROW,COLUMN: ',3I5)",
                  k, r, c));
  }
  if (zrk_unit > 0) {
    const UpwData& p = upw();
    if (g.LAYTHKVAR(k) != 0) return static_cast<float>(p.SECSTOR(c, r, k) / area);
    // Without a convertible layer the capacity is divided by the cell's volume instead of its
    // area. A cell of no thickness returns 0 rather than dividing by zero.
    const double t = static_cast<double>(g.BOTELEV(c, r, g.LAYBOTIDX(k) - 1)) - g.BOTELEV(c, r, g.LAYBOTIDX(k));
    return t > 0.0 ? static_cast<float>(p.SECSTOR(c, r, k) / (area * t)) : 0.0f;
  }
  if (bcf_unit > 0) {
    const BcfData& b = bcf();
    // Layer types 0 and 1 have only the primary storage array. For types 2 and 3 the secondary one
    // is used, through sto_slice, because it has no slice for the other layers.
    if (b.LAYCON(k) < 2) return static_cast<float>(b.PRIMSTOR(c, r, k) / area);
    return static_cast<float>(b.SECSTOR(c, r, b.sto_slice(k)) / area);
  }
  // HUFSYTOP is taken as the yield itself, with no division by the area.
  if (huf_unit > 0) return huf().HUFSYTOP(c, r);
  return 0.0f;
}

// Reads the soil arrays in file order, then makes two passes over the cells: the first screens the
// values as read, the second derives the residual content and tests the range THTS - THTR. It may
// run only with routing on, since the property arrays are 1 x 1 otherwise.
void read_properties(Uzf& z, int in, Unit& out, int bcf_unit, int lpf_unit, int zrk_unit, int huf_unit) {
  const ModelGlobal& g = gbl();
  // True when stress period 1 is transient. There is then no steady period to start the profile
  // from, so THTI must be in the file and is screened below.
  const bool first_transient = g.SSFLAG(1) == 0;
  ValuePlaces eps_places;
  // The places are kept past the read so that the stop on a too small epsilon can point to the
  // value in the input.
  uzf_read_real(z.EPS, "    BROOKS-COREY EPSILON", in, &eps_places);
  uzf_read_real(z.THTS, " SATURATED WATER CONTENT", in);
  if (z.SPECTHTRFLAG == 1) uzf_read_real(z.THTR, "  RESIDUAL WATER CONTENT", in);
  if (first_transient || z.SPECTHTIFLAG == 1) uzf_read_real(z.THTI, "   INITIAL WATER CONTENT", in);
  for (int r = 1; r <= g.NROW; ++r)
    for (int c = 1; c <= g.NCOL; ++c) {
      if (z.UZFBOUND(c, r) <= 0) continue;
      // Collected in a flag so that a cell with several bad values gets a message for each before
      // it is switched off once.
      bool off = false;
      if (!(z.THTS(c, r) >= kTiny)) {
        fput(out,
             R"(1X,/,'SATURATED WATER CONTENT FOR CELL ','AT ROW ',I5,', COL. ',I5,' IS LESS THAN OR EQUAL',' TO ZERO-- SETTING UNSATURATED FLOW IN ','CELL TO INACTIVE',F12.3)",
             r, c, z.THTS(c, r));
        off = true;
      }
      // Tested only when the first period is transient. A THTI read through SPECIFYTHTI before a
      // steady first period is not screened here.
      if (first_transient && !(z.THTI(c, r) >= kTiny)) {
        fput(out,
             R"(1X,/,'INITIAL WATER CONTENT FOR CELL AT ','ROW ',I5,', COL. ',I5,' IS LESS THAN OR EQUAL',' TO ZERO-- SETTING UNSATURATED FLOW IN CELL ','TO INACTIVE',F12.3)",
             r, c, z.THTI(c, r));
        off = true;
      }
      // Two outcomes by size: an epsilon of 0 or less only switches the cell off, while one
      // between 0 and 1 stops a run that has a transient period. So 0 gives a note in the listing,
      // and 0.5 ends the run.
      if (!(z.EPS(c, r) >= kTiny)) {
        fput(out,
             R"(1X,/,'BROOKS-COREY EPSILON FOR CELL AT ROW ',I5,', COL. ',I5,' IS LESS THAN OR EQUAL TO ','ZERO-- SETTING UNSATURATED FLOW IN CELL TO ','INACTIVE',F12.3)",
             r, c, z.EPS(c, r));
        off = true;
      } else if (g.TRANSFLAG != 0 && z.EPS(c, r) < uzfan::kLeastExponent) {
        // (a model of steady periods only routes nothing, whatever the
        // exponent)
        stop_input(eps_places.at(static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(g.NCOL) +
                                 static_cast<std::size_t>(c - 1)),
                   "UZF: the Brooks-Corey epsilon of cell (" + cell_text(r, c) +
                       ") must be at least 1 (below 1 the conductivity is concave in the water content, which "
                       "the routing of its waves does not carry: the cell would deliver water it never took in)",
                   value_text(z.EPS(c, r)));
      }
      if (off) z.UZFBOUND(c, r) = 0;
    }

  // THTR is derived only in a run with a transient period, and only when SPECIFYTHTR did not
  // supply it.
  const bool computed = g.TRANSFLAG != 0 && z.SPECTHTRFLAG == 0;
  for (int r = 1; r <= g.NROW; ++r)
    for (int c = 1; c <= g.NCOL; ++c) {
      if (z.UZFBOUND(c, r) <= 0) continue;
      bool sy_failed = false;
      if (computed) {
        // The yield comes from the uppermost active layer, which need not be the layer named in
        // UZFBOUND. When there is none, THTR is left as allocated and no yield failure is
        // reported.
        const int k = highest_active(c, r);
        if (k > 0) {
          const float sy = specific_yield(c, r, k, bcf_unit, lpf_unit, zrk_unit, huf_unit, out);
          if (sy > 0.0f) {
            // The drainable part is taken off the saturated content: THTS = 0.35 with a yield of
            // 0.20 leaves a residual content of 0.15.
            z.THTR(c, r) = z.THTS(c, r) - sy;
          } else {
            // With THTR at 0 the range test below sees THTS alone, which the first pass found
            // positive, so the cell gets the message about its yield and not also the one about
            // its residual content.
            z.THTR(c, r) = 0.0f;
            sy_failed = true;
          }
        }
        // Keeps the initial content from starting below the residual one: THTI = 0.10 with THTR =
        // 0.15 becomes 0.15. It also gives a start value where THTI was not read.
        if (z.THTI(c, r) - z.THTR(c, r) < kTiny) z.THTI(c, r) = z.THTR(c, r);
      }
      // Also where THTR is read: the Brooks-Corey terms divide by THTS - THTR.
      if (!(z.THTS(c, r) - z.THTR(c, r) >= kTiny)) {
        fput(out,
             R"(1X,/,'SATURATED WATER CONTENT FOR UPPERMOST ACTIVE ','CELL AT ROW ',I5,', COL. ',I5,' IS LESS ','THAN OR EQUAL TO RESIDUAL WATER CONTENT-- ','SETTING UNSATURATED FLOW IN CELL TO INACTIVE')",
             r, c);
        z.UZFBOUND(c, r) = 0;
      }
      if (sy_failed) {
        fput(out,
             R"(1X,/,'SPECIFIC YIELD FOR UPPERMOST ACTIVE ','CELL AT ROW ',I5,', COL. ',I5,' IS LESS ','THAN OR EQUAL TO ZERO-- SETTING UNSATURATED ','FLOW IN CELL TO INACTIVE')",
             r, c);
        z.UZFBOUND(c, r) = 0;
      }
    }
}

// ---- gages ------------------------------------------------------------------------------------

void read_gages(Uzf& z, Unit& u, Unit& out) {
  // Reads one record per gage and stores the kept ones without gaps. The cell map must already be
  // screened, because a gage on a cell that is switched off gets a warning and no output.
  const ModelGlobal& g = gbl();
  fput(out,
       R"(1X,/,'UNSATURATED FLOW RESULTS WILL BE PRINTED TO ','SEPARATE FILES FOR SELECTED MODEL CELLS, AND ','TIME STEPS AS DEFINED BY OUTPUT CONTROL PACKAGE ',/,/,'SELECTED MODEL CELLS ARE: ',/,' ROW NUMBER ',' COLUMN NUMBER          UNIT NUMBER  ','OUTPUT OPTION',/,/)");
  int gage = 1;
  // The count shrinks when a record is removed while the index stays, so the next record takes the
  // free place. Of three records with the second removed, the third is stored as gage 2 and the
  // loop ends with a count of 2.
  while (gage <= z.UZGAGECNT) {
    int row = 0, col = 0, unit = 0, option = 4;
    InputPlace where;
    {
      RecordReader r(u, true, "");
      int v = 0;
      r.read(v);
      // A negative first value is a record of the unit alone: -35 means unit 35 with option 4, the
      // balance of the whole model, and row and column stay 0. Otherwise the record must go on
      // with column, unit and option.
      if (v < 0) {
        unit = code_magnitude(v);
      } else {
        row = v;
        r.read(col);
        r.read(unit);
        r.read(option);
      }
      where = r.place();
      r.finish();
    }
    // Settled before UZFBOUND is indexed. A cell outside the grid counts as 0, so a profile gage
    // there is removed just like one on an inactive cell.
    const bool inside = row >= 1 && row <= g.NROW && col >= 1 && col <= g.NCOL;
    const int b = inside ? z.UZFBOUND(col, row) : 0;
    if (option == 3 && b < 1) {
      list_line(out, "**WARNING** Printing of water content ", "profiles is not possible when IUZFOPT <= 0.");
      list_line(out, "Removing gage", fstr("I12", gage));
      --z.UZGAGECNT;
      continue;
    }
    fput(out, "1X,I7,7X,I7,12X,I7,11X,I7", row, col, unit, option);
    // Option 4 names no cell, so its row and column are not tested.
    if (option < 4) {
      if (row < 1 || row > g.NROW) {
        fput(out,
             R"(1X,/,'WARNING--- ROW NUMBER ',I7,' FOR RECORD ',I7,' IS NOT A VALID NUMBER',' NO OUTPUT WILL BE PRINTED TO THIS FILE',/)",
             row, gage);
        // Unit 0 silences the gage but leaves its record in the table, so the numbers of the later
        // gages do not move.
        unit = 0;
      }
      if (col < 1 || col > g.NCOL) {
        fput(out,
             R"(1X,/,'WARNING--- COLUMN NUMBER ',I7,' FOR RECORD ',I7,' IS NOT A VALID NUMBER',' NO OUTPUT WILL BE PRINTED TO THIS FILE',/)",
             col, gage);
        unit = 0;
      }
      // Also true for a cell outside the grid, so a bad row or column draws this message after its
      // own. A negative UZFBOUND passes, and options 1 and 2 may report such a cell.
      if (b == 0) {
        fput(out,
             R"(1X,/,'WARNING--- RECORD ',I7,' IS NOT IN ','ACTIVE AREA OF UNSATURATED FLOW; ',' NO OUTPUT WILL BE PRINTED TO THIS FILE',/)",
             gage);
        unit = 0;
      }
    }
    // A gage writes to a text file of the name file, never into the
    // listing or an input file.
    if (unit >= 1)
      check_data_unit(unit, where,
                      "UZF: the unit of gage record " + std::to_string(gage) +
                          " must be an open DATA file of the name file, not the listing file or an input file",
                      false, UnitUse::Output);
    z.UZGAGETAB(1, gage) = row;
    z.UZGAGETAB(2, gage) = col;
    z.UZGAGETAB(3, gage) = unit;
    z.UZGAGETAB(4, gage) = option;
    ++gage;
  }
}

// Must follow read_gages: the unit lookup is used without a null test and relies on
// check_data_unit having passed each unit of 1 or more.
void write_gage_headers(const Uzf& z) {
  for (int gage = 1; gage <= z.UZGAGECNT; ++gage) {
    const int row = z.UZGAGETAB(1, gage), col = z.UZGAGETAB(2, gage), unit = z.UZGAGETAB(3, gage);
    const int option = z.UZGAGETAB(4, gage);
    // Passes over the gages silenced with unit 0. A record with an option outside 1 to 4 stays in
    // the table but gets no header.
    if (unit < 1 || option < 1 || option > 4) continue;
    Unit& f = *units().get(unit);
    // For option 4 the row and column may be 0 and must not index the map. For the others a unit
    // still above 0 means that both passed the range tests in read_gages.
    const int layer = option < 4 ? z.UZFBOUND(col, row) : 0;
    switch (option) {
      case 1:
        fput(f,
             R"(1X,'"LOCATION OF SPECIFIED CELL FOR PRINTING VOLUMES ','IN UNSATURATED ZONE: GAGE ',I4,' ROW, COLUMN ',I4,',',I4,' INITIAL LAYER ASSIGMENT ',I4,'"',/,1X,'"DATA:  LAYER             TIME        GW-HEAD   ','UZ-THICKNESS CUM.-APL.-INF.   CUM.-INFILT.     CUM.-','RECH.    TOTAL-STOR.   STOR.-CHANGE    SURF.-LEAK. "')",
             gage, row, col, layer);
        break;
      case 2:
        fput(f,
             R"(1X,'"LOCATION OF SPECIFIED CELL FOR PRINTING VOLUMES ','AND RATES IN UNSATURATED ZONE: GAGE ',I4,' ROW, COLUMN ',I4,',',I4,' INITIAL LAYER ASSIGMENT ',I4,'"',/,1X,'"DATA:  LAYER             TIME        ','GW-HEAD   UZ-THICKNESS CUM.-APL.-INF.   CUM.-INFILT.   ','  CUM.-RECH.    TOTAL-STOR.   STOR.-CHANGE    SURF.-LEAK.',' APL.-INF.-RATE    INFIL.-RATE     RECH.-RATE     ','STOR.-RATE     SEEP.-RATE "',/)",
             gage, row, col, layer);
        break;
      case 3:
        fput(f,
             R"(1X,'"LOCATION OF SPECIFIED CELL FOR PRINTING VOLUMES ','IN UNSATURATED ZONE: GAGE ',I4,' ROW, COLUMN ',I4,',',I4,' INITIAL LAYER ASSIGMENT ',I4,'"',/,1X,'"DATA:  LAYER             TIME        GW-HEAD   ','UZ-THICKNESS          DEPTH    WATER-CONT. "',/)",
             gage, row, col, layer);
        break;
      default:
        fput(f,
             R"(1X,'"UNSATURATED MASS BALANCE COMPONENTS FOR ENTIRE ','MODEL "',/,1X,'"DATA:            TIME   APPLIED-INFIL.','          RUNOFF   ACTUAL-INFIL.   SURFACE-LEAK.','           UZ-ET           GW-ET','   UZSTOR-CHANGE        RECHARGE "',/)");
        break;
    }
  }
}

// ---- vertical conductivity from the flow package ---------------------------------------------

// VKA as vertical conductivity, or HK over VKA as the ratio.
float vertical_k(const Array<float>& hk, const Array<float>& vka, const Array<int>& layvka, int c, int r, int L) {
  // LAYVKA = 0 marks VKA as the conductivity itself; otherwise it is the ratio of horizontal to
  // vertical, so HK = 10 with a ratio of 5 gives 2. A ratio of 0 or less returns 0, and
  // check_vksat then switches the cell off.
  if (layvka(L) == 0) return vka(c, r, L);
  const float ratio = vka(c, r, L);
  return ratio > 0.0f ? hk(c, r, L) / ratio : 0.0f;
}

// Fills UZFVKSAT from the flow package at one layer per cell. Cells that have no usable layer are
// left by "continue", so they keep their value and skip the conductivity test. With no such
// package the loop does nothing but that test.
void vksat_from_flow_package(Uzf& z, int lpf_unit, int huf_unit, int zrk_unit, Unit& out) {
  const ModelGlobal& g = gbl();
  const bool from_package = lpf_unit > 0 || huf_unit > 0 || zrk_unit > 0;
  for (int r = 1; r <= g.NROW; ++r)
    for (int c = 1; c <= g.NCOL; ++c) {
      if (from_package) {
        int L = 0;
        // Recharge options 1 and 2 take the layer named in UZFBOUND, which must be positive and
        // active; option 3 searches down from the top. Without the test on L, a 0 or negative map
        // value would index IBOUND outside its layers.
        if (z.NUZTOP == 1 || z.NUZTOP == 2) {
          L = z.UZFBOUND(c, r);
          if (L < 1 || g.IBOUND(c, r, L) <= 0) continue;
        } else {
          L = highest_active(c, r);
          if (L == 0) continue;
        }
        // Sets the order of choice: LPF first, then HUF, and UPW only when neither of them is
        // given.
        if (lpf_unit > 0 || (huf_unit <= 0 && zrk_unit > 0)) {
          if (g.LAYTHKVAR(L) <= 0) {
            stop_with_text(out, " PROGRAM TERMINATED-LAYTYP MUST BE GREATER THAN ZERO WHEN IUZFOPT IS 2\n at layer " +
                                    std::to_string(L) + ", " + cell_text(r, c) + "\n");
          }
          if (lpf_unit > 0) {
            const LpfData& p = lpf();
            z.UZFVKSAT(c, r) = vertical_k(p.HK, p.VKA, p.LAYVKA, c, r, L);
          } else {
            const UpwData& p = upw();
            z.UZFVKSAT(c, r) = vertical_k(p.HK, p.VKA, p.LAYVKA, c, r, L);
          }
        } else {
          const HufData& h = huf();
          const float t = g.BOTELEV(c, r, L - 1) - g.BOTELEV(c, r, L);
          const float f = h.HUFNUNIT >= 1 ? h.HUFVANIFLAG(h.HUFNUNIT) : 0.0f;
          if (f < kTiny) {
            // The cell's own vertical conductivity from its units (HUFVK
            // holds resistances between cell centres, not a conductivity).
            if (t > 1.0e-7f) z.UZFVKSAT(c, r) = h.HUFCELLVK(c, r, L);
          } else {
            // Here the factor is a ratio of horizontal to vertical conductivity, so HUFHK = 10
            // with a factor of 5 gives 2. The branch above has kept values near zero out of the
            // division.
            z.UZFVKSAT(c, r) = h.HUFHK(c, r, L) / f;
          }
        }
      }
      check_vksat(z, c, r, out);
    }
}

}  // namespace

// Reads a whole array and stops at the first value that is not finite, so later tests on it need
// not allow for NaN. A caller that passes "kept" gets the input places back for its own messages;
// otherwise they last only for this call.
void uzf_read_real(Array<float>& a, std::string_view label, int in, ValuePlaces* kept) {
  const ModelGlobal& g = gbl();
  const int ncol = a.extent(0), nrow = a.extent(1);
  ValuePlaces own;
  ValuePlaces& places = kept != nullptr ? *kept : own;
  UREAD2DREAL(a.flat(), label, nrow, ncol, 0, in, g.LISTUNIT, &places);
  const std::span<const float> v = a.flat();
  for (std::size_t n = 0; n < v.size(); ++n) {
    if (std::isfinite(v[n])) continue;
    // Turns the 0-based place back into column and row: with 10 columns, n = 12 gives column 3 and
    // row 2.
    const int j = static_cast<int>(n % static_cast<std::size_t>(ncol)) + 1;
    const int i = static_cast<int>(n / static_cast<std::size_t>(ncol)) + 1;
    stop_input(places.at(n),
               "UZF: the " + std::string(trim(label)) + " of cell (" + cell_text(i, j) + ") must be a finite number",
               value_text(v[n]));
  }
}

void SGWF2UZF1SAVEPTR(int grid) { UZFDATA.save(grid); }
void SGWF2UZF1SETPTR(int grid) { UZFDATA.restore(grid); }

// Runs once per grid. The order of the reads is the order of the input file, and each size is
// checked before the arrays that depend on it are made. The new module data is filled in place and
// saved under the grid's number only at the end.
void GWF2UZF1AR(int& in, int bcf_unit, int lpf_unit, int huf_unit, int zrk_unit, int grid) {
  Uzf& z = UZFDATA.create();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  z.NCOLROW = g.NCOL * g.NROW;
  z.NCOLROWLAY = z.NCOLROW * g.NLAY;
  z.UZRECHLAYER = zeros<int>(g.NCOL, g.NROW);
  fput(out, R"(1X,/,' UZF1 -- UNSATURATED FLOW PACKAGE, VERSION 1.0.5',', 10/01/2011',/,9X,'INPUT READ FROM UNIT',I3)",
       in);
  Unit& u = input_unit(in, {}, "UZF input");

  std::string line;
  USKIPCOMMENTS(in, iout, line);
  int npar = 0, nent = 0;
  UPARLSTCOUNT(in, iout, line, npar, nent);
  // A recognised option means that this line is used up, so the next line that is not a comment
  // becomes the control line.
  if (read_options(z, line, in, iout, out)) USKIPCOMMENTS(in, iout, line);
  InputPlace control_at;
  read_control_line(z, line, in, iout, control_at);
  check_control_values(z, bcf_unit, out, control_at);
  // The magnitudes are tested, so a negative unit number is checked like its positive counterpart.
  check_cbc_unit(code_magnitude(z.UZCBUNIT1), u, "UZF");
  check_cbc_unit(code_magnitude(z.UZCBUNIT2), u, "UZF");

  // cell map and sizes
  z.UZFBOUND = zeros<int>(g.NCOL, g.NROW);
  {
    ValuePlaces places;
    UREAD2DINT(z.UZFBOUND.flat(), " AREAL EXTENT OF UZ FLOW", g.NROW, g.NCOL, 0, in, iout, &places);
    check_layers(z, places);
  }
  // Counts positive map values only, before any property test can switch cells off. The wave
  // arrays are therefore sized for the map as read.
  int cells = 0;
  for (const int b : z.UZFBOUND.flat())
    if (b > 0) ++cells;
  const bool routing = z.IUZFOPT == 1 || z.IUZFOPT == 2;
  if (routing) {
    size_waves(z, cells, control_at);
    z.UZPROPNCOL = g.NCOL;
    z.UZPROPNROW = g.NROW;
  } else {
    // Without routing every one of these sizes is 1, which shrinks the wave and property arrays to
    // a single element.
    z.NUZCELLS = z.NWAV = z.UZPROPNCOL = z.UZPROPNROW = 1;
  }
  // The table keeps one column when there is no gage, while UZGAGECNT stays 0 and bounds the
  // loops.
  z.UZGAGEDIM = std::max(z.UZGAGECNT, 1);
  uzf_allocate_arrays(z);

  // Must precede vksat_from_flow_package, which handles any code other than 1 or 2 as option 3.
  if (z.NUZTOP < 1 || z.NUZTOP > 3)
    stop_with_text_at(out, fstr(R"(1X,'ILLEGAL RECHARGE OPTION CODE IN UZF (NUZTOP = ',I5,') -- SIMULATION ABORTING')", z.NUZTOP),
                      control_at);
  if (z.NUZTOP == 1) fput(out, R"(' OPTION 1 -- RECHARGE IN UZF TO TOP LAYER ONLY ')");
  if (z.NUZTOP == 2) fput(out, R"(' OPTION 2 -- RECHARGE IN UZF TO SPECIFIED NODE ','IN EACH VERTICAL COLUMN')");
  if (z.NUZTOP == 3) fput(out, R"(' OPTION 3 -- RECHARGE IN UZF TO HIGHEST ACTIVE ','NODE IN EACH VERTICAL COLUMN')");

  if (z.UZROUTEFLAG > 0) {
    z.UZFRUNDEST = zeros<int>(g.NCOL, g.NROW);
    UREAD2DINT(z.UZFRUNDEST.flat(), " ROUTING OVERLAND RUNOFF", g.NROW, g.NCOL, 0, in, iout);
    // The count only reserves room in the two lists below; they gain no entries here.
    const auto to_reaches = std::count_if(z.UZFRUNDEST.flat().begin(), z.UZFRUNDEST.flat().end(),
                                          [](int d) { return d > 100000; });
    z.UZSWRDEST.reserve(static_cast<std::size_t>(to_reaches));
    z.UZSWRRUNOFF.reserve(static_cast<std::size_t>(to_reaches));
  } else {
    z.UZFRUNDEST = zeros<int>(1, 1);
  }
  // Codes of 1 and below, negative ones included, have the conductivity in the file. Reading it
  // before the properties also lets read_properties skip the cells that it switches off.
  if (z.IUZFOPT <= 1) read_vksat(z, in, out);
  if (routing) read_properties(z, in, out, bcf_unit, lpf_unit, zrk_unit, huf_unit);

  if (z.UZGAGECNT >= 1) {
    read_gages(z, u, out);
    write_gage_headers(z);
  }
  if (g.TIMEUNIT == 0 || g.LENGTHUNIT == 0)
    list_line(out, "****Units are undefined. This may cause ", "unfortunate results when using VELDON****");
  // Without a flow package that gives it, routing option 2 has no vertical
  // conductivity at all: its cells are switched off like any cell of none.
  if (code_magnitude(z.IUZFOPT) != 1 && (lpf_unit > 0 || huf_unit > 0 || zrk_unit > 0 || z.IUZFOPT == 2))
    vksat_from_flow_package(z, lpf_unit, huf_unit, zrk_unit, out);
  // Comes last, since the arrays and counts set above belong to the state that SGWF2UZF1SETPTR
  // later brings back for this grid.
  SGWF2UZF1SAVEPTR(grid);
}

// Returns at once for a grid with nothing saved, so the call does no harm where the package was
// not used. The grid's data is made current before it is released.
void GWF2UZF1DEALLOC(int grid) {
  if (!UZFDATA.saved(grid)) return;
  SGWF2UZF1SETPTR(grid);
  UZFDATA.release(grid);
}


}  // namespace pel
