#include "swr/swr_exchange.h"

#include "swr/swr.h"

namespace pel {

// Until the exchange is built no reach exchanges water with the aquifer.
double SGWF2SWR7AQFLOW(int r, double) {
  swr().reach(r).QAQFLOW = 0.0;
  return 0.0;
}

double SGWF2SWR7AQFLOWH(int r, double) {
  swr().reach(r).QAQFLOW = 0.0;
  return 0.0;
}

void SGWF2SWR7QAQCHK() {}

void SGWF2SWR7QAQINOUT(int, double& in, double& out) {
  in = 0.0;
  out = 0.0;
}

}  // namespace pel
