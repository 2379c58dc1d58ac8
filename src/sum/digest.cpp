// SPDX-License-Identifier: BSD-3-Clause
#include "sum/digest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "crcpop/crcpop.hpp"

namespace crcpop::sum {

namespace {

using Clock = std::chrono::steady_clock;

// Each call takes a span that stays in the core's L2, so that the population count, when asked,
// reads what the CRC-32C just brought in.
constexpr std::size_t step = 256 * 1024;
constexpr std::size_t stream_block = 1 << 20;

// Rounds up: ceil_div(10, 4) is 13 / 4 = 3. The sum a + b - 1 must fit in 64 bits.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Every byte loaded, folded into a value the caller keeps: the read pass's work and no more.
std::uint64_t read_all(const std::byte* p, std::size_t n) {
    using Vector = std::uint64_t __attribute__((vector_size(16)));
    // Four separate accumulators keep the loads of one round from waiting on each other's OR.
    Vector a{}, b{}, c{}, d{};
    std::size_t i = 0;
    // Whole 64-byte rounds only; for n = 100 one round runs and the last 36 bytes go singly below.
    // The memcpy calls are loads that need no alignment.
    for (; i + 64 <= n; i += 64) {
        Vector x, y, z, w;
        std::memcpy(&x, p + i, 16);
        std::memcpy(&y, p + i + 16, 16);
        std::memcpy(&z, p + i + 32, 16);
        std::memcpy(&w, p + i + 48, 16);
        a |= x;
        b |= y;
        c |= z;
        d |= w;
    }
    a |= b | c | d;
    std::uint64_t r = a[0] | a[1];
    for (; i < n; ++i) r |= static_cast<std::uint64_t>(p[i]);
    return r;
}

// State common to all pieces of one file. `done` counts bytes finished, holes included; `stop` is
// raised by a piece that fails, so that the others give up early. It lives in digest's frame, so
// the threads must be joined before digest returns.
struct Shared {
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
};

// One range [begin, end) of the file and what was found in it. Its CRC starts from 0, independent
// of the bytes before it, which is what lets pieces run in any order and be combined later. Only
// the thread running the piece writes here; digest reads the results after the join.
struct Piece {
    Input* in = nullptr;
    const Settings* settings = nullptr;
    Shared* shared = nullptr;
    std::uint64_t begin = 0, end = 0, window = 0;
    std::uint32_t crc = 0;
    std::uint64_t popcount = 0;
    std::uint64_t folded = 0;
    std::string error;
    bool shrank = false;
};

// The arguments of scan in one object, since guarded passes its function a single pointer.
struct View {
    Piece* piece;
    const std::byte* data;
    std::size_t n;
};

// Adds one mapped window or one read block to the piece's running results. On `stop` it returns
// with the span unfinished, leaving a CRC that covers only part of the piece.
void scan(void* p) {
    View& v = *static_cast<View*>(p);
    Piece& piece = *v.piece;
    for (std::size_t at = 0; at < v.n; at += step) {
        const std::size_t n = std::min(step, v.n - at);
        if (piece.settings->read_only) {
            piece.folded |= read_all(v.data + at, n);
        } else {
            piece.crc = crcpop_crc32c_extend(piece.crc, v.data + at, n);
            if (piece.settings->popcount) piece.popcount += crcpop_popcount(v.data + at, n);
        }
        // Relaxed order is enough: the count steers only the progress display, and the results
        // themselves are published by the join.
        piece.shared->done.fetch_add(n, std::memory_order_relaxed);
        if (piece.shared->stop.load(std::memory_order_relaxed)) return;
    }
}

// Through mapped windows: a page past a new end is caught by the guard.
void map_piece(Piece& piece) {
    // Offsets advance by whole windows from piece.begin, a multiple of map_granularity, so they
    // stay multiples of it as long as the window is one. A 150 MiB piece with 64 MiB windows is
    // mapped as 64, 64 and 22.
    for (std::uint64_t at = piece.begin; at < piece.end && !piece.shared->stop.load();) {
        const auto n = static_cast<std::size_t>(std::min(piece.window, piece.end - at));
        const std::byte* data = piece.in->map(at, n, &piece.error);
        if (!data) {
            piece.shared->stop = true;
            return;
        }
        // The hook runs with the window mapped but not yet scanned.
        if (piece.settings->hook) piece.settings->hook(piece.settings->hook_context);
        View view{&piece, data, n};
        const bool whole = guarded(scan, &view);
        // Unmapped before the outcome is looked at, so that a window cut short is released too.
        Input::unmap(data, n);
        if (!whole) {
            piece.shrank = true;
            piece.shared->stop = true;
            return;
        }
        at += n;
    }
}

// Read in blocks of a size that stays in the core's L2 for the CRC-32C that follows: faster than
// mapping, whose page-table work costs more than the copy. A short read is the file's new end.
void read_piece(Piece& piece) {
    // One block per piece, so threads share no buffer. Plain new leaves the bytes unset, which is
    // fine because scan sees only what read has filled.
    std::unique_ptr<std::byte[]> buffer(new std::byte[step]);
    std::uint64_t data_end = 0;  // where the run of data being read ends
    for (std::uint64_t at = piece.begin; at < piece.end && !piece.shared->stop.load();) {
        if (at >= data_end) {
            // A hole of a sparse file is zeros: the CRC-32C steps over it without a read.
            const std::uint64_t data = std::min(piece.in->data_from(at), piece.end);
            // A hole running past the piece was cut at piece.end above, so the next piece counts
            // its own share. The population count needs no step here, as zeros add nothing to it.
            if (data > at) {
                if (!piece.settings->read_only) piece.crc = crc32c_zeros(piece.crc, data - at);
                // Skipped bytes count as done; without them digest's progress loop would not see
                // `done` reach the file's size.
                piece.shared->done.fetch_add(data - at, std::memory_order_relaxed);
                at = data;
                continue;
            }
            // At least one byte past `at`, whatever hole_from answers, so that `want` below cannot
            // be 0 and the loop moves on.
            data_end = std::max(piece.in->hole_from(at), at + 1);
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({step, piece.end - at, data_end - at}));
        std::size_t have = 0;
        // A read may give less than was asked, so it is repeated until the block is full. Only a
        // result of 0 means the file ended before the expected byte.
        while (have < want) {
            const std::int64_t got = piece.in->read(buffer.get() + have, want - have, at + have);
            if (got < 0) piece.error = piece.in->error();
            if (got == 0) piece.shrank = true;
            if (got <= 0) {
                piece.shared->stop = true;
                return;
            }
            have += static_cast<std::size_t>(got);
        }
        if (piece.settings->hook) piece.settings->hook(piece.settings->hook_context);
        View view{&piece, buffer.get(), want};
        // Called without the guard, since the bytes are in this piece's own memory. `want` is at
        // most `step`, so scan makes one pass.
        scan(&view);
        at += want;
    }
}

// Takes a void pointer because it is handed to Thread; digest also calls it directly.
void run_piece(void* p) {
    Piece& piece = *static_cast<Piece*>(p);
    if (piece.settings->map) {
        map_piece(piece);
    } else {
        read_piece(piece);
    }
}

// 1000 gives "1000 B" and 1536 gives "1.50 KiB". Division stops at the last unit, so larger values
// stay in PiB.
std::string human_bytes(double n) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int u = 0;
    while (n >= 1024 && u < 5) {
        n /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u ? "%.2f %s" : "%.0f %s", n, units[u]);
    return text;
}

// One line on standard error, rewritten in place, once the file has taken a second.
class Progress {
public:
    // A total of 0 means the size is unknown, and the line then shows neither "of" nor the time
    // left.
    Progress(bool enabled, const std::string& shown, std::uint64_t total)
        : enabled_(enabled), shown_(shown), total_(total), start_(Clock::now()) {}
    ~Progress() {
        // Blanks over the longest line printed; nothing is written if no line ever was.
        if (width_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    }
    void update(std::uint64_t done) {
        if (!enabled_) return;
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // Callers may call as often as they like: nothing is shown in the first second, and later
        // lines are at least 200 ms apart.
        if (elapsed < 1.0 || now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double rate = static_cast<double>(done) / elapsed;
        std::string line = shown_ + ": " + human_bytes(static_cast<double>(done));
        if (total_) line += " of " + human_bytes(static_cast<double>(total_));
        char text[96];
        std::snprintf(text, sizeof text, ", %.2f GB/s", rate / 1e9);
        line += text;
        // `done` can pass the total when a file grows, and the unsigned difference below would
        // then wrap.
        if (total_ && rate > 0 && done <= total_) {
            // Rounded to the nearest second; 125 prints as 2:05.
            const auto left = static_cast<unsigned long>(static_cast<double>(total_ - done) / rate + 0.5);
            std::snprintf(text, sizeof text, ", %lu:%02lu left", left / 60, left % 60);
            line += text;
        }
        // Covers the tail of a longer earlier line: after 60 characters, a line of 55 gets 5
        // blanks.
        const std::size_t pad = width_ > line.size() ? width_ - line.size() : 0;
        std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
        std::fflush(stderr);
        width_ = std::max(width_, line.size());
    }

private:
    bool enabled_;
    std::string shown_;
    std::uint64_t total_;
    Clock::time_point start_, last_{};
    std::size_t width_ = 0;
};

// Used for both signs of shrinking: a piece that met the end too early, and the size check that
// closes digest.
constexpr const char* shrank = "file shrank while it was read";

// From `offset` to the end, in blocks: a stream, or what a regular file gained while it was read.
std::string read_rest(Input& in, std::uint64_t offset, const Settings& settings, Result& result, Progress& progress) {
    // Continues from what `result` already holds: zero for a stream, the combined pieces for a
    // regular file.
    std::vector<std::byte> buffer(stream_block);
    std::uint64_t folded = 0;
    while (true) {
        const std::int64_t got = in.read(buffer.data(), buffer.size(), offset);
        if (got < 0) return in.error();
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        if (settings.read_only) {
            folded |= read_all(buffer.data(), n);
        } else {
            result.crc = crcpop_crc32c_extend(result.crc, buffer.data(), n);
            if (settings.popcount) result.popcount += crcpop_popcount(buffer.data(), n);
        }
        offset += n;
        result.bytes += n;
        progress.update(result.bytes);
    }
    if (settings.read_only) result.crc ^= static_cast<std::uint32_t>(folded ^ (folded >> 32));  // keeps its loads
    return {};
}

std::uint64_t default_window(unsigned threads) {
    constexpr std::uint64_t most = std::uint64_t{64} << 20;
    // With 64-bit pointers address space is plentiful, so the thread count does not matter.
    if (sizeof(void*) >= 8) return most;
    // A 32-bit address space holds every thread's window at once in half a gigabyte.
    const std::uint64_t share = (std::uint64_t{512} << 20) / threads / map_granularity * map_granularity;
    // 4 threads would get 128 MiB each and are held to 64. The lower bound keeps a window from
    // rounding down to 0 when there are very many threads.
    return std::clamp(share, map_granularity, most);
}

}  // namespace

// As many pieces as threads, but fewer if they would fall below min_piece: 10 MiB with a 4 MiB
// minimum and 8 threads gives 10 / 4 = 2 pieces of 5 MiB. `threads` must be at least 1.
std::uint64_t piece_length(std::uint64_t size, unsigned threads, std::uint64_t min_piece) {
    const std::uint64_t pieces = std::clamp<std::uint64_t>(size / std::max<std::uint64_t>(min_piece, 1), 1, threads);
    // Rounding up to the granularity makes every piece start on a multiple of it, and can only
    // lower the number of pieces.
    return ceil_div(ceil_div(size, pieces), map_granularity) * map_granularity;
}

// Returns an empty string on success, otherwise the message. A regular file is scanned in pieces
// that are then combined, and read_rest picks up from there; a stream, or a file whose trial
// mapping fails, goes through read_rest from offset 0.
std::string digest(Input& in, const std::string& shown, const Settings& settings, Result& result) {
    const auto start = Clock::now();
    result = Result{};
    Progress progress(settings.progress, shown, in.size());
    std::uint64_t offset = 0;
    std::string error;
    if (in.kind() == Input::Kind::regular) {
        const std::uint64_t size = in.size();
        const std::uint64_t length = piece_length(size, settings.threads, settings.min_piece);
        const std::uint64_t window = settings.window ? settings.window : default_window(settings.threads);
        Shared shared;
        // Sized once and not resized, because the threads hold pointers to its elements.
        std::vector<Piece> pieces(ceil_div(size, length));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            Piece& p = pieces[i];
            p.in = &in;
            p.settings = &settings;
            p.shared = &shared;
            p.begin = i * length;
            p.end = std::min(size, p.begin + length);
            p.window = window;
        }
        // A file the system cannot map (some special file systems) is read as a stream instead.
        std::string why;
        const std::size_t probe = static_cast<std::size_t>(std::min(size, map_granularity));
        const std::byte* view = settings.map ? in.map(0, probe, &why) : nullptr;
        if (view) Input::unmap(view, probe);
        if (view || !settings.map) {
            std::vector<std::unique_ptr<Thread>> threads;
            // A single piece runs on this thread, unless progress is wanted: then this thread must
            // be free to draw it.
            if (pieces.size() == 1 && !settings.progress) {
                run_piece(&pieces[0]);
            } else {
                for (Piece& p : pieces) {
                    threads.push_back(std::make_unique<Thread>(run_piece, &p));
                    if (!threads.back()->ok()) run_piece(&p);  // no thread to be had: this one does it
                }
                if (settings.progress) {
                    // `stop` is tested too, since after a failure `done` may never reach the size.
                    while (shared.done.load() < size && !shared.stop.load()) {
                        progress.update(shared.done.load());
                        sleep_milliseconds(50);
                    }
                }
                for (auto& t : threads) t->join();
            }
            // All pieces are checked before any is combined: one that merely obeyed `stop` carries
            // no error of its own, yet its CRC is incomplete.
            for (const Piece& p : pieces) {
                if (p.shrank) return shrank;
                if (!p.error.empty()) return p.error;
            }
            std::uint64_t folded = 0;
            for (const Piece& p : pieces) {
                // Must run in file order: combine appends a part of the given length to what comes
                // before it. The counts could be added in any order.
                result.crc = crcpop_crc32c_combine(result.crc, p.crc, p.end - p.begin);
                result.popcount += p.popcount;
                folded |= p.folded;
            }
            if (settings.read_only) result.crc = static_cast<std::uint32_t>(folded ^ (folded >> 32));
            // read_rest now sees only bytes added since the size was taken, usually none.
            offset = size;
            result.bytes = size;
        }
    }
    error = read_rest(in, offset, settings, result, progress);
    if (!error.empty()) return error;
    if (in.kind() == Input::Kind::regular) {
        const std::int64_t now = in.current_size();
        // Catches a file cut after its bytes were read: 1000 read and 900 now is an error. A
        // negative size means it could not be had, and the check is skipped.
        if (now >= 0 && static_cast<std::uint64_t>(now) < result.bytes) return shrank;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {};
}

}  // namespace crcpop::sum
