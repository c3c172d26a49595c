// Program entry: runs the simulation and turns the stop path into the
// process exit status.
#include "driver/simmain.h"

int main(int argc, char** argv) { return pel::SIMMAIN(argc, argv); }
