// The run: banner, name file, allocate-and-read, the stress-period,
// time-step and outer-iteration loops, end-of-step output and the end of the
// run.  Returns the process exit status.
#pragma once

namespace pel {
int SIMMAIN(int argc, char** argv);
}
