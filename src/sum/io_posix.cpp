// SPDX-License-Identifier: BSD-3-Clause
#include "sum/io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ctime>

namespace crcpop::sum {

Input::~Input() {
    if (fd_ > 0) ::close(fd_);
}

bool Input::open(const std::string& name) {
    if (name == "-") {
        fd_ = 0;
    } else {
        do fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            missing_ = errno == ENOENT;
            error_ = std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error_ = std::strerror(EISDIR);
        return false;
    }
    // A regular file that says it is empty may still have contents (those of /proc do): read
    // it as a stream, to its end.
    // Standard input opened part-way into a file is read from there on, as a stream.
    const bool at_start = fd_ != 0 || ::lseek(fd_, 0, SEEK_CUR) == 0;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && at_start) {
        kind_ = Kind::regular;
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
}

std::int64_t Input::read(void* buffer, std::size_t n, std::uint64_t offset) {
    ssize_t got;
    do {
        got = kind_ == Kind::regular ? ::pread(fd_, buffer, n, static_cast<off_t>(offset)) : ::read(fd_, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) error_ = std::strerror(errno);
    return got;
}

std::uint64_t Input::data_from(std::uint64_t offset) {
#ifdef SEEK_DATA
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    if (errno == ENXIO) return size_;  // nothing but a hole to the end
#endif
    return offset;
}

std::uint64_t Input::hole_from(std::uint64_t offset) {
#ifdef SEEK_HOLE
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    if (at >= 0) return static_cast<std::uint64_t>(at);
#endif
    return size_;
}

std::int64_t Input::current_size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

const std::byte* Input::map(std::uint64_t offset, std::size_t n, std::string* error) const {
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    // The page tables filled in one call rather than by a fault per few pages.
    flags |= MAP_POPULATE;
#endif
    void* view = ::mmap(nullptr, n, PROT_READ, flags, fd_, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    return static_cast<const std::byte*>(view);
}

void Input::unmap(const std::byte* view, std::size_t n) { ::munmap(const_cast<std::byte*>(view), n); }

namespace {

thread_local sigjmp_buf* guard_jump = nullptr;

// A mapped page past the end of a file that shrank: back to the guard of the thread that read
// it. Elsewhere the signal keeps its default effect.
void on_sigbus(int signal, siginfo_t*, void*) {
    if (sigjmp_buf* jump = guard_jump) {
        guard_jump = nullptr;
        siglongjmp(*jump, 1);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

pthread_once_t handler_once = PTHREAD_ONCE_INIT;

void install_handler() {
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

bool guarded(void (*fn)(void*), void* arg) {
    pthread_once(&handler_once, install_handler);
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) return false;
    guard_jump = &jump;
    fn(arg);
    guard_jump = nullptr;
    return true;
}

unsigned usable_processors() {
    cpu_set_t* set = CPU_ALLOC(4096);
    const std::size_t bytes = CPU_ALLOC_SIZE(4096);
    unsigned count = 0;
    if (set && sched_getaffinity(0, bytes, set) == 0) count = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
    if (set) CPU_FREE(set);
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    return count;
}

namespace {
struct Start {
    void (*fn)(void*);
    void* arg;
};
void* trampoline(void* p) {
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.fn(start.arg);
    return nullptr;
}
}  // namespace

Thread::Thread(void (*fn)(void*), void* arg) {
    auto* start = new Start{fn, arg};
    auto* id = new pthread_t;
    // A worker needs little stack; the default's reservation would bound a 32-bit build to a few
    // hundred threads.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    const int failed = pthread_create(id, &attributes, trampoline, start);
    pthread_attr_destroy(&attributes);
    if (failed == 0) {
        handle_ = id;
        started_ = true;
    } else {
        delete start;
        delete id;
    }
}

void Thread::join() {
    if (!started_) return;
    pthread_join(*static_cast<pthread_t*>(handle_), nullptr);
    delete static_cast<pthread_t*>(handle_);
    handle_ = nullptr;
    started_ = false;
}

Thread::~Thread() { join(); }

void sleep_milliseconds(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool stderr_is_terminal() { return isatty(2) == 1; }

void binary_stdout() {}

}  // namespace crcpop::sum
