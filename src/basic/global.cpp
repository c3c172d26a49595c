// Creation, per-grid save/restore and release of the shared modules.
#include "basic/global.h"

#include "util/units.h"

namespace pel {

Unit& grid_listing() { return units().output(gbl().LISTUNIT); }

void create_shared_modules() {
  GLOBALSAVE.create();
  BASICSAVE.create();
  PARAMSAVE.create();
}

void SGWF2BAS7SAVEPTR(int grid) {
  GLOBALSAVE.save(grid);
  PARAMSAVE.save(grid);
  BASICSAVE.save(grid);
}

void SGWF2BAS7SETPTR(int grid) {
  GLOBALSAVE.restore(grid);
  PARAMSAVE.restore(grid);
  BASICSAVE.restore(grid);
}

// Handles are shared: DDREFHEAD that still shares STRT's storage is released
// with STRT's last handle, once.
void GWF2BAS7DEALLOC(int grid) {
  GLOBALSAVE.release(grid);
  PARAMSAVE.release(grid);
  BASICSAVE.release(grid);
}

}  // namespace pel
