// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/run.h"

namespace crcpop::sweep {

void summarize_cell(Cell& cell, Mode mode, double near_resolution_ticks) {
    cell.values.clear();
    cell.samples = 0;
    cell.capped = false;
    const bool several = cell.repetitions.size() > 1;
    for (const Repetition& r : cell.repetitions) {
        const auto n = static_cast<std::uint32_t>(r.figures.size());
        cell.samples += n;
        cell.capped = cell.capped || r.capped;
        if (several) {
            cell.values.push_back({r.summary.median, r.summary.median < cell.resolution || r.summary.median <= 0, n, r.order});
        } else {
            for (std::uint32_t i = 0; i < n; ++i) cell.values.push_back({r.figures[i], r.below[i] != 0, 1, r.order});
        }
    }
    std::vector<double> ticks;
    cell.below_resolution = false;
    for (const Value& v : cell.values) {
        ticks.push_back(v.ticks);
        cell.below_resolution = cell.below_resolution || v.below;
    }
    cell.summary = summarize(ticks);
    cell.near_resolution = mode == Mode::call && cell.summary.median < near_resolution_ticks;
}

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
