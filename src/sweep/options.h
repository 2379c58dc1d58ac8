// SPDX-License-Identifier: BSD-3-Clause
// The command line: what to run, on which kernels, sizes and offsets, and how to write it.
// Everything here is checked before the processor is probed or a byte is timed.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

namespace crcpop::sweep {

enum class Mode : std::uint8_t { batch, call, chain };
// The counter brackets: rdtscp, lfence and cpuid read x86's time-stamp counter, cntvct 64-bit
// Arm's virtual counter; a build offers its own instruction set's (timing.h).
enum class Timer : std::uint8_t { rdtscp, lfence, cpuid, cntvct };
enum class Format : std::uint8_t { table, csv, json };

const char* mode_name(Mode m);
const char* timer_name(Timer t);

#if defined(__aarch64__)
inline constexpr Timer default_timer = Timer::cntvct;
#else
inline constexpr Timer default_timer = Timer::rdtscp;
#endif

inline constexpr std::uint32_t max_size = 256u << 20;  // a 32-bit bit count stays exact below 512 MiB
inline constexpr std::uint32_t max_offset = 4095;
inline constexpr std::uint32_t max_repetitions = 1000;
inline constexpr std::uint32_t max_sizes = 100000;             // in one --sizes list
inline constexpr std::uint32_t max_steps_per_doubling = 1024;  // A..B/K

struct Options {
    bool list = false;
    bool verify = false;
    bool cold = false;
    std::vector<std::string> patterns;  // empty: every kernel this processor can run
    std::optional<Operation> op;
    std::vector<std::uint32_t> sizes;    // ascending, no duplicates
    std::vector<std::uint32_t> offsets;  // ascending, no duplicates
    Mode mode = Mode::batch;
    std::uint32_t samples = 31;
    std::uint32_t repetitions = 1;      // each cell measured this many times
    bool interleave = false;            // the cells of all repetitions in a random order
    bool paired = false;                // the kernels of a size and offset in turn, sample by sample
    std::string baseline;               // paired: the kernel every ratio is against; empty: every pair
    bool empty = false;                 // time the empty call beside the kernels
    std::optional<std::uint64_t> seed;  // of those orders; empty: from the clock
    double budget = 0.1;                // seconds of samples per cell, at least one sample
    Timer timer = default_timer;
    Format format = Format::table;
    std::string output;                // empty: standard output
    std::optional<std::uint32_t> cpu;  // empty: the first the process's affinity allows
};

// What crcpop-sweep exits with, as --help and the README say.
enum ExitStatus : int {
    exit_success = 0,
    exit_wrong_result = 1,    // a kernel's result differed from the reference
    exit_bad_input = 2,       // the command line, or a value the machine rules out
    exit_system_failure = 3,  // memory, the output, pinning: the system refused, or any other error
};

// A bad command line: what() is the one line the user gets (without the program's name).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system refused what a good command line asks for; what() is the one line, as for UsageError.
class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Parsed {
    enum class Action : std::uint8_t { run, help, version } action = Action::run;
    Options options;
    std::string text;  // the help or version text
};

// Throws UsageError.
Parsed parse_options(int argc, const char* const* argv);

// The lists' grammar, exposed for the tests. Throw UsageError naming `option`.
std::vector<std::uint32_t> parse_sizes(std::string_view list, std::string_view option = "--sizes");
std::vector<std::uint32_t> parse_offsets(std::string_view list, std::string_view option = "--offset");

// The catalogue entries the options name, in catalogue order, whether or not this processor
// can run them. Throws UsageError for a pattern that matches nothing (or only another --op).
// In chain mode with no pattern, the entries with a register form; a named one without one is
// refused.
std::vector<const KernelEntry*> select_kernels(const Options& options);

}  // namespace crcpop::sweep
