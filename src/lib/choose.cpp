// SPDX-License-Identifier: BSD-3-Clause
#include "lib/choose.h"

#include <string_view>

#if defined(__aarch64__)
#include "lib/arm/preferences.h"
#else
#include "lib/x86/preferences.h"
#endif

namespace crcpop::lib {

namespace {

template <std::size_t N>
const KernelEntry* first_that_runs(const Preference (&rows)[N], const cpu::Features& features, std::size_t n) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (rows[i].from <= n && (rows[i].kernel == memcpy_then_crc32c || features.can_run(rows[i].kernel->needs))) {
            return rows[i].kernel;
        }
    }
    return rows[N - 1].kernel;  // needs nothing and serves from 0 bytes
}

}  // namespace

const KernelEntry* choose(Operation op, const cpu::Features& features, std::size_t n, const char* forced) {
    if (op == Operation::read) return nullptr;
    if (forced != nullptr) {
        if (op == Operation::copy && std::string_view(forced) == memcpy_id) return memcpy_then_crc32c;
        for (const KernelEntry& e : servable_kernels) {
            if (e.op == op && std::string_view(forced) == e.id && features.can_run(e.needs)) return &e;
        }
    }
    switch (op) {
        case Operation::crc32c: return first_that_runs(Crc32cPreferences::rows, features, n);
        case Operation::popcount: return first_that_runs(PopcountPreferences::rows, features, n);
        default: return first_that_runs(CopyPreferences::rows, features, n);
    }
}

std::size_t split_in_class(Operation op, std::size_t start) {
    switch (op) {
        case Operation::crc32c: return split_in_class(Crc32cPreferences::rows, start);
        case Operation::popcount: return split_in_class(PopcountPreferences::rows, start);
        case Operation::copy: return split_in_class(CopyPreferences::rows, start);
        default: return 0;
    }
}

}  // namespace crcpop::lib
