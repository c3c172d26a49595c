// The basic package's routines.
//
// STILL TO BE FILLED:
//   GWF2BAS7AR     from the cell arrays on: cell arrays, BAS6 headings,
//                  options, IBOUND, HNOFLO, STRT, HNEW, output-control set-up,
//                  multiplier and zone arrays, parameter-value file (the steps
//                  after the discretization, marked below);
//   GWF2BAS7STPER, GWF2BAS7AD, GWF2BAS7FORM   (empty);
//   GWF2BAS7OUT    (empty; returns 1.0E30, "budget not printed").
#include "basic/bas.h"

#include <limits>

#include "basic/dis.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

void GWF2BAS7AR(int nameunit, const PkgTypeTable& pkgtype, std::string_view version, int dis_slot, int zone_slot,
                int mult_slot, int& highest_unit, int oc_slot, BasHeadings& headings, int pval_slot,
                std::string_view edition, NameFileCheck after_name_file, int grid) {
  // 1.-3. the shared modules
  create_shared_modules();
  ModelGlobal& g = gbl();
  g.MXITER = 1;
  g.PKGUNIT = Array<int>::make(kPkgSlots);
  BasicData& b = bas();
  b.DRYHEAD = 1.0e30f;
  b.STOPERROR = 0;
  // TO BE FILLED: the parameter tables (allocate_param_tables(), util/params.h).

  // 4. the name file
  SGWF2BAS7OPEN(nameunit, g.LISTUNIT, g.PKGUNIT, pkgtype, kPkgSlots, version, g.BASUNIT, highest_unit, edition);
  if (after_name_file) after_name_file(g.PKGUNIT);

  // 5.-6. the package line and the precision report
  Unit& list = units().listing();
  fput(list, "1X,/,1X,\"BAS -- BASIC PACKAGE, VERSION 7, 5/2/2005\",\" INPUT READ FROM UNIT \",I4", g.BASUNIT);
  list.write_line(" ");
  list.write_line(" PELAGOR was compiled using mixed precision");
  list.write_line(" Precision of REAL variables: " + std::to_string(std::numeric_limits<float>::digits10));
  list.write_line(" Precision of DOUBLE PRECISION variables: " +
                  std::to_string(std::numeric_limits<double>::digits10));

  // 8. the discretization
  SGWF2BAS7ARDIS(dis_slot, g.LISTUNIT);

  // TO BE FILLED: steps 9-20 (cell arrays, the BAS6 file, output control,
  // multiplier and zone arrays, parameter-value file).
  headings = {std::string(80, ' '), std::string(80, ' ')};
  (void)zone_slot;
  (void)mult_slot;
  (void)oc_slot;
  (void)pval_slot;

  // 21.
  SGWF2BAS7SAVEPTR(grid);
}

void GWF2BAS7STPER(int KPER, int grid) { SGWF2BAS7SETPTR(grid); }

void GWF2BAS7AD(int KPER, int KSTP, int grid) { SGWF2BAS7SETPTR(grid); }

void GWF2BAS7FORM(int grid) { SGWF2BAS7SETPTR(grid); }

float GWF2BAS7OUT(int KSTP, int KPER, int convflag, int solve_flag, int grid) {
  SGWF2BAS7SETPTR(grid);
  return 1.0e30f;
}

}  // namespace pel
