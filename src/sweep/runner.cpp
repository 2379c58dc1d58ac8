// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "registry/registry.h"
#include "sweep/buffer_bytes.h"
#include "sweep/progress.h"
#include "sweep/reference.h"
#include "sweep/system.h"
#include "sweep/timing.h"

namespace crcpop::sweep {

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(v));
    return text;
}

std::string where(const KernelEntry& k, std::uint32_t size, std::uint32_t offset) {
    return std::string(k.id) + " at size " + std::to_string(size) + ", offset " + std::to_string(offset);
}

// What a cell's calls must give: the operation's value over the range, and for CRC-32C the bare
// register from all ones, which chain mode steps.
struct Want {
    std::uint32_t value = 0, crc_register = 0;
};

// The references of one operation: per offset, the values at every size, from one pass.
std::vector<std::vector<Want>> references(Operation op, const std::vector<std::uint32_t>& sizes,
                                          const std::vector<std::uint32_t>& offsets, const std::uint8_t* buffer) {
    std::vector<std::vector<Want>> values;
    for (const std::uint32_t offset : offsets) {
        RunningReference ref(op);
        std::uint32_t fed = 0;
        std::vector<Want> at;
        for (const std::uint32_t size : sizes) {
            ref.feed(buffer + offset + fed, size - fed);
            fed = size;
            at.push_back({ref.value(), ref.crc_register()});
        }
        values.push_back(std::move(at));
    }
    return values;
}

constexpr double warm_up_ticks = 200000;
constexpr std::uint32_t chain_start = 0xFFFFFFFFu;

struct Timers {
    CallTimer call;
    BatchTimer batch;
    ChainTimer chain;
    CopyTimers copy;
};

// What a copy's calls must give: the register after the bytes (memcpy alone: the one it was
// given), and the CRC-32C the cell shows.
Want copy_want(const KernelEntry& k, const Want& crc) { return k.copy_alone ? Want{0, chain_start} : crc; }

// One repetition of one cell; the first of the cell's repetitions to run also chooses its k.
// A copy's calls go from the source p to dst, and are held to the copy's bytes too.
class Measurement {
public:
    Measurement(const Context& c, const Timers& t, Cell& cell, const std::uint8_t* p, std::uint8_t* dst,
                const Want& want)
        : c_(c), t_(t), cell_(cell), p_(p), dst_(dst), want_(want) {
        // Read through a volatile so that no call is resolved, inlined or hoisted at build time.
        Kernel volatile kernel = cell.kernel->kernel;
        RegisterKernel volatile register_kernel = cell.kernel->register_kernel;
        CopyKernel volatile copy_kernel = cell.kernel->copy_kernel;
        kernel_ = kernel;
        register_kernel_ = register_kernel;
        copy_kernel_ = copy_kernel;
        if (copy_kernel_ != nullptr) want_ = copy_want(*cell.kernel, want);
    }

    // "" or the failure's line.
    std::string run(Repetition& rep, bool choose_k) {
        if (std::string failed = prepare(choose_k); !failed.empty()) return failed;
        const auto budget_ns = static_cast<std::uint64_t>(c_.budget_seconds * 1e9);
        const std::uint64_t start = monotonic_ns();
        for (std::uint32_t s = 0; s < c_.samples; ++s) {
            if (s > 0 && monotonic_ns() - start >= budget_ns) {
                rep.capped = true;
                break;
            }
            if (std::string failed = sample(rep, s); !failed.empty()) return failed;
        }
        rep.summary = summarize(rep.figures);
        return {};
    }

    // The warm-up (caches, predictors and clock settle), and with choose_k the calls per sample.
    std::string prepare(bool choose_k) {
        const std::uint32_t size = cell_.size;
        // The fastest call sizes the batch. At least two calls: a first one may do work of its own
        // (the library's resolves its dispatch), and alone it would stand for every later one and
        // leave a batch of one call.
        std::uint64_t fewest_call = ~std::uint64_t{0};
        double spent = 0;
        for (int calls = 0; calls < 2 || (spent < warm_up_ticks && calls < 10000); ++calls) {
            std::uint64_t t = 0;
            if (c_.mode == Mode::chain) {
                std::uint32_t end = 0;
                t = copy_kernel_ ? t_.copy.chain(copy_kernel_, dst_, p_, size, 1, chain_start, &end)
                                 : t_.chain(register_kernel_, p_, size, 1, chain_start, &end);
                if (end != want_.crc_register) {
                    return failure() + ": the register form returned " + hex(end) + " from " + hex(chain_start) +
                           " where the reference gives " + hex(want_.crc_register);
                }
            } else {
                std::uint32_t r = 0;
                t = call(r);
                if (r != called_want()) {
                    return failure() + ": returned " + hex(r) + " where the reference gives " + hex(called_want());
                }
            }
            fewest_call = std::min(fewest_call, t);
            spent += static_cast<double>(t);
        }
        // The empty call of a copy copies nothing.
        if (copy_kernel_ && !is_empty_call(*cell_.kernel) && std::memcmp(dst_, p_, size) != 0) {
            return failure() + ": the copy's bytes differ from the source's";
        }
        if (choose_k) {
            if (c_.mode != Mode::call && static_cast<double>(fewest_call) < batch_sample_ticks) {
                // A single call's ticks are mostly bracket at small sizes, so k is found by
                // timing batches, growing until one spans the target.
                std::uint32_t k = 1;
                for (int round = 0; round < 40; ++round) {
                    double t = 0;
                    const std::string failed = repeated(k, t, "a call of the search for calls per sample");
                    if (!failed.empty()) return failed;
                    if (t >= batch_sample_ticks) break;
                    const double grow = t > 0 ? std::clamp(1.2 * batch_sample_ticks / t, 1.1, 16.0) : 16.0;
                    k = static_cast<std::uint32_t>(std::min(1e7, std::ceil(k * grow)));
                }
                cell_.k = k;
            }
            cell_.resolution = c_.counter_step / cell_.k;
        }
        return {};
    }

    // Sample s (from 0) of the repetition, appended to its figures.
    std::string sample(Repetition& rep, std::uint32_t s) {
        const std::uint32_t size = cell_.size;
        double figure;
        if (c_.mode == Mode::call) {
            if (c_.cold) {
                flush_range(p_, size);
                if (copy_kernel_) flush_range(dst_, size);
            }
            std::uint32_t r = 0;
            const std::uint64_t t = call(r);
            if (r != called_want()) {
                return failure() + ": sample " + std::to_string(s + 1) + " returned " + hex(r) +
                       " where the reference and the earlier calls give " + hex(called_want());
            }
            figure = static_cast<double>(t) - c_.bracket_ticks;
        } else {
            double t = 0;
            const std::string failed = repeated(cell_.k, t, "a call of sample " + std::to_string(s + 1));
            if (!failed.empty()) return failed;
            figure = (t - c_.bracket_ticks) / cell_.k;
        }
        // Under one counter step the figure says only that the call took less than that.
        const bool below = figure <= 0 || figure < cell_.resolution;
        rep.figures.push_back(std::max(figure, 0.0));
        rep.below.push_back(below ? 1 : 0);
        return {};
    }

private:
    std::string failure() const { return where(*cell_.kernel, cell_.size, cell_.offset); }

    // One timed call; a copy's returns the register after the bytes, from all ones.
    std::uint64_t call(std::uint32_t& r) const {
        return copy_kernel_ ? t_.copy.call(copy_kernel_, dst_, p_, cell_.size, &r)
                            : t_.call(kernel_, p_, cell_.size, &r);
    }
    std::uint32_t called_want() const { return copy_kernel_ ? want_.crc_register : want_.value; }

    // k back-to-back calls, or a chain of k, timed and checked; `what` names them in a failure.
    std::string repeated(std::uint32_t k, double& ticks, const std::string& what) {
        if (c_.mode == Mode::chain) {
            std::uint32_t end = 0;
            ticks = static_cast<double>(copy_kernel_
                                            ? t_.copy.chain(copy_kernel_, dst_, p_, cell_.size, k, chain_start, &end)
                                            : t_.chain(register_kernel_, p_, cell_.size, k, chain_start, &end));
            const std::uint32_t expected = cell_.kernel->copy_alone
                                               ? chain_start
                                               : chained_register(chain_start, want_.crc_register, cell_.size, k);
            if (end != expected) {
                return failure() + ": a chain of " + std::to_string(k) + " calls (" + what + ") ended at " + hex(end) +
                       " where the reference chained the same way gives " + hex(expected);
            }
            return {};
        }
        std::uint32_t mismatch = 0;
        ticks = static_cast<double>(copy_kernel_
                                        ? t_.copy.batch(copy_kernel_, dst_, p_, cell_.size, k, called_want(), &mismatch)
                                        : t_.batch(kernel_, p_, cell_.size, k, called_want(), &mismatch));
        if (mismatch != 0) {
            return failure() + ": " + what + " returned other than " + hex(called_want()) +
                   ", which the reference and the earlier calls give";
        }
        return {};
    }

    const Context& c_;
    const Timers& t_;
    Cell& cell_;
    const std::uint8_t* p_;
    std::uint8_t* dst_;
    Want want_;
    Kernel kernel_ = nullptr;
    RegisterKernel register_kernel_ = nullptr;
    CopyKernel copy_kernel_ = nullptr;
};

}  // namespace

std::vector<std::uint32_t> shuffled(std::uint32_t count, std::uint64_t seed) {
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    std::uint64_t word = 0;
    for (std::uint32_t i = count; i > 1; --i) {
        // A draw below 2^64 mod i is redrawn, so that every j below i is equally likely.
        const std::uint64_t threshold = (0 - std::uint64_t{i}) % i;
        std::uint64_t v;
        do {
            v = splitmix64_word(seed, word++);
        } while (v < threshold);
        std::swap(order[i - 1], order[v % i]);
    }
    return order;
}

std::string measure(const Context& context, bool show_progress, const std::vector<const KernelEntry*>& kernels,
                    const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& offsets,
                    const std::uint8_t* buffer, std::uint8_t* destination, std::vector<Cell>& cells) {
    std::vector<std::vector<Want>> expected[operation_count];
    for (const KernelEntry* k : kernels) {
        auto& table = expected[static_cast<int>(k->op)];
        if (table.empty() && !is_empty_call(*k)) table = references(k->op, sizes, offsets, buffer);
    }
    // The empty call returns 0 (a copy's, the register it was given) at every size.
    const Want empty_want{0, chain_start};
    const auto want_of = [&](const KernelEntry& k, std::uint32_t oi, std::uint32_t si) -> const Want& {
        return is_empty_call(k) ? empty_want : expected[static_cast<int>(k.op)][oi][si];
    };
    const Timers timers{call_timer(context.timer), batch_timer(context.timer), chain_timer(context.timer),
                        copy_timers(context.timer)};
    const std::uint32_t repetitions = std::max<std::uint32_t>(context.repetitions, 1);

    // Cells by kernel, then size, then offset; a group is one size and offset, every kernel at it.
    const auto groups = static_cast<std::uint32_t>(sizes.size() * offsets.size());
    const std::size_t first = cells.size();
    for (const KernelEntry* entry : kernels) {
        for (std::uint32_t si = 0; si < sizes.size(); ++si) {
            for (std::uint32_t oi = 0; oi < offsets.size(); ++oi) {
                Cell cell;
                cell.kernel = entry;
                cell.size = sizes[si];
                cell.offset = offsets[oi];
                const Want& want = want_of(*entry, oi, si);
                cell.result = entry->op == Operation::copy ? copy_want(*entry, want).value : want.value;
                cell.repetitions.resize(repetitions);
                cells.push_back(std::move(cell));
            }
        }
    }
    const auto cell_at = [&](std::size_t kernel, std::uint32_t group) -> Cell& {
        return cells[first + kernel * groups + group];
    };
    const auto measurement = [&](Cell& cell, std::uint32_t group) {
        return Measurement(context, timers, cell, buffer + cell.offset,
                           destination ? destination + cell.offset : nullptr,
                           want_of(*cell.kernel, group % offsets.size(), group / offsets.size()));
    };

    // A task is one repetition of one cell, or paired, one repetition of one group. Task by task in
    // order, each cell's (group's) repetitions back to back; interleaved, all in a random order.
    const std::uint32_t units = context.paired ? groups : static_cast<std::uint32_t>(cells.size() - first);
    const auto tasks = static_cast<std::uint32_t>(units * repetitions);
    std::vector<std::uint32_t> order;
    if (context.interleave) {
        order = shuffled(tasks, context.seed);
    } else {
        order.resize(tasks);
        for (std::uint32_t i = 0; i < tasks; ++i) order[i] = i;
    }

    double work = 0;
    for (std::size_t i = first; i < cells.size(); ++i) work += (65536.0 + cells[i].size) * repetitions;
    Progress progress(show_progress, tasks, work);
    double work_done = 0;
    std::vector<bool> sized(cells.size() - first, false);
    for (std::uint32_t n = 0; n < tasks; ++n) {
        const std::uint32_t unit = order[n] / repetitions, r = order[n] % repetitions;
        if (!context.paired) {
            Cell& cell = cells[first + unit];
            progress.step(n, work_done, cell.kernel->id, cell.size);
            Measurement m = measurement(cell, unit % groups);
            Repetition& rep = cell.repetitions[r];
            rep.order = n;
            const std::string failed = m.run(rep, !sized[unit]);
            if (!failed.empty()) return failed;
            sized[unit] = true;
            work_done += 65536.0 + cell.size;
            continue;
        }
        // Paired: every kernel warmed up, then sample by sample each kernel once, in an order drawn
        // for this repetition, so that neighbouring samples of two kernels share the host's noise.
        const std::uint32_t group = unit;
        progress.step(n, work_done, "paired", cell_at(0, group).size);
        const std::vector<std::uint32_t> turn =
            shuffled(static_cast<std::uint32_t>(kernels.size()), splitmix64_word(context.seed, tasks + order[n]));
        std::vector<Measurement> ms;
        ms.reserve(kernels.size());
        for (std::size_t i = 0; i < kernels.size(); ++i) ms.push_back(measurement(cell_at(i, group), group));
        for (const std::uint32_t i : turn) {
            const std::size_t index = i * groups + group;
            const std::string failed = ms[i].prepare(!sized[index]);
            if (!failed.empty()) return failed;
            sized[index] = true;
            cell_at(i, group).repetitions[r].order = n;
        }
        const auto budget_ns = static_cast<std::uint64_t>(context.budget_seconds * 1e9 * kernels.size());
        const std::uint64_t start = monotonic_ns();
        for (std::uint32_t s = 0; s < context.samples; ++s) {
            if (s > 0 && monotonic_ns() - start >= budget_ns) {
                for (std::size_t i = 0; i < kernels.size(); ++i) cell_at(i, group).repetitions[r].capped = true;
                break;
            }
            for (const std::uint32_t i : turn) {
                const std::string failed = ms[i].sample(cell_at(i, group).repetitions[r], s);
                if (!failed.empty()) return failed;
            }
        }
        for (std::size_t i = 0; i < kernels.size(); ++i) {
            Repetition& rep = cell_at(i, group).repetitions[r];
            rep.summary = summarize(rep.figures);
            work_done += 65536.0 + cell_at(i, group).size;
        }
    }
    progress.finish();
    for (std::size_t i = first; i < cells.size(); ++i) {
        summarize_cell(cells[i], context.mode, near_resolution_steps * context.counter_step);
    }
    return {};
}

}  // namespace crcpop::sweep
