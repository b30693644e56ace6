#pragma once

// Runs the real programs for the end-to-end tests: in a scratch directory,
// with standard input from a file, a pipe or a pseudo-terminal, and with
// every byte of standard output (and, when asked, standard error) captured. Each program starts as
// a shell starts it: every signal at its default disposition, none blocked.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Shows every byte: "\r", "\n", "\t", "\x1a" and other control bytes as
// escapes, so that a failing comparison tells CR LF from LF.
std::string escaped(std::string_view bytes);

// A fresh directory, removed with everything in it at the end of the test.
class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(std::string_view name) const { return root / name; }

    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::filesystem::path root;
};

// Every file a program left in `directory`, by name: its bytes, or
// "(not a file)" for anything else. The support's own files of standard
// input and output are left out.
std::map<std::string, std::string> files_in(const std::filesystem::path& directory);

// A user to run a program as, and the group it runs in.
struct user_ids {
    unsigned user;
    unsigned group;
};

enum class input_channel { file, pipe, closed };
// broken_pipe: a pipe whose reader has gone before the program starts.
enum class output_channel { pipe, file, closed, broken_pipe };
// inherited: the test's own standard error; file: captured in the
// directory's ".standard-error".
enum class error_channel { inherited, file };

struct run_request {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after argument 0
    std::string standard_input;
    input_channel input = input_channel::file;
    output_channel output = output_channel::pipe;
    error_channel error = error_channel::inherited;
    std::filesystem::path directory;           // where the program runs
    std::optional<std::string> argument_zero;  // the program's path when not given
    long file_size_limit = -1;                 // RLIMIT_FSIZE in bytes, when not negative
    std::vector<std::string> environment;      // NAME=value, added to the test's own
    // A program still running after this many seconds is ended by SIGALRM,
    // so that one that waits for ever fails its test instead of hanging it.
    unsigned time_limit_seconds = 0;
    std::optional<user_ids> user;  // whom to run as, when not the test's own user
};

struct run_result {
    int status = -1;  // exit status, or 128 + signal
    std::string standard_output;
    std::string standard_error;      // when captured
    long peak_memory_kilobytes = 0;  // the program's own peak resident size
};

// The directory that the environment variable names, a relative name taken
// from `base`; nothing when the variable is not set or empty.
std::optional<std::filesystem::path> directory_from_environment(const char* variable,
                                                                const std::filesystem::path& base);

// Runs the program as `request` says and waits for it to end.
run_result run_program(const run_request& request);

struct child_channels;

// A program started as run_program starts it, left running while the test
// acts on it: feeds the FIFO it reads, signals it, starts another beside it.
// Its standard input must not be a pipe, which nothing would feed.
class running_program {
public:
    explicit running_program(const run_request& request);
    // Kills and waits for a program that has not been finished.
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    // True once the program waits in a read that it had not begun at the
    // last call that returned true; false when the time runs out first.
    bool waits_in_a_read(std::chrono::milliseconds patience = std::chrono::seconds(10));
    // The bytes the program has read so far, by any call.
    long bytes_read() const;
    void send_signal(int signal) const;
    // Collects its output and waits for its exit status.
    run_result finish();

private:
    run_request request;
    std::unique_ptr<child_channels> channels;
    int child = -1;
    long reads_done = -1;
};

// An unprivileged user for a case that root would pass by its privilege:
// the test's own user when it is not root, else "nobody". Throws when
// there is no such user.
user_ids unprivileged_user();

// raw: bytes pass unchanged both ways. lines: the same, but input is read
// a line at a time and Ctrl-D ends a read, as at a shell's terminal.
enum class terminal_mode { raw, lines };

// What a terminal session's standard channels are, beside the terminal.
struct terminal_setup {
    terminal_mode mode = terminal_mode::raw;
    // Standard input a pipe that feed() writes to, instead of the terminal.
    bool input_on_pipe = false;
    // Standard output into the file ".standard-output" of the directory,
    // instead of the terminal.
    bool output_to_file = false;
    // Standard error on the terminal too, instead of the test's own.
    bool error_on_terminal = false;
    std::optional<std::string> argument_zero{};  // the program's path when not given
    std::vector<std::string> environment{};      // NAME=value, added to the test's own
};

// A program on a pseudo-terminal, so that what it writes to the terminal
// arrives byte for byte.
class terminal_session {
public:
    terminal_session(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& directory, const terminal_setup& setup = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Reads what the program writes until it has written `expected` at the
    // end, or the time runs out; returns everything read so far.
    std::string read_until(std::string_view expected,
                           std::chrono::milliseconds patience = std::chrono::seconds(10));
    void type(std::string_view keys);
    // Writes `bytes` to the standard input pipe; end_input() closes it.
    void feed(std::string_view bytes);
    void end_input();
    // True once the program waits in a read (of the terminal, in these
    // sessions) that it had not begun at the last call that returned true;
    // false when the time runs out first.
    bool waits_in_a_read(std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Reads the rest of the output and waits for the exit status.
    run_result finish();

private:
    int terminal = -1;
    int input_pipe = -1;  // the writing end, when standard input is a pipe
    int child = -1;
    std::string seen;
    long reads_done = -1;  // the program's reads when it was last seen waiting
};

}  // namespace test_support
