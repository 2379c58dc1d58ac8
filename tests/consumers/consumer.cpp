// SPDX-License-Identifier: BSD-3-Clause
// A C++ user of libcrcpop.
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

#include <crcpop/crcpop.hpp>

int main() {
    constexpr std::string_view text = "123456789";
    const std::uint32_t crc = crcpop::crc32c(text);  // 0xE3069283

    std::vector<std::byte> block(4096, std::byte{0xFF});
    const std::uint64_t bits = crcpop::popcount(block);  // 32768
    std::uint32_t running = crcpop::crc32c(std::span(block).first(1000));
    running = crcpop::crc32c_extend(running, std::span(block).subspan(1000));
    // The block followed by 4 KiB of zeros, without the zeros.
    std::vector<std::byte> padded = block;
    padded.resize(2 * block.size());
    const std::uint32_t zeros = crcpop::crc32c_zeros(running, block.size());
    // A copy of the block, checksummed as it is made.
    std::vector<std::byte> copy(block.size());
    const std::uint32_t copied = crcpop::crc32c_copy(copy, block);

    std::printf("crcpop %s: crc32c %08x, 4 KiB by %s; popcount %llu by %s\n", CRCPOP_VERSION,
                static_cast<unsigned>(crc), crcpop::crc32c_kernel(block.size()), static_cast<unsigned long long>(bits),
                crcpop::popcount_kernel(block.size()));
    const bool ok = crc == 0xE3069283u && bits == 32768 && running == crcpop::crc32c(block) &&
                    zeros == crcpop::crc32c(padded) && copied == running && copy == block;
    return ok ? 0 : 1;
}
