// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/options.h"

#include <algorithm>
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>

#include "registry/registry.h"
#include "sweep/glob.h"

#ifndef CRCPOP_VERSION
#define CRCPOP_VERSION "unknown"
#endif

namespace crcpop::sweep {

const char* mode_name(Mode m) {
    switch (m) {
        case Mode::batch: return "batch";
        case Mode::call: return "call";
        case Mode::chain: return "chain";
    }
    return "?";
}

const char* timer_name(Timer t) {
    switch (t) {
        case Timer::rdtscp: return "rdtscp";
        case Timer::lfence: return "lfence";
        case Timer::cpuid: return "cpuid";
        case Timer::cntvct: return "cntvct";
    }
    return "?";
}

namespace {

[[noreturn]] void bad(std::string_view option, std::string_view value, std::string_view allowed) {
    std::string line(option);
    line += " '";
    line += value;
    line += "': ";
    line += allowed;
    throw UsageError(line);
}

std::vector<std::string_view> split_items(std::string_view list, std::string_view option, std::string_view what) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (item.empty()) {
            bad(option, list, std::string("an empty item; give ") + std::string(what) + " separated by commas");
        }
        items.push_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

// Digits only; the value saturates far above any allowed limit so that overflow reads as
// "too large" rather than wrapping.
bool parse_digits(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), std::uint64_t{1} << 40);
    }
    return true;
}

constexpr std::string_view size_rule =
    "a size is 1 to 256M bytes: digits with an optional K, M or G suffix "
    "(binary); A..B for A, 2A, 4A, ... up to B; A..B+S for A, A+S, A+2S, ... "
    "up to B; A..B/K for K sizes per doubling from A up to B";

std::uint64_t parse_one_size(std::string_view text, std::string_view item, std::string_view option) {
    std::uint64_t scale = 1;
    std::string_view digits = text;
    if (!digits.empty()) {
        switch (digits.back()) {
            // clang-format off
            case 'k': case 'K': scale = std::uint64_t{1} << 10; break;
            case 'm': case 'M': scale = std::uint64_t{1} << 20; break;
            case 'g': case 'G': scale = std::uint64_t{1} << 30; break;
            // clang-format on
            default: break;
        }
        if (scale != 1) digits.remove_suffix(1);
    }
    std::uint64_t value = 0;
    if (!parse_digits(digits, value)) bad(option, item, size_rule);
    if (value == 0) bad(option, item, "a size of 0; a size is 1 to 256M bytes");
    // Compared before the multiplication, which could wrap: the digits saturate at 2^40 and a
    // scale is at most 2^30.
    if (value > max_size / scale) bad(option, item, "above 256M, the largest size allowed");
    return value * scale;
}

// A..B's steps: doubling (step empty), linear (+S) or K per doubling (/K).
std::vector<std::uint32_t> size_range(std::string_view item, std::string_view option) {
    const std::size_t dots = item.find("..");
    const std::string_view a_text = item.substr(0, dots);
    std::string_view rest = item.substr(dots + 2);
    const std::size_t mark = rest.find_first_of("+/");
    const char kind = mark == std::string_view::npos ? '*' : rest[mark];
    const std::string_view b_text = rest.substr(0, mark);
    const std::string_view step_text = mark == std::string_view::npos ? std::string_view{} : rest.substr(mark + 1);
    if (a_text.empty() || b_text.empty() || rest.find("..") != std::string_view::npos ||
        (kind != '*' && (step_text.empty() || step_text.find_first_of("+/") != std::string_view::npos))) {
        bad(option, item, size_rule);
    }
    const std::uint64_t a = parse_one_size(a_text, item, option);
    const std::uint64_t b = parse_one_size(b_text, item, option);
    if (a > b) bad(option, item, "A..B needs A no larger than B");
    std::vector<std::uint32_t> values;
    const auto push = [&](std::uint64_t v) {
        if (values.size() >= max_sizes) {
            bad(option, item, "more than " + std::to_string(max_sizes) + " sizes; take a coarser step");
        }
        values.push_back(static_cast<std::uint32_t>(v));
    };
    if (kind == '*') {
        for (std::uint64_t v = a; v <= b; v *= 2) push(v);
    } else if (kind == '+') {
        const std::uint64_t step = parse_one_size(step_text, item, option);
        for (std::uint64_t v = a; v <= b; v += step) push(v);
    } else {
        std::uint64_t k = 0;
        if (!parse_digits(step_text, k) || k == 0 || k > max_steps_per_doubling) {
            bad(option, item, "A..B/K takes K sizes per doubling, 1 to " + std::to_string(max_steps_per_doubling));
        }
        // Size i is A * 2^(i/K) rounded to whole bytes; the powers of two of A are exact, and a
        // size that rounds to the one before it is dropped.
        for (std::uint64_t i = 0;; ++i) {
            const double exact = static_cast<double>(a) * std::exp2(static_cast<double>(i) / static_cast<double>(k));
            const auto v = static_cast<std::uint64_t>(std::llround(exact));
            if (v > b) break;
            if (values.empty() || values.back() != v) push(v);
        }
    }
    return values;
}

std::string describe_op(std::optional<Operation> op) { return op ? operation_name(*op) : ""; }

}  // namespace

std::vector<std::uint32_t> parse_sizes(std::string_view list, std::string_view option) {
    std::vector<std::uint32_t> sizes;
    for (const std::string_view item : split_items(list, option, "sizes")) {
        const std::vector<std::uint32_t> values =
            item.find("..") == std::string_view::npos
                ? std::vector<std::uint32_t>{static_cast<std::uint32_t>(parse_one_size(item, item, option))}
                : size_range(item, option);
        const std::size_t before = sizes.size();
        sizes.insert(sizes.end(), values.begin(), values.end());
        if (sizes.size() > max_sizes) bad(option, item, "more than " + std::to_string(max_sizes) + " sizes in all");
        // Each item's own sizes ascend without repeats; a size an earlier item gave is refused.
        std::sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(before));
        for (const std::uint32_t v : values) {
            if (std::binary_search(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(before), v)) {
                bad(option, item, "gives " + std::to_string(v) + " bytes a second time; each size once");
            }
        }
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::vector<std::uint32_t> parse_offsets(std::string_view list, std::string_view option) {
    std::vector<std::uint32_t> offsets;
    for (const std::string_view item : split_items(list, option, "offsets")) {
        std::uint64_t value = 0;
        if (!parse_digits(item, value)) bad(option, item, "an offset is a number from 0 to 4095");
        if (value > max_offset) bad(option, item, "above 4095; an offset is a position within a page, 0 to 4095");
        if (std::find(offsets.begin(), offsets.end(), value) != offsets.end()) {
            bad(option, item, "appears a second time; each offset once");
        }
        offsets.push_back(static_cast<std::uint32_t>(value));
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

namespace {

// Chain mode feeds each call the register the one before returned: only a register form, or a
// copy, takes one.
bool chainable(const KernelEntry& e) { return e.register_kernel != nullptr || e.op == Operation::copy; }

void refuse_unchainable(const std::vector<const KernelEntry*>& chosen) {
    for (const KernelEntry* e : chosen) {
        if (chainable(*e)) continue;
        std::string names;
        for (const KernelEntry& c : measured_kernels()) {
            if (!chainable(c)) continue;
            if (!names.empty()) names += ", ";
            names += c.id;
        }
        bad("--mode chain", e->id,
            std::string("has no register form to chain (") +
                (e->op == Operation::crc32c ? "" : "population counts and reads have none; ") +
                "the kernels with one: " + names + ")");
    }
}

}  // namespace

std::vector<const KernelEntry*> select_kernels(const Options& options) {
    std::vector<const KernelEntry*> chosen;
    const auto op_ok = [&](const KernelEntry& e) { return !options.op || e.op == *options.op; };
    const bool chain = options.mode == Mode::chain && !options.list && !options.verify;
    if (options.patterns.empty()) {
        for (const KernelEntry& e : measured_kernels()) {
            if (op_ok(e) && (!chain || chainable(e))) chosen.push_back(&e);
        }
        if (chosen.empty() && chain) {
            bad("--mode chain", std::string("--op ") + describe_op(options.op),
                "population counts and reads have no register form to chain; chain mode times CRC-32C kernels and "
                "copies");
        }
        if (chosen.empty()) {
            bad("--op", describe_op(options.op), "this build has no kernel of that operation");
        }
        return chosen;
    }
    for (const std::string& pattern : options.patterns) {
        bool any = false, any_of_op = false;
        for (const KernelEntry& e : measured_kernels()) {
            if (!glob_match(pattern, e.id)) continue;
            any = true;
            if (!op_ok(e)) continue;
            any_of_op = true;
            if (std::find(chosen.begin(), chosen.end(), &e) == chosen.end()) chosen.push_back(&e);
        }
        if (!any) {
            bad("--kernels", pattern, "matches no kernel; --list shows them (patterns use * and ?)");
        }
        if (!any_of_op) {
            bad("--kernels", pattern, "matches only kernels of another operation than --op " + describe_op(options.op));
        }
    }
    // Catalogue order, whatever the order of the patterns.
    std::sort(chosen.begin(), chosen.end());
    if (chain) refuse_unchainable(chosen);
    return chosen;
}

Parsed parse_options(int argc, const char* const* argv) {
    Parsed parsed;
    Options& o = parsed.options;

    CLI::App app(
        "crcpop-sweep: every kernel of the catalogue over chosen sizes and offsets, timed "
        "with a bracket whose cost, resolution and noise are measured and shown.",
        "crcpop-sweep");
    app.allow_extras(true);  // unknown options are reported here, in one line
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.footer(
        "Exit status:\n"
        "  0  success\n"
        "  1  a kernel's result differed from its bit-at-a-time reference\n"
        "  2  bad input: one line on standard error names the value and what is allowed\n"
        "  3  a failure of the system (memory, the output file, pinning) or any other error, in one line");
    app.set_version_flag("--version", std::string("crcpop-sweep ") + CRCPOP_VERSION, "Print the version and exit");

    std::string kernels, op, sizes = "16..64M", offsets = "0", mode = "batch", samples = "31", budget = "0.1",
                             timer = timer_name(default_timer), format = "table", cpu, repetitions = "1", seed,
                             baseline;
    app.add_flag("--list", o.list,
                 "List the kernels: operation, method, needed extensions, reach, and whether this "
                 "processor can run each");
    app.add_option("--kernels", kernels,
                   "Glob patterns (* and ?) matching whole kernel ids, comma-separated; "
                   "default every kernel this processor can run");
    app.add_option("--op", op, "Only kernels of this operation: crc32c, popcount, read or copy");
    app.add_option("--sizes", sizes,
                   "Byte counts with optional K/M/G (binary), comma-separated; A..B is A, 2A, "
                   "4A, ... up to B; A..B+S is A, A+S, A+2S, ... up to B; A..B/K is K sizes per "
                   "doubling from A up to B, rounded to whole bytes; at most 256M")
        ->default_str("16..64M");
    app.add_option("--offset", offsets, "Start positions within a page, 0 to 4095, comma-separated")->default_str("0");
    app.add_option("--mode", mode,
                   "batch: back-to-back calls, throughput per call; call: each call alone, "
                   "its latency; chain: back-to-back calls of a CRC-32C kernel's register form (or a "
                   "copy), each from the register the one before returned")
        ->default_str("batch");
    app.add_option("--samples", samples, "Samples per cell, at least 1")->default_str("31");
    app.add_option("--repetitions", repetitions,
                   "Times each cell is measured, 1 to 1000; the aggregates are "
                   "then over the repetitions")
        ->default_str("1");
    app.add_flag("--interleave", o.interleave,
                 "Run the cells of all repetitions in a random order, so that the "
                 "machine's noise falls on every kernel alike");
    app.add_flag("--paired", o.paired,
                 "Time the kernels of each size and offset in turn within a repetition, one "
                 "sample of each after another in an order drawn per repetition, and give "
                 "the ratios of samples taken side by side");
    app.add_option("--baseline", baseline,
                   "With --paired: the kernel every ratio is against (its id); default "
                   "every two kernels");
    app.add_flag("--empty", o.empty,
                 "Also time the empty call, as each kernel is called, and give each kernel's "
                 "ticks and cycles per call above it (batch and call modes)");
    app.add_option("--seed", seed,
                   "The seed of --interleave's and --paired's orders, 0 to 18446744073709551615; "
                   "default from the clock, printed either way");
    app.add_option("--budget", budget,
                   "Seconds of sampling per cell before a cell stops short of --samples "
                   "(it always takes one)")
        ->default_str("0.1");
    app.add_option("--timer", timer,
                   "Counter bracket. x86 builds: rdtscp (LFENCE;RDTSC ... RDTSCP;LFENCE), lfence "
                   "(LFENCE;RDTSC;LFENCE at both ends) or cpuid (CPUID;RDTSC, as the report); "
                   "64-bit Arm builds: cntvct (ISB;MRS CNTVCT_EL0;ISB ... ISB;MRS CNTVCT_EL0)")
        ->default_str(timer_name(default_timer));
    app.add_flag("--cold", o.cold, "Flush the range from every cache level before each call (--mode call only)");
    app.add_option("--format", format, "table, csv or json (Google Benchmark's layout)")->default_str("table");
    app.add_option("--output", o.output, "Write to this file (whole, or not at all) instead of standard output");
    app.add_option("--cpu", cpu, "Logical processor to pin to; default the first the process may run on");
    app.add_flag("--verify", o.verify,
                 "Time nothing: check every selected kernel against a bit-at-a-time "
                 "reference over many lengths and offsets");

    // A flag takes no value: CLI11 would read --list=0 as the flag off (and start a timed sweep).
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        const std::size_t equals = arg.find('=');
        if (arg.substr(0, 2) != "--" || equals == std::string_view::npos) continue;
        for (const CLI::Option* option : app.get_options()) {
            if (option->get_expected_max() != 0) continue;
            for (const std::string& name : option->get_lnames()) {
                if (arg.substr(2, equals - 2) == name) {
                    bad("--" + name, arg.substr(equals + 1), "a flag takes no value; give --" + name + " alone");
                }
            }
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parsed.action = Parsed::Action::help;
        parsed.text = app.help();
        return parsed;
    } catch (const CLI::CallForVersion&) {
        parsed.action = Parsed::Action::version;
        parsed.text = std::string("crcpop-sweep ") + CRCPOP_VERSION + "\n";
        return parsed;
    } catch (const CLI::ArgumentMismatch& e) {
        // An option without its value, a flag given one, or an option given twice.
        std::string what = e.what();
        throw UsageError(what + "; each option once, each value right after its option");
    } catch (const CLI::ParseError& e) {
        throw UsageError(std::string(e.what()) + "; see --help");
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        if (first.size() > 1 && first[0] == '-') {
            throw UsageError("unknown option '" + first + "'; --help lists the options");
        }
        throw UsageError("unexpected argument '" + first + "'; every value follows its option");
    }

    if (app.count("--kernels")) {
        for (const std::string_view item : split_items(kernels, "--kernels", "patterns")) {
            o.patterns.emplace_back(item);
        }
    }
    if (app.count("--op")) {
        if (op == "crc32c") o.op = Operation::crc32c;
        else if (op == "popcount") o.op = Operation::popcount;
        else if (op == "read") o.op = Operation::read;
        else if (op == "copy") o.op = Operation::copy;
        else bad("--op", op, "allowed: crc32c, popcount, read, copy");
    }
    o.sizes = parse_sizes(sizes);
    o.offsets = parse_offsets(offsets);
    if (mode == "batch") o.mode = Mode::batch;
    else if (mode == "call") o.mode = Mode::call;
    else if (mode == "chain") o.mode = Mode::chain;
    else bad("--mode", mode, "allowed: batch, call, chain");
    {
        std::uint64_t n = 0;
        if (!parse_digits(repetitions, n) || n == 0 || n > max_repetitions) {
            bad("--repetitions", repetitions, "a number of repetitions, 1 to 1000");
        }
        o.repetitions = static_cast<std::uint32_t>(n);
    }
    if (app.count("--seed")) {
        // Every 64-bit value, with any number of leading zeros: the digits are checked against
        // overflow rather than saturated.
        std::uint64_t value = 0;
        bool ok = !seed.empty();
        for (const char c : seed) {
            const unsigned digit = static_cast<unsigned>(c - '0');
            if (c < '0' || c > '9' || value > (~std::uint64_t{0} - digit) / 10) {
                ok = false;
                break;
            }
            value = value * 10 + digit;
        }
        if (!ok) bad("--seed", seed, "a seed is a number from 0 to 18446744073709551615");
        if (!o.interleave && !o.paired) bad("--seed", seed, "only --interleave and --paired take a seed");
        o.seed = value;
    }
    {
        std::uint64_t n = 0;
        if (!parse_digits(samples, n)) bad("--samples", samples, "a number of samples, at least 1");
        if (n == 0) bad("--samples", samples, "at least 1 sample");
        if (n > 1000000) bad("--samples", samples, "at most 1000000 samples");
        o.samples = static_cast<std::uint32_t>(n);
    }
    {
        // Digits with at most one decimal point; strtod alone would take "inf", "1e9" or "0x1p3".
        const bool plain = !budget.empty() && budget.find_first_not_of("0123456789.") == std::string::npos &&
                           std::count(budget.begin(), budget.end(), '.') <= 1 && budget != ".";
        const double seconds = plain ? std::strtod(budget.c_str(), nullptr) : 0;
        if (!plain || seconds <= 0 || seconds > 3600) {
            bad("--budget", budget, "seconds per cell, more than 0 and at most 3600, like 0.5");
        }
        o.budget = seconds;
    }
    // Each build times with its own instruction set's counter; the other's brackets are named
    // as such.
#if defined(__aarch64__)
    if (timer == "cntvct") o.timer = Timer::cntvct;
    else if (timer == "rdtscp" || timer == "lfence" || timer == "cpuid")
        bad("--timer", timer, "an x86 counter bracket; this 64-bit Arm build times with cntvct");
    else bad("--timer", timer, "allowed: cntvct");
#else
    if (timer == "rdtscp") o.timer = Timer::rdtscp;
    else if (timer == "lfence") o.timer = Timer::lfence;
    else if (timer == "cpuid") o.timer = Timer::cpuid;
    else if (timer == "cntvct")
        bad("--timer", timer, "the 64-bit Arm counter bracket; allowed here: rdtscp, lfence, cpuid");
    else bad("--timer", timer, "allowed: rdtscp, lfence, cpuid");
#endif
    if (format == "table") o.format = Format::table;
    else if (format == "csv") o.format = Format::csv;
    else if (format == "json") o.format = Format::json;
    else bad("--format", format, "allowed: table, csv, json");
    if (o.list && o.verify) throw UsageError("--list and --verify: give one of them");
    if (o.cold && o.mode != Mode::call) {
        throw UsageError(std::string("--cold needs --mode call: a ") + mode_name(o.mode) +
                         "'s calls after the first find the range in cache");
    }
    if (app.count("--baseline")) {
        if (!o.paired) bad("--baseline", baseline, "only --paired takes a baseline");
        if (find_measured(baseline) == nullptr) bad("--baseline", baseline, "no kernel has this id; --list shows them");
        o.baseline = baseline;
    }
    if (o.empty && o.mode == Mode::chain) {
        throw UsageError("--empty needs --mode batch or call: the empty call has no register to chain");
    }
    if ((o.paired || o.empty) && (o.list || o.verify)) {
        throw UsageError(std::string(o.paired ? "--paired" : "--empty") +
                         " times kernels; --list and --verify time none");
    }
    if (app.count("--output") && o.output.empty()) bad("--output", o.output, "an empty file name");
    if (app.count("--cpu")) {
        std::uint64_t n = 0;
        if (!parse_digits(cpu, n) || n > 0xFFFFFFFFu) bad("--cpu", cpu, "the number of a logical processor");
        o.cpu = static_cast<std::uint32_t>(n);
    }
    return parsed;
}

}  // namespace crcpop::sweep
