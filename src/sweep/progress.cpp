// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/progress.h"

#include <cstdio>

#include "sweep/system.h"

namespace crcpop::sweep {

Progress::Progress(bool enabled, std::uint32_t cells, double work)
    : enabled_(enabled), cells_(cells), work_(work), start_ns_(monotonic_ns()) {}

void Progress::step(std::uint32_t cells_done, double work_done, const char* kernel, std::uint32_t size) {
    if (!enabled_) return;
    const std::uint64_t now = monotonic_ns();
    if (cells_done != 0 && now - last_ns_ < 100000000u) return;  // ten redraws a second at most
    last_ns_ = now ? now : 1;
    const double elapsed = static_cast<double>(now - start_ns_) * 1e-9;
    char left[32] = "";
    if (work_done > 0) std::snprintf(left, sizeof left, ", %.0f s left", elapsed * (work_ - work_done) / work_done);
    std::fprintf(stderr, "\r\033[K%u/%u cells, %s at %u bytes%s", cells_done, cells_, kernel, size, left);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!enabled_ || last_ns_ == 0) return;
    last_ns_ = 0;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace crcpop::sweep
