/* SPDX-License-Identifier: BSD-3-Clause */
/* The static library as a C program sees it, linked by the C compiler alone: every length to
 * 1100 at offsets 0 to 15 against a bit-at-a-time reference, extend at every third, combine,
 * the extension over as many zeros, the copy (to a destination offset the other way), then the
 * kernels chosen. Run natively and, for the Windows build, under Wine. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "crcpop/crcpop.h"

static uint32_t reference_register(uint32_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0x82F63B78u : 0u);
    }
    return crc;
}

static uint64_t reference_popcount(const uint8_t *p, size_t n) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 0; bit < 8; ++bit) count += (p[i] >> bit) & 1u;
    return count;
}

static uint8_t data[1200];
static const uint8_t zero_bytes[1200];
static uint8_t copied[1200];

int main(void) {
    uint32_t x = 0x2545F491u;
    for (size_t i = 0; i < sizeof data; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        data[i] = (uint8_t)(x >> 24);
    }
    int failures = 0;
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n = 0; n <= 1100; ++n) {
            const uint8_t *p = data + offset;
            const uint32_t crc = ~reference_register(0xFFFFFFFFu, p, n);
            const size_t a = n / 3;
            const uint32_t crc_a = crcpop_crc32c(p, a), crc_b = crcpop_crc32c(p + a, n - a);
            if (crcpop_crc32c(p, n) != crc || crcpop_crc32c_extend(crc_a, p + a, n - a) != crc ||
                crcpop_crc32c_combine(crc_a, crc_b, n - a) != crc ||
                crcpop_crc32c_zeros(crc, n) != ~reference_register(~crc, zero_bytes, n) ||
                crcpop_crc32c_copy(copied + 15 - offset, p, n, 0) != crc || memcmp(copied + 15 - offset, p, n) != 0 ||
                crcpop_popcount(p, n) != reference_popcount(p, n)) {
                if (++failures <= 5) printf("wrong result: n %u offset %u\n", (unsigned)n, (unsigned)offset);
            }
        }
    }
    if (crcpop_crc32c("123456789", 9) != 0xE3069283u) {
        printf("wrong check value\n");
        ++failures;
    }
    printf("libcrcpop %s: crc32c %s (64 bytes), %s (64 KiB); popcount %s (64 bytes), %s (64 KiB); copy %s (64 KiB)\n",
           CRCPOP_VERSION, crcpop_crc32c_kernel(64), crcpop_crc32c_kernel(65536), crcpop_popcount_kernel(64),
           crcpop_popcount_kernel(65536), crcpop_crc32c_copy_kernel(65536));
    printf("%s\n", failures == 0 ? "verify: every result exact" : "verify: FAILED");
    return failures == 0 ? 0 : 1;
}
