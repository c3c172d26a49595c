// GMG: the name-file type of a multigrid solver that this build does not
// provide.  Naming it ends the run in the allocate-and-read phase (GMG7AR,
// after the packages read before it); the pointer load, the solve and the
// deallocate routine have nothing to do and return at once.
#pragma once

namespace pel {

// Writes that the solver is not included to the listing file and the
// screen, and stops the run.  None of the arguments is used.
[[noreturn]] void GMG7AR(int IN, int& MXITER, int GRIDNUM);
void SGMG7SETPTR(int GRIDNUM);
void GMG7AP();
void GMG7DEALLOC(int GRIDNUM);

}  // namespace pel
