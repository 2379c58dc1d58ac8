/* SPDX-License-Identifier: BSD-3-Clause */
/* A C user of libcrcpop. */
#include <stdio.h>
#include <string.h>

#include <crcpop/crcpop.h>

int main(void) {
    const char *text = "123456789";
    const size_t n = strlen(text);

    uint32_t crc = crcpop_crc32c(text, n);  /* 0xE3069283, the check value */
    uint32_t head = crcpop_crc32c(text, 4); /* a CRC continued piece by piece */
    uint32_t extended = crcpop_crc32c_extend(head, text + 4, n - 4);
    uint32_t combined = crcpop_crc32c_combine(head, crcpop_crc32c(text + 4, n - 4), n - 4);
    uint64_t bits = crcpop_popcount(text, n); /* 33 */
    const char padded[16] = "123456789";      /* the text and seven zero bytes */
    uint32_t zeros = crcpop_crc32c_zeros(crc, sizeof padded - n);
    char copy[9]; /* copied and checksummed at once */
    uint32_t copied = crcpop_crc32c_copy(copy, text, n, 0);

    printf("crcpop %s: crc32c %08x by %s, popcount %llu by %s\n", CRCPOP_VERSION, (unsigned)crc,
           crcpop_crc32c_kernel(n), (unsigned long long)bits, crcpop_popcount_kernel(n));
    const int ok = crc == 0xE3069283u && extended == crc && combined == crc && bits == 33 &&
                   zeros == crcpop_crc32c(padded, sizeof padded) && copied == crc && memcmp(copy, text, n) == 0 &&
                   strcmp(crcpop_version(), CRCPOP_VERSION) == 0;
    return ok ? 0 : 1;
}
