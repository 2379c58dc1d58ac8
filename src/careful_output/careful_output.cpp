// SPDX-License-Identifier: BSD-3-Clause
#include "careful_output/careful_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace crcpop::careful {

namespace {

// ---- the temporaries removed when a signal (on Windows, a console event) ends the program ----

// Each slot holds the name of a temporary that exists, or null. A handler only reads the slots.
constexpr int temporary_slots = 8;
std::atomic<const char*> temporaries[temporary_slots];

void remove_temporaries() noexcept {
    for (std::atomic<const char*>& slot : temporaries) {
        if (const char* name = slot.exchange(nullptr)) {
#ifdef _WIN32
            DeleteFileA(name);
#else
            unlink(name);
#endif
        }
    }
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD) {
    remove_temporaries();
    return FALSE;  // the next handler, in the end the default one, ends the process
}
#else
extern "C" void on_signal(int signal_number) {
    remove_temporaries();
    // SA_RESETHAND has put back the default action; the signal, blocked while this runs, is
    // delivered again on return and ends the process as it would have.
    raise(signal_number);
}
#endif

void install_handlers_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup's stays
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

int arm(const std::string& temp) {
    install_handlers_once();
    for (int i = 0; i < temporary_slots; ++i) {
        const char* none = nullptr;
        if (temporaries[i].compare_exchange_strong(none, temp.c_str())) return i;
    }
    return -1;  // more outputs open at once than slots: this one is not removed on a signal
}

void disarm(int& slot) {
    if (slot >= 0) temporaries[slot].store(nullptr);
    slot = -1;
}

// ---- names and errors ----

std::string error_text(int error) { return std::strerror(error); }

#ifdef _WIN32
std::string windows_error_text(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    if (n == 0) return "Windows error " + std::to_string(error);
    return std::string(text, n);
}

bool closed_pipe_error(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }
#endif

// A name no one can have guessed: the temporary is created only if it does not exist, so a file
// or link planted beside the target is never written through. Short, so that a target of the
// longest name a folder allows still has room for its temporary.
std::string random_name() {
    static std::uint64_t state = [] {
        std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= (std::uint64_t{device()} << 32) ^ device();
        } catch (const std::exception&) {
            // no entropy source: the clock and the process's number alone; O_EXCL still holds
        }
#ifdef _WIN32
        return seed ^ (std::uint64_t{static_cast<std::uint32_t>(_getpid())} << 17);
#else
        return seed ^ (std::uint64_t{static_cast<std::uint32_t>(getpid())} << 17);
#endif
    }();
    // splitmix64's step
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = ".tmp-";
    for (int i = 0; i < 16; ++i) name += hex[(z >> (4 * i)) & 15];
    return name;
}

// The file a path names once every symbolic link on its way is followed (the last component's,
// one after another; the folders' the OS follows itself). A link to a file that does not exist
// yet names the file to make.
std::filesystem::path followed(const std::string& path, std::error_code& error) {
    std::filesystem::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        const std::filesystem::file_status link = std::filesystem::symlink_status(at, error);
        if (error || !std::filesystem::is_symlink(link)) {
            error.clear();
            return at;
        }
        const std::filesystem::path to = std::filesystem::read_symlink(at, error);
        if (error) return {};
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

std::string temporary_beside(const std::filesystem::path& target) {
    return (target.parent_path() / random_name()).string();
}

// ---- standard output ----

bool stdout_closed = false;
[[maybe_unused]] bool stderr_closed = false;  // POSIX alone tells a closed one

// Writes to one of the C library's streams; false with errno (on Windows also the last error)
// set when it failed.
bool write_stream(std::FILE* stream, std::string_view text) {
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0 &&
                    !std::ferror(stream);
    if (!ok && errno == 0) errno = EIO;
    return ok;
}

[[noreturn]] void stream_failed(std::FILE* stream, const std::string& label) {
    const int error = errno;
#ifdef _WIN32
    if (error == EPIPE || (error == EINVAL && closed_pipe_error(GetLastError()))) end_on_closed_pipe();
#else
    if (error == EPIPE) end_on_closed_pipe();
#endif
    std::clearerr(stream);
    throw OutputError(OutputError::Kind::system, label + ": cannot be written: " + error_text(error));
}

}  // namespace

void prepare_standard_streams() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 0) {
            open("/dev/null", O_RDONLY);  // the lowest free number: 0
            continue;
        }
        // A pipe without a reader, whose inode no name but /dev/stdout's kind can reach: the
        // output names it for what it is, a stream we were started without.
        int ends[2];
        if (pipe(ends) != 0) continue;
        dup2(ends[1], fd);
        for (const int end : ends) {
            if (end != fd) close(end);
        }
        (fd == 1 ? stdout_closed : stderr_closed) = true;
    }
#endif
}

void write_stdout(std::string_view text) {
    if (stdout_closed) {
        throw OutputError(OutputError::Kind::system, "standard output: cannot be written: " + error_text(EBADF));
    }
    if (!write_stream(stdout, text)) stream_failed(stdout, "standard output");
}

void end_on_closed_pipe() {
    remove_temporaries();
#ifdef _WIN32
    std::_Exit(0);
#else
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
#endif
}

bool is_windows_device_name(std::string_view name) {
    // The stem is what comes before the first dot, less trailing spaces.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$") {
        return true;
    }
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// ---- the output file ----

void OutputFile::fail(const std::string& why) const {
    throw OutputError(OutputError::Kind::system, label_ + ": cannot be written: " + why);
}

#ifdef _WIN32

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::intptr_t open_existing(const std::string& path, DWORD access) {
    const HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::string label) : path_(path), label_(std::move(label)) {
    if (path.empty()) return;
    const std::size_t slash = path.find_last_of("/\\:");
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (is_windows_device_name(last) || path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        way_ = Way::in_place;
        handle_ = open_existing(path, GENERIC_WRITE);
        if (handle_ == -1) fail(windows_error_text(GetLastError()));
        return;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw OutputError(OutputError::Kind::bad_name, label_ + ": cannot be written: it is a directory");
    }
    bool many_links = false;
    if (exists) {
        const std::intptr_t probe = open_existing(path, FILE_READ_ATTRIBUTES);
        if (probe != -1) {
            const DWORD type = GetFileType(as_handle(probe));
            BY_HANDLE_FILE_INFORMATION info{};
            if (type == FILE_TYPE_DISK && GetFileInformationByHandle(as_handle(probe), &info)) {
                many_links = info.nNumberOfLinks > 1;
            }
            CloseHandle(as_handle(probe));
            if (type != FILE_TYPE_DISK) {
                way_ = Way::in_place;
                handle_ = open_existing(path, GENERIC_WRITE);
                if (handle_ == -1) fail(windows_error_text(GetLastError()));
                return;
            }
        }
    }
    std::error_code error;
    const std::filesystem::path target = followed(path, error);
    if (error) fail(error.message());
    target_ = target.string();
    if (!many_links) {
        DWORD last_error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_ = temporary_beside(target);
            slot_ = arm(temp_);
            const HANDLE h = CreateFileA(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                handle_ = reinterpret_cast<std::intptr_t>(h);
                way_ = Way::replaced;
                return;
            }
            last_error = GetLastError();
            disarm(slot_);
            temp_.clear();
            if (last_error != ERROR_FILE_EXISTS && last_error != ERROR_ALREADY_EXISTS) break;
        }
        if (!exists || last_error != ERROR_ACCESS_DENIED) fail(windows_error_text(last_error));
    }
    // Rewritten in place: opened now, so that a file we may not write is found before any work.
    way_ = Way::rewritten;
    handle_ = open_existing(target_, GENERIC_WRITE);
    if (handle_ == -1) fail(windows_error_text(GetLastError()));
}

OutputFile::~OutputFile() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    if (!temp_.empty()) {
        disarm(slot_);
        DeleteFileA(temp_.c_str());
    }
}

void OutputFile::write_handle(std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), text.data(), chunk, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            if (closed_pipe_error(error)) end_on_closed_pipe();
            fail(windows_error_text(error));
        }
        text.remove_prefix(written);
    }
}

void OutputFile::commit() {
    if (committed_) return;
    committed_ = true;
    switch (way_) {
        case Way::standard_output:
        case Way::standard_error: return;
        case Way::in_place: break;
        case Way::rewritten: {
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(as_handle(handle_), zero, nullptr, FILE_BEGIN))
                fail(windows_error_text(GetLastError()));
            write_handle(pending_);
            if (!SetEndOfFile(as_handle(handle_))) fail(windows_error_text(GetLastError()));
            break;
        }
        case Way::replaced:
            if (!FlushFileBuffers(as_handle(handle_))) fail(windows_error_text(GetLastError()));
            break;
    }
    const HANDLE h = as_handle(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) fail(windows_error_text(GetLastError()));
    if (way_ != Way::replaced) return;
    // ReplaceFile keeps the replaced file's attributes and access control; a new file takes
    // its folder's.
    if (GetFileAttributesA(target_.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !ReplaceFileA(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        if (!MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            fail(windows_error_text(GetLastError()));
        }
    }
    disarm(slot_);
    temp_.clear();
}

#else  // POSIX

namespace {

bool same_file(const struct stat& a, int fd) {
    struct stat b {};
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// N of /dev/fd/N, /proc/self/fd/N or /proc/<our number>/fd/N, or -1: a name for one of our own
// descriptors, whatever file it is open on.
int descriptor_named(const std::string& path) {
    std::string_view rest = path;
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    bool named = false;
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"), std::string_view(own)}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            named = true;
            break;
        }
    }
    if (!named || rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    return std::stoi(std::string(rest));
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::string label) : path_(path), label_(std::move(label)) {
    if (path.empty()) return;
    struct stat reached {};
    const bool exists = stat(path.c_str(), &reached) == 0;
    if (!exists && errno != ENOENT) fail(error_text(errno));
    if (exists) {
        if (S_ISDIR(reached.st_mode)) {
            throw OutputError(OutputError::Kind::bad_name, label_ + ": cannot be written: it is a directory");
        }
        // /dev/stdout, /dev/fd/1, /proc/self/fd/1: what we already write to, at its own offset
        // and in its own mode (appending, say), never reopened or replaced.
        for (const int fd : {1, 2}) {
            if (!same_file(reached, fd)) continue;
            if (fd == 1 ? stdout_closed : stderr_closed) fail(error_text(EBADF));
            way_ = fd == 1 ? Way::standard_output : Way::standard_error;
            return;
        }
        // Another descriptor of ours by name: written through it, at its offset and in its mode,
        // as the shell's redirection made it (reopening the file would start at its beginning).
        if (const int fd = descriptor_named(path); fd > 2) {
            way_ = Way::in_place;
            handle_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (handle_ < 0) fail(error_text(errno));
            return;
        }
        if (!S_ISREG(reached.st_mode)) {
            // A device, a pipe or a socket: renaming a file over it would replace it, not write to it.
            way_ = Way::in_place;
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) fail(error_text(errno));
            handle_ = fd;
            return;
        }
    }
    std::error_code error;
    const std::filesystem::path target = followed(path, error);
    if (error) fail(error.message());
    target_ = target.string();
    // Other hard links would keep the old text if a new file took this name.
    bool rewrite = exists && reached.st_nlink > 1;
    if (!rewrite) {
        int last_error = 0;
        for (int attempt = 0; attempt < 100 && handle_ < 0; ++attempt) {
            temp_ = temporary_beside(target);
            slot_ = arm(temp_);
            // Read and written by us alone until it is whole; its mode is set at commit.
            const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                handle_ = fd;
                break;
            }
            last_error = errno;
            disarm(slot_);
            temp_.clear();
            if (last_error != EEXIST) break;
        }
        if (handle_ < 0) {
            // A folder we may not write holding a file we may: that file is rewritten.
            if (!exists || (last_error != EACCES && last_error != EPERM)) fail(error_text(last_error));
            rewrite = true;
        } else if (exists) {
            mode_ = reached.st_mode & 07777;
            struct stat made {};
            if (fstat(static_cast<int>(handle_), &made) != 0) fail(error_text(errno));
            if ((made.st_uid != reached.st_uid || made.st_gid != reached.st_gid) &&
                fchown(static_cast<int>(handle_), reached.st_uid, reached.st_gid) != 0) {
                // The replacement could not be the owner's: the owner's file is rewritten.
                close(static_cast<int>(handle_));
                handle_ = -1;
                disarm(slot_);
                unlink(temp_.c_str());
                temp_.clear();
                rewrite = true;
            }
        } else {
            mode_ = 0666 & ~current_umask();
        }
        if (!rewrite) {
            way_ = Way::replaced;
            return;
        }
    }
    // Opened now without truncating, so that a file we may not write is found before any work;
    // written over at commit.
    way_ = Way::rewritten;
    const int fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(error_text(errno));
    handle_ = fd;
}

OutputFile::~OutputFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    if (!temp_.empty()) {
        disarm(slot_);
        unlink(temp_.c_str());
    }
}

void OutputFile::write_handle(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (error == EPIPE) end_on_closed_pipe();
            fail(error_text(error));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::commit() {
    if (committed_) return;
    committed_ = true;
    const int fd = static_cast<int>(handle_);
    switch (way_) {
        case Way::standard_output:
        case Way::standard_error: return;
        case Way::in_place: break;
        case Way::rewritten:
            if (lseek(fd, 0, SEEK_SET) != 0) fail(error_text(errno));
            write_handle(pending_);
            if (ftruncate(fd, static_cast<off_t>(pending_.size())) != 0) fail(error_text(errno));
            break;
        case Way::replaced:
            // The owner was given at open; the mode now, since a change of owner clears set-id bits.
            if (fchmod(fd, static_cast<mode_t>(mode_)) != 0 || fsync(fd) != 0) fail(error_text(errno));
            break;
    }
    handle_ = -1;
    if (close(fd) != 0) fail(error_text(errno));
    if (way_ != Way::replaced) return;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail(error_text(errno));
    disarm(slot_);
    temp_.clear();
}

#endif

void OutputFile::write(std::string_view text) {
    switch (way_) {
        case Way::standard_output: write_stdout(text); return;
        case Way::standard_error:
            if (!write_stream(stderr, text)) stream_failed(stderr, label_);
            return;
        case Way::rewritten: pending_.append(text); return;
        case Way::in_place:
        case Way::replaced: write_handle(text); return;
    }
}

}  // namespace crcpop::careful
