/* SPDX-License-Identifier: BSD-3-Clause */
/* libcrcpop: CRC-32C and population count by the fastest exact kernel this processor runs.
 *
 * The kernel is chosen once per process, on first use, for each operation and range size; the
 * environment variables CRCPOP_CRC32C_KERNEL, CRCPOP_POPCOUNT_KERNEL and CRCPOP_CRC32C_COPY_KERNEL
 * may name one kernel of that operation to use at every size instead (the copy's also "memcpy";
 * a name the library cannot serve here is ignored; `crcpop-sweep --list` says what the library
 * does with each one set).
 * Every function is safe to call from any number of threads, and none ever prints.
 * `data` may be null when `n` is 0.
 *
 * A program that links the static library defines CRCPOP_STATIC (the CMake target
 * crcpop::crcpop_static and the pkg-config module crcpop-static do): the API is then part of the
 * program, declared hidden, so that position-independent code calls it directly, without the
 * GOT register a call through the PLT needs in 32-bit x86 code. */
#ifndef CRCPOP_CRCPOP_H
#define CRCPOP_CRCPOP_H

#include <stddef.h>
#include <stdint.h>

#include "crcpop/version.h"

#if defined(__GNUC__) && !defined(_WIN32) && defined(CRCPOP_STATIC)
#define CRCPOP_API __attribute__((visibility("hidden")))
#elif defined(__GNUC__) && !defined(_WIN32)
#define CRCPOP_API __attribute__((visibility("default")))
#else
#define CRCPOP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library in use, "MAJOR.MINOR.PATCH": CRCPOP_VERSION of the headers it was
 * built with, which a program built against other headers may compare with its own. */
CRCPOP_API const char *crcpop_version(void);

/* The CRC-32C (Castagnoli: initial value all ones, final inversion) of the n bytes at data. */
CRCPOP_API uint32_t crcpop_crc32c(const void *data, size_t n);

/* The CRC-32C of what came before, whose CRC-32C is crc, followed by the n bytes at data:
 * crcpop_crc32c_extend(0, data, n) == crcpop_crc32c(data, n). */
CRCPOP_API uint32_t crcpop_crc32c_extend(uint32_t crc, const void *data, size_t n);

/* The CRC-32C of A followed by B, from crc_a and crc_b, the CRC-32Cs of A and of B, and len_b,
 * the length of B in bytes. Takes time logarithmic in len_b; reads no data. */
CRCPOP_API uint32_t crcpop_crc32c_combine(uint32_t crc_a, uint32_t crc_b, uint64_t len_b);

/* The CRC-32C of what came before, whose CRC-32C is crc, followed by n zero bytes: what
 * crcpop_crc32c_extend(crc, zeros, n) gives for a buffer of n zeros, without one. Takes time
 * logarithmic in n and reads no data; n = 0 gives crc back. n is a size_t, so the 32-bit builds
 * take runs below 2^32 bytes; there crcpop_crc32c_combine(~crc, 0xFFFFFFFF, len) extends over a
 * run of any 64-bit length len (and the C++ crcpop::crc32c_zeros takes one in every build). */
CRCPOP_API uint32_t crcpop_crc32c_zeros(uint32_t crc, size_t n);

/* Copies the n bytes at src to dst, as memcpy does (the two ranges must not overlap), and returns
 * the CRC-32C of what came before, whose CRC-32C is crc, followed by those bytes: with crc = 0 the
 * bytes' own CRC-32C. One pass over the bytes, stored as they are checksummed; no byte outside
 * either range is read or written. dst and src may be null when n is 0. */
CRCPOP_API uint32_t crcpop_crc32c_copy(void *dst, const void *src, size_t n, uint32_t crc);

/* The number of set bits in the n bytes at data. */
CRCPOP_API uint64_t crcpop_popcount(const void *data, size_t n);

/* The id of the kernel used for a range of n bytes, e.g. "crc32c_hw_3way". For the copy,
 * "memcpy" where the library copies with memcpy and then takes the CRC-32C by the kernel
 * crcpop_crc32c_kernel(n) names. */
CRCPOP_API const char *crcpop_crc32c_kernel(size_t n);
CRCPOP_API const char *crcpop_popcount_kernel(size_t n);
CRCPOP_API const char *crcpop_crc32c_copy_kernel(size_t n);

#ifdef __cplusplus
}
#endif

#endif
