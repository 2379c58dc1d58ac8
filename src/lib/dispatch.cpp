// SPDX-License-Identifier: BSD-3-Clause
// libcrcpop: the public API over the servable kernels. Each operation has a slot per length below
// 64 and one per size class above (the index of the length's highest bit), which holds a kernel
// or, in a class with a table's threshold inside, a trampoline that picks one of two; a call
// loads its slot and jumps to it. Until the first call every slot holds a resolver, which works
// out the choice (lib::choose) for every length and class, fills the slots and then makes the call.
#include "crcpop/crcpop.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crc32c/gf2.h"
#include "lib/choose.h"
#include "lib/size_class.h"

namespace crcpop {

namespace {

// The classes one kernel call serves: the kernels take a 32-bit length, and a population count
// in 32 bits is exact only below 2^29 bytes. Longer ranges go in pieces of a class's lowest
// length, a power of two, which keeps each piece's alignment.
constexpr std::size_t crc32c_classes = 32;    // n < 2^32
constexpr std::size_t popcount_classes = 29;  // n < 2^29
constexpr std::size_t crc32c_piece = std::size_t{1} << 31;
constexpr std::size_t popcount_piece = std::size_t{1} << 28;

// Lengths below lib::short_lengths have a slot each, and above them each size class has one; the
// hot paths find either with one index (on x86 BSR and a conditional move, on Arm CLZ), a load
// and the jump.
using lib::short_lengths;

// A length at or above this takes the long path, in pieces; none does where it is 0.
constexpr std::size_t limit_of(std::size_t classes) {
    return classes < 8 * sizeof(std::size_t) ? std::size_t{1} << classes : 0;
}

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n);
std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n);
std::uint64_t popcount_first(const std::uint8_t* p, std::uint32_t n);
std::uint32_t copy_first(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);
std::uint32_t copy_by_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// What the copy's slots hold where no copy kernel serves: memcpy, then the CRC-32C's own choice.
constexpr KernelEntry memcpy_entry = {.id = lib::memcpy_id,
                                      .op = Operation::copy,
                                      .method = "memcpy, then the library's CRC-32C of the bytes",
                                      .copy_kernel = copy_by_memcpy};

// One operation's slots: in `at`, a kernel per short length and then, per size class, what its
// calls jump to, so that the hot paths reach either with one index and no jump. A class without a
// threshold inside holds its kernel there; one with a threshold (a split) holds a trampoline that
// compares the length and jumps on to `below` or `above`, so that only such a class's calls pay for
// the compare. An array per field: each load is one scaled index.
template <typename T, std::size_t Classes>
struct Choices {
    T at[short_lengths + Classes];
    T below[Classes];
    T above[Classes];
    std::size_t split[Classes];
};

template <typename T, std::size_t Classes>
constexpr Choices<T, Classes> filled(T value) {
    Choices<T, Classes> s{};
    for (T& x : s.at) x = value;
    for (std::size_t c = 0; c < Classes; ++c) s.below[c] = s.above[c] = value;
    return s;
}

// Read and written only through std::atomic_ref: every thread may resolve, and all store the
// same values. Filled at compile time, so no start-up code runs and a call made from another
// library's initialiser already finds the resolvers. A CRC from scratch takes the kernel's own
// entry, so the call is a jump to it; continuing one takes its register form. A population count
// takes the kernel's wide form, whose 64-bit result is the API's, so its call is a jump too.
struct Tables {
    Choices<Kernel, crc32c_classes> crc32c;
    Choices<RegisterKernel, crc32c_classes> extend;
    Choices<CountKernel, popcount_classes> popcount;
    Choices<CopyKernel, crc32c_classes> copy;
};
// Named for the hot paths' assembly (here() below).
[[gnu::used]] constinit Tables tables __asm__("crcpop_dispatch_tables") = {
    filled<Kernel, crc32c_classes>(crc32c_first),
    filled<RegisterKernel, crc32c_classes>(extend_first),
    filled<CountKernel, popcount_classes>(popcount_first),
    filled<CopyKernel, crc32c_classes>(copy_first),
};
// What the slots hold, as crcpop_*_kernel names it; a class's split is its table's.
template <std::size_t Classes>
struct Names {
    const KernelEntry* length[short_lengths];
    const KernelEntry* below[Classes];
    const KernelEntry* above[Classes];
};
constinit Names<crc32c_classes> crc32c_chosen = {};
constinit Names<popcount_classes> popcount_chosen = {};
constinit Names<crc32c_classes> copy_chosen = {};

template <typename T>
void store(T& slot, T value) {
    std::atomic_ref(slot).store(value, std::memory_order_release);
}

// A class's choice below its split and from it up, and the split.
struct SlotChoice {
    const KernelEntry* below;
    const KernelEntry* above;
    std::size_t split;
};

// A class without a threshold inside has a split no length reaches.
SlotChoice choose_class(Operation op, const cpu::Features& features, std::size_t c, const char* forced) {
    const std::size_t start = std::size_t{1} << c;
    const std::size_t inside = lib::split_in_class(op, start);
    const KernelEntry* const below = lib::choose(op, features, start, forced);
    if (inside == 0) return {below, below, start};
    return {below, lib::choose(op, features, inside, forced), inside};
}

// Class c's kernel for n from its two choices: a conditional move.
template <typename T, std::size_t Classes>
[[gnu::always_inline]] inline T between(Choices<T, Classes>& slots, std::size_t c, std::size_t n) {
    const T below = std::atomic_ref(slots.below[c]).load(std::memory_order_acquire);
    const T above = std::atomic_ref(slots.above[c]).load(std::memory_order_acquire);
    return n >= std::atomic_ref(slots.split[c]).load(std::memory_order_acquire) ? above : below;
}

// The trampolines of the classes with a split, one per operation's form and class.
template <std::size_t C>
std::uint32_t crc32c_split(const std::uint8_t* p, std::uint32_t n) {
    return between(tables.crc32c, C, n)(p, n);
}
template <std::size_t C>
std::uint32_t extend_split(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n) {
    return between(tables.extend, C, n)(reg, p, n);
}
template <std::size_t C>
std::uint64_t popcount_split(const std::uint8_t* p, std::uint32_t n) {
    return between(tables.popcount, C, n)(p, n);
}
template <std::size_t C>
std::uint32_t copy_split(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    return between(tables.copy, C, n)(dst, src, n, reg);
}

template <typename T, std::size_t Classes>
struct Trampolines {
    T at[Classes];
};
template <std::size_t... C>
constexpr Trampolines<Kernel, sizeof...(C)> crc32c_trampolines(std::index_sequence<C...>) {
    return {{crc32c_split<C>...}};
}
template <std::size_t... C>
constexpr Trampolines<RegisterKernel, sizeof...(C)> extend_trampolines(std::index_sequence<C...>) {
    return {{extend_split<C>...}};
}
template <std::size_t... C>
constexpr Trampolines<CountKernel, sizeof...(C)> popcount_trampolines(std::index_sequence<C...>) {
    return {{popcount_split<C>...}};
}
template <std::size_t... C>
constexpr Trampolines<CopyKernel, sizeof...(C)> copy_trampolines(std::index_sequence<C...>) {
    return {{copy_split<C>...}};
}

// Stored before the table's split, which would show them.
template <std::size_t Classes>
void name_class(Names<Classes>& names, std::size_t c, const SlotChoice& choice) {
    store(names.below[c], choice.below);
    store(names.above[c], choice.above);
}

// The kernels and the split first, what the calls jump to last: a trampoline is stored only once
// what it reads is. A call that meanwhile finds another mix takes the resolver, which resolves
// again, or another kernel this processor runs, which is as right.
template <typename T, std::size_t Classes, typename Of>
void store_class(Choices<T, Classes>& slots, const std::type_identity_t<Trampolines<T, Classes>>* trampolines,
                 std::size_t c, const SlotChoice& choice, Of of) {
    store(slots.below[c], of(choice.below));
    store(slots.above[c], of(choice.above));
    store(slots.split[c], choice.split);
    if (trampolines != nullptr) {
        store(slots.at[short_lengths + c], choice.below == choice.above ? of(choice.below) : trampolines->at[c]);
    }
}

// The choice is a pure function of the processor and the environment (lib::choose), so threads
// that resolve at the same moment store the same values and none waits for another. The
// kernels' slots and their names alike.
template <std::size_t Classes, typename Store>
void fill(Operation op, const cpu::Features& features, const char* forced, Store store_one) {
    for (std::size_t n = 0; n < short_lengths; ++n) {
        const KernelEntry* const e = lib::choose(op, features, n, forced);
        store_one(n, SlotChoice{e, e, 0}, true);
    }
    for (std::size_t c = 0; c < Classes; ++c) store_one(c, choose_class(op, features, c, forced), false);
}

const KernelEntry* or_memcpy(const KernelEntry* e) { return e != nullptr ? e : &memcpy_entry; }

constexpr auto crc32c_splits = crc32c_trampolines(std::make_index_sequence<crc32c_classes>());
constexpr auto extend_splits = extend_trampolines(std::make_index_sequence<crc32c_classes>());
constexpr auto popcount_splits = popcount_trampolines(std::make_index_sequence<popcount_classes>());
constexpr auto copy_splits = copy_trampolines(std::make_index_sequence<crc32c_classes>());

[[gnu::noinline, gnu::cold]] void resolve() {
    const cpu::Features features = cpu::detect();
    fill<crc32c_classes>(
        Operation::crc32c, features, std::getenv("CRCPOP_CRC32C_KERNEL"),
        [](std::size_t i, const SlotChoice& x, bool length) {
            if (length) {
                store(crc32c_chosen.length[i], x.below);
                store(tables.crc32c.at[i], x.below->kernel);
                store(tables.extend.at[i], x.below->register_kernel);
                return;
            }
            name_class(crc32c_chosen, i, x);
            store_class(tables.crc32c, &crc32c_splits, i, x, [](const KernelEntry* e) { return e->kernel; });
            store_class(tables.extend, &extend_splits, i, x, [](const KernelEntry* e) { return e->register_kernel; });
        });
    // After the CRC-32C's slots, which the memcpy fallback calls; nullptr is that fallback.
    fill<crc32c_classes>(Operation::copy, features, std::getenv("CRCPOP_CRC32C_COPY_KERNEL"),
                         [](std::size_t i, SlotChoice x, bool length) {
                             x.below = or_memcpy(x.below);
                             x.above = or_memcpy(x.above);
                             if (length) {
                                 store(copy_chosen.length[i], x.below);
                                 store(tables.copy.at[i], x.below->copy_kernel);
                                 return;
                             }
                             name_class(copy_chosen, i, x);
                             store_class(tables.copy, &copy_splits, i, x,
                                         [](const KernelEntry* e) { return e->copy_kernel; });
                         });
    fill<popcount_classes>(Operation::popcount, features, std::getenv("CRCPOP_POPCOUNT_KERNEL"),
                           [](std::size_t i, const SlotChoice& x, bool length) {
                               if (length) {
                                   store(popcount_chosen.length[i], x.below);
                                   store(tables.popcount.at[i], x.below->wide_kernel);
                                   return;
                               }
                               name_class(popcount_chosen, i, x);
                               store_class(tables.popcount, &popcount_splits, i, x,
                                           [](const KernelEntry* e) { return e->wide_kernel; });
                           });
}

// Plain loads and stores (on Arm, load-acquire and store-release): no lock and no call into a
// runtime.
static_assert(std::atomic_ref<Kernel>::is_always_lock_free && std::atomic_ref<RegisterKernel>::is_always_lock_free &&
              std::atomic_ref<CountKernel>::is_always_lock_free && std::atomic_ref<CopyKernel>::is_always_lock_free &&
              std::atomic_ref<const KernelEntry*>::is_always_lock_free);

// The kernel for n of a length below short_lengths: its own slot.
template <typename T, std::size_t Classes>
[[gnu::always_inline]] inline T short_slot(Choices<T, Classes>& slots, std::size_t n) {
    return std::atomic_ref(slots.at[n]).load(std::memory_order_acquire);
}

// Where in `at` a length's calls find what they jump to: its own slot below short_lengths, its
// class's above. On x86 without a jump (BSR's result for 0 is undefined, and the CMOV replaces
// it): a taken jump before the kernel's costs the short calls about a tick.
[[gnu::always_inline]] inline std::size_t slot_index(std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
    std::size_t i;
    __asm__("bsr %1, %0\n\tadd %2, %0\n\tcmp %3, %1\n\tcmovbe %1, %0"
            : "=&r"(i)
            : "r"(n), "i"(short_lengths), "i"(short_lengths - 1)
            : "cc");
    return i;
#else
    return n < short_lengths ? n : short_lengths + fast_size_class(n);
#endif
}

// What a call of n bytes jumps to: a kernel, or its class's trampoline.
template <typename T, std::size_t Classes>
[[gnu::always_inline]] inline T slot_of(Choices<T, Classes>& slots, std::size_t n) {
    // The slots' address taken whole into a register: else GCC adds the table's offset to the
    // index, an add more on the way from the length to the jump (population count's table).
    T* at = slots.at;
    __asm__("" : "+r"(at));
    return std::atomic_ref(at[slot_index(n)]).load(std::memory_order_acquire);
}

// Any length below the operation's limit, off the hot paths.
template <typename T, std::size_t Classes>
T pick(Choices<T, Classes>& slots, std::size_t n) {
    return n < short_lengths ? short_slot(slots, n) : between(slots, size_class(n), n);
}

std::uint32_t crc32c_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return pick(tables.crc32c, n)(p, n);
}

std::uint32_t extend_first(std::uint32_t reg, const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return pick(tables.extend, n)(reg, p, n);
}

std::uint64_t popcount_first(const std::uint8_t* p, std::uint32_t n) {
    resolve();
    return pick(tables.popcount, n)(p, n);
}

std::uint32_t copy_first(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    resolve();
    return pick(tables.copy, n)(dst, src, n, reg);
}

// A kernel takes any pointers when n is 0; memcpy does not. The CRC-32C as a call of that
// length would take it.
std::uint32_t copy_by_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    if (n != 0) std::memcpy(dst, src, n);
    return pick(tables.extend, n)(reg, src, n);
}

[[gnu::noinline]] std::uint32_t extend_long(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, p += crc32c_piece) {
        r = pick(tables.extend, crc32c_piece)(r, p, static_cast<std::uint32_t>(crc32c_piece));
    }
    return ~pick(tables.extend, n)(r, p, static_cast<std::uint32_t>(n));
}

[[gnu::noinline]] std::uint32_t copy_long(void* dst, const void* src, std::size_t n, std::uint32_t crc) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    std::uint32_t r = ~crc;
    for (; n > crc32c_piece; n -= crc32c_piece, d += crc32c_piece, s += crc32c_piece) {
        r = pick(tables.copy, crc32c_piece)(d, s, static_cast<std::uint32_t>(crc32c_piece), r);
    }
    return ~pick(tables.copy, n)(d, s, static_cast<std::uint32_t>(n), r);
}

// Named for the 32-bit entry's assembly (below).
[[gnu::noinline, gnu::used]] std::uint64_t popcount_long(const void* data,
                                                         std::size_t n) __asm__("crcpop_popcount_long");
std::uint64_t popcount_long(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t count = 0;
    for (; n > popcount_piece; n -= popcount_piece, p += popcount_piece) {
        count += pick(tables.popcount, popcount_piece)(p, static_cast<std::uint32_t>(popcount_piece));
    }
    return count + pick(tables.popcount, n)(p, static_cast<std::uint32_t>(n));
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

// The hot paths every entry point inlines: the length's slot and the kernel's call; only a length
// too long for one kernel call branches off.
[[gnu::always_inline]] inline std::uint32_t crc32c(const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (limit_of(crc32c_classes) != 0 && n >= limit_of(crc32c_classes)) [[unlikely]]
        return extend_long(0, data, n);
    return slot_of(t.crc32c, n)(p, static_cast<std::uint32_t>(n));
}

[[gnu::always_inline]] inline std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (limit_of(crc32c_classes) != 0 && n >= limit_of(crc32c_classes)) [[unlikely]]
        return extend_long(crc, data, n);
    return ~slot_of(t.extend, n)(~crc, p, static_cast<std::uint32_t>(n));
}

[[gnu::always_inline]] inline std::uint32_t copy(void* dst, const void* src, std::size_t n, std::uint32_t crc) {
    auto* const d = static_cast<std::uint8_t*>(dst);
    const auto* const s = static_cast<const std::uint8_t*>(src);
    Tables& t = here();
    if (limit_of(crc32c_classes) != 0 && n >= limit_of(crc32c_classes)) [[unlikely]]
        return copy_long(dst, src, n, crc);
    return ~slot_of(t.copy, n)(d, s, static_cast<std::uint32_t>(n), ~crc);
}

[[gnu::always_inline]] inline std::uint64_t popcount(const void* data, std::size_t n) {
    const auto* const p = static_cast<const std::uint8_t*>(data);
    Tables& t = here();
    if (n >= limit_of(popcount_classes)) [[unlikely]]
        return popcount_long(data, n);
    return slot_of(t.popcount, n)(p, static_cast<std::uint32_t>(n));
}

// What a call of n bytes is served: the same slot and the same pick as the hot paths' (for a
// length too long for one call, its pieces').
template <typename T, std::size_t Classes>
const KernelEntry* chosen_entry(Names<Classes>& chosen, Choices<T, Classes>& slots, std::size_t limit, std::size_t n) {
    if (limit != 0 && n >= limit) n = limit / 2;
    if (n < short_lengths) return std::atomic_ref(chosen.length[n]).load(std::memory_order_acquire);
    const std::size_t c = size_class(n);
    const KernelEntry* const below = std::atomic_ref(chosen.below[c]).load(std::memory_order_acquire);
    const KernelEntry* const above = std::atomic_ref(chosen.above[c]).load(std::memory_order_acquire);
    return n >= std::atomic_ref(slots.split[c]).load(std::memory_order_acquire) ? above : below;
}

template <typename T, std::size_t Classes>
const char* chosen_id(Names<Classes>& chosen, Choices<T, Classes>& slots, std::size_t limit, std::size_t n) {
    const KernelEntry* e = chosen_entry(chosen, slots, limit, n);
    if (e == nullptr) {
        resolve();
        e = chosen_entry(chosen, slots, limit, n);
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

// In 32-bit position-independent ELF code GCC's tail call of a kernel that takes its arguments
// on the stack stores them there again, and the kernel's first loads then wait on those stores:
// some 2 ticks a call (crcpop_crc32c at 512 B 25.3 against 23.0 ticks, crc32c_avx512_vpclmul
// 21.8). The two entries the goals are about are therefore written here, as the hot paths above
// are: the length's slot by BSR and a conditional move, and the jump with the arguments left
// where the caller put them.
#if defined(__i386__) && defined(__PIC__) && defined(__ELF__)
#define CRCPOP_ENTRIES_IN_ASSEMBLY 1
namespace crcpop {
namespace {
// The offsets the assembly below writes out.
static_assert(offsetof(Tables, crc32c) == 0 && offsetof(decltype(Tables::crc32c), at) == 0);
static_assert(offsetof(Tables, popcount) + offsetof(decltype(Tables::popcount), at) == 0x600);
static_assert(short_lengths == 64 && limit_of(popcount_classes) == 0x20000000 && limit_of(crc32c_classes) == 0);
}  // namespace
}  // namespace crcpop
// The API's visibility (crcpop.h's CRCPOP_API) as the assembler writes it.
#if defined(CRCPOP_STATIC)
#define CRCPOP_ASM_VISIBILITY(name) ".hidden " #name "\n"
#else
#define CRCPOP_ASM_VISIBILITY(name) ""
#endif
__asm__(".text\n"
        ".globl crcpop_crc32c\n" CRCPOP_ASM_VISIBILITY(crcpop_crc32c) ".type crcpop_crc32c, @function\n.p2align 4\n"
        "crcpop_crc32c:\n"
        "\tmovl 8(%esp), %eax\n\tcall 1f\n1:\tpopl %edx\n\taddl $crcpop_dispatch_tables-1b, %edx\n"
        "\tbsrl %eax, %ecx\n\taddl $64, %ecx\n\tcmpl $63, %eax\n\tcmovbe %eax, %ecx\n"
        "\tjmp *(%edx,%ecx,4)\n"
        ".size crcpop_crc32c, .-crcpop_crc32c\n"
        ".globl crcpop_popcount\n" CRCPOP_ASM_VISIBILITY(crcpop_popcount) ".type crcpop_popcount, @function\n.p2align 4\n"
        "crcpop_popcount:\n"
        "\tmovl 8(%esp), %eax\n\tcmpl $0x1fffffff, %eax\n\tja crcpop_popcount_long\n"
        "\tcall 1f\n1:\tpopl %edx\n\taddl $crcpop_dispatch_tables-1b, %edx\n"
        "\tbsrl %eax, %ecx\n\taddl $64, %ecx\n\tcmpl $63, %eax\n\tcmovbe %eax, %ecx\n"
        "\tjmp *0x600(%edx,%ecx,4)\n"
        ".size crcpop_popcount, .-crcpop_popcount\n");
#endif

using namespace crcpop;

const char* crcpop_version() { return CRCPOP_VERSION; }

std::uint32_t crcpop_crc32c_extend(std::uint32_t crc, const void* data, std::size_t n) { return extend(crc, data, n); }

#if !defined(CRCPOP_ENTRIES_IN_ASSEMBLY)
std::uint32_t crcpop_crc32c(const void* data, std::size_t n) { return crcpop::crc32c(data, n); }
#endif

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

#if !defined(CRCPOP_ENTRIES_IN_ASSEMBLY)
std::uint64_t crcpop_popcount(const void* data, std::size_t n) { return crcpop::popcount(data, n); }
#endif

const char* crcpop_crc32c_kernel(std::size_t n) {
    return chosen_id(crc32c_chosen, tables.crc32c, limit_of(crc32c_classes), n);
}

const char* crcpop_popcount_kernel(std::size_t n) {
    return chosen_id(popcount_chosen, tables.popcount, limit_of(popcount_classes), n);
}

const char* crcpop_crc32c_copy_kernel(std::size_t n) {
    return chosen_id(copy_chosen, tables.copy, limit_of(crc32c_classes), n);
}
