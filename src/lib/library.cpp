// libcrcpop: the public API over the catalogue's servable kernels. Each operation has a slot
// per size class (the bit width of the length); a call loads its class's slot and calls the
// kernel in it. Until the first call every slot holds a resolver, which works out the choice
// for every class, fills the slots and then makes the call.
#include "crcpop/crcpop.h"

#include <emmintrin.h>

#include <atomic>
#include <bit>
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

// A kernel to use from `from` bytes up, unless one listed before it serves that size; a kernel
// may be listed twice, for a range of large sizes above one of small ones. A kernel missing from
// this build or this processor is passed over. The figures beside each threshold are ticks per
// call from crcpop-sweep (batch mode, offset 0, pinned to one logical processor; the median over
// 9 runs of each run's median, 7 runs from 4 MiB up) on the development machine, an AMD EPYC
// guest with AVX2 and VPCLMULQDQ and a 32 MiB L3 cache.
struct Preference {
    const char* id;
    std::size_t from;
};

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

#if defined(__x86_64__)
constexpr Preference crc32c_preferences[] = {
    // Out of the L3 cache, fused's four streams a block lose to vpclmul's one: 16 MiB fused
    // 1.24 M, vpclmul 1.73 M; 24 MiB 3.63 M, 3.33 M; 32 MiB 5.61 M, 4.90 M; 64 MiB 12.5 M, 10.1 M.
    {"crc32c_vpclmul", 32 * MiB},
    // hw64 against fused: 8 B 10.8, 15.4; 12 B 11.6, 15.4; 16 B 12.7, 10.8; 24 B 14.6, 13.9.
    // Below its first block fused is vpclmul (about a tick behind it up to 96 B), and from 128 B it
    // leads hw_3way (22.4 against 35.4) and, from 8 KiB, vpclmul (531 against 786).
    {"crc32c_fused", 16},
    {"crc32c_vpclmul", 16},  // where fused does not run; 16 B 10.7 against hw64's 12.7
    // hw64 against hw_3way: 64 B 24.1, 26.8; 96 B 31.0, 30.6; 128 B 38.2, 35.4; 192 B 52.5, 39.7.
    {"crc32c_hw_3way", 128},
    // hw64 against slicing_by_8_const: 1 B 10.1, 8.9 (its one loss); 2 B 10.9, 11.6; 8 B 10.8,
    // 13.9; 64 B 24.1, 59.4.
    {"crc32c_hw64", 0},
    // clmul is never ahead of hw64 or hw_3way by more than a tick (16 B 14.0 against 12.7, 128 B
    // 34.2 against 35.4, 4 KiB 834 against 423), so it serves only where neither runs; against
    // slicing_by_8_const: 8 B 17.9, 13.9; 16 B 14.0, 22.1.
    {"crc32c_clmul", 16},
    {"crc32c_slicing_by_8_const", 0},
};

constexpr Preference popcount_preferences[] = {
    // avx2_lookup against harley_seal: 512 B 30.6, 33.2; 768 B 45.9, 48.5; 1 KiB 59.1, 55.5;
    // 1.5 KiB 84.0, 74.3; 64 MiB 10.0 M, 9.24 M.
    {"popcount_avx2_harley_seal", 1 * KiB},
    // hw64_unrolled against avx2_lookup: 24 B 9.2, 11.0; 32 B 9.9, 8.0; 48 B 11.6, 12.2;
    // 64 B 10.8, 10.5; 128 B 14.7, 12.7.
    {"popcount_avx2_lookup", 32},
    // hw against hw64_unrolled: 8 B 6.9, 7.7; 12 B 7.7, 7.7; 16 B 8.5, 8.4; 24 B 10.0, 9.2;
    // 64 B 20.2, 10.8.
    {"popcount_hw64_unrolled", 16},
    // hw against table: 1 B 6.9, 6.2 (its one loss); 4 B 6.2, 7.0; 12 B 7.7, 11.8.
    {"popcount_hw", 0},
    {"popcount_table", 0},
};
#else
// The 32-bit builds: no 64-bit CRC32 or POPCNT, so the CRC32 chains run at half width and the
// carry-less kernels lead from 16 B.
constexpr Preference crc32c_preferences[] = {
    // fused against vpclmul: 12 MiB 1.20 M, 1.24 M; 16 MiB 1.75 M, 1.74 M; 24 MiB 3.63 M,
    // 3.20 M; 64 MiB 14.2 M, 10.4 M.
    {"crc32c_vpclmul", 16 * MiB},
    // vpclmul against fused: 2 KiB 210, 213; 4 KiB 408, 413; 6 KiB 621, 553; 8 KiB 803, 731;
    // 64 KiB 6401, 5380.
    {"crc32c_fused", 4 * KiB},
    // hw_3way against vpclmul: 8 B 22.2, 17.9; 12 B 23.4, 47.9; 16 B 24.5, 14.7; 32 B 30.2,
    // 19.3; 1 KiB 235, 111.
    {"crc32c_vpclmul", 16},
    // hw_3way against clmul: 8 B 22.2, 22.5; 12 B 23.4, 49.1; 16 B 24.5, 19.4; 64 B 48.5, 28.8;
    // 4 KiB 847, 838; 512 KiB 103.5 K, 102.2 K.
    {"crc32c_clmul", 16},
    // hw_3way against slicing_by_8_const: 1 B 19.7, 19.7; 4 B 21.3, 27.2; 8 B 22.2, 23.5;
    // 64 B 48.5, 69.2.
    {"crc32c_hw_3way", 0},
    {"crc32c_slicing_by_8_const", 0},
};

constexpr Preference popcount_preferences[] = {
    // avx2_lookup against harley_seal: 768 B 49.1, 53.3; 1 KiB 62.2, 61.4; 1.5 KiB 86.5, 82.7;
    // 64 MiB 9.74 M, 9.47 M.
    {"popcount_avx2_harley_seal", 1 * KiB},
    // hw against avx2_lookup: 32 B 12.8, 12.7; 48 B 16.4, 16.7; 64 B 21.1, 14.9; 128 B 37.4, 17.4.
    {"popcount_avx2_lookup", 64},
    // hw against table: 1 B 7.1, 10.3; 8 B 7.9, 14.7; 24 B 11.1, 27.6.
    {"popcount_hw", 0},
    {"popcount_table", 0},
};
#endif

// A length's size class, the index of its highest set bit (0 and 1 both in class 0): class k
// holds 2^k to 2^(k+1) - 1. Thresholds are 0 or powers of two, so one choice serves a class.
std::size_t size_class(std::size_t n) { return static_cast<std::size_t>(std::bit_width(n | 1) - 1); }

// The same on the hot paths, read from the exponent of n as a double: BSR costs AMD processors
// several micro-ops, which a conversion and a shift do not (2-3 ticks a call against the VEX
// kernels in crcpop-sweep's batch mode). Exact below 2^31 in the 32-bit builds and 2^53 in the
// x86-64 build; larger lengths (negative as signed) give a class above every slot's, which
// sends them to the long paths.
[[gnu::always_inline]] inline std::size_t fast_size_class(std::size_t n) {
#if defined(__x86_64__)
    const __m128d d = _mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<long long>(n | 1));
#else
    const __m128d d = _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(n | 1));
#endif
    const auto exponent = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(_mm_castpd_si128(d), 52)));
    return static_cast<std::size_t>(exponent) - 1023;
}

template <std::size_t N>
constexpr bool thresholds_are_class_edges(const Preference (&preferences)[N]) {
    for (const Preference& p : preferences) {
        if (p.from != 0 && (p.from < 2 || !std::has_single_bit(p.from))) return false;
    }
    return true;
}
static_assert(thresholds_are_class_edges(crc32c_preferences) && thresholds_are_class_edges(popcount_preferences),
              "a threshold must be 0 or a power of two of at least 2");

// The classes one kernel call serves: the kernels take a 32-bit length, and a population count
// in 32 bits is exact only below 2^29 bytes. Longer ranges go in pieces of a class's lowest
// length, a power of two, which keeps each piece's alignment.
constexpr std::size_t crc32c_classes = 32;    // n < 2^32
constexpr std::size_t popcount_classes = 29;  // n < 2^29
constexpr std::size_t crc32c_piece = std::size_t{1} << 31;
constexpr std::size_t popcount_piece = std::size_t{1} << 28;

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n);
std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n);
std::uint32_t popcount_first(const std::uint8_t* p, std::uint32_t n);

template <typename T, std::size_t Classes>
struct Slots {
    T slot[Classes];
};

template <typename T, std::size_t Classes>
constexpr Slots<T, Classes> filled(T value) {
    Slots<T, Classes> s{};
    for (T& x : s.slot) x = value;
    return s;
}

// Read and written only through std::atomic_ref: every thread may resolve, and all store the
// same values. Filled at compile time, so no start-up code runs and a call made from another
// library's initialiser already finds the resolvers. A CRC from scratch takes the kernel's own
// entry, so the call is a jump to it; continuing one takes its register form.
constinit Slots<Kernel, crc32c_classes> crc32c_slots = filled<Kernel, crc32c_classes>(crc32c_first);
constinit Slots<RegisterKernel, crc32c_classes> extend_slots = filled<RegisterKernel, crc32c_classes>(extend_first);
constinit Slots<Kernel, popcount_classes> popcount_slots = filled<Kernel, popcount_classes>(popcount_first);
constinit Slots<const KernelEntry*, crc32c_classes> crc32c_chosen = {};
constinit Slots<const KernelEntry*, popcount_classes> popcount_chosen = {};

// The catalogue marks what may be served; the marks are checked again here, so that a wrong
// mark can never hand a caller a peer's code, a masked over-read or a kernel needing start-up.
bool servable_here(const KernelEntry& e, Operation op, const cpu::Features& features) {
    return e.op == op && e.servable && e.owner == Owner::ours && e.reach == Reach::exact &&
           e.kernel != nullptr && (op != Operation::crc32c || e.register_kernel != nullptr) &&
           features.can_run(e.needs);
}

bool ranked(const KernelEntry& e, const Preference* first, const Preference* last) {
    for (const Preference* p = first; p != last; ++p) {
        if (std::string_view(p->id) == e.id) return true;
    }
    return false;
}

// For each class, the first kernel in preference order that may serve it: a forced one for
// every class; else the ranked ones from their thresholds; then any servable kernel not ranked
// yet, only where nothing ranked runs.
template <std::size_t N, std::size_t Classes>
void choose(Operation op, const Preference (&preferences)[N], const char* forced,
            const cpu::Features& features, Slots<const KernelEntry*, Classes>& out) {
    const KernelEntry* chosen[Classes] = {};
    auto offer = [&](const KernelEntry& e, std::size_t from) {
        for (std::size_t c = 0; c < Classes; ++c) {
            if (chosen[c] == nullptr && (std::size_t{1} << c) >= from) chosen[c] = &e;
        }
    };
    const KernelEntry* f = forced != nullptr ? find_kernel(forced) : nullptr;
    if (f != nullptr && servable_here(*f, op, features)) offer(*f, 0);
    for (const Preference& p : preferences) {
        const KernelEntry* e = find_kernel(p.id);
        if (e != nullptr && servable_here(*e, op, features)) offer(*e, p.from);
    }
    for (const KernelEntry& e : catalogue()) {
        if (servable_here(e, op, features) && !ranked(e, preferences, preferences + N)) offer(e, 0);
    }
    for (std::size_t c = 0; c < Classes; ++c) out.slot[c] = chosen[c];
}

// The choice is a pure function of the processor and the environment, so threads that resolve
// at the same moment store the same values and none waits for another.
[[gnu::noinline, gnu::cold]] void resolve() {
    const cpu::Features features = cpu::detect();
    Slots<const KernelEntry*, crc32c_classes> crc{};
    Slots<const KernelEntry*, popcount_classes> pop{};
    choose(Operation::crc32c, crc32c_preferences, std::getenv("CRCPOP_CRC32C_KERNEL"), features, crc);
    choose(Operation::popcount, popcount_preferences, std::getenv("CRCPOP_POPCOUNT_KERNEL"), features, pop);
    for (std::size_t c = 0; c < crc32c_classes; ++c) {
        std::atomic_ref(crc32c_chosen.slot[c]).store(crc.slot[c], std::memory_order_release);
        std::atomic_ref(crc32c_slots.slot[c]).store(crc.slot[c]->kernel, std::memory_order_release);
        std::atomic_ref(extend_slots.slot[c]).store(crc.slot[c]->register_kernel, std::memory_order_release);
    }
    for (std::size_t c = 0; c < popcount_classes; ++c) {
        std::atomic_ref(popcount_chosen.slot[c]).store(pop.slot[c], std::memory_order_release);
        std::atomic_ref(popcount_slots.slot[c]).store(pop.slot[c]->kernel, std::memory_order_release);
    }
}

// Plain loads and stores on x86: no lock and no call into a runtime.
static_assert(std::atomic_ref<Kernel>::is_always_lock_free && std::atomic_ref<RegisterKernel>::is_always_lock_free &&
              std::atomic_ref<const KernelEntry*>::is_always_lock_free);

template <typename T, std::size_t Classes>
[[gnu::always_inline]] inline T slot_for(Slots<T, Classes>& slots, std::size_t c) {
    return std::atomic_ref(slots.slot[c]).load(std::memory_order_acquire);
}

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(crc32c_slots, size_class(n))(p, n);
}

std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(extend_slots, size_class(n))(reg, p, n);
}

std::uint32_t popcount_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(popcount_slots, size_class(n))(p, n);
}

[[gnu::noinline]] std::uint32_t extend_long(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, p += crc32c_piece) {
        r = slot_for(extend_slots, size_class(crc32c_piece))(r, p, static_cast<std::uint32_t>(crc32c_piece));
    }
    return ~slot_for(extend_slots, size_class(n))(r, p, static_cast<std::uint32_t>(n));
}

[[gnu::noinline]] std::uint64_t popcount_long(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t count = 0;
    for (; n > popcount_piece; n -= popcount_piece, p += popcount_piece) {
        count += slot_for(popcount_slots, size_class(popcount_piece))(p, static_cast<std::uint32_t>(popcount_piece));
    }
    return count + slot_for(popcount_slots, size_class(n))(p, static_cast<std::uint32_t>(n));
}

// The hot paths every entry point inlines: the class's slot and the kernel's call.
[[gnu::always_inline]] inline std::uint32_t crc32c(const void* data, std::size_t n) {
    const std::size_t c = fast_size_class(n);
    if (c < crc32c_classes) [[likely]] {
        return slot_for(crc32c_slots, c)(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(n));
    }
    return extend_long(0, data, n);
}

[[gnu::always_inline]] inline std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t n) {
    const std::size_t c = fast_size_class(n);
    if (c < crc32c_classes) [[likely]] {
        return ~slot_for(extend_slots, c)(~crc, static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(n));
    }
    return extend_long(crc, data, n);
}

[[gnu::always_inline]] inline std::uint64_t popcount(const void* data, std::size_t n) {
    const std::size_t c = fast_size_class(n);
    if (c < popcount_classes) [[likely]] {
        return slot_for(popcount_slots, c)(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(n));
    }
    return popcount_long(data, n);
}

template <std::size_t Classes>
const char* chosen_id(Slots<const KernelEntry*, Classes>& chosen, std::size_t n) {
    const std::size_t c = size_class(n) < Classes ? size_class(n) : Classes - 1;
    const KernelEntry* e = std::atomic_ref(chosen.slot[c]).load(std::memory_order_acquire);
    if (e == nullptr) {
        resolve();
        e = std::atomic_ref(chosen.slot[c]).load(std::memory_order_acquire);
    }
    return e->id;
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

std::uint32_t crcpop_crc32c(const std::uint8_t* p, std::uint32_t n) { return crc32c(p, n); }

std::uint32_t crcpop_popcount(const std::uint8_t* p, std::uint32_t n) {
    return static_cast<std::uint32_t>(popcount(p, n));
}

}  // namespace crcpop

using namespace crcpop;

std::uint32_t crcpop_crc32c_extend(std::uint32_t crc, const void* data, std::size_t n) { return extend(crc, data, n); }

std::uint32_t crcpop_crc32c(const void* data, std::size_t n) { return crcpop::crc32c(data, n); }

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

const char* crcpop_crc32c_kernel(std::size_t n) { return chosen_id(crc32c_chosen, n); }

const char* crcpop_popcount_kernel(std::size_t n) { return chosen_id(popcount_chosen, n); }
