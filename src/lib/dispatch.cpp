// SPDX-License-Identifier: BSD-3-Clause
// libcrcpop: the public API over the servable kernels. Each operation has a slot per size class
// (the bit width of the length); a call loads its class's slot and calls the kernel in it. Until
// the first call every slot holds a resolver, which works out the choice (lib::choose) for every
// class, fills the slots and then makes the call.
#include "crcpop/crcpop.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crc32c/gf2.h"
#include "lib/choose.h"
#if defined(__aarch64__)
#include "lib/arm/size_class.h"
#else
#include "lib/x86/size_class.h"
#endif

namespace crcpop {

namespace {

// A length's size class, the index of its highest set bit (0 and 1 both in class 0): class k
// holds 2^k to 2^(k+1) - 1. Thresholds are 0 or powers of two, so one choice serves a class.
// The hot paths take the instruction set's fast_size_class (x86/size_class.h, arm/size_class.h).
std::size_t size_class(std::size_t n) { return static_cast<std::size_t>(std::bit_width(n | 1) - 1); }

// The classes one kernel call serves: the kernels take a 32-bit length, and a population count
// in 32 bits is exact only below 2^29 bytes. Longer ranges go in pieces of a class's lowest
// length, a power of two, which keeps each piece's alignment.
constexpr std::size_t crc32c_classes = 32;    // n < 2^32
constexpr std::size_t popcount_classes = 29;  // n < 2^29
constexpr std::size_t crc32c_piece = std::size_t{1} << 31;
constexpr std::size_t popcount_piece = std::size_t{1} << 28;

// Lengths below this have a slot each, which the hot paths index by the length itself: a compare
// and a jump through the slot, without the size class's conversion and arithmetic, which are a
// good part of such a short call's time.
constexpr std::size_t short_lengths = 64;

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n);
std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n);
std::uint64_t popcount_first(const std::uint8_t* p, std::uint32_t n);
std::uint32_t copy_first(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);
std::uint32_t copy_by_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// What the copy's slots hold where no copy kernel serves: memcpy, then the CRC-32C's own choice.
constexpr KernelEntry memcpy_entry = {.id = lib::memcpy_id, .op = Operation::copy,
                                      .method = "memcpy, then the library's CRC-32C of the bytes",
                                      .copy_kernel = copy_by_memcpy};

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
// entry, so the call is a jump to it; continuing one takes its register form. A population count
// takes the kernel's wide form, whose 64-bit result is the API's, so its call is a jump too.
struct Tables {
    Slots<Kernel, crc32c_classes> crc32c;
    Slots<RegisterKernel, crc32c_classes> extend;
    Slots<CountKernel, popcount_classes> popcount;
    Slots<Kernel, short_lengths> crc32c_short;
    Slots<RegisterKernel, short_lengths> extend_short;
    Slots<CountKernel, short_lengths> popcount_short;
    Slots<CopyKernel, crc32c_classes> copy;
};
// Named for the hot paths' assembly (here() below).
[[gnu::used]] constinit Tables tables __asm__("crcpop_dispatch_tables") = {
    filled<Kernel, crc32c_classes>(crc32c_first),         filled<RegisterKernel, crc32c_classes>(extend_first),
    filled<CountKernel, popcount_classes>(popcount_first), filled<Kernel, short_lengths>(crc32c_first),
    filled<RegisterKernel, short_lengths>(extend_first),   filled<CountKernel, short_lengths>(popcount_first),
    filled<CopyKernel, crc32c_classes>(copy_first),
};
constinit Slots<const KernelEntry*, crc32c_classes> crc32c_chosen = {};
constinit Slots<const KernelEntry*, popcount_classes> popcount_chosen = {};
constinit Slots<const KernelEntry*, crc32c_classes> copy_chosen = {};

// The choice is a pure function of the processor and the environment (lib::choose), so threads
// that resolve at the same moment store the same values and none waits for another. A class's
// lowest length stands for the class; a short length's slot is its class's choice.
[[gnu::noinline, gnu::cold]] void resolve() {
    const cpu::Features features = cpu::detect();
    const char* const crc32c_forced = std::getenv("CRCPOP_CRC32C_KERNEL");
    const char* const popcount_forced = std::getenv("CRCPOP_POPCOUNT_KERNEL");
    const char* const copy_forced = std::getenv("CRCPOP_CRC32C_COPY_KERNEL");
    for (std::size_t c = 0; c < crc32c_classes; ++c) {
        const KernelEntry* const e = lib::choose(Operation::crc32c, features, std::size_t{1} << c, crc32c_forced);
        std::atomic_ref(crc32c_chosen.slot[c]).store(e, std::memory_order_release);
        std::atomic_ref(tables.crc32c.slot[c]).store(e->kernel, std::memory_order_release);
        std::atomic_ref(tables.extend.slot[c]).store(e->register_kernel, std::memory_order_release);
    }
    // After the CRC-32C's slots, which the memcpy fallback calls.
    for (std::size_t c = 0; c < crc32c_classes; ++c) {
        const KernelEntry* e = lib::choose(Operation::copy, features, std::size_t{1} << c, copy_forced);
        if (e == nullptr) e = &memcpy_entry;  // memcpy_then_crc32c
        std::atomic_ref(copy_chosen.slot[c]).store(e, std::memory_order_release);
        std::atomic_ref(tables.copy.slot[c]).store(e->copy_kernel, std::memory_order_release);
    }
    for (std::size_t c = 0; c < popcount_classes; ++c) {
        const KernelEntry* const e = lib::choose(Operation::popcount, features, std::size_t{1} << c, popcount_forced);
        std::atomic_ref(popcount_chosen.slot[c]).store(e, std::memory_order_release);
        std::atomic_ref(tables.popcount.slot[c]).store(e->wide_kernel, std::memory_order_release);
    }
    for (std::size_t n = 0; n < short_lengths; ++n) {
        const KernelEntry* const crc = lib::choose(Operation::crc32c, features, n, crc32c_forced);
        std::atomic_ref(tables.crc32c_short.slot[n]).store(crc->kernel, std::memory_order_release);
        std::atomic_ref(tables.extend_short.slot[n]).store(crc->register_kernel, std::memory_order_release);
        const KernelEntry* const count = lib::choose(Operation::popcount, features, n, popcount_forced);
        std::atomic_ref(tables.popcount_short.slot[n]).store(count->wide_kernel, std::memory_order_release);
    }
}

// Plain loads and stores (on Arm, load-acquire and store-release): no lock and no call into a
// runtime.
static_assert(std::atomic_ref<Kernel>::is_always_lock_free && std::atomic_ref<RegisterKernel>::is_always_lock_free &&
              std::atomic_ref<CountKernel>::is_always_lock_free && std::atomic_ref<CopyKernel>::is_always_lock_free &&
              std::atomic_ref<const KernelEntry*>::is_always_lock_free);

template <typename T, std::size_t Classes>
[[gnu::always_inline]] inline T slot_for(Slots<T, Classes>& slots, std::size_t c) {
    return std::atomic_ref(slots.slot[c]).load(std::memory_order_acquire);
}

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(tables.crc32c, size_class(n))(p, n);
}

std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(tables.extend, size_class(n))(reg, p, n);
}

std::uint64_t popcount_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return slot_for(tables.popcount, size_class(n))(p, n);
}

std::uint32_t copy_first(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    resolve();
    return slot_for(tables.copy, size_class(n))(dst, src, n, reg);
}

// A kernel takes any pointers when n is 0; memcpy does not. The CRC-32C as a call of that
// length would take it.
std::uint32_t copy_by_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    if (n != 0) std::memcpy(dst, src, n);
    if (n < short_lengths) return slot_for(tables.extend_short, n)(reg, src, n);
    return slot_for(tables.extend, size_class(n))(reg, src, n);
}

[[gnu::noinline]] std::uint32_t extend_long(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, p += crc32c_piece) {
        r = slot_for(tables.extend, size_class(crc32c_piece))(r, p, static_cast<std::uint32_t>(crc32c_piece));
    }
    return ~slot_for(tables.extend, size_class(n))(r, p, static_cast<std::uint32_t>(n));
}

[[gnu::noinline]] std::uint32_t copy_long(void* dst, const void* src, std::size_t n, std::uint32_t crc) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, d += crc32c_piece, s += crc32c_piece) {
        r = slot_for(tables.copy, size_class(crc32c_piece))(d, s, static_cast<std::uint32_t>(crc32c_piece), r);
    }
    return ~slot_for(tables.copy, size_class(n))(d, s, static_cast<std::uint32_t>(n), r);
}

[[gnu::noinline]] std::uint64_t popcount_long(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t count = 0;
    for (; n > popcount_piece; n -= popcount_piece, p += popcount_piece) {
        count += slot_for(tables.popcount, size_class(popcount_piece))(p, static_cast<std::uint32_t>(popcount_piece));
    }
    return count + slot_for(tables.popcount, size_class(n))(p, static_cast<std::uint32_t>(n));
}

// The tables, as the hot paths reach them. In 32-bit position-independent code GCC reaches data
// through its GOT register, which a call to a thunk and the thunk's return set up: some 2 ticks of
// a short call here. A call to the next instruction and a pop of its return address are half
// of that (processors leave such a call out of their return predictions).
[[gnu::always_inline]] inline Tables& here() {
#if defined(__i386__) && defined(__PIC__) && defined(__ELF__)
    Tables* t;
    __asm__("call 1f\n1:\tpopl %0\n\taddl $crcpop_dispatch_tables-1b, %0" : "=r"(t));
    return *t;
#else
    return tables;
#endif
}

// The hot paths every entry point inlines: the length's or the class's slot and the kernel's call.
[[gnu::always_inline]] inline std::uint32_t crc32c(const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (n < short_lengths) [[likely]] return slot_for(t.crc32c_short, n)(p, static_cast<std::uint32_t>(n));
    const std::size_t c = fast_size_class(n);
    if (c < crc32c_classes) return slot_for(t.crc32c, c)(p, static_cast<std::uint32_t>(n));
    return extend_long(0, data, n);
}

[[gnu::always_inline]] inline std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (n < short_lengths) [[likely]] return ~slot_for(t.extend_short, n)(~crc, p, static_cast<std::uint32_t>(n));
    const std::size_t c = fast_size_class(n);
    if (c < crc32c_classes) return ~slot_for(t.extend, c)(~crc, p, static_cast<std::uint32_t>(n));
    return extend_long(crc, data, n);
}

[[gnu::always_inline]] inline std::uint32_t copy(void* dst, const void* src, std::size_t n, std::uint32_t crc) {
    Tables& t = here();
    const std::size_t c = fast_size_class(n);
    if (c < crc32c_classes) [[likely]] {
        return ~slot_for(t.copy, c)(static_cast<std::uint8_t*>(dst), static_cast<const std::uint8_t*>(src),
                                    static_cast<std::uint32_t>(n), ~crc);
    }
    return copy_long(dst, src, n, crc);
}

[[gnu::always_inline]] inline std::uint64_t popcount(const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (n < short_lengths) [[likely]] return slot_for(t.popcount_short, n)(p, static_cast<std::uint32_t>(n));
    const std::size_t c = fast_size_class(n);
    if (c < popcount_classes) return slot_for(t.popcount, c)(p, static_cast<std::uint32_t>(n));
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

// The CRC value or register v times x^(8 * bytes) mod P: v shifted over that many zero bytes.
std::uint32_t shift_over_zeros(std::uint32_t v, std::uint64_t bytes) {
    for (int i = 0; bytes != 0; ++i, bytes >>= 1) {
        if (bytes & 1u) v = gf2::multiply(v, zero_byte_shifts.power[i]);
    }
    return v;
}

}  // namespace

}  // namespace crcpop

using namespace crcpop;

const char* crcpop_version() { return CRCPOP_VERSION; }

std::uint32_t crcpop_crc32c_extend(std::uint32_t crc, const void* data, std::size_t n) { return extend(crc, data, n); }

std::uint32_t crcpop_crc32c(const void* data, std::size_t n) { return crcpop::crc32c(data, n); }

// With the initial value and the final inversion, CRC(A B) = CRC(B) + CRC(A) x^(8 |B|) mod P:
// the inversions over B's length cancel between the two CRCs.
std::uint32_t crcpop_crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t len_b) {
    return shift_over_zeros(crc_a, len_b) ^ crc_b;
}

// Zeros leave the register shifted; only the inversions at either end remain.
std::uint32_t crcpop_crc32c_zeros(std::uint32_t crc, std::size_t n) { return ~shift_over_zeros(~crc, n); }

std::uint32_t crcpop_crc32c_copy(void* dst, const void* src, std::size_t n, std::uint32_t crc) {
    return crcpop::copy(dst, src, n, crc);
}

std::uint64_t crcpop_popcount(const void* data, std::size_t n) { return crcpop::popcount(data, n); }

const char* crcpop_crc32c_kernel(std::size_t n) { return chosen_id(crc32c_chosen, n); }

const char* crcpop_popcount_kernel(std::size_t n) { return chosen_id(popcount_chosen, n); }

const char* crcpop_crc32c_copy_kernel(std::size_t n) { return chosen_id(copy_chosen, n); }
