// SPDX-License-Identifier: BSD-3-Clause
// Careful output for the tools: standard output written with every error checked, and an output
// file written whole or not at all, through a temporary only this process can have made, keeping
// the owner and mode of the file it replaces. A closed pipe ends the program quietly, as it ends
// `seq` or `cat`. Tool-side (it allocates and throws); no kernel or library links it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace crcpop::careful {

// One line naming the output and what went wrong: "<label>: cannot be written: <why>".
class OutputError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t {
        bad_name,  // the name can never be written (a directory): the command line is wrong
        system,    // the system refused: a missing folder, no space, no permission, ...
    };
    OutputError(Kind kind, const std::string& line) : std::runtime_error(line), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// First thing in main. A write into a closed pipe then returns EPIPE rather than killing the
// program midway (SIGPIPE is ignored), and a standard descriptor the program was started without
// is held (by /dev/null, or a pipe without a reader), so that no file opened later takes its
// number; writes to it still fail.
void prepare_standard_streams();

// All of `text` to standard output, flushed. Throws OutputError naming "standard output"; a closed
// pipe ends the program quietly (end_on_closed_pipe).
void write_stdout(std::string_view text);

// The reader of a pipe is gone: every temporary is removed and the program ends as a program
// killed by SIGPIPE does (on Windows, with status 0), without a word.
[[noreturn]] void end_on_closed_pipe();

// A Windows device name (NUL, CON, PRN, AUX, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$), whatever its
// case and extension ("nul.txt", "Com1.log"): the last component of a path, which Windows opens
// as the device in any folder.
bool is_windows_device_name(std::string_view file_name);

// Where the text goes, decided when the output is opened.
enum class Way : std::uint8_t {
    standard_output,  // the empty name, or a name that reaches our own standard output
    standard_error,   // a name that reaches our own standard error
    in_place,         // a device, a pipe, a socket, or another descriptor of ours by name
                      // (/dev/fd/N): written as it comes
    replaced,         // a temporary beside the file, renamed over it at commit
    rewritten,        // a file a rename would not keep (other hard links; a folder we may not
                      // write while the file is, or a file whose owner we cannot give):
                      // written over, in place, at commit
};

// An output: standard output for an empty path, else the file, written as `way()` says. A
// symbolic link is followed to the file it names, which is the one replaced.
class OutputFile {
public:
    // Opens at once, so that an unwritable place is found before any work. `label` names the
    // output in messages (say "--output 'x'"). Throws OutputError.
    OutputFile(const std::string& path, std::string label);
    ~OutputFile();  // without commit(): removes the temporary, and leaves a rewritten file alone
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws OutputError. The rewritten way keeps the text until commit; the others write it as
    // it comes (into the temporary, which only commit renames).
    void write(std::string_view text);
    // The text is all there: flushed, closed, renamed. Throws OutputError.
    void commit();

    Way way() const noexcept { return way_; }

private:
    [[noreturn]] void fail(const std::string& why) const;
    void write_handle(std::string_view text);

    std::string path_, label_, target_, temp_;
    Way way_ = Way::standard_output;
    std::intptr_t handle_ = -1;  // a file descriptor, or on Windows a HANDLE
    int slot_ = -1;              // the temporary's entry among those removed on a signal
    std::string pending_;        // the rewritten way's text, written at commit
    std::uint32_t mode_ = 0;     // the replaced file's mode, or the umask's for a new one
    bool committed_ = false;
};

}  // namespace crcpop::careful
