// SPDX-License-Identifier: BSD-3-Clause
// CSV: the table's columns, one header line, one line per cell.
#include <cstdio>

#include "sweep/run.h"

namespace crcpop::sweep {

std::string format_csv(const Run& run) {
    const Context& c = run.context;
    std::string out =
        "kernel,op,size,offset,fewest_ticks,median_ticks,ticks_per_byte,cycles_per_byte,gb_per_s,spread,samples,"
        "calls_per_sample,result,marks\n";
    for (const Cell& cell : run.cells) {
        const Summary& s = cell.summary;
        const PerByte median = per_byte(c, cell.size, s.median);
        char line[512], rate[32] = "";  // empty: no rate of a median under one counter step
        if (median_resolved(cell)) std::snprintf(rate, sizeof rate, "%.6g", median.bytes_per_second / 1e9);
        std::snprintf(line, sizeof line, "%s,%s,%u,%u,%.2f,%.2f,%.6g,%.6g,%s,%.6g,%u,%u,%08x,%s\n", cell.kernel->id,
                      operation_name(cell.kernel->op), cell.size, cell.offset, s.fewest, s.median, median.ticks,
                      median.cycles, rate, s.spread(),
                      static_cast<unsigned>(cell.samples), cell.k, static_cast<unsigned>(cell.result), cell_marks(cell).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
