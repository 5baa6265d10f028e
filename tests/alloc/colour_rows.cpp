#include "alloc/sweep.h"

namespace sweep {

std::vector<Row> ColourRows() { return {}; }

}  // namespace sweep
