// SPDX-License-Identifier: BSD-3-Clause
// crcpop-sum: the CRC-32C of files, one line each, or a check of such lines.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "careful_output/careful_output.h"
#include "crcpop/version.h"
#include "sum/digest.h"
#include "sum/format.h"
#include "sum/io.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace crcpop::sum {
namespace {

// Runs the command line: run parses and checks the options, then hands the file names to
// sum_files, or to check_lists when checking. Both open an Input per file and pass it to digest;
// sum_files prints the result, check_list compares it with the values parsed from a line. A file
// that can't be read is reported and the rest still go on, while the worst outcome is kept. These
// values are the process's exit codes, so their numbers are part of the interface described in the
// help footer.
enum Status { ok = 0, check_failed = 1, bad_usage = 2, unreadable = 3 };

// Filled by the parser in run and read-only afterwards. `settings` is completed after parsing,
// when threads, popcount and progress are copied in.
struct Options {
    std::vector<std::string> files;
    bool check = false, popcount = false, json = false;
    bool quiet = false, status = false, strict = false, warn = false, ignore_missing = false;
    Settings settings;
};

// Passing the name through report_name keeps a message on one line even when the name holds a
// newline.
void complain(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "crcpop-sum: %s: %s\n", report_name(name).c_str(), reason.c_str());
}

std::string list_name(const std::string& name) { return name == "-" ? "standard input" : name; }

// The status is never set back to ok, so one unreadable file among many still ends in 3 although
// the others are printed.
int sum_files(const Options& o) {
    int status = ok;
    for (const std::string& name : o.files) {
        Input in;
        Result r;
        // digest runs only after a successful open. An empty string means success, so `r` is
        // meaningful only when `error` is empty.
        std::string error = in.open(name) ? digest(in, report_name(name), o.settings, r) : in.error();
        if (!error.empty()) {
            complain(name, error);
            status = unreadable;
            continue;
        }
        if (o.json) {
            // The read pass computes no CRC; leaving the field out keeps a zero from looking like
            // a result.
            const bool read_only = o.settings.read_only;
            careful::write_stdout(
                json_line({name, r.bytes, read_only ? std::nullopt : std::optional<std::uint32_t>(r.crc),
                           o.popcount ? std::optional<std::uint64_t>(r.popcount) : std::nullopt, r.seconds}));
        } else {
            careful::write_stdout(
                checksum_line(r.crc, o.popcount ? std::optional<std::uint64_t>(r.popcount) : std::nullopt, name));
        }
    }
    return status;
}

// For 1 it gives "1 line is" and for 0 or 3 "0 lines are", so the verb can be part of the two
// forms.
std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One checksum list: each line's file read again and compared.
int check_list(const std::string& list, const Options& o) {
    // The list is read whole before its first line is checked. A read error therefore drops the
    // list entirely, rather than checking the part that did arrive.
    Input in;
    std::string text, error;
    if (in.open(list)) {
        std::vector<char> block(1 << 16);
        std::uint64_t at = 0;
        // `at` matters for a regular file; a stream ignores it. The break on a negative count
        // skips the increment, which would otherwise add -1 as a huge unsigned number.
        for (std::int64_t got; (got = in.read(block.data(), block.size(), at)) != 0;
             at += static_cast<std::uint64_t>(got)) {
            if (got < 0) {
                error = in.error();
                break;
            }
            text.append(block.data(), static_cast<std::size_t>(got));
        }
    } else {
        error = in.error();
    }
    if (!error.empty()) {
        complain(list, error);
        return unreadable;
    }
    // `line_number` counts blank and comment lines too, so warnings match an editor's numbering. A
    // proper line ends in one of three ways: skipped as missing, counted in `failed_reads`, or
    // counted in `verified`. `mismatched` is a subset of `verified`.
    std::uint64_t line_number = 0, proper = 0, misformatted = 0, mismatched = 0, failed_reads = 0, verified = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still checked: `end` becomes the size, `start` one past
        // it, and the loop stops.
        if (end == std::string::npos) end = text.size();
        // A view into `text`, which must not change while the loop runs. The parsed name is a copy
        // of its own.
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++line_number;
        if (line.empty() || line.front() == '#') continue;
        const std::optional<CheckLine> parsed = parse_check_line(line);
        if (!parsed) {
            ++misformatted;
            if (o.warn) {
                std::fprintf(stderr, "crcpop-sum: %s: %llu: improperly formatted CRC-32C checksum line\n",
                             list_name(list).c_str(), static_cast<unsigned long long>(line_number));
            }
            continue;
        }
        ++proper;
        Input file;
        Result r;
        // A copy per line, because the line decides whether bits are counted: a list may mix lines
        // with and without a count.
        Settings settings = o.settings;
        settings.popcount = parsed->popcount.has_value();
        if (!file.open(parsed->name)) {
            // Leaves both `failed_reads` and `verified` alone. A file that exists but can't be
            // opened does not get past here quietly.
            if (o.ignore_missing && file.missing()) continue;
            error = file.error();
        } else {
            // `error` is assigned on both paths, so a reason from an earlier line can't carry over
            // to this one.
            error = digest(file, report_name(parsed->name), settings, r);
        }
        if (!error.empty()) {
            complain(parsed->name, error);
            ++failed_reads;
            if (!o.status) careful::write_stdout(report_name(parsed->name) + ": FAILED open or read\n");
            continue;
        }
        // Verified means read and compared, whether or not it matched.
        ++verified;
        // A line without a count is judged by the CRC alone; with one, both must agree.
        const bool same = r.crc == parsed->crc && (!parsed->popcount || *parsed->popcount == r.popcount);
        if (!same) ++mismatched;
        if (!o.status && (!same || !o.quiet))
            careful::write_stdout(report_name(parsed->name) + (same ? ": OK\n" : ": FAILED\n"));
    }
    // Also reached for an empty list or one of comments only. It returns before the warnings, so a
    // list of nothing but malformed lines gets this message in place of their total.
    if (proper == 0) {
        std::fprintf(stderr, "crcpop-sum: %s: no properly formatted checksum lines found\n", list_name(list).c_str());
        return check_failed;
    }
    if (!o.status) {
        if (misformatted) {
            std::fprintf(stderr, "crcpop-sum: WARNING: %s improperly formatted\n",
                         plural(misformatted, "line is", "lines are").c_str());
        }
        if (failed_reads) {
            std::fprintf(stderr, "crcpop-sum: WARNING: %s could not be read\n",
                         plural(failed_reads, "listed file", "listed files").c_str());
        }
        if (mismatched) {
            std::fprintf(stderr, "crcpop-sum: WARNING: %s did NOT match\n",
                         plural(mismatched, "computed checksum", "computed checksums").c_str());
        }
        if (o.ignore_missing && verified == 0 && failed_reads == 0 && mismatched == 0) {
            std::fprintf(stderr, "crcpop-sum: %s: no file was verified\n", list_name(list).c_str());
        }
    }
    // A failed read outranks a mismatch: a list with one of each returns 3, not 1.
    if (failed_reads) return unreadable;
    // The last condition catches a list whose files were all skipped as missing, which would
    // otherwise pass with nothing compared.
    if (mismatched || (o.strict && misformatted) || (o.ignore_missing && verified == 0)) return check_failed;
    return ok;
}

int check_lists(const Options& o) {
    int status = ok;
    for (const std::string& list : o.files) {
        const int s = check_list(list, o);
        // unreadable replaces any earlier status and check_failed replaces only ok, so results 1,
        // 3, 1 end as 3 whatever the order of the lists.
        if (s == unreadable || (s == check_failed && status == ok)) status = s;
    }
    return status;
}

// Byte counts of the hidden options: digits with an optional K, M or G (binary).
std::uint64_t parse_bytes(const std::string& text, const char* option) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    // Stopping once n reaches 2^50 keeps the next multiplication far inside 64 bits. Digits left
    // over fall into the suffix and are refused there.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < (std::uint64_t{1} << 50); ++i) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    const std::string suffix = text.substr(i);
    // The suffix must be exactly one of these, in upper case: "64K" gives 64 shifted by 10, or
    // 65536, while "64KB" and "64k" are refused.
    const int shift = suffix.empty() ? 0 : suffix == "K" ? 10 : suffix == "M" ? 20 : suffix == "G" ? 30 : -1;
    // The negative shift is ruled out before it is used. The limit is shifted down instead of n
    // being shifted up, so nothing overflows: the result may reach 2^40, making 1024G the largest
    // G value and 1025G an error.
    if (i == 0 || shift < 0 || n > (std::uint64_t{1} << 40) >> shift) {
        // A ParseError to CLI11, so the call has to sit inside run's first try block to end as bad
        // usage.
        throw CLI::ValidationError(option, "'" + text + "': a byte count with an optional K, M or G");
    }
    return n << shift;
}

// Works in two stages with separate handlers: whatever is wrong with the arguments ends in the
// first try block, before any input is opened, and a failure of standard output during the work
// ends in the second.
int run(int argc, const char* const* argv) {
    careful::prepare_standard_streams();
    Options o;
    CLI::App app(
        "crcpop-sum: print or check CRC-32C (Castagnoli) checksums of files.\n"
        "With no FILE, or when FILE is -, read standard input.",
        "crcpop-sum");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", std::string("crcpop-sum ") + CRCPOP_VERSION, "Print the version and exit");
    app.footer(
        "Each line is `HEX  NAME`: the CRC-32C in 8 lower-case hex digits, two spaces and the name\n"
        "(with --popcount `HEX  COUNT  NAME`); a name holding a newline or a backslash is written\n"
        "with \\n and \\\\, the line then starting with a backslash.\n\n"
        "Exit status:\n"
        "  0  every file was read (and with --check, every checksum matched)\n"
        "  1  a checksum did not match, or a list had no checksum line, every file being read\n"
        "  2  bad usage\n"
        "  3  a file could not be read, or standard output could not be written");
    app.add_option("FILE", o.files, "Files to checksum (with --check, checksum lists)");
    app.add_flag("-c,--check", o.check, "Read checksum lines from the FILEs and check the files they name");
    app.add_flag("--popcount", o.popcount, "Also print the number of set bits: HEX  COUNT  NAME");
    app.add_flag("--json", o.json, "One JSON object per line per file: name, bytes, crc32c, popcount, seconds");
    unsigned threads = usable_processors();
    // Keeps the default inside the range the option accepts and the help text states, on machines
    // with more processors than that.
    if (threads > 1024) threads = 1024;
    app.add_option("--threads", threads,
                   "Threads a large file is split across, 1 to 1024; default the "
                   "processors this process may run on")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u))
        ->default_str(std::to_string(threads));
    app.add_flag("--ignore-missing", o.ignore_missing,
                 "With --check: say nothing of a listed file that does not exist");
    app.add_flag("-q,--quiet", o.quiet, "With --check: print no OK line");
    app.add_flag("--status", o.status, "With --check: print nothing; the exit status tells");
    app.add_flag("--strict", o.strict, "With --check: exit 1 for an improperly formatted line");
    app.add_flag("-w,--warn", o.warn, "With --check: warn of each improperly formatted line");
    // For the bench and the tests: the read pass, and mapped windows, the split and window sizes.
    std::string min_piece, window;
    // An empty group name hides an option from the help while it still parses.
    app.add_flag("--read-pass", o.settings.read_only)->group("");
    app.add_flag("--map", o.settings.map)->group("");
    app.add_option("--min-piece", min_piece)->group("");
    app.add_option("--window", window)->group("");

    try {
        app.parse(argc, argv);
        if (!min_piece.empty()) o.settings.min_piece = parse_bytes(min_piece, "--min-piece");
        if (!window.empty()) {
            o.settings.window = parse_bytes(window, "--window");
            // Zero is refused although Settings uses it for the automatic choice; that is had by
            // leaving the option out. 128K passes; 96K leaves a remainder of 32768 and fails.
            if (o.settings.window == 0 || o.settings.window % map_granularity) {
                throw CLI::ValidationError("--window", "a multiple of 64K");
            }
        }
        for (const char* option : {"--ignore-missing", "--quiet", "--status", "--strict", "--warn"}) {
            // Goes by whether the option was given, not by its value, so one list of names covers
            // them all.
            if (!o.check && app.count(option)) {
                throw CLI::ValidationError(std::string(option), "meaningful only with --check");
            }
        }
        // The read pass computes no checksum, so only its JSON, which has none, shows it.
        if (o.settings.read_only && (!o.json || o.check)) {
            throw CLI::ValidationError("--read-pass", "only with --json, without --check");
        }
        for (const char* option : {"--popcount", "--json"}) {
            if (o.check && app.count(option)) {
                throw CLI::ValidationError(std::string(option),
                                           "meaningless with --check (the lines say what to check)");
            }
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 signals help and version by exceptions derived from ParseError, so their handlers
        // must stand before that one or both would end as bad usage.
        std::fputs(app.help().c_str(), stdout);
        // Output is buffered, so a full disk or closed pipe may show only at the flush; it then
        // gives 3.
        return std::fflush(stdout) == 0 ? ok : unreadable;
    } catch (const CLI::CallForVersion&) {
        std::printf("crcpop-sum %s\n", CRCPOP_VERSION);
        return std::fflush(stdout) == 0 ? ok : unreadable;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "crcpop-sum: %s\nTry 'crcpop-sum --help' for more information.\n", e.what());
        return bad_usage;
    }
    o.settings.threads = threads;
    // Serves sum_files; check_list overrides it for each line.
    o.settings.popcount = o.popcount;
    o.settings.progress = stderr_is_terminal() && !o.status;
    // Applies to both modes: with no FILE, --check reads its list from standard input.
    if (o.files.empty()) o.files.push_back("-");
    // Has to come before the first checksum or report line is written.
    binary_stdout();
    try {
        return o.check ? check_lists(o) : sum_files(o);
    } catch (const careful::OutputError& e) {
        std::fprintf(stderr, "crcpop-sum: %s\n", e.what());
        return unreadable;
    }
}

}  // namespace
}  // namespace crcpop::sum

#ifdef _WIN32
// The arguments as Windows holds them, in UTF-16, passed on in UTF-8: every name reaches the
// file system as it was typed, whatever the code page.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // A length of -1 makes the count include the terminator, hence n - 1 below: "ab" gives 3
        // and a string of 2. A failed conversion gives 0 and an empty argument, keeping the later
        // ones in position.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), n, nullptr, nullptr);
        args.push_back(std::move(s));
    }
    // Built in a second loop because these pointers go into the strings of `args`: growing that
    // vector could move them. `args` must also outlive the call to run.
    std::vector<const char*> argv;
    for (const std::string& s : args) argv.push_back(s.c_str());
    return crcpop::sum::run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return crcpop::sum::run(argc, argv); }
#endif
