// libcrcpop: the public API over the catalogue's servable kernels. On first use each operation
// gets a plan, a short list of size tiers each naming a kernel; after that a call is one load
// of the ready flag, a walk of at most a few tiers and the kernel's own call.
#include "crcpop/crcpop.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crc32c/gf2.h"
#include "lib/entries.h"

namespace crcpop {

namespace {

// The pieces a long range is walked in: the kernels take a 32-bit length, and a population
// count in 32 bits is exact only below 2^29 bytes. Powers of two keep each piece's alignment.
constexpr std::size_t crc32c_piece = std::size_t{1} << 31;
constexpr std::size_t popcount_piece = std::size_t{1} << 28;

// A kernel to use from `from` bytes up, unless one listed before it serves that size. Fastest
// first; a kernel missing from this build or this processor is passed over, and one ranked as
// `unmeasured` is not served until a measurement gives it a threshold. The figures beside each
// threshold are ticks per call (time-stamp counter, fewest of 3 runs of batched calls, data
// 8 bytes past a page boundary, warm in L1) on the development machine, an AMD Zen 3 guest.
struct Preference {
    const char* id;
    std::size_t from;
};

constexpr std::size_t unmeasured = SIZE_MAX;

#if defined(__x86_64__)
constexpr Preference crc32c_preferences[] = {
    {"crc32c_fused", unmeasured},
    {"crc32c_vpclmul", unmeasured},
    // 96 B: hw_3way 22.1, hw64 21.4; 128 B: 23.3, 24.1; 192 B: 31.0, 36.6; 1 KiB: 137, 314.
    {"crc32c_hw_3way", 128},
    // hw64 against slicing_by_8_const: 1 B 9.8, 9.1; 8 B 9.1, 12.1; 64 B 14.9, 56.9.
    {"crc32c_hw64", 0},
    // clmul trails hw_3way at every size (64 B 22.8 against 21.9, 4 KiB 910 against 478,
    // 16 MiB 5.0 M against 3.6 M), so it serves only where neither CRC32 kernel runs.
    {"crc32c_clmul", 0},
    {"crc32c_slicing_by_8_const", 0},
};

constexpr Preference popcount_preferences[] = {
    // 96 B: harley_seal 11.5, lookup 12.2; 128 B: 12.4, 13.8; 256 B: 18.6, 20.0.
    {"popcount_avx2_harley_seal", 128},
    // 24 B: lookup 11.4, hw64_unrolled 11.3; 32 B: 9.1, 12.1; 48 B: 12.9, 13.6; 64 B: 10.6, 11.4.
    {"popcount_avx2_lookup", 32},
    // 12 B: hw64_unrolled 9.9, hw 9.9; 16 B: 10.7, 10.7; 20 B: 10.6, 11.4; 24 B: 11.3, 12.1.
    {"popcount_hw64_unrolled", 16},
    // hw against table: 4 B 9.2, 9.9; 8 B 13.0, 13.2; 16 B 10.7, 14.2 (1 B: 10.2, 8.7, the one
    // size table wins, by less than the dispatch's own step).
    {"popcount_hw", 0},
    {"popcount_table", 0},
};
#else
// The 32-bit builds: no 64-bit CRC32 or POPCNT, so the CRC32 chains of hw_3way run at half
// width and clmul leads it.
constexpr Preference crc32c_preferences[] = {
    {"crc32c_fused", unmeasured},
    {"crc32c_vpclmul", unmeasured},
    // clmul against slicing_by_8_const: 8 B 21.7, 14.7; 16 B 18.1, 19.4; 64 B 28.1, 64.3;
    // against hw_3way: 64 B 28.1, 29.5; 4 KiB 802, 836; 64 KiB 12446, 12617.
    {"crc32c_clmul", 16},
    {"crc32c_hw_3way", 16},
    {"crc32c_slicing_by_8_const", 0},
};

constexpr Preference popcount_preferences[] = {
    // 192 B: harley_seal 21.7, lookup 20.9; 256 B: 37.3, 38.1; 384 B: 48.1, 51.1; 1 KiB: 79.6, 116.
    {"popcount_avx2_harley_seal", 256},
    // 24 B: lookup 19.7, hw 15.7; 32 B: 16.9, 20.2; 48 B: 22.8, 25.4; 64 B: 20.4, 31.1.
    {"popcount_avx2_lookup", 32},
    // hw against table: 1 B 8.9, 12.2; 8 B 10.4, 17.2; 24 B 15.7, 30.2.
    {"popcount_hw", 0},
    {"popcount_table", 0},
};
#endif

constexpr int max_tiers = 8;

struct Tier {
    std::size_t from;  // the smallest size this tier serves
    const KernelEntry* entry;
    RegisterKernel update;  // CRC-32C
    Kernel count;           // population count
};

// Tiers by decreasing `from`; the last one starts at 0, so every size finds a tier.
struct Plan {
    Tier tiers[max_tiers];
};

struct Plans {
    Plan crc32c, popcount;
};

// The catalogue marks what may be served; the marks are checked again here, so that a wrong
// mark can never hand a caller a peer's code, a masked over-read or a kernel needing start-up.
bool servable_here(const KernelEntry& e, Operation op, const cpu::Features& features) {
    return e.op == op && e.servable && e.owner == Owner::ours && e.reach == Reach::exact &&
           e.kernel != nullptr && (op != Operation::crc32c || e.register_kernel != nullptr) &&
           features.can_run(e.needs);
}

struct PlanBuilder {
    Plan plan{};
    int count = 0;
    std::size_t covered = SIZE_MAX;  // sizes from here up already have a tier

    void add(const KernelEntry& e, std::size_t from) {
        if (from >= covered || count == max_tiers) return;
        plan.tiers[count++] = {from, &e, e.register_kernel, e.kernel};
        covered = from;
    }
};

bool ranked(const KernelEntry& e, const Preference* first, const Preference* last) {
    for (const Preference* p = first; p != last; ++p) {
        if (std::string_view(p->id) == e.id) return true;
    }
    return false;
}

template <std::size_t N>
Plan make_plan(Operation op, const Preference (&preferences)[N], const char* forced,
               const cpu::Features& features) {
    PlanBuilder b;
    if (forced != nullptr) {
        const KernelEntry* e = find_kernel(forced);
        if (e != nullptr && servable_here(*e, op, features)) {
            b.add(*e, 0);
            return b.plan;
        }
    }
    for (const Preference& p : preferences) {
        const KernelEntry* e = find_kernel(p.id);
        if (e != nullptr && servable_here(*e, op, features)) b.add(*e, p.from);
    }
    // A servable kernel not ranked yet is served only where nothing ranked runs.
    for (const KernelEntry& e : catalogue()) {
        if (servable_here(e, op, features) && !ranked(e, preferences, preferences + N)) b.add(e, 0);
    }
    return b.plan;
}

Plans make_plans() {
    const cpu::Features features = cpu::detect();
    return {make_plan(Operation::crc32c, crc32c_preferences, std::getenv("CRCPOP_CRC32C_KERNEL"), features),
            make_plan(Operation::popcount, popcount_preferences, std::getenv("CRCPOP_POPCOUNT_KERNEL"),
                      features)};
}

// Written once, by the thread that wins the claim, before `state` says ready; read only after.
Plans published;
enum : unsigned { unset, writing, ready };
std::atomic<unsigned> state{unset};

// The first calls: every thread that finds no plan makes its own (the same one: a pure function
// of the processor and the environment) and uses it at once, so none waits for another; the
// first to claim the slot publishes it.
[[gnu::noinline, gnu::cold]] Plans first_use() {
    const Plans plans = make_plans();
    unsigned expected = unset;
    if (state.compare_exchange_strong(expected, writing, std::memory_order_acquire)) {
        published = plans;
        state.store(ready, std::memory_order_release);
    }
    return plans;
}

[[gnu::always_inline]] inline const Tier& pick(const Plan& plan, std::size_t n) {
    const Tier* t = plan.tiers;
    while (n < t->from) ++t;
    return *t;
}

std::uint32_t extend_with(const Plan& plan, std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, p += crc32c_piece) {
        r = pick(plan, crc32c_piece).update(r, p, static_cast<std::uint32_t>(crc32c_piece));
    }
    return ~pick(plan, n).update(r, p, static_cast<std::uint32_t>(n));
}

std::uint64_t popcount_with(const Plan& plan, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t count = 0;
    for (; n > popcount_piece; n -= popcount_piece, p += popcount_piece) {
        count += pick(plan, popcount_piece).count(p, static_cast<std::uint32_t>(popcount_piece));
    }
    return count + pick(plan, n).count(p, static_cast<std::uint32_t>(n));
}

// First calls and long ranges, kept out of the callers' way.
[[gnu::noinline]] std::uint32_t extend_slow(std::uint32_t crc, const void* data, std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready) return extend_with(published.crc32c, crc, data, n);
    return extend_with(first_use().crc32c, crc, data, n);
}

[[gnu::noinline]] std::uint64_t popcount_slow(const void* data, std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready) return popcount_with(published.popcount, data, n);
    return popcount_with(first_use().popcount, data, n);
}

// The hot path every entry point inlines: a ready plan and a range one kernel call takes.
[[gnu::always_inline]] inline std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready && n <= crc32c_piece) [[likely]] {
        return ~pick(published.crc32c, n).update(~crc, static_cast<const std::uint8_t*>(data),
                                                  static_cast<std::uint32_t>(n));
    }
    return extend_slow(crc, data, n);
}

[[gnu::always_inline]] inline std::uint64_t popcount(const void* data, std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready && n <= popcount_piece) [[likely]] {
        return pick(published.popcount, n).count(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(n));
    }
    return popcount_slow(data, n);
}

const char* kernel_id(const Plan& plan, std::size_t n, std::size_t piece) {
    return pick(plan, n < piece ? n : piece).entry->id;
}

// x^(8 * 2^i) mod P: the shift over 2^i zero bytes, for every bit of a 64-bit length.
struct ZeroByteShifts {
    std::uint32_t power[64];
};

constexpr ZeroByteShifts make_zero_byte_shifts() {
    ZeroByteShifts s{};
    s.power[0] = gf2::x_pow(8);
    for (int i = 1; i < 64; ++i) s.power[i] = gf2::multiply(s.power[i - 1], s.power[i - 1]);
    return s;
}

constexpr ZeroByteShifts zero_byte_shifts = make_zero_byte_shifts();

}  // namespace

std::uint32_t crcpop_crc32c(const std::uint8_t* p, std::uint32_t n) { return extend(0, p, n); }

std::uint32_t crcpop_popcount(const std::uint8_t* p, std::uint32_t n) {
    return static_cast<std::uint32_t>(popcount(p, n));
}

}  // namespace crcpop

using namespace crcpop;

std::uint32_t crcpop_crc32c_extend(std::uint32_t crc, const void* data, std::size_t n) { return extend(crc, data, n); }

std::uint32_t crcpop_crc32c(const void* data, std::size_t n) { return extend(0, data, n); }

// With the initial value and the final inversion, CRC(A B) = CRC(B) + CRC(A) x^(8 |B|) mod P:
// the inversions over B's length cancel between the two CRCs.
std::uint32_t crcpop_crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t len_b) {
    std::uint32_t shifted = crc_a;
    for (int i = 0; len_b != 0; ++i, len_b >>= 1) {
        if (len_b & 1u) shifted = gf2::multiply(shifted, zero_byte_shifts.power[i]);
    }
    return shifted ^ crc_b;
}

std::uint64_t crcpop_popcount(const void* data, std::size_t n) { return crcpop::popcount(data, n); }

const char* crcpop_crc32c_kernel(std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready) return kernel_id(published.crc32c, n, crc32c_piece);
    return kernel_id(first_use().crc32c, n, crc32c_piece);
}

const char* crcpop_popcount_kernel(std::size_t n) {
    if (state.load(std::memory_order_acquire) == ready) return kernel_id(published.popcount, n, popcount_piece);
    return kernel_id(first_use().popcount, n, popcount_piece);
}
