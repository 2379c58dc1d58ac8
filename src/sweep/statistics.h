// SPDX-License-Identifier: BSD-3-Clause
// Order statistics and moments of a list of figures: a cell's, or one field of its entries.
#pragma once

#include <vector>

namespace crcpop::sweep {

struct Summary {
    double fewest = 0, median = 0, p10 = 0, p90 = 0, mean = 0, stddev = 0, largest = 0;
    double spread() const { return median > 0 ? (p90 - p10) / median : 0; }  // (p90 - p10) / median
    double cv() const { return mean > 0 ? stddev / mean : 0; }
};

// The q-quantile (0 to 1) of sorted values, interpolating linearly between neighbours.
double quantile(const std::vector<double>& sorted, double q);

// Of a non-empty list; the standard deviation is the sample one (n - 1), 0 for one value.
Summary summarize(std::vector<double> values);

}  // namespace crcpop::sweep
