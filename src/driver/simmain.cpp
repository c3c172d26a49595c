// Placeholder run sequence until the name file and the basic package land.
#include "driver/simmain.h"

#include "util/stop.h"
#include "util/units.h"

namespace pel {

int SIMMAIN(int argc, char** argv) {
  try {
    set_flush_to_zero();
    USTOPMSG("THE NAME-FILE READER IS NOT BUILT YET", kExitInputError);
  } catch (const RunStop& s) {
    return s.status;
  }
}

}  // namespace pel
