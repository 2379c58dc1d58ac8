// SPDX-License-Identifier: BSD-3-Clause
// The CRC-32C (and, when asked, the population count) of one opened file: a regular file in
// pieces, one per thread, each through mapped windows, joined with crcpop_crc32c_combine; a
// stream in large blocks.
#pragma once

#include <cstdint>
#include <string>

#include "sum/io.h"

namespace crcpop::sum {

struct Settings {
    unsigned threads = 1;
    bool popcount = false;
    // The read pass: the same pieces, threads and windows, every byte loaded and nothing
    // computed, for the bench to set beside the checksum.
    bool read_only = false;
    // Regular files through mapped windows rather than read in blocks.
    bool map = false;
    bool progress = false;  // on standard error, for a file that takes over a second
    // A piece is at least this long: a file below twice it is one piece.
    std::uint64_t min_piece = std::uint64_t{16} << 20;
    // The length of a mapped window, a multiple of map_granularity; 0 picks one for the build.
    std::uint64_t window = 0;
    // For the tests: called with `hook_context` after each window is mapped or block read, before
    // its bytes are used (a test shortens the file there).
    void (*hook)(void* context) = nullptr;
    void* hook_context = nullptr;
};

struct Result {
    std::uint32_t crc = 0;
    std::uint64_t popcount = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
};

// Empty on success, else the reason the file could not be read. `shown` names the file in the
// progress line.
std::string digest(Input& in, const std::string& shown, const Settings& settings, Result& result);

// The pieces a regular file of `size` bytes is split into for `threads` threads: each but the
// last a multiple of map_granularity long.
std::uint64_t piece_length(std::uint64_t size, unsigned threads, std::uint64_t min_piece);

}  // namespace crcpop::sum
