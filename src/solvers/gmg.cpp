// GMG: the routines of the multigrid type this build does not provide (see
// gmg.h).
#include "solvers/gmg.h"

#include <string>

#include "util/stop.h"
#include "util/units.h"

namespace pel {

void GMG7AR(int, int&, int) {
  constexpr const char* kText = "The GMG solver is not included in this version of PELAGOR";
  show_error_text(units().listing(), std::string(" ") + kText);
  USTOPMSG(" ");
}

void SGMG7SETPTR(int) {}
void GMG7AP() {}
void GMG7DEALLOC(int) {}

}  // namespace pel
