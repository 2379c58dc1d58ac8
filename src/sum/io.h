// SPDX-License-Identifier: BSD-3-Clause
// The operating system's side of crcpop-sum: opening a file and telling what it is, mapping
// windows of a regular file, reading a stream, threads, and the guard against a mapped page that
// a shrinking file no longer backs. POSIX in io_posix.cpp, Win32 in io_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace crcpop::sum {

// Offsets of a mapped window are multiples of this (Windows' allocation granularity, a
// multiple of every page size the POSIX builds meet).
constexpr std::uint64_t map_granularity = 64 * 1024;

class Input {
public:
    enum class Kind { regular, stream };

    // Standard input for "-". Returns false with the reason in error() when the file cannot be
    // opened or is a directory.
    bool open(const std::string& name);
    ~Input();
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    Kind kind() const { return kind_; }
    // A regular file's size when opened; 0 for a stream.
    std::uint64_t size() const { return size_; }
    const std::string& error() const { return error_; }
    // Whether open() failed because there is no such file.
    bool missing() const { return missing_; }

    // Reads up to n bytes at the stream's position (a regular file's from `offset`, which the
    // stream form ignores): the count, 0 at the end, -1 on an error (reason in error()).
    std::int64_t read(void* buffer, std::size_t n, std::uint64_t offset);
    // Where a regular file's next bytes of data at or after `offset` are, and where the run of
    // data there ends, as the file system knows them (holes of a sparse file read as zeros);
    // without that knowledge, all of it is data.
    std::uint64_t data_from(std::uint64_t offset);
    std::uint64_t hole_from(std::uint64_t offset);
    // The size the file has now (for a regular file; -1 when unknown).
    std::int64_t current_size();

    // A read-only view of [offset, offset + n); offset a multiple of map_granularity. Null on
    // failure (reason in *error when given). Safe from any thread.
    const std::byte* map(std::uint64_t offset, std::size_t n, std::string* error) const;
    static void unmap(const std::byte* view, std::size_t n);

private:
    Kind kind_ = Kind::stream;
    std::uint64_t size_ = 0;
    std::string error_;
    bool missing_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
    void* mapping_ = nullptr;
    bool owned_ = false;
#else
    int fd_ = -1;
#endif
};

// Runs fn(arg); false when a page it read was past the end of its file (the file shrank), in
// which case fn was cut short. Any number of threads may be in it at once.
bool guarded(void (*fn)(void*), void* arg);

// The processors this process may run on (at least 1).
unsigned usable_processors();

// A thread running fn(arg) until join().
class Thread {
public:
    Thread(void (*fn)(void*), void* arg);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool ok() const { return started_; }
    void join();

private:
    void* handle_ = nullptr;
    bool started_ = false;
};

void sleep_milliseconds(unsigned ms);
// Whether standard error is a terminal (progress goes there only then).
bool stderr_is_terminal();
// Standard output in binary mode (Windows), so that a line ends in \n alone on every system.
void binary_stdout();

}  // namespace crcpop::sum
