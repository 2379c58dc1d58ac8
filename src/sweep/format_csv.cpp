// SPDX-License-Identifier: BSD-3-Clause
// CSV: the table's columns, one header line, one line per cell; with the empty call, the cell's
// figure above it; paired with a baseline, the cell's ratio to the baseline (every pair of a run
// without one is in the table and the JSON).
#include <cstdio>

#include "registry/registry.h"
#include "sweep/run.h"

namespace crcpop::sweep {

std::string format_csv(const Run& run) {
    const Context& c = run.context;
    std::string out =
        "kernel,op,size,offset,fewest_ticks,median_ticks,ticks_per_byte,cycles_per_byte,gb_per_s,spread,samples,"
        "calls_per_sample,result,marks,above_empty_ticks,above_empty_cycles,against,ratio,ratio_p10,ratio_p90\n";
    for (const Cell& cell : run.cells) {
        const Summary& s = cell.summary;
        const PerByte median = per_byte(c, cell.size, s.median);
        char line[512], rate[32] = "";  // empty: no rate of a median under one counter step, nor of the empty call
        if (median_resolved(cell) && !is_empty_call(*cell.kernel))
            std::snprintf(rate, sizeof rate, "%.6g", median.bytes_per_second / 1e9);
        std::snprintf(line, sizeof line, "%s,%s,%u,%u,%.2f,%.2f,%.6g,%.6g,%s,%.6g,%u,%u,%08x,%s", cell.kernel->id,
                      op_text(*cell.kernel), cell.size, cell.offset, s.fewest, s.median, median.ticks, median.cycles,
                      rate, s.spread(), static_cast<unsigned>(cell.samples), cell.k, static_cast<unsigned>(cell.result),
                      cell_marks(cell).c_str());
        out += line;
        char extra[256] = ",,";
        if (cell.empty) {
            std::snprintf(extra, sizeof extra, ",%.2f,%.2f", cell.above_empty.median,
                          cell.above_empty.median * c.cycles_per_tick);
        }
        out += extra;
        const Pair* pair = nullptr;
        for (const Pair& p : run.pairs) {
            if (p.kernel == cell.kernel && p.size == cell.size && p.offset == cell.offset && p.against == c.baseline) {
                pair = &p;
            }
        }
        if (pair && c.baseline) {
            std::snprintf(extra, sizeof extra, ",%s,%.6g,%.6g,%.6g\n", pair->against->id, pair->ratio.median,
                          pair->ratio.p10, pair->ratio.p90);
        } else {
            std::snprintf(extra, sizeof extra, ",,,,\n");
        }
        out += extra;
    }
    return out;
}

}  // namespace crcpop::sweep
