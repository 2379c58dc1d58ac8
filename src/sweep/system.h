// SPDX-License-Identifier: BSD-3-Clause
// The operating-system services the sweep needs: pinning, clocks, the buffer, and the facts
// a run's context records. Linux and Windows behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crcpop::sweep {

struct CacheLevel {
    std::string type;  // "Data", "Instruction", "Unified", as Google Benchmark writes them
    int level = 0;
    std::uint64_t size = 0;  // bytes
    int num_sharing = 0;     // logical processors sharing it
};

// The logical processors of the machine, and the ones this process may run on.
std::uint32_t machine_cpus();
std::vector<std::uint32_t> allowed_cpus();

// Pins the calling thread to `cpu`, or to the first allowed one. Throws UsageError when the
// processor is beyond the machine, outside the affinity, or the pinning fails.
std::uint32_t pin_thread(std::optional<std::uint32_t> cpu);

// CLOCK_MONOTONIC_RAW on Linux, QueryPerformanceCounter on Windows, in nanoseconds.
std::uint64_t monotonic_ns();
const char* monotonic_clock_name();

std::string host_name();
std::string now_iso8601();
// The cpufreq governor of a logical processor, or "" where sysfs has none (and on Windows).
std::string scaling_governor(std::uint32_t cpu);
bool stderr_is_terminal();

// From CPUID leaf 4 (or 0x8000001D on AMD), else from the OS; on Arm from the OS (sysfs).
std::vector<CacheLevel> cache_levels();

// The whole huge pages of `huge` bytes inside [begin, begin + length): the one span a huge-page
// hint may cover without reaching past the mapping. Empty (length 0) when none fits.
struct Span {
    std::uintptr_t begin = 0;
    std::size_t length = 0;
};
Span whole_huge_pages(std::uintptr_t begin, std::size_t length, std::size_t huge);

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// Page-aligned memory, on a 2 MiB boundary and with huge pages asked for on Linux when it is
// large enough to gain from them. Throws SystemError when it cannot be had.
class Buffer {
public:
    explicit Buffer(std::size_t bytes);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Whether huge pages were asked for (MADV_HUGEPAGE over the whole huge pages of the mapping).
    bool huge_pages_asked() const { return huge_asked_; }
    // How many bytes of the mapping huge pages back now, as the kernel tells it (AnonHugePages in
    // /proc/self/smaps), or nothing where that cannot be read (Windows, no /proc).
    std::optional<std::uint64_t> huge_page_bytes() const;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    bool huge_asked_ = false;
};

// The bytes of AnonHugePages that /proc/self/smaps gives the mappings overlapping
// [begin, begin + length), read from `smaps` text; exposed for the tests.
std::uint64_t anon_huge_bytes(const std::string& smaps, std::uintptr_t begin, std::size_t length);

}  // namespace crcpop::sweep
