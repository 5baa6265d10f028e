#include "alloc/sweep.h"

namespace sweep {

std::vector<Row> PngRows() { return {}; }

}  // namespace sweep
