// Hydrogeologic-unit flow: the module and its per-grid records, the input of
// the HUF2, LVDA and KDEP files with their listing echo and checks, the
// advance routine, and the per-unit values of a column that the parameters
// give.
#include "flow/huf.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "basic/dis.h"
#include "basic/global.h"
#include "flow/layercheck.h"
#include "flow/layerinput.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/listread.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Unit names are held at this fixed width. The listing prints them in A10 fields, and name lookups
// compare against names stored at this width.
constexpr int kNameLen = 10;
// Padded to 24 characters, the length of the other array titles here: a 14-character prefix plus a
// ten-character unit name.
constexpr const char* kLabelGround = "GROUND SURFACE          ";

// A count read from a file (units, parameters) must not be negative.
void check_count(int n, const char* what, const InputPlace& where) {
  if (n < 0) stop_input(where, std::string(what) + " must not be negative", std::to_string(n));
}

// ---- item 1 ---------------------------------------------------------------------

void read_item1(HufData& h, Unit& u, int in, int iout) {
  Unit& out = grid_listing();
  BasicData& bs = bas();
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  WordReader w(line, in, iout);
  h.ICHUFL = w.next_int();
  // This goes into the shared BasicData record, not HufData, so code outside this package sees the
  // same head for dry cells.
  bs.DRYHEAD = w.next_real();
  h.HUFNUNIT = w.next_int();
  h.HUFNPARAM = w.next_int();
  h.HUFHEADUNIT = w.next_int();
  std::string_view word;
  // The sixth value is optional. The silent read lets a line end after five values, and the
  // returned word shows whether anything stood there; an empty or unconvertible word counts as not
  // found and is turned into zero below.
  h.IOHUFFLWS = w.next_int_silent(&word);
  const bool flows_found = !word.empty() && w.last_ok();
  const InputPlace& at = w.place();
  // The head of dry cells is written to the head output: it must be a number.
  if (!std::isfinite(bs.DRYHEAD))
    stop_input(at, "the head of dry cells (HDRY) must be a finite number", value_text(bs.DRYHEAD));
  check_count(h.HUFNUNIT, "the number of hydrogeologic units (NHUF)", at);
  // Every unit has its top, thickness and head over the grid's columns: a
  // unit count those arrays cannot hold stops here, before they are made.
  constexpr int kMaxUnits = std::numeric_limits<int>::max() / 2;
  // The limit comes from HUFUNITGEOM, which has two slabs per unit. At the largest accepted count,
  // 1073741823, the slab count 2 * NHUF is 2147483646 and still fits an int; one unit more would
  // overflow it.
  if (h.HUFNUNIT > kMaxUnits)
    stop_input(at, "HUF2: NHUF, the number of hydrogeologic units, must be at most " + std::to_string(kMaxUnits),
               std::to_string(h.HUFNUNIT));
  {
    const ModelGlobal& g = gbl();
    // The size of one unit is worked out in 64 bits (3LL), so a large grid cannot overflow the
    // product before the check sees it. A grid of 100 columns and 50 rows counts 15008 values per
    // unit.
    check_list_size(h.HUFNUNIT, 3LL * g.NCOL * g.NROW + 8, at,
                    "HUF2: the hydrogeologic units (NHUF), each with its top, thickness and head arrays,");
  }
  check_count(h.HUFNPARAM, "the number of HUF2 parameters (NPHUF)", at);
  // Every parameter value belongs to a unit (SYTP's to the first one).
  if (h.HUFNUNIT == 0 && h.HUFNPARAM > 0)
    stop_input(at, "a HUF2 file that defines parameters needs at least one hydrogeologic unit (NHUF)", "0");

  // The sign picks the mode: positive is a unit number to save on, negative asks for printing of
  // constant-head flows, and zero gives neither and leaves no line in the listing.
  if (h.ICHUFL > 0)
    fput(out, R"(1X,"CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT",I3)", h.ICHUFL);
  else if (h.ICHUFL < 0)
    fput(out, R"(1X,"CONSTANT-HEAD CELL-BY-CELL FLOWS WILL BE PRINTED"," WHEN ICHUFL IS NOT 0")");
  fput(out, R"(1X,"HEAD AT CELLS THAT CONVERT TO DRY=",1P,G13.5)", bs.DRYHEAD);
  if (h.HUFNUNIT > 0)
    fput(out, R"(1X,"Hydrogeologic-Unit Flow Package Active with ",I3," units and ",I3," parameters")",
         h.HUFNUNIT, h.HUFNPARAM);
  if (h.HUFHEADUNIT > 0) fput(out, R"(1X,"HEADS IN HYDROGEOLOGIC UNITS WILL BE SAVED"," ON UNIT",I3)", h.HUFHEADUNIT);
  if (!flows_found) {
    h.IOHUFFLWS = 0;
    fput(out, R"(/,1X,"IOHUFFLWS NOT FOUND AND WILL BE SET TO BE ZERO",/)");
  }
  if (h.IOHUFFLWS > 0) fput(out, R"(1X,"FLOWS IN HYDROGEOLOGIC UNITS WILL BE SAVED"," ON UNIT",I3)", h.IOHUFFLWS);
  UPARARRCOUNT(0, iout, line, h.HUFNPARAM);
  // Every unit that receives binary records must be one the run can write.
  check_cbc_unit(h.ICHUFL, u, "HUF2");
  // The unit heads are saved in the form of the head file: binary records,
  // or text under the head save format of output control.
  if (h.HUFHEADUNIT > 0) {
    // A blank head save format means that output control saves heads as binary records, so the
    // unit heads must follow the same form. The answer selects both the kind of file demanded and
    // the wording of the stop.
    const bool binary = rtrim(bs.HEADSAVFMT).empty();
    check_output_unit(h.HUFHEADUNIT, u,
                      binary ? "HUF2 unit for heads in hydrogeologic units (IOHUFHDS) must be a writable DATA(BINARY) file"
                             : "HUF2 unit for heads in hydrogeologic units (IOHUFHDS) must be a writable text DATA file "
                               "(output control saves heads with a format)",
                      binary);
  }
  check_cbc_unit(h.IOHUFFLWS, place_of(u), "HUF2",
                 "HUF2 unit for flows in hydrogeologic units (IOHUFFLWS) must be a writable DATA(BINARY) file");
}

// The banner and count line of a capability file; returns the first line's
// reader position for further words.
std::string capability_header(int unit, const char* banner, int iout) {
  Unit& out = grid_listing();
  // The whole first data line is returned and the callers start their own reader on it, so the
  // parameter count is still its first word.
  fput(out, R"(1X,/,1X,A,/," INPUT READ FROM UNIT",I3,/)", std::string(banner), unit);
  input_unit(unit, {}, "input of a HUF2 capability");
  std::string line;
  USKIPCOMMENTS(unit, iout, line);
  return line;
}

// Takes only the count line. The definitions wait for read_lvda_body, because their reader is
// given the unit names and those come from item 4 of the HUF2 file.
void read_lvda_header(HufData& h, int inlvda, int iout) {
  std::string line = capability_header(
      inlvda, "LVDA1 -- MODEL-LAYER VARIABLE-DIRECTION  HORIZONTAL ANISOTROPY CAPABILITY,  VERSION 7.0, 05/05/2005",
      iout);
  WordReader w(line, inlvda, iout);
  h.NPLVDA = w.next_int();
  check_count(h.NPLVDA, "the number of LVDA parameters (NPLVDA)", w.place());
  UPARARRCOUNT(0, iout, line, h.NPLVDA);
}

// Takes only the count line, as for LVDA. IFKDEP is kept until read_kdep_body, where it decides
// whether the ground surface is copied from the model top or read from this file.
void read_kdep_header(HufData& h, int inkdep, int iout) {
  std::string line = capability_header(inkdep, "KDEP1 -- HYDRAULIC CONDUCTIVITY DEPTH-DECAY   VERSION 7.0, 05/05/2005",
                                       iout);
  WordReader w(line, inkdep, iout);
  h.NPKDEP = w.next_int();
  h.IFKDEP = w.next_int();
  check_count(h.NPKDEP, "the number of KDEP parameters (NPKDEP)", w.place());
  UPARARRCOUNT(0, iout, line, h.NPKDEP);
}

// ---- item 2: layer types and wetting flags --------------------------------------------

void read_layer_flags(HufData& h, ModelGlobal& g, Unit& u) {
  Unit& out = grid_listing();
  const int nlay = g.NLAY;
  h.LTHUF = Array<int>::make(nlay);
  h.LAYWT = Array<int>::make(nlay);
  read_flag_record(u, h.LTHUF.flat());
  const InputPlace wt_place = read_flag_record(u, h.LAYWT.flat());
  fput(out, R"(1X,/,3X,"INTERPRETATION OF LAYER FLAGS:",/,1X,"LAYER     LTHUF    LAYER TYPE     LAYWT WETTABILITY",/,)"
            R"(1X,75("-"))");
  int nconv = 0, nwet = 0;
  for (int k = 1; k <= nlay; ++k) {
    // The flag read from the file is replaced by a running number of convertible layers, so only
    // zero or nonzero input matters: flags 0 1 0 5 become 0 1 0 2.
    if (h.LTHUF(k) != 0) h.LTHUF(k) = ++nconv;
    if (h.LAYWT(k) != 0) {
      if (h.LTHUF(k) == 0) stop_wettable_confined(k, "LAYWT", "LTHUF", wt_place);
      // The running number is also the slab of this layer in HUFWETDRY, which holds wettable
      // layers only. With flags 0 1 1, layer 3 uses slab 2. Code that indexes HUFWETDRY must go
      // through LAYWT(k), not k.
      h.LAYWT(k) = ++nwet;
    }
    fput(out, "1X,I4,I10,A14,I10,A14", k, h.LTHUF(k), h.LTHUF(k) == 0 ? "      CONFINED" : "   CONVERTIBLE",
         h.LAYWT(k), h.LAYWT(k) == 0 ? "  NON-WETTABLE" : "      WETTABLE");
    // The shared layer flags tell the rest of the model that saturated thickness and storage can
    // change with head. They are plain 0 or 1, not the running number kept in LTHUF.
    g.LAYTHKVAR(k) = g.LAYSTOVAR(k) = h.LTHUF(k) != 0 ? 1 : 0;
  }
}

void allocate_unit_arrays(HufData& h) {
  // With no units the arrays still get one element, so they exist and can be filled.
  const int n = std::max(h.HUFNUNIT, 1);
  h.HUFUNITNAME = Array<std::string>::make(n);
  h.HUFUNITNAME.fill(std::string(kNameLen, ' '));
  for (Array<float>* a : {&h.HUFHANIFLAG, &h.HUFVANIFLAG, &h.HUFUNITHK, &h.HUFUNITVK, &h.HUFUNITSS, &h.HUFUNITSY,
                          &h.HUFUNITHANI, &h.HUFUNITKDEP})
    *a = Array<float>::make(n);
}

// Needs HUFNUNIT from item 1 and the renumbered LAYWT from item 2, since both set array sizes.
// Arrays that the run does not use become a single element instead of staying unmade.
void allocate_cell_arrays(HufData& h, const ModelGlobal& g, bool lvda) {
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY, nhuf = h.HUFNUNIT;
  auto cells = [&](bool full, int n) { return full && n > 0 ? Array<float>::make(ncol, nrow, n) : Array<float>::make(1, 1, 1); };
  h.HUFHK = cells(true, nlay);
  h.HUFHKCOL = cells(true, nlay);
  h.HUFVK = cells(true, nlay);
  h.HUFCELLVK = cells(true, nlay);
  h.HUFSYTOP = cells(true, 1);
  // Only a run with a transient period gets a storage array over the grid; otherwise this is the
  // one-element placeholder and must not be indexed by cell.
  h.HUFSTOR = cells(g.TRANSFLAG != 0, nlay);
  h.HUFWETDRY = cells(true, flag_slices(h.LAYWT));
  h.HUFPRINTFLAG = nhuf >= 1 ? Array<int>::make(5, nhuf) : Array<int>::make(1, 1);
  h.HUFHKBYUNIT = cells(true, nhuf);
  // The first NHUF slabs hold the unit tops and the next NHUF their thicknesses. With three units,
  // unit 2 has its top in slab 2 and its thickness in slab 5.
  h.HUFUNITGEOM = cells(true, 2 * nhuf);
  h.HUFLVDAANGLE = cells(lvda, nlay);
  h.HUFLVDACOEF = cells(lvda, 3 * nlay);
  h.HUFLVDASTEN = cells(lvda, 5 * nlay);
  h.HUFGRNDSURF = cells(true, 1);
}

// The columns (row by row) that hold a cell the run can use: only there do
// the unit surfaces and the ground surface reach the flow equation, so only
// there are they checked (a column outside the active area may hold a
// mapping tool's no-data value).
std::vector<char> columns_in_use(const ModelGlobal& g) {
  // Entry (i - 1) * NCOL + (j - 1) belongs to column (j, i), with the column index running
  // fastest: with 10 columns, row 3, column 4 is entry 23. The inner loop stops at the first
  // usable layer.
  std::vector<char> use(static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW), 0);
  std::size_t n = 0;
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j, ++n)
      for (int k = 1; k <= g.NLAY && !use[n]; ++k) use[n] = flow_cell_usable(j, i, k);
  return use;
}

// ---- item 3: wetting ---------------------------------------------------------------------

void read_wetting(HufData& h, const ModelGlobal& g, Unit& u, int in) {
  Unit& out = grid_listing();
  // Counts the layers that item 2 marked wettable. When there are none, the function returns
  // without reading, so the file must then hold no wetting items.
  const int nwet = flag_slices(h.LAYWT);
  if (nwet == 0) {
    fput(out, R"(1X,/,1X,"WETTING CAPABILITY IS NOT ACTIVE IN ANY LAYER")");
    return;
  }
  fput(out, R"(1X,/,1X,"WETTING CAPABILITY IS ACTIVE IN",I4," LAYERS")", nwet);
  read_wetting_controls(u, h.HUFWETFACT, h.HUFWETINTV, h.IHDWET, "WETFCT");
  // Arrays are expected only for wettable layers, in layer order. The slab is chosen by the
  // running wetting number, while the layer number k is passed on for the reading.
  for (int k = 1; k <= g.NLAY; ++k)
    if (h.LAYWT(k) != 0) read_wetdry_layer(h.HUFWETDRY.slab(h.LAYWT(k)), k, in);
  // The elevations of the inactive cells that wetting can turn active.
  check_cell_elevations(g, flow_cell_usable);
}

// ---- item 4: unit names and geometry ---------------------------------------------------------

void read_unit_geometry(HufData& h, const ModelGlobal& g, int in, int iout) {
  // Found once for all units, because the same columns are checked for every top and thickness.
  const std::vector<char> use = columns_in_use(g);
  for (int nu = 1; nu <= h.HUFNUNIT; ++nu) {
    std::string line;
    paramio::read_line(in, iout, line);
    WordReader w(line, in, iout);
    const std::string_view word = w.next();
    // A blank name could be matched by no cluster or flag line.
    if (word.empty()) stop_input(w.place(), "the name of hydrogeologic unit " + std::to_string(nu) + " is missing");
    // The name is brought to the stored width before it is used, so that the array titles and
    // later lookups see the same text.
    const std::string name = fixed_width(word, kNameLen);
    h.HUFUNITNAME(nu) = name;
    const std::string unit = "of hydrogeologic unit " + std::string(rtrim(name));
    ValuePlaces where;
    UREAD2DREAL(h.HUFUNITGEOM.slab(nu), " TOP ELEVATN: " + name, g.NROW, g.NCOL, 0, in, iout, &where);
    // The false argument lets a top elevation be negative, as for units below the datum; the
    // thickness check further down passes true.
    check_grid_values(where, h.HUFUNITGEOM.slab(nu), "the top elevation " + unit, g.NCOL, false, use);
    UREAD2DREAL(h.HUFUNITGEOM.slab(h.HUFNUNIT + nu), "   THICKNESS: " + name, g.NROW, g.NCOL, 0, in, iout, &where);
    // A negative thickness would give a unit that ends above its top.
    check_grid_values(where, h.HUFUNITGEOM.slab(h.HUFNUNIT + nu), "the thickness " + unit, g.NCOL, true, use);
  }
}

// "UNIT <name>CORRESPONDS TO UNIT NO. n" for a unit named on a flag or PRINT
// line; a name of no unit stops with "UNIT <name>" and `not_found`.
int named_unit(const HufData& h, const std::string& key, const char* not_found, const InputPlace& where) {
  Unit& out = grid_listing();
  // Unit numbers start at 1, so zero is free to mean that no name matched.
  const int nu = name_number(h.unit_names(), h.HUFNUNIT, key);
  if (nu == 0) stop_with_text_at(out, fstr(R"("UNIT ",A,A)", key, std::string(not_found)), where);
  fput(out, R"("UNIT ",A,"CORRESPONDS TO UNIT NO. ",I5)", key, nu);
  return nu;
}

// ---- item 5: unit flags ----------------------------------------------------------------------

void read_unit_flags(HufData& h, int in, int iout) {
  Unit& out = grid_listing();
  const int nhuf = h.HUFNUNIT;
  // Indexed by unit number from 1; element 0 is unused.
  std::vector<char> given(static_cast<std::size_t>(nhuf) + 1, 0);
  InputPlace last;
  auto read_pair = [&](WordReader& w, float& hani, float& vani) {
    hani = w.next_real();
    vani = w.next_real();
    // The flags multiply or divide the conductivities of the unit.
    if (!std::isfinite(hani)) stop_input(w.place(), "the HANI value of a unit must be a finite number", value_text(hani));
    if (!std::isfinite(vani))
      stop_input(w.place(), "the VK/VANI flag of a unit must be a finite number", value_text(vani));
  };
  // At most one line per unit is read. Naming a unit twice replaces its earlier flags but uses up
  // a line, so some other unit is left unnamed and the check after the loop stops the run.
  for (int n = 1; n <= nhuf; ++n) {
    std::string line;
    paramio::read_line(in, iout, line);
    WordReader w(line, in, iout);
    // Kept outside the loop so that the stop for an unnamed unit can point to the last flag line
    // read.
    last = w.place();
    const std::string key = param_name_key(w.next(true));
    if (rtrim(key) == "ALL") {
      float hani = 0.0f, vani = 0.0f;
      read_pair(w, hani, vani);
      h.HUFHANIFLAG.fill(hani);
      h.HUFVANIFLAG.fill(vani);
      // An ALL line overwrites flags set by earlier lines, marks every unit as given and ends the
      // item, even if fewer than NHUF lines were read.
      std::fill(given.begin(), given.end(), 1);
      break;
    }
    const int nu = named_unit(h, key, "NOT FOUND (STOP EXECUTION(GWF2HUF7RPGD))", w.place());
    read_pair(w, h.HUFHANIFLAG(nu), h.HUFVANIFLAG(nu));
    given[static_cast<std::size_t>(nu)] = 1;
  }
  // A unit that no line names would have no anisotropy and no vertical rule.
  for (int nu = 1; nu <= nhuf; ++nu)
    if (!given[static_cast<std::size_t>(nu)])
      stop_input(last,
                 "every hydrogeologic unit needs a line of HANI and VK/VANI flags (or one line ALL): no line names unit",
                 rtrim(h.HUFUNITNAME(nu)));

  fput(out, R"(/,/,3X,"INTERPRETATION OF UNIT FLAGS:",/,1X,"    UNIT      HANI           VK/VANI",/,1X,75("-"))");
  for (int nu = 1; nu <= nhuf; ++nu) {
    // A HANI flag of zero or less is listed as variable; a positive flag is itself the anisotropy.
    // The number is cut to 14 characters to keep the columns aligned.
    const std::string hani = h.HUFHANIFLAG(nu) <= 0.0f ? std::string("      VARIABLE")
                                                       : fstr("G14.7", h.HUFHANIFLAG(nu)).substr(0, 14);
    // A VK/VANI flag of exactly zero means vertical conductivity is given directly; any other
    // value means it is given as an anisotropy.
    fput(out, "1X,A10,2A", h.HUFUNITNAME(nu), hani, h.HUFVANIFLAG(nu) == 0.0f ? "    VERTICAL K" : "    ANISOTROPY");
  }
}

// ---- item 6: parameters and the storage checks ------------------------------------------------

void read_huf_parameters(HufData& h, int in, int iout) {
  Unit& out = grid_listing();
  for (int n = 1; n <= h.HUFNPARAM; ++n) {
    int slot = 0;
    std::string type;
    // The call hands back the parameter's slot in the shared tables and its type; the unit names
    // let it match clusters to units, so item 4 must already have been read.
    UHUF7PARRP(in, iout, slot, type, h.unit_names());
    // A negative conductivity makes a negative conductance, and the flow
    // equation of the cells it reaches has no physical solution: refused,
    // as a negative HK of a layer array is.
    if (type == "HK" && par().PARAMVALUE(slot) < 0.0f)
      stop_input(place_of(input_unit(in, {}, "HUF2 input")),
                 "HUF2 parameter " + std::string(rtrim(par().PARAMNAME(slot))) +
                     " of type HK (defined on the lines up to this one): a hydraulic conductivity must not be negative",
                 value_text(par().PARAMVALUE(slot)));
    // These flags only note that a type occurs. storage_checks judges the combination, so it must
    // run after the last definition. LVDA and KDEP parameters end in the final branch: they are
    // accepted only from their own files.
    if (type == "SS")
      h.HAS_SS = true;
    else if (type == "SY")
      h.HAS_SY = true;
    else if (type == "SYTP")
      h.HAS_SYTP = true;
    else if (type != "HK" && type != "HANI" && type != "VK" && type != "VANI")
      stop_with_text(out, " Invalid parameter type for HUF Package\n" +
                              fstr("1X,A", " at " + place_text(place_of(input_unit(in, {}, "HUF2 input"))) + ": parameter " +
                                               std::string(rtrim(par().PARAMNAME(slot))) + " of type " + type));
  }
}

// Compares the storage parameters with the kind of run and the layer types. The order matters: the
// third test can assume that at least one of SS and SY exists, because the second has already
// stopped a transient run with neither.
void storage_checks(const HufData& h, const ModelGlobal& g) {
  Unit& out = grid_listing();
  bool conv = false;
  for (const int t : h.LTHUF.flat()) conv = conv || t != 0;
  const bool transient = g.TRANSFLAG != 0;
  auto message = [](const char* a, const char* b, const char* c = "") {
    return fstr(R"(/,/,3X,A,A,A)", std::string(a), std::string(b), std::string(c));
  };
  if (!transient && (h.HAS_SS || h.HAS_SY))
    stop_with_text(out, message("Simulation is steady state and storage parameters are",
                                " defined in the HUF Package (STOP GWF2HUF7RPGD)"));
  // SYTP does not count here: a transient run whose only storage parameter is SYTP stops.
  if (transient && !h.HAS_SS && !h.HAS_SY)
    stop_with_text(out, message("Simulation is transient and no storage parameters are ",
                                "defined in the HUF Package (STOP GWF2HUF7RPGD)"));
  // One kind of storage is enough while all layers are confined. A single convertible layer makes
  // both necessary, since its cells can pass between confined and water-table storage.
  if (transient && conv && h.HAS_SS != h.HAS_SY)
    stop_with_text(out, message("Simulation is transient and has convertible ",
                                "layers and only one storage parameter is defined in the HUF",
                                " Package (STOP GWF2HUF7RPGD)"));
  // This only writes a message and goes on; the test below can still stop a steady-state run.
  if (conv && h.HAS_SYTP)
    fwrite_unit(out, message("Simulation has SYTP parameter(s) defined but has a ",
                             "convertible layer.  SYTP will be disregarded (GWF2HUF7RPGD)"));
  if (!transient && h.HAS_SYTP)
    stop_with_text(out, message("Simulation is steady state and SYTP parameter(s) are",
                                " defined in the HUF Package (STOP GWF2HUF7RPGD)"));
}

// ---- item 7: PRINT lines -------------------------------------------------------------------------

void read_print_lines(HufData& h, const ModelGlobal& g, Unit& u, int in, int iout) {
  Unit& out = grid_listing();
  const bool transient = g.TRANSFLAG != 0;
  // Units that no PRINT line names keep zero in all five places.
  h.HUFPRINTFLAG.fill(0);
  std::string line;
  // The number of PRINT lines is not given, so reading goes on until the file ends, another first
  // word appears or an ALL line has been handled.
  while (read_line_fixed(u, line)) {
    WordReader w(line, in, iout);
    if (w.next(true) != "PRINT") break;
    fput(out, R"(/,"Reading PRINTCODE information")");
    const std::string key = param_name_key(w.next(true));
    const bool all = rtrim(key) == "ALL";
    const int nu = all ? 0 : named_unit(h, key, "NOT FOUND (STOP EXECUTION)", w.place());
    const int code = w.next_int();
    // The codes start from zero on every line and replace the unit's whole row. "PRINT ALL 3 HK
    // VK" gives 3 0 3 0 0 for each unit, and a second line for the same unit drops what the first
    // one set.
    int codes[5] = {0, 0, 0, 0, 0};
    for (std::string_view word = w.next(); !word.empty(); word = w.next()) {
      if (word == "HK") codes[0] = code;
      else if (word == "HANI") codes[1] = code;
      else if (word == "VK") codes[2] = code;
      else if (word == "SS" && transient) codes[3] = code;
      else if (word == "SY" && transient) codes[4] = code;
      else if (word == "ALL") {
        // SS and SY take the code only in a run with a transient period; a steady-state run keeps
        // them at zero, here as when they are named singly.
        codes[0] = codes[1] = codes[2] = code;
        if (transient) codes[3] = codes[4] = code;
        break;
      }
    }
    for (int n = all ? 1 : nu; n <= (all ? h.HUFNUNIT : nu); ++n)
      for (int c = 0; c < 5; ++c) h.HUFPRINTFLAG(c + 1, n) = codes[c];
    if (all) break;
  }
  fput(out, R"(/,/,"PRINTCODE FLAGS ARE SET AS FOLLOWS",/,"   UNIT       HK   HANI   VK    SS    SY",/,)"
            R"("------------------------------------------")");
  for (int nu = 1; nu <= h.HUFNUNIT; ++nu)
    fput(out, "A10,5I6", h.HUFUNITNAME(nu), h.HUFPRINTFLAG(1, nu), h.HUFPRINTFLAG(2, nu), h.HUFPRINTFLAG(3, nu),
         h.HUFPRINTFLAG(4, nu), h.HUFPRINTFLAG(5, nu));
}

// ---- the LVDA and KDEP bodies ---------------------------------------------------------------------

// `count` definitions of type `type` from unit `in`, each in force for the
// whole run.
void read_capability_parameters(const HufData& h, int in, int iout, int count, const char* type) {
  Unit& out = grid_listing();
  for (int n = 1; n <= count; ++n) {
    int slot = 0;
    std::string t;
    UHUF7PARRP(in, iout, slot, t, h.unit_names());
    if (t != type)
      stop_with_text(out, " Invalid parameter type for " + std::string(type) + " capability\n" +
                              fstr("1X,A", " at " + place_text(place_of(input_unit(in, {}, "HUF2 input"))) + ": parameter " +
                                               std::string(rtrim(par().PARAMNAME(slot))) + " of type " + t));
    par().PARAMACTIVE(slot) = -1;
  }
}

// Runs after the HUF2 items, when the unit names passed to the parameter reader are known.
void read_lvda_body(const HufData& h, int inlvda, int iout) {
  fput(grid_listing(), R"(/,/,1X,"LVDA1 -- LVDA CAPABILITY",/,1X,75("-"))");
  read_capability_parameters(h, inlvda, iout, h.NPLVDA, "LVDA");
}

// Sets the surface from which depth is measured, then reads the decay parameters. In the file the
// ground surface, if present, must come before the definitions.
void read_kdep_body(HufData& h, const ModelGlobal& g, int inkdep, int iout) {
  Unit& out = grid_listing();
  fput(out, R"(/,/,1X,"KDEP1 -- KDEP CAPABILITY",/,1X,75("-"))");
  if (h.IFKDEP < 1) {
    out.write_line(" Transferring ground surface from TOP");
    // cell_view takes a non-const record, hence the cast; the view is only read here. Surface 0 is
    // the top of the first layer, and it is copied for every column.
    const CellView v = cell_view(const_cast<ModelGlobal&>(g));
    const std::span<const float> top = v.surface(0);
    std::copy(top.begin(), top.end(), h.HUFGRNDSURF.flat().begin());
  } else {
    out.write_line(" Reading ground surface");
    ValuePlaces where;
    UREAD2DREAL(h.HUFGRNDSURF.flat(), kLabelGround, g.NROW, g.NCOL, 0, inkdep, iout, &where);
    check_grid_values(where, h.HUFGRNDSURF.flat(), "the ground surface of depth decay", g.NCOL, false,
                      columns_in_use(g));
  }
  read_capability_parameters(h, inkdep, iout, h.NPKDEP, "KDEP");
}

// The factor of cluster row `icl` at column (j, i).
float cluster_factor(const ParamData& p, int j, int i, int icl) {
  // Row 3 of CLUSTERS holds the zone array and row 2 the multiplier array, so they are passed in
  // the reverse of their stored order to fit UHUF7MULTZN.
  return UHUF7MULTZN(j, i, p.CLUSTERS(3, icl), p.CLUSTERS(2, icl), icl);
}

}  // namespace

// ---- records -------------------------------------------------------------------------------

void huf_allocate(HufData& h, const ModelGlobal& g, bool lvda) {
  // HUFNUNIT, LAYWT and the grid dimensions must be set before this call, because they give the
  // array sizes.
  allocate_unit_arrays(h);
  allocate_cell_arrays(h, g, lvda);
}

void SGWF2HUF7SAVEPTR(int grid) { HUFDATA.save(grid); }
void SGWF2HUF7SETPTR(int grid) { HUFDATA.restore(grid); }
void GWF2HUF7DEALLOC(int grid) { HUFDATA.release(grid); }

// ---- allocate and read -----------------------------------------------------------------------

void SGWF2HUF7READ(int in, int inlvda, int inkdep, int grid) {
  HufData& h = HUFDATA.create();
  ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = grid_listing();
  fput(out, R"(1X,/,1X,"HUF2 -- HYDROGEOLOGIC-UNIT FLOW PACKAGE, VERSION 7.0, 05/05/2005",/," INPUT READ FROM UNIT",I3,/)",
       in);
  Unit& u = input_unit(in, {}, "HUF2 input");
  // Kept so that later messages can name the file once reading is over.
  h.input_file = u.path();
  read_item1(h, u, in, iout);
  if (inlvda > 0) read_lvda_header(h, inlvda, iout);
  if (inkdep > 0) read_kdep_header(h, inkdep, iout);
  // The next three calls depend on order: the unit count from item 1 sizes these arrays, and the
  // layer flags must be numbered before the cell arrays can be sized.
  allocate_unit_arrays(h);
  read_layer_flags(h, g, u);
  allocate_cell_arrays(h, g, inlvda > 0);
  read_wetting(h, g, u, in);
  fput(out, R"(/,/,1X,"HUF7 -- HYDROGEOLOGIC-UNIT FLOW PACKAGE",/,1X,75("-"))");
  // Names and geometry come before flags, parameters and PRINT lines, as each of those refers to
  // units by name.
  read_unit_geometry(h, g, in, iout);
  read_unit_flags(h, in, iout);
  read_huf_parameters(h, in, iout);
  storage_checks(h, g);
  read_print_lines(h, g, u, in, iout);
  if (inlvda > 0) read_lvda_body(h, inlvda, iout);
  if (inkdep > 0) read_kdep_body(h, g, inkdep, iout);
  SGWF2HUF7SAVEPTR(grid);
}

// Reads everything first, because the property calculation that follows works from the stored unit
// geometry, flags and parameters.
void GWF2HUF7AR(int in, int inlvda, int inkdep, int grid) {
  SGWF2HUF7READ(in, inlvda, inkdep, grid);
  SGWF2HUF7PROPS(0, 0, 0, inlvda);
  SGWF2HUF7SAVEPTR(grid);
  huf_sytop();
}

// ---- each step -----------------------------------------------------------------------------

void GWF2HUF7AD(int KPER, int grid) {
  // The grid's record must be made current before huf() is called, or h would refer to another
  // grid.
  SGWF2HUF7SETPTR(grid);
  const HufData& h = huf();
  ModelGlobal& g = gbl();
  // In a steady-state period the head at the start of the step plays no part in storage, so
  // nothing is prepared.
  if (g.SSFLAG(KPER) != 0) return;
  const CellView v = cell_view(g);
  const std::size_t nlc = v.layer_cells();
  for (int k = 1; k <= g.NLAY; ++k) {
    if (h.LAYWT(k) == 0) continue;
    const std::span<const float> wd = h.HUFWETDRY.slab(h.LAYWT(k));
    const std::span<const float> bot = v.layer_bottom(k);
    // The 3-D arrays are stored layer after layer, so layer 3 of a grid with 500 cells per layer
    // starts at 1000. The slab and the bottom are single layers and use x alone.
    const std::size_t first = static_cast<std::size_t>(k - 1) * nlc;
    // A dry or inactive cell that may rewet starts the step with its head at its bottom. If it
    // turns active during the step, its storage change is then counted from empty and not from the
    // dry-cell head. A WETDRY of zero means the cell cannot rewet.
    for (std::size_t x = 0; x < nlc; ++x)
      if (v.ibound[first + x] == 0 && wd[x] != 0.0f) v.headstep[first + x] = bot[x];
  }
}

// ---- values of the units at a column ---------------------------------------------------------------

float UHUF7MULTZN(int j, int i, int iz, int im, int icl) {
  const ParamData& p = par();
  // Without a multiplier array the factor is 1, and without a zone array it holds at every column.
  const float mult = im < 1 ? 1.0f : p.MULTARRAY(j, i, im);
  if (iz < 1) return mult;
  const int z = p.ZONEARRAY(j, i, iz);
  // Zone numbers lie in columns 5 to CLUSTERS(4, icl). If that end is 6 and the list is 2 and 7, a
  // column in zone 7 gets the multiplier and one in zone 3 falls through to zero.
  for (int c = 5; c <= p.CLUSTERS(4, icl); ++c)
    if (p.CLUSTERS(c, icl) == z) return mult;
  return 0.0f;
}

// Gives the slots of all parameters of one type in ascending order. The lists are built on the
// first call and kept in the grid's record, so that call must come after all definitions are read;
// a parameter defined later would not be found.
const std::vector<int>& huf_param_slots(std::string_view type) {
  static constexpr std::string_view kTypes[8] = {"HK", "HANI", "VK", "VANI", "SS", "SY", "KDEP", "LVDA"};
  HufData& h = huf();
  if (!h.slots_indexed) {
    const ParamData& p = par();
    for (std::size_t t = 0; t < 8; ++t) {
      h.param_slots[t].clear();
      for (int ip = 1; ip <= p.NPARAMS; ++ip)
        if (param_type_is(p.PARAMTYPE(ip), kTypes[t])) h.param_slots[t].push_back(ip);
    }
    h.slots_indexed = true;
  }
  const std::string_view t = rtrim(type);
  for (std::size_t n = 0; n < 8; ++n)
    if (t == kTypes[n]) return h.param_slots[n];
  assert(false && "a parameter type of the hydrogeologic units");
  return h.param_slots[0];
}

// Adds the parameter values of one type to val at column (j, i), for unit nu or, when nu is below
// 1, for all units. val is not cleared here: the caller zeroes it and provides an element for each
// unit.
void UHUF7POP(std::span<float> val, std::string_view ptyp, int i, int j, int nu, int iout) {
  const ParamData& p = par();
  const HufData& h = huf();
  for (const int ip : huf_param_slots(ptyp)) {
    for (int icl = p.PARAMLOC(1, ip); icl <= p.PARAMLOC(2, ip); ++icl) {
      const int nc = p.CLUSTERS(1, icl);
      assert(nc >= 1 && nc <= h.HUFNUNIT);  // the definition checked the unit
      if (nu >= 1 && nc != nu) continue;
      const float t = h.unit_thickness(j, i, nc);
      const float f = cluster_factor(p, j, i, icl);
      // A cluster counts only where its unit is present and the factor is positive. The thickness
      // is just a test and does not weight the value.
      if (t * f <= 0.0f) continue;
      float& v = val[static_cast<std::size_t>(nc - 1)];
      // Other types may be built up from several parameters, but a ratio of conductivities cannot
      // be summed. A nonzero entry shows that an earlier cluster already gave this unit a value
      // here, which is also why val must start at zero.
      if (ptyp == "VANI" && v != 0.0f)
        stop_with_text(units().output(iout),
                       fstr(R"fmt(/,/,"Additive VANI parameters not allowed! ","STOP EXECUTION(UHUF7POP)")fmt") +
                           fstr("1X,A", " (unit " + std::string(rtrim(h.HUFUNITNAME(nc))) + " at row " +
                                            std::to_string(i) + ", column " + std::to_string(j) + ", parameter " +
                                            std::string(rtrim(p.PARAMNAME(ip))) + ")"));
      // With factor 0.5 and parameter value 4, the unit gains 2; a second parameter giving 3 would
      // bring it to 5.
      v += f * p.PARAMVALUE(ip);
    }
  }
}

// For LVDA the first entry of a cluster is used as a model layer, not as a unit. Angles of
// overlapping clusters add up, so ang must be zero at this column beforehand.
void UHUF7LVDAPAR(Array<float>& ang, int i, int j) {
  const ParamData& p = par();
  for (const int ip : huf_param_slots("LVDA")) {
    for (int icl = p.PARAMLOC(1, ip); icl <= p.PARAMLOC(2, ip); ++icl)
      ang(j, i, p.CLUSTERS(1, icl)) += cluster_factor(p, j, i, icl) * p.PARAMVALUE(ip);
  }
}

// Finds the part of a unit that lies within a cell. For a cell from 100 down to 80 and a unit with
// top 90 and thickness 30, the unit's bottom is 60, so the part runs from 90 to 80 and thk is 10.
void UHUF7UNITCELL(float top, float bot, float topu, float thku, float& thk, float& topp, float& botp) {
  if (bot >= topu || topu - thku >= top) {
    // Surfaces that merely touch count as no overlap, and all three results become zero.
    thk = topp = botp = 0.0f;
    return;
  }
  topp = std::min(topu, top);
  botp = std::max(bot, topu - thku);
  thk = topp - botp;
  // A sliver, relative to the elevation of the part's bottom (or top).
  const float ref = botp != 0.0f ? botp : topp;
  // With the part's bottom at 500, a thickness of 0.04 gives a ratio of 0.00008 and is dropped,
  // while 0.06 gives 0.00012 and stays. Only thk is zeroed; topp and botp keep their values, so
  // callers must test thk to see whether the unit is present.
  if (ref != 0.0f ? std::abs(thk / ref) < 1.0e-4f : std::abs(thk) < 1.0e-4f) thk = 0.0f;
}

}  // namespace pel
