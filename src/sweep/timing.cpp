#include "sweep/timing.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "sweep/system.h"

namespace crcpop::sweep {

// The counter reads. The memory clobber keeps the compiler from moving loads, stores or the
// call across a read; the fences keep the processor from doing so.
#define CRCPOP_READ(asm_text, lo, hi, ...) \
    __asm__ __volatile__(asm_text : "=a"(lo), "=d"(hi) : : "memory" __VA_OPT__(,) __VA_ARGS__)

// rdtscp: LFENCE;RDTSC;LFENCE opens (nothing earlier is still running when the counter is read,
// and the call does not start before it is read), RDTSCP;LFENCE closes (RDTSCP waits for the
// call to finish; the LFENCE keeps later work out).
#define OPEN_RDTSCP(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
#define CLOSE_RDTSCP(lo, hi) CRCPOP_READ("rdtscp\n\tlfence", lo, hi, "ecx")
// lfence: LFENCE;RDTSC;LFENCE at both ends.
#define OPEN_LFENCE(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
#define CLOSE_LFENCE(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
// cpuid: the report's CPUID leaf 0, then RDTSC, at both ends.
#define OPEN_CPUID(lo, hi) CRCPOP_READ("xor %%eax, %%eax\n\tcpuid\n\trdtsc", lo, hi, "ebx", "ecx")
#define CLOSE_CPUID(lo, hi) CRCPOP_READ("xor %%eax, %%eax\n\tcpuid\n\trdtsc", lo, hi, "ebx", "ecx")

namespace {

inline std::uint64_t ticks(std::uint32_t lo0, std::uint32_t hi0, std::uint32_t lo1, std::uint32_t hi1) {
    return ((std::uint64_t{hi1} << 32) | lo1) - ((std::uint64_t{hi0} << 32) | lo0);
}

}  // namespace

#define DEFINE_TIMERS(NAME, OPEN, CLOSE)                                                                   \
    [[gnu::noinline]] std::uint64_t time_call_##NAME(Kernel kernel, const std::uint8_t* p, std::uint32_t n, \
                                                     std::uint32_t* result) {                              \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                  \
        OPEN(lo0, hi0);                                                                                    \
        const std::uint32_t r = kernel(p, n);                                                              \
        CLOSE(lo1, hi1);                                                                                   \
        *result = r;                                                                                       \
        return ticks(lo0, hi0, lo1, hi1);                                                                  \
    }                                                                                                      \
    [[gnu::noinline]] std::uint64_t time_batch_##NAME(Kernel kernel, const std::uint8_t* p, std::uint32_t n, \
                                                      std::uint32_t k, std::uint32_t expected,             \
                                                      std::uint32_t* mismatch) {                           \
        std::uint32_t lo0, hi0, lo1, hi1, diff = 0;                                                        \
        OPEN(lo0, hi0);                                                                                    \
        do {                                                                                               \
            diff |= kernel(p, n) ^ expected;                                                               \
        } while (--k != 0);                                                                                \
        CLOSE(lo1, hi1);                                                                                   \
        *mismatch = diff;                                                                                  \
        return ticks(lo0, hi0, lo1, hi1);                                                                  \
    }                                                                                                      \
    [[gnu::noinline]] std::uint64_t time_chain_##NAME(RegisterKernel kernel, const std::uint8_t* p,         \
                                                      std::uint32_t n, std::uint32_t k, std::uint32_t crc, \
                                                      std::uint32_t* end) {                                \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                  \
        OPEN(lo0, hi0);                                                                                    \
        do {                                                                                               \
            crc = kernel(crc, p, n);                                                                       \
        } while (--k != 0);                                                                                \
        CLOSE(lo1, hi1);                                                                                   \
        *end = crc;                                                                                        \
        return ticks(lo0, hi0, lo1, hi1);                                                                  \
    }

DEFINE_TIMERS(rdtscp, OPEN_RDTSCP, CLOSE_RDTSCP)
DEFINE_TIMERS(lfence, OPEN_LFENCE, CLOSE_LFENCE)
DEFINE_TIMERS(cpuid, OPEN_CPUID, CLOSE_CPUID)

CallTimer call_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_call_rdtscp;
        case Timer::lfence: return time_call_lfence;
        case Timer::cpuid: return time_call_cpuid;
    }
    return time_call_lfence;
}

BatchTimer batch_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_batch_rdtscp;
        case Timer::lfence: return time_batch_lfence;
        case Timer::cpuid: return time_batch_cpuid;
    }
    return time_batch_lfence;
}

ChainTimer chain_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_chain_rdtscp;
        case Timer::lfence: return time_chain_lfence;
        case Timer::cpuid: return time_chain_cpuid;
    }
    return time_chain_lfence;
}

[[gnu::noinline]] std::uint32_t null_kernel(const std::uint8_t*, std::uint32_t) {
    __asm__ __volatile__("");
    return 0;
}

Bracket measure_bracket(Timer t, std::uint32_t brackets) {
    const CallTimer timer = call_timer(t);
    // Kernel pointers are read from a volatile so that the compiler cannot see which one is called.
    Kernel volatile kernel = null_kernel;
    std::vector<double> all;
    all.reserve(brackets);
    std::uint32_t result;
    for (std::uint32_t i = 0; i < brackets; ++i) all.push_back(static_cast<double>(timer(kernel, nullptr, 0, &result)));
    if (all.empty()) return {};
    std::sort(all.begin(), all.end());
    const std::size_t mid = all.size() / 2;
    const double median = all.size() % 2 ? all[mid] : (all[mid - 1] + all[mid]) / 2;
    return {static_cast<std::uint64_t>(all.front()), median};
}

namespace {

inline std::uint64_t read_plain() {
    std::uint32_t lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    return (std::uint64_t{hi} << 32) | lo;
}

inline std::uint64_t read_fenced() {
    std::uint32_t lo, hi;
    OPEN_LFENCE(lo, hi);
    return (std::uint64_t{hi} << 32) | lo;
}

constexpr std::uint32_t chain_rounds = 400;
constexpr std::uint32_t adds_per_round = 1000;

// 400,000 dependent additions, one cycle each on every x86 core of the last twenty years.
[[gnu::noinline]] std::uint64_t ticks_of_add_chain() {
    std::uint32_t x = 0;
    const std::uint64_t t0 = read_fenced();
    for (std::uint32_t i = 0; i < chain_rounds; ++i) {
        __asm__ __volatile__(".rept 1000\n\taddl $1, %0\n\t.endr" : "+r"(x));
    }
    const std::uint64_t t1 = read_fenced();
    return t1 - t0;
}

// The same number of additions in four independent chains, a quarter each.
[[gnu::noinline]] std::uint64_t ticks_of_independent_adds() {
    static_assert(throughput_chains == 4 && adds_per_round % 4 == 0);
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    const std::uint64_t t0 = read_fenced();
    for (std::uint32_t i = 0; i < chain_rounds; ++i) {
        __asm__ __volatile__(".rept 250\n\taddl $1, %0\n\taddl $1, %1\n\taddl $1, %2\n\taddl $1, %3\n\t.endr"
                             : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    const std::uint64_t t1 = read_fenced();
    return t1 - t0;
}

}  // namespace

double measure_counter_step() {
    // Back-to-back reads differ by one step or a few; the smallest differences, averaged,
    // give the step (on a virtual machine it need not be a whole number of ticks). A read
    // slower than the step makes this the read's own cost: the resolution either way.
    constexpr int reads = 100000;
    std::vector<std::uint64_t> deltas;
    deltas.reserve(reads);
    std::uint64_t last = read_plain();
    for (int i = 0; i < reads; ++i) {
        const std::uint64_t t = read_plain();
        if (t != last) deltas.push_back(t - last);
        last = t;
    }
    if (deltas.empty()) return 0;
    const std::uint64_t smallest = *std::min_element(deltas.begin(), deltas.end());
    double sum = 0;
    std::uint64_t count = 0;
    for (const std::uint64_t d : deltas) {
        if (2 * d < 3 * smallest) {
            sum += static_cast<double>(d);
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

double measure_cycles_per_tick() {
    std::uint64_t fewest = ~std::uint64_t{0};
    for (int i = 0; i < 25; ++i) fewest = std::min(fewest, ticks_of_add_chain());
    return fewest ? static_cast<double>(chain_rounds) * adds_per_round / static_cast<double>(fewest) : 0.0;
}

double measure_adds_per_cycle(double cycles_per_tick) {
    // The median, not the fewest: a sibling's load comes and goes, and the fewest of a few
    // rounds would find the one quiet moment.
    constexpr int rounds = 31;
    std::vector<double> ticks;
    ticks_of_independent_adds();
    for (int i = 0; i < rounds; ++i) ticks.push_back(static_cast<double>(ticks_of_independent_adds()));
    std::sort(ticks.begin(), ticks.end());
    const double median = ticks[rounds / 2];
    return median > 0 && cycles_per_tick > 0
               ? static_cast<double>(chain_rounds) * adds_per_round / (median * cycles_per_tick)
               : 0.0;
}

namespace {

// A counter reading and the OS clock at the same moment: the pair whose clock readings lie
// closest together out of a few, so that a preemption between them cannot skew it.
struct ClockPair {
    std::uint64_t ticks;
    double ns;
};

ClockPair clock_pair() {
    ClockPair best{0, 0};
    std::uint64_t narrowest = ~std::uint64_t{0};
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t before = monotonic_ns();
        const std::uint64_t t = read_fenced();
        const std::uint64_t after = monotonic_ns();
        if (after - before < narrowest) {
            narrowest = after - before;
            best = {t, (static_cast<double>(before) + static_cast<double>(after)) / 2};
        }
    }
    return best;
}

}  // namespace

double measure_tsc_hz(double seconds) {
    const ClockPair start = clock_pair();
    ClockPair end;
    do {
        end = clock_pair();
    } while (end.ns - start.ns < seconds * 1e9);
    return static_cast<double>(end.ticks - start.ticks) * 1e9 / (end.ns - start.ns);
}

void flush_range(const std::uint8_t* p, std::uint32_t n) {
    static const std::uintptr_t line = [] {
        unsigned eax, ebx, ecx, edx;
        __cpuid(1, eax, ebx, ecx, edx);
        const unsigned size = ((ebx >> 8) & 0xFF) * 8;  // CLFLUSH line size
        return std::uintptr_t{size ? size : 64};
    }();
    if (n != 0) {
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + n;
        for (std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(line - 1); a < end; a += line) {
            _mm_clflush(reinterpret_cast<const void*>(a));
        }
    }
    _mm_mfence();
}

}  // namespace crcpop::sweep
