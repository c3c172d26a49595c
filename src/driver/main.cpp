// Program entry: runs the simulation and turns the stop path into the
// process exit status.
#include <cstdio>

#include "driver/simmain.h"

int main(int argc, char** argv) {
  // Standard output line by line, also when it is a file or a pipe (where
  // the stream would otherwise hold its lines until a buffer fills): the
  // banner, each step's line and every message reach a log or `tee` as they
  // are written.  The screen gets a few lines a step, so a write per line
  // costs nothing that shows.  Set before anything is written, as the
  // stream's buffering may only be chosen then.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return pel::SIMMAIN(argc, argv);
}
