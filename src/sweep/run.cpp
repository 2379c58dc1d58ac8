// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/run.h"

#include <map>
#include <tuple>

#include "registry/registry.h"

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
            cell.values.push_back(
                {r.summary.median, r.summary.median < cell.resolution || r.summary.median <= 0, n, r.order});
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

namespace {

double median_of(std::vector<double> v) { return summarize(std::move(v)).median; }

// Sample by sample, f(a's figure, b's figure) where both have one, per repetition; the summary
// over all of them (one repetition) or over the repetitions' medians.
template <class F>
Summary side_by_side(const Cell& a, const Cell& b, F f, std::uint32_t& rounds) {
    std::vector<double> values;
    rounds = 0;
    const bool several = a.repetitions.size() > 1;
    for (std::size_t r = 0; r < a.repetitions.size() && r < b.repetitions.size(); ++r) {
        const std::vector<double>& x = a.repetitions[r].figures;
        const std::vector<double>& y = b.repetitions[r].figures;
        std::vector<double> rep;
        for (std::size_t s = 0; s < x.size() && s < y.size(); ++s) {
            double v;
            if (f(x[s], y[s], v)) rep.push_back(v);
        }
        rounds += static_cast<std::uint32_t>(rep.size());
        if (rep.empty()) continue;
        if (several) {
            values.push_back(median_of(rep));
        } else {
            values.insert(values.end(), rep.begin(), rep.end());
        }
    }
    return values.empty() ? Summary{} : summarize(values);
}

bool ratio(double x, double y, double& v) {
    if (y <= 0) return false;
    v = x / y;
    return true;
}

bool difference(double x, double y, double& v) {
    v = x - y;
    return true;
}

}  // namespace

void pair_up(Run& run) {
    const Context& c = run.context;
    run.pairs.clear();
    std::map<std::tuple<const KernelEntry*, std::uint32_t, std::uint32_t>, const Cell*> at;
    for (const Cell& cell : run.cells) at[{cell.kernel, cell.size, cell.offset}] = &cell;
    if (c.empty) {
        for (Cell& cell : run.cells) {
            if (is_empty_call(*cell.kernel)) continue;
            const KernelEntry& e = empty_call_for(*cell.kernel);
            const auto found = at.find({&e, cell.size, cell.offset});
            if (found == at.end()) continue;
            const Cell& empty = *found->second;
            cell.empty = &e;
            if (c.paired) {
                std::uint32_t rounds = 0;
                cell.above_empty = side_by_side(cell, empty, difference, rounds);
            } else {
                const double d = cell.summary.median - empty.summary.median;
                cell.above_empty = Summary{d, d, d, d, d, 0, d};
            }
        }
    }
    if (!c.paired) return;
    // The kernels in the cells' order, the empty calls left out.
    std::vector<const KernelEntry*> kernels;
    for (const Cell& cell : run.cells) {
        if (!is_empty_call(*cell.kernel) && (kernels.empty() || kernels.back() != cell.kernel))
            kernels.push_back(cell.kernel);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (const Cell& cell : run.cells) {
        if (cell.kernel != run.cells.front().kernel) break;
        places.emplace_back(cell.size, cell.offset);
    }
    for (const auto& [size, offset] : places) {
        const auto add = [&, size = size, offset = offset](const KernelEntry* a, const KernelEntry* b) {
            Pair pair{a, b, size, offset, {}, 0};
            pair.ratio = side_by_side(*at.at({a, size, offset}), *at.at({b, size, offset}), ratio, pair.rounds);
            run.pairs.push_back(pair);
        };
        for (std::size_t i = 0; i < kernels.size(); ++i) {
            if (c.baseline) {
                if (kernels[i] != c.baseline) add(kernels[i], c.baseline);
                continue;
            }
            for (std::size_t j = i + 1; j < kernels.size(); ++j) add(kernels[i], kernels[j]);
        }
    }
}

const char* op_text(const KernelEntry& k) { return is_empty_call(k) ? "empty" : operation_name(k.op); }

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
