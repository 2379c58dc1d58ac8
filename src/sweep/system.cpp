// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/system.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "sweep/options.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

namespace crcpop::sweep {

namespace {

// Puts pinning, clock reads, memory mapping and machine queries behind one set of functions,
// written once over Win32 and once over POSIX and Linux calls; the span arithmetic, smaps parsing
// and UTC time text are shared. pin_thread checks its choice against machine_cpus and allowed_cpus
// before it changes anything, and list_text words the affinity for its error, turning 0, 1, 2, 5
// into "0-2,5". The mmap Buffer maps more than it needs, takes its start from whole_huge_pages,
// and later gives the mapping's range to anon_huge_bytes.
std::string list_text(const std::vector<std::uint32_t>& cpus) {
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        // j runs to the end of the consecutive run that starts at i, so the list must be ascending
        // for the ranges to come out whole.
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(cpus[i]);
        if (j > i) text += "-" + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace

#ifdef _WIN32

std::uint32_t machine_cpus() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

std::vector<std::uint32_t> allowed_cpus() {
    DWORD_PTR process = 0, system = 0;
    std::vector<std::uint32_t> cpus;
    // A failed query gives an empty list, and pin_thread then rejects whichever processor it is
    // asked for.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
    for (std::uint32_t i = 0; i < sizeof(DWORD_PTR) * 8; ++i) {
        if (process & (DWORD_PTR{1} << i)) cpus.push_back(i);
    }
    return cpus;
}

std::uint32_t pin_thread(std::optional<std::uint32_t> cpu) {
    const std::vector<std::uint32_t> allowed = allowed_cpus();
    const std::uint32_t machine = machine_cpus();
    const std::uint32_t chosen = cpu ? *cpu : (allowed.empty() ? 0 : allowed.front());
    // Testing the range first gives a number beyond the machine its own message instead of one
    // about affinity. Past this test the shift below stays within the width of the mask.
    if (chosen >= machine || chosen >= sizeof(DWORD_PTR) * 8) {
        throw UsageError("--cpu '" + std::to_string(chosen) + "': beyond this machine's logical processors, 0 to " +
                         std::to_string(machine - 1));
    }
    if (std::find(allowed.begin(), allowed.end(), chosen) == allowed.end()) {
        throw UsageError("--cpu '" + std::to_string(chosen) + "': outside this process's affinity, " +
                         list_text(allowed));
    }
    if (!SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << chosen)) {
        throw SystemError("--cpu '" + std::to_string(chosen) + "': pinning failed (error " +
                          std::to_string(GetLastError()) + ")");
    }
    return chosen;
}

std::uint64_t monotonic_ns() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::uint64_t t = static_cast<std::uint64_t>(now.QuadPart);
    // Whole seconds and the remainder are scaled apart, because t * 1000000000 would overflow 64
    // bits after about half an hour at 10 MHz. At that frequency t = 25,000,000 gives
    // 2,000,000,000 + 500,000,000 ns.
    return t / frequency * 1000000000u + t % frequency * 1000000000u / frequency;
}

const char* monotonic_clock_name() { return "QueryPerformanceCounter"; }

std::string host_name() {
    char name[256];
    DWORD size = sizeof name;
    // On success the call sets size to the length without the terminator, which is what the string
    // constructor needs.
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string scaling_governor(std::uint32_t) { return {}; }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

Buffer::Buffer(std::size_t bytes) : size_(bytes) {
    mapping_ = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!mapping_) {
        throw SystemError("buffer of " + std::to_string(bytes) + " bytes: cannot be allocated (error " +
                          std::to_string(GetLastError()) + ")");
    }
    data_ = static_cast<std::uint8_t*>(mapping_);
    mapped_ = bytes;
}

Buffer::~Buffer() {
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, so mapped_ is not passed.
    if (mapping_) VirtualFree(mapping_, 0, MEM_RELEASE);
}

std::optional<std::uint64_t> Buffer::huge_page_bytes() const { return std::nullopt; }

#else

std::uint32_t machine_cpus() {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    // The fallback of 1 keeps machine - 1 in pin_thread's message from wrapping round.
    return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

std::vector<std::uint32_t> allowed_cpus() {
    std::vector<std::uint32_t> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread, so once pin_thread has succeeded on a thread, this returns
    // just the pinned processor there.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (std::uint32_t i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

std::uint32_t pin_thread(std::optional<std::uint32_t> cpu) {
    const std::vector<std::uint32_t> allowed = allowed_cpus();
    const std::uint32_t machine = machine_cpus();
    const std::uint32_t chosen = cpu ? *cpu : (allowed.empty() ? 0 : allowed.front());
    if (chosen >= machine || chosen >= CPU_SETSIZE) {
        throw UsageError("--cpu '" + std::to_string(chosen) + "': beyond this machine's logical processors, 0 to " +
                         std::to_string(machine - 1));
    }
    if (std::find(allowed.begin(), allowed.end(), chosen) == allowed.end()) {
        throw UsageError("--cpu '" + std::to_string(chosen) + "': outside this process's affinity, " +
                         list_text(allowed));
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(chosen, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        throw SystemError("--cpu '" + std::to_string(chosen) + "': pinning failed: " + std::strerror(errno));
    }
    return chosen;
}

std::uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

const char* monotonic_clock_name() { return "CLOCK_MONOTONIC_RAW"; }

std::string host_name() {
    char name[256] = {};
    // The last byte is withheld from the call and already zero, so even a truncated name is
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string scaling_governor(std::uint32_t cpu) {
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
    std::string governor;
    if (in) std::getline(in, governor);
    return governor;
}

bool stderr_is_terminal() { return isatty(2) != 0; }

Buffer::Buffer(std::size_t bytes) : size_(bytes) {
    // Huge pages pay off once the buffer spans several of them. The mapping then holds the buffer
    // rounded up to whole huge pages, and one more, so that the buffer can start on a 2 MiB
    // boundary and its last huge page still lies wholly inside the mapping.
    const bool want_huge = bytes >= 4 * huge_page_size;
    // For 9 MiB this maps 10 + 2 = 12 MiB. If the mapping starts 1 MiB past a boundary, the
    // aligned span is still 10 MiB long and holds the buffer.
    mapped_ = want_huge ? (bytes + huge_page_size - 1) / huge_page_size * huge_page_size + huge_page_size : bytes;
    mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw SystemError("buffer of " + std::to_string(bytes) +
                          " bytes: cannot be allocated: " + std::strerror(errno));
    }
    auto address = reinterpret_cast<std::uintptr_t>(mapping_);
    if (want_huge) {
        const Span span = whole_huge_pages(address, mapped_, huge_page_size);
        address = span.begin;
#ifdef MADV_HUGEPAGE
        // Only a hint: where the kernel declines it, huge_page_bytes() tells.
        madvise(reinterpret_cast<void*>(span.begin), span.length, MADV_HUGEPAGE);
        huge_asked_ = true;
#endif
    }
    // The data may start inside the mapping, so the destructor must unmap mapping_ and mapped_,
    // never data_ and size_.
    data_ = reinterpret_cast<std::uint8_t*>(address);
}

// Nothing returned means the kernel's figures could not be read, whereas 0 means they were read
// and no huge page was counted. The range passed on is the whole mapping, including the part
// outside the buffer.
std::optional<std::uint64_t> Buffer::huge_page_bytes() const {
    std::ifstream in("/proc/self/smaps");
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return std::nullopt;
    return anon_huge_bytes(text, reinterpret_cast<std::uintptr_t>(mapping_), mapped_);
}

Buffer::~Buffer() {
    if (mapping_) munmap(mapping_, mapped_);
}

#endif

// Rounds the start up and the end down to multiples of huge, which must be a power of two for the
// mask to work. With 2 MiB pages, a range from 3 MiB to 15 MiB gives 4 MiB to 14 MiB, a length of
// 10 MiB.
Span whole_huge_pages(std::uintptr_t begin, std::size_t length, std::size_t huge) {
    const std::uintptr_t mask = ~(std::uintptr_t{huge} - 1);
    const std::uintptr_t first = (begin + huge - 1) & mask;
    const std::uintptr_t last = (begin + length) & mask;
    // A short range can round to an end below its start, and the unsigned subtraction would then
    // wrap to a huge length.
    if (length < huge || first >= last) return {first, 0};
    return {first, static_cast<std::size_t>(last - first)};
}

// Adds a mapping's full figure even when the range covers just part of it, so the total can exceed
// length.
std::uint64_t anon_huge_bytes(const std::string& smaps, std::uintptr_t begin, std::size_t length) {
    // Each mapping starts with a line "start-end perms ..." in hexadecimal; its fields follow,
    // one per line, "Name:   value kB". A hint over part of a mapping splits it, so every
    // mapping that overlaps the range counts.
    std::uint64_t total = 0;
    bool inside = false;
    std::size_t at = 0;
    while (at < smaps.size()) {
        std::size_t end = smaps.find('\n', at);
        if (end == std::string::npos) end = smaps.size();
        const std::string line = smaps.substr(at, end - at);
        at = end + 1;
        char* rest = nullptr;
        const unsigned long long low = std::strtoull(line.c_str(), &rest, 16);
        // Parsing some hex digits is not enough to recognise a header: "AnonHugePages" itself
        // begins with the digit A. The dash straight after the number tells the two apart.
        if (rest != line.c_str() && *rest == '-') {
            const unsigned long long high = std::strtoull(rest + 1, nullptr, 16);
            // Both ranges exclude their end, so a mapping that merely touches the range does not
            // count.
            inside = low < begin + length && high > begin;
            continue;
        }
        static constexpr char field[] = "AnonHugePages:";
        if (inside && line.compare(0, sizeof field - 1, field) == 0) {
            // strtoull skips the padding and stops before "kB", so a value of 4096 kB adds
            // 4,194,304 bytes.
            total += std::strtoull(line.c_str() + sizeof field - 1, nullptr, 10) * 1024;
        }
    }
    return total;
}

std::string now_iso8601() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    // Takes its arguments in the opposite order to gmtime_s. Both give UTC, which is what makes
    // the fixed "+00:00" in the format true.
    gmtime_r(&t, &tm);
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return text;
}

namespace {

#if defined(__i386__) || defined(__x86_64__)
// Leaf 4 and 0x8000001D share one layout: type, level and sharing in EAX, geometry in EBX/ECX.
std::vector<CacheLevel> cpuid_caches(unsigned leaf) {
    std::vector<CacheLevel> levels;
    for (unsigned sub = 0; sub < 16; ++sub) {
        unsigned eax, ebx, ecx, edx;
        __cpuid_count(leaf, sub, eax, ebx, ecx, edx);
        const unsigned type = eax & 0x1F;
        // Type 0 marks the end of the list; the bound of 16 stops the loop if that mark never
        // comes.
        if (type == 0) break;
        CacheLevel c;
        c.type = type == 1 ? "Data" : type == 2 ? "Instruction" : "Unified";
        c.level = static_cast<int>((eax >> 5) & 7);
        c.num_sharing = static_cast<int>(((eax >> 14) & 0xFFF) + 1);
        // Ways, partitions, line size and sets are each stored minus one. Fields of 7, 0, 63 and
        // 63 mean 8 * 1 * 64 * 64 = 32,768 bytes. The first factor is widened so that the product
        // is computed in 64 bits.
        c.size = std::uint64_t{(ebx >> 22) + 1} * (((ebx >> 12) & 0x3FF) + 1) * ((ebx & 0xFFF) + 1) *
                 (std::uint64_t{ecx} + 1);
        levels.push_back(c);
    }
    return levels;
}
#endif

#ifndef _WIN32
std::vector<CacheLevel> sysfs_caches() {
    std::vector<CacheLevel> levels;
    for (int i = 0; i < 16; ++i) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
        std::ifstream type_in(dir + "type"), level_in(dir + "level"), size_in(dir + "size");
        // The indexes are taken as consecutive, so the first one with an unreadable file ends the
        // list.
        if (!type_in || !level_in || !size_in) break;
        CacheLevel c;
        std::string size;
        type_in >> c.type;
        level_in >> c.level;
        size_in >> size;
        // strtoull stops at the suffix, so "32K" becomes 32 * 1024 = 32,768.
        c.size = std::strtoull(size.c_str(), nullptr, 10) * (size.find('K') != std::string::npos ? 1024 : 1);
        c.num_sharing = 1;
        levels.push_back(c);
    }
    return levels;
}
#endif

}  // namespace

// Tries the CPUID leaf that suits the vendor and falls back to sysfs while the list is empty. On
// Windows there is no fallback, so the result may be empty.
std::vector<CacheLevel> cache_levels() {
#if defined(__aarch64__)
    // No CPUID: what Linux says of the first processor's caches.
    return sysfs_caches();
#else
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    // Each __cpuid call overwrites all four registers, so the highest leaf and the vendor test
    // must be saved before the next one.
    const unsigned max_leaf = eax;
    const bool amd = ebx == 0x68747541u;  // "Auth"
    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    const unsigned max_ext = eax;
    std::vector<CacheLevel> levels;
    if (amd && max_ext >= 0x8000001Du) {
        __cpuid(0x80000001u, eax, ebx, ecx, edx);
        if (ecx & (1u << 22)) levels = cpuid_caches(0x8000001Du);  // TOPOEXT
    }
    // AMD processors skip leaf 4 even when the extended leaf gave nothing, and go on to sysfs
    // where there is one.
    if (levels.empty() && !amd && max_leaf >= 4) levels = cpuid_caches(4);
#ifndef _WIN32
    if (levels.empty()) levels = sysfs_caches();
#endif
    return levels;
#endif
}

}  // namespace crcpop::sweep
