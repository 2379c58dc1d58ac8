// SPDX-License-Identifier: BSD-3-Clause
// The one-line progress display on standard error, drawn only when it is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace crcpop::sweep {

class Progress {
public:
    // Work is counted in any unit; time left is extrapolated from the rate so far.
    Progress(bool enabled, std::uint32_t cells, double work);
    void step(std::uint32_t cells_done, double work_done, const char* kernel, std::uint32_t size);
    void finish();  // erases the line
    ~Progress() { finish(); }

private:
    bool enabled_;
    std::uint32_t cells_;
    double work_;
    std::uint64_t start_ns_;
    std::uint64_t last_ns_ = 0;
};

}  // namespace crcpop::sweep
