#include "alloc/sweep.h"

namespace sweep {

std::vector<Row> DibRows() { return {}; }

}  // namespace sweep
