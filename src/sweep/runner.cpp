#include "sweep/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// The references of one operation: per offset, the value at every size, from one pass.
std::vector<std::vector<std::uint32_t>> references(Operation op, const std::vector<std::uint32_t>& sizes,
                                                   const std::vector<std::uint32_t>& offsets,
                                                   const std::uint8_t* buffer) {
    std::vector<std::vector<std::uint32_t>> values;
    for (const std::uint32_t offset : offsets) {
        RunningReference ref(op);
        std::uint32_t fed = 0;
        std::vector<std::uint32_t> at;
        for (const std::uint32_t size : sizes) {
            ref.feed(buffer + offset + fed, size - fed);
            fed = size;
            at.push_back(ref.value());
        }
        values.push_back(std::move(at));
    }
    return values;
}

constexpr double warm_up_ticks = 200000;

}  // namespace

std::string measure(const Context& context, bool show_progress, const std::vector<const KernelEntry*>& kernels,
                    const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& offsets,
                    const std::uint8_t* buffer, std::vector<Cell>& cells) {
    std::vector<std::vector<std::uint32_t>> expected[3];
    for (const KernelEntry* k : kernels) {
        auto& table = expected[static_cast<int>(k->op)];
        if (table.empty()) table = references(k->op, sizes, offsets, buffer);
    }
    const CallTimer time_call = call_timer(context.timer);
    const BatchTimer time_batch = batch_timer(context.timer);
    const auto budget_ns = static_cast<std::uint64_t>(context.budget_seconds * 1e9);

    double work = 0;
    for (const std::uint32_t size : sizes) work += 65536.0 + size;
    work *= static_cast<double>(kernels.size() * offsets.size());
    const auto total = static_cast<std::uint32_t>(kernels.size() * sizes.size() * offsets.size());
    Progress progress(show_progress, total, work);
    double work_done = 0;
    std::uint32_t done = 0;

    for (const KernelEntry* entry : kernels) {
        // Read through a volatile so that no call is resolved, inlined or hoisted at build time.
        Kernel volatile kernel_slot = entry->kernel;
        const Kernel kernel = kernel_slot;
        for (std::size_t si = 0; si < sizes.size(); ++si) {
            for (std::size_t oi = 0; oi < offsets.size(); ++oi) {
                const std::uint32_t size = sizes[si], offset = offsets[oi];
                progress.step(done, work_done, entry->id, size);
                const std::uint8_t* const p = buffer + offset;
                const std::uint32_t want = expected[static_cast<int>(entry->op)][oi][si];

                Cell cell;
                cell.kernel = entry;
                cell.size = size;
                cell.offset = offset;
                cell.result = want;

                // Warm-up: caches, predictors and clock settle; the fastest call sizes the batch.
                std::uint64_t fewest_call = ~std::uint64_t{0};
                double spent = 0;
                for (int calls = 0; calls < 1 || (spent < warm_up_ticks && calls < 10000); ++calls) {
                    std::uint32_t r = 0;
                    const std::uint64_t t = time_call(kernel, p, size, &r);
                    if (r != want) {
                        return where(*entry, size, offset) + ": returned " + hex(r) + " where the reference gives " + hex(want);
                    }
                    fewest_call = std::min(fewest_call, t);
                    spent += static_cast<double>(t);
                }
                if (context.mode == Mode::batch && static_cast<double>(fewest_call) < batch_sample_ticks) {
                    // A single call's ticks are mostly bracket at small sizes, so k is found by
                    // timing batches, growing until one spans the target.
                    std::uint32_t k = 1;
                    for (int round = 0; round < 40; ++round) {
                        std::uint32_t mismatch = 0;
                        const auto t = static_cast<double>(time_batch(kernel, p, size, k, want, &mismatch));
                        if (mismatch != 0) {
                            return where(*entry, size, offset) + ": a call returned other than " + hex(want) +
                                   ", which the reference gives";
                        }
                        if (t >= batch_sample_ticks) break;
                        const double grow = t > 0 ? std::clamp(1.2 * batch_sample_ticks / t, 1.1, 16.0) : 16.0;
                        k = static_cast<std::uint32_t>(std::min(1e7, std::ceil(k * grow)));
                    }
                    cell.k = k;
                }

                const std::uint64_t start = monotonic_ns();
                for (std::uint32_t s = 0; s < context.samples; ++s) {
                    if (s > 0 && monotonic_ns() - start >= budget_ns) {
                        cell.capped = true;
                        break;
                    }
                    double figure;
                    if (context.mode == Mode::batch) {
                        std::uint32_t mismatch = 0;
                        const std::uint64_t t = time_batch(kernel, p, size, cell.k, want, &mismatch);
                        if (mismatch != 0) {
                            return where(*entry, size, offset) + ": a call of sample " + std::to_string(s + 1) +
                                   " returned other than " + hex(want) + ", which the reference and the earlier calls give";
                        }
                        figure = (static_cast<double>(t) - context.bracket_ticks) / cell.k;
                    } else {
                        if (context.cold) flush_range(p, size);
                        std::uint32_t r = 0;
                        const std::uint64_t t = time_call(kernel, p, size, &r);
                        if (r != want) {
                            return where(*entry, size, offset) + ": sample " + std::to_string(s + 1) + " returned " +
                                   hex(r) + " where the reference and the earlier calls give " + hex(want);
                        }
                        figure = static_cast<double>(t) - context.bracket_ticks;
                    }
                    if (figure <= 0) {
                        figure = 0;
                        cell.below_resolution = true;
                    }
                    cell.figures.push_back(figure);
                }
                cell.summary = summarize(cell.figures);
                cell.near_resolution = context.mode == Mode::call &&
                                       cell.summary.median < near_resolution_steps * context.counter_step;
                cells.push_back(std::move(cell));
                ++done;
                work_done += 65536.0 + size;
            }
        }
    }
    progress.finish();
    return {};
}

}  // namespace crcpop::sweep
