#include "sweep/run.h"

namespace crcpop::sweep {

std::string cell_marks(const Cell& cell) {
    std::string marks;
    const auto add = [&](const char* m) {
        if (!marks.empty()) marks += '+';
        marks += m;
    };
    if (cell.kernel->owner == Owner::peer) add("peer");
    if (cell.below_resolution) add("below-resolution");
    if (cell.near_resolution) add("near-resolution");
    if (cell.capped) add("budget");
    return marks;
}

}  // namespace crcpop::sweep
