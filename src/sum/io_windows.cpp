// SPDX-License-Identifier: BSD-3-Clause
#include "sum/io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdio>

namespace crcpop::sum {

namespace {

// Implements the Input, Thread and helper functions on Win32 handles. Names arrive in UTF-8 and
// are widened for the file calls, and error codes become short texts through reason. Input::open
// settles whether the input is a regular file, which read then takes by offset and map through
// views of one mapping object, or a stream read in sequence. A failed open, read or map leaves its
// text for the caller instead of throwing.
std::wstring widen(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// The reasons users know from the POSIX builds where Windows has the same one.
std::string reason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return "Permission denied";
        case ERROR_DIRECTORY: return "Is a directory";
        default: break;
    }
    // The system allocates this buffer itself, hence the LocalFree. Its messages usually end in a
    // full stop and a line break, which are trimmed so the text can sit inside a line.
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

}  // namespace

Input::~Input() {
    // Standard input's handle belongs to the process, so `owned_` keeps it from being closed here.
    if (mapping_) CloseHandle(mapping_);
    if (owned_ && handle_) CloseHandle(handle_);
}

bool Input::open(const std::string& name) {
    if (name == "-") {
        // ReadFile on the handle itself: bytes as they are, no text-mode translation.
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE
        // when it fails.
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE) {
            error_ = "Bad file descriptor";
            return false;
        }
    } else {
        const std::wstring wide = widen(name);
        // Asked first because CreateFileW, without backup semantics, refuses a directory with an
        // access error, which would be reported as "Permission denied".
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error_ = "Is a directory";
            return false;
        }
        handle_ = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            handle_ = nullptr;
            const DWORD code = GetLastError();
            missing_ = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
            error_ = reason(code);
            return false;
        }
        owned_ = true;
    }
    LARGE_INTEGER size{};
    // Standard input opened part-way into a file is read from there on, as a stream.
    LARGE_INTEGER position{};
    // Moving by zero from the current position only queries it. A redirected file already read up
    // to byte 100 yields 100, so it is not treated as regular.
    const bool at_start =
        owned_ || (SetFilePointerEx(handle_, LARGE_INTEGER{}, &position, FILE_CURRENT) && position.QuadPart == 0);
    if (GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size) && size.QuadPart > 0 && at_start) {
        kind_ = Kind::regular;
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        // A failure here does not fail open(): `mapping_` stays null, map() reports it when
        // called, and read() still works.
        mapping_ = CreateFileMappingW(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    }
    return true;
}

std::int64_t Input::read(void* buffer, std::size_t n, std::uint64_t offset) {
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. Callers have to go by the
    // returned count and loop.
    const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    BOOL ok;
    if (kind_ == Kind::regular) {
        // The offset travels in two halves: 0x100010000 becomes OffsetHigh 1 and Offset 0x10000.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        ok = ReadFile(handle_, buffer, want, &got, &at);
    } else {
        ok = ReadFile(handle_, buffer, want, &got, nullptr);
    }
    if (!ok) {
        const DWORD code = GetLastError();
        // A read by offset at the end of the file and a pipe whose writer has closed both come
        // back as failures, yet are the normal end of the input.
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
        error_ = reason(code);
        return -1;
    }
    return got;
}

// Reports no holes: any offset is data and the run lasts to the size taken at open, so sparse
// regions are read like the rest.
std::uint64_t Input::data_from(std::uint64_t offset) { return offset; }

std::uint64_t Input::hole_from(std::uint64_t) { return size_; }

std::int64_t Input::current_size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return -1;
    return size.QuadPart;
}

const std::byte* Input::map(std::uint64_t offset, std::size_t n, std::string* error) const {
    if (!mapping_) {
        if (error) *error = "cannot be mapped";
        return nullptr;
    }
    void* view =
        MapViewOfFile(mapping_, FILE_MAP_READ, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset), n);
    if (!view) {
        if (error) *error = reason(GetLastError());
        return nullptr;
    }
    return static_cast<const std::byte*>(view);
}

// `view` must be the exact address map() returned; Windows knows the view's length itself.
void Input::unmap(const std::byte* view, std::size_t) { UnmapViewOfFile(view); }

// Windows refuses to shorten a file while a view of it is mapped, so no page of a view ever
// lies past the end.
bool guarded(void (*fn)(void*), void* arg) {
    fn(arg);
    return true;
}

unsigned usable_processors() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Clears the lowest set bit each round, so the loop runs once per processor: mask 1011
        // gives 3.
        for (; process; process &= process - 1) ++count;
    }
    return count ? count : 1;
}

namespace {
// Lives on the heap because the constructor may return before the new thread has read it. The
// trampoline copies and frees it before running fn.
struct Start {
    void (*fn)(void*);
    void* arg;
};
DWORD WINAPI trampoline(void* p) {
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.fn(start.arg);
    return 0;
}
}  // namespace

Thread::Thread(void (*fn)(void*), void* arg) {
    auto* start = new Start{fn, arg};
    // The flag makes 256 KiB the address space reserved for the stack, not the amount committed at
    // once. On failure no trampoline runs, so the constructor frees `start` and ok() stays false.
    handle_ = CreateThread(nullptr, 256 * 1024, trampoline, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle_) {
        started_ = true;
    } else {
        delete start;
    }
}

// Clearing the handle and `started_` makes a second call return at once, so the destructor can
// join again after an explicit join. Without one, the destructor blocks until fn returns.
void Thread::join() {
    if (!started_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
    started_ = false;
}

Thread::~Thread() { join(); }

void sleep_milliseconds(unsigned ms) { Sleep(ms); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

void binary_stdout() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace crcpop::sum
