// GMG: the routines of the multigrid type this build does not provide (see
// gmg.h).
#include "solvers/gmg.h"

#include <string>

#include "util/stop.h"
#include "util/units.h"

namespace pel {

void GMG7AR(int, int&, int) {
  constexpr const char* kText = "The GMG solver is not included in this version of PELAGOR";
  units().console().write_line(std::string(" ") + kText);
  stop_with_message(units().listing(), kText);
}

void SGMG7SETPTR(int) {}
void GMG7AP() {}
void GMG7DEALLOC(int) {}

}  // namespace pel
