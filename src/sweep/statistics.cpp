// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/statistics.h"

#include <algorithm>
#include <cmath>

namespace crcpop::sweep {

// Reduces a list of figures to order statistics and moments. summarize sorts its own copy once,
// reads the extremes from its ends and calls quantile, which relies on that ascending order. With
// four values and q = 0.5 the position is 1.5, halfway between the second and third.
double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    // Covers q = 1 and a single value, where there is no upper neighbour to interpolate towards.
    if (below + 1 >= sorted.size()) return sorted.back();
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + (sorted[below + 1] - sorted[below]) * fraction;
}

Summary summarize(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.fewest = values.front();
    s.largest = values.back();
    s.median = quantile(values, 0.5);
    s.p10 = quantile(values, 0.1);
    s.p90 = quantile(values, 0.9);
    double sum = 0;
    for (const double v : values) sum += v;
    s.mean = sum / static_cast<double>(values.size());
    if (values.size() > 1) {
        double squares = 0;
        for (const double v : values) squares += (v - s.mean) * (v - s.mean);
        s.stddev = std::sqrt(squares / static_cast<double>(values.size() - 1));
    }
    return s;
}

}  // namespace crcpop::sweep
