// Surface-water routing: the Newton solution of the group stages of one
// routing sub-step.
#pragma once

#include <span>

#include "swr/swr.h"

namespace pel {

// The finite-difference perturbation of a stage: max(|x| 2^-26, 2^-26),
// |x| taken as 1 when x is not a number.
double SGWF2SWR7PERTURB(double x);
// Sizes the work vectors for the current layout (nothing when sized).
void swr_newton_allocate(SwrState& s);
// Solves the group residuals for the stages `gstg` (group order, in and
// out): `niter` outer iterations, `nlin` increased by the linear
// iterations, `notcnvg` true when NOUTER iterations end unconverged, a
// linear solve fails, or a stage or residual is not a finite number (the
// stages are then those of the last completed iteration).
void SGWF2SWR7NEWTON(SwrState& s, int& niter, int& nlin, std::span<double> gstg, bool& notcnvg);

}  // namespace pel
