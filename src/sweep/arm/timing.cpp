// The counter brackets on 64-bit Arm: the virtual counter CNTVCT_EL0, which Linux lets user code
// read, at the platform's fixed frequency (CNTFRQ_EL0). A read is not ordered with the
// instructions around it, so ISB comes before each read, which it then cannot pass, and after
// the opening one, so that the kernel's first instructions cannot start before it.
#include "sweep/timing.h"

#include <algorithm>
#include <vector>

namespace crcpop::sweep {

// The memory clobber keeps the compiler from moving loads, stores or the call across a read; the
// ISBs keep the processor from doing so.
#define OPEN_CNTVCT(v) __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0\n\tisb" : "=r"(v) : : "memory")
#define CLOSE_CNTVCT(v) __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0" : "=r"(v) : : "memory")

[[gnu::noinline]] std::uint64_t time_call_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n,
                                                 std::uint32_t* result) {
    std::uint64_t t0, t1;
    OPEN_CNTVCT(t0);
    const std::uint32_t r = kernel(p, n);
    CLOSE_CNTVCT(t1);
    *result = r;
    return t1 - t0;
}

[[gnu::noinline]] std::uint64_t time_batch_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n,
                                                  std::uint32_t k, std::uint32_t expected, std::uint32_t* mismatch) {
    std::uint64_t t0, t1;
    std::uint32_t diff = 0;
    OPEN_CNTVCT(t0);
    do {
        diff |= kernel(p, n) ^ expected;
    } while (--k != 0);
    CLOSE_CNTVCT(t1);
    *mismatch = diff;
    return t1 - t0;
}

CallTimer call_timer(Timer) { return time_call_cntvct; }

BatchTimer batch_timer(Timer) { return time_batch_cntvct; }

// The architecture fixes the counter's rate and makes it count on in every power state, so none
// of x86's warnings about the counter applies; options.cpp has refused the x86 brackets.
TimerChoice choose_timer(Timer, const cpu::Features&) { return {Timer::cntvct, {}}; }

[[gnu::noinline]] std::uint32_t null_kernel(const std::uint8_t*, std::uint32_t) {
    __asm__ __volatile__("");
    return 0;
}

std::uint64_t measure_bracket(Timer t, std::uint32_t brackets) {
    const CallTimer timer = call_timer(t);
    // Kernel pointers are read from a volatile so that the compiler cannot see which one is called.
    Kernel volatile kernel = null_kernel;
    std::uint64_t fewest = ~std::uint64_t{0};
    std::uint32_t result;
    for (std::uint32_t i = 0; i < brackets; ++i) fewest = std::min(fewest, timer(kernel, nullptr, 0, &result));
    return fewest;
}

namespace {

inline std::uint64_t read_plain() {
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(v));
    return v;
}

inline std::uint64_t read_fenced() {
    std::uint64_t v;
    OPEN_CNTVCT(v);
    return v;
}

constexpr std::uint32_t chain_rounds = 400;
constexpr std::uint32_t adds_per_round = 1000;

// 400,000 dependent additions, one cycle each on every 64-bit Arm core.
[[gnu::noinline]] std::uint64_t ticks_of_add_chain() {
    std::uint64_t x = 0;
    const std::uint64_t t0 = read_fenced();
    for (std::uint32_t i = 0; i < chain_rounds; ++i) {
        __asm__ __volatile__(".rept 1000\n\tadd %0, %0, #1\n\t.endr" : "+r"(x));
    }
    const std::uint64_t t1 = read_fenced();
    return t1 - t0;
}

}  // namespace

double measure_counter_step() {
    // Back-to-back reads differ by one step or a few; the smallest differences, averaged, give
    // the step. At tens of MHz most reads see no change; a read slower than the step makes this
    // the read's own cost: the resolution either way.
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

double measure_tsc_hz(double) {
    std::uint64_t hz;
    __asm__ __volatile__("mrs %0, cntfrq_el0" : "=r"(hz));
    return static_cast<double>(hz);
}

void flush_range(const std::uint8_t* p, std::uint32_t n) {
    // CTR_EL0.DminLine: log2 of the smallest data cache line in words; Linux lets user code read it.
    static const std::uintptr_t line = [] {
        std::uint64_t ctr;
        __asm__ __volatile__("mrs %0, ctr_el0" : "=r"(ctr));
        return std::uintptr_t{4} << ((ctr >> 16) & 0xF);
    }();
    if (n != 0) {
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + n;
        for (std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(line - 1); a < end; a += line) {
            __asm__ __volatile__("dc civac, %0" : : "r"(a) : "memory");
        }
    }
    __asm__ __volatile__("dsb ish" : : : "memory");
}

}  // namespace crcpop::sweep
