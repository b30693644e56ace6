/*
 * Starts a program in a forked child with its standard channels arranged beforehand, then gathers
 * what it wrote and how it ended. A one-shot run passes straight through prepare_channels,
 * start_program and feed_and_collect, while running_program splits the same path so that the test
 * can act before finish(). terminal_session forks for itself, with a pseudo-terminal beside the
 * optional pipe and file, and gathers output in `seen`. Both classes keep the child's pid and set
 * it to -1 once the child is reaped, so that their destructors kill only a child nobody has waited
 * for.
 */
#include "process.hpp"

#include "channel_io.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// A backslash is doubled so that the result stays unambiguous: the single byte 0x1a shows as \x1a,
// while those four characters written out show as \\x1a.
std::string escaped(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        // Where char is signed, 0x82 would be negative and %02x would print ffffff82; the unsigned
        // value prints 82.
        const auto value = static_cast<unsigned char>(byte);
        switch (byte) {
        case '\r':
            shown += "\\r";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\\':
            shown += "\\\\";
            break;
        default:
            if (value < 0x20 || value >= 0x7f) {
                // A backslash, an x, two hex digits and the closing NUL take exactly five bytes.
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", value);
                shown += code;
            } else {
                shown += byte;
            }
        }
    }
    return shown;
}

scratch_directory::scratch_directory()
{
    // mkdtemp replaces the six X's in place, so it needs a writable string, and `root` can be
    // taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "index-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

scratch_directory::~scratch_directory()
{
    // With an error_code remove_all reports a failed removal instead of throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void scratch_directory::write(std::string_view name, std::string_view bytes) const
{
    std::ofstream file(root / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string scratch_directory::read(std::string_view name) const
{
    // A file that cannot be opened reads as an empty string; exists() tells that from a file that
    // is empty.
    std::ifstream file(root / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool scratch_directory::exists(std::string_view name) const
{
    // symlink_status does not follow a link, so a link whose target is missing still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(root / name));
}

std::map<std::string, std::string> files_in(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const auto name = entry.path().filename().string();
        // These are the prefixes that prepare_channels and terminal_session give to the channels'
        // files.
        if (name.starts_with(".standard-") || name.starts_with(".running-"))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        // is_regular_file follows links, so a link to a regular file gives that file's bytes.
        files[name] = entry.is_regular_file()
            ? std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())
            : "(not a file)";
    }
    return files;
}

namespace {

// The vector borrows the strings' own storage, so `zero` and `rest` must stay alive and unchanged
// until execv. With zero "sort" and rest {"-r", "x"} it has four entries, the last one the null
// pointer that execv needs to find the end.
std::vector<char*> argument_vector(const std::string& zero, const std::vector<std::string>& rest)
{
    std::vector<char*> vector;
    vector.push_back(const_cast<char*>(zero.c_str()));
    for (const auto& argument : rest)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// The test's own signal settings are not the program's: gtest or the
// harness may ignore or block some, and a child inherits both.
void restore_default_signals()
{
    // The calls for SIGKILL and SIGSTOP fail, which does no harm, as those two cannot be ignored
    // or caught anyway.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Drops root for the given user and group, or ends the child.
void become_user(const user_ids& ids)
{
    // A process without privilege may not call setgroups, even to keep its own identity, so a test
    // that is not root passes here with its own ids.
    if (::getuid() == ids.user)
        return;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The supplementary groups go too, or root's would stay with the program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(ids.group) != 0 || ::setuid(ids.user) != 0)
        ::_exit(126);
}

// Follows the shell's convention: exit status 3 stays 3, and an end by SIGKILL, signal 9, gives
// 137. The callers wait without asking for stopped children, so a child has either exited or been
// ended by a signal.
int decoded_status(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    return 128 + WTERMSIG(wait_status);
}

// Both ends of a pipe, closed when no longer needed.
struct pipe_ends {
    // -1 stands for no open descriptor, both before make() and after close_end().
    int reading = -1;
    int writing = -1;

    void make()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        reading = ends[0];
        writing = ends[1];
    }
    // Resetting the caller's variable makes a second call do nothing, so a descriptor number that
    // has since been reused is not closed by mistake. It takes a plain int so that
    // terminal_session can use it for its own pipe end.
    static void close_end(int& end)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
};

}  // namespace

// What the parent prepares before the program starts: the file or pipe that
// becomes its standard input, and the pipe or file of its standard output.
struct child_channels {
    // The three paths are filled in for every request, but only a channel that is a file opens its
    // own.
    std::filesystem::path input_path;
    std::filesystem::path output_path;
    std::filesystem::path error_path;
    pipe_ends input_pipe;
    pipe_ends output_pipe;
};

namespace {

// The channels' files are named `prefix` "input", "output" and "error".
child_channels prepare_channels(const run_request& request,
                                const std::string& prefix = ".standard-")
{
    child_channels channels{request.directory / (prefix + "input"),
                            request.directory / (prefix + "output"),
                            request.directory / (prefix + "error"),
                            {},
                            {}};
    // The stream is closed at the end of this block, so the whole input is on disk before the
    // child opens it.
    if (request.input == input_channel::file) {
        std::ofstream file(channels.input_path, std::ios::binary | std::ios::trunc);
        file << request.standard_input;
    }
    if (request.input == input_channel::pipe)
        channels.input_pipe.make();
    if (request.output == output_channel::pipe || request.output == output_channel::broken_pipe)
        channels.output_pipe.make();
    // With no reader left, the program's first write raises SIGPIPE, which at its default
    // disposition ends it with status 128 + 13 = 141.
    if (request.output == output_channel::broken_pipe)
        pipe_ends::close_end(channels.output_pipe.reading);
    return channels;
}

void connect_standard_input(const run_request& request, child_channels& channels)
{
    switch (request.input) {
    case input_channel::file: {
        const int file = ::open(channels.input_path.c_str(), O_RDONLY);
        ::dup2(file, 0);
        ::close(file);
        break;
    }
    case input_channel::pipe:
        ::dup2(channels.input_pipe.reading, 0);
        pipe_ends::close_end(channels.input_pipe.reading);
        // A writing end kept by the child would leave its standard input with a writer, and the
        // program would wait for an end of file that never comes.
        pipe_ends::close_end(channels.input_pipe.writing);
        break;
    case input_channel::closed:
        ::close(0);
        break;
    }
}

void connect_standard_output(const run_request& request, child_channels& channels)
{
    switch (request.output) {
    case output_channel::pipe:
    case output_channel::broken_pipe:
        ::dup2(channels.output_pipe.writing, 1);
        // For broken_pipe this end is already -1 and nothing happens; for a plain pipe the program
        // must not be left as a reader of its own output.
        pipe_ends::close_end(channels.output_pipe.reading);
        pipe_ends::close_end(channels.output_pipe.writing);
        break;
    case output_channel::file: {
        // When standard input is closed, open returns the lowest free descriptor, 0; it is copied
        // to 1 and closed again, so standard input stays closed.
        const int file = ::open(channels.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, 1);
        ::close(file);
        break;
    }
    case output_channel::closed:
        ::close(1);
        break;
    }
    if (request.error == error_channel::file) {
        const int file = ::open(channels.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, 2);
        ::close(file);
    }
}

// In the child: its directory, channels, limits and environment, then the
// program itself. Never returns. Allocates nothing: the test may have
// threads, whose locks a child of fork cannot rely on.
[[noreturn]] void become_program(const run_request& request, child_channels& channels,
                                 const std::vector<char*>& arguments)
{
    // This comes before execv, so a relative program path is looked up from the request's
    // directory.
    if (::chdir(request.directory.c_str()) != 0)
        ::_exit(126);
    connect_standard_input(request, channels);
    connect_standard_output(request, channels);
    // Zero is a real limit, and only a negative value means none. Soft and hard limit are the
    // same, so an unprivileged program cannot raise it, and it holds for standard output into a
    // file as well.
    if (request.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(request.file_size_limit),
                           static_cast<rlim_t>(request.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The directory is entered and the channels are opened by now, so the new user needs no right
    // of its own to the channels' files.
    if (request.user)
        become_user(*request.user);
    // This must come before the alarm, which outlives execv: with SIGALRM still ignored or blocked
    // the program would run on. An alarm of zero seconds sets none; one that goes off gives status
    // 128 + 14 = 142.
    restore_default_signals();
    ::alarm(request.time_limit_seconds);
    // putenv keeps the pointer instead of copying, and the child's copy of `request` lasts until
    // execv. Of two settings with the same name the later one wins.
    for (const auto& setting : request.environment)
        ::putenv(const_cast<char*>(setting.c_str()));
    ::execv(request.program.c_str(), arguments.data());
    ::_exit(127);
}

// In the parent: feeds standard input, collects standard output, waits.
run_result feed_and_collect(const run_request& request, child_channels& channels, pid_t child)
{
    if (request.input == input_channel::pipe) {
        // While the parent held a reading end, a write to a program that had gone would block on a
        // full pipe instead of failing.
        pipe_ends::close_end(channels.input_pipe.reading);
        // A program that stops reading early must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        write_whole(channels.input_pipe.writing, request.standard_input);
        // This is what gives the program its end of file.
        pipe_ends::close_end(channels.input_pipe.writing);
    }
    run_result result;
    // The parent's own writing end would keep the pipe open, and read_all would never see its end.
    pipe_ends::close_end(channels.output_pipe.writing);
    // For a file, a closed output or a broken pipe there is no reading end, and nothing is read
    // here.
    if (channels.output_pipe.reading >= 0) {
        result.standard_output = read_all(channels.output_pipe.reading);
        pipe_ends::close_end(channels.output_pipe.reading);
    }
    int wait_status = 0;
    rusage usage{};
    // The wait follows the reading, because a program blocked on a full pipe could not exit. wait4
    // gives the resource usage of this one child, and a wait interrupted by a signal starts again.
    while (::wait4(child, &wait_status, 0, &usage) < 0 && errno == EINTR) { }
    result.status = decoded_status(wait_status);
    result.peak_memory_kilobytes = usage.ru_maxrss;
    // The files are read after the exit, when the program can add nothing more.
    if (request.output == output_channel::file) {
        std::ifstream file(channels.output_path, std::ios::binary);
        result.standard_output.assign(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
    }
    if (request.error == error_channel::file) {
        std::ifstream file(channels.error_path, std::ios::binary);
        result.standard_error.assign(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
    }
    return result;
}

// Returns the child's pid to the parent only. A failure after the fork shows just in the exit
// status: 126 when the directory or the user cannot be set, 127 when execv fails.
pid_t start_program(const run_request& request, child_channels& channels)
{
    const std::string zero = request.argument_zero.value_or(request.program.string());
    // Built before the fork, since the child must not allocate; `zero` is a named local because
    // the vector points into it.
    const auto arguments = argument_vector(zero, request.arguments);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        become_program(request, channels, arguments);
    return child;
}

// The first line of a file under /proc/<child>/, or nothing once it is gone.
std::string first_line_of(int child, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(child) + "/" + name);
    std::string line;
    std::getline(file, line);
    return line;
}

// A field of /proc/<child>/io ("syscr:", "rchar:"), -1 once it is gone.
long io_count(int child, std::string_view wanted)
{
    std::ifstream file("/proc/" + std::to_string(child) + "/io");
    std::string field;
    // The file holds pairs such as "syscr: 7", so each round reads a name and its number, and the
    // loop ends when a pair can no longer be read.
    long count = -1;
    while (file >> field >> count)
        if (field == wanted)
            return count;
    return -1;
}

// True once `child` waits in a read other than the one it waited in when
// `reads_done` was set; sets it anew.
bool waits_in_a_new_read(int child, long& reads_done, std::chrono::milliseconds patience)
{
    // The kernel shows the call a process is blocked in, and counts the
    // reads it has finished: the same count before and after the call is
    // seen means it is that read the process waits in.
    const auto reading = std::to_string(SYS_read) + " ";
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const long before = io_count(child, "syscr:");
        const bool waiting = first_line_of(child, "syscall").starts_with(reading);
        // Say a call returned true at count 7: while that same read goes on the count stays 7 and
        // is passed over, and once it is done and the next begins, 8 is accepted. `reads_done`
        // starts at -1, so the first wait is taken at any count.
        if (waiting && before >= 0 && before != reads_done && io_count(child, "syscr:") == before) {
            reads_done = before;
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> directory_from_environment(const char* variable,
                                                                const std::filesystem::path& base)
{
    const char* const value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    // An absolute value replaces the base: from "/src", "build" gives "/src/build", but "/opt/x"
    // stays "/opt/x".
    return base / value;
}

run_result run_program(const run_request& request)
{
    auto channels = prepare_channels(request);
    return feed_and_collect(request, channels, start_program(request, channels));
}

// Each program left running has files of its own for its channels, so that
// those started beside it in the same directory do not take them over.
static std::string running_channel_prefix()
{
    // Counts for the whole test process, so the first program's input file is ".running-1-input"
    // and no later one shares it.
    static int programs_started = 0;
    return ".running-" + std::to_string(++programs_started) + "-";
}

// Keeps a copy of the request, since finish() needs it after the caller's may have gone. The
// channels sit behind a pointer because the header only declares their type.
running_program::running_program(const run_request& request)
    : request(request)
    , channels(
          std::make_unique<child_channels>(prepare_channels(request, running_channel_prefix())))
{
    // Thrown before the fork, because the destructor does not run for an object whose constructor
    // throws, and a child started by then would be left over.
    if (request.input == input_channel::pipe)
        throw std::logic_error("a running program's standard input cannot be a pipe");
    child = start_program(request, *channels);
}

// The check on `child` matters: kill with -1 would signal every process the test is allowed to
// signal. SIGKILL cannot be caught, and the wait removes the dead child's entry.
running_program::~running_program()
{
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

bool running_program::waits_in_a_read(std::chrono::milliseconds patience)
{
    return waits_in_a_new_read(child, reads_done, patience);
}

// Includes what the loader reads of shared libraries, so the difference of two calls tells more
// than one value; -1 once the program is gone.
long running_program::bytes_read() const
{
    return io_count(child, "rchar:");
}

// Only for use before finish(), while `child` is a real pid.
void running_program::send_signal(int signal) const
{
    ::kill(child, signal);
}

run_result running_program::finish()
{
    const auto result = feed_and_collect(request, *channels, child);
    // The pid is free for reuse once waited for, so the destructor must not signal it.
    child = -1;
    return result;
}

user_ids unprivileged_user()
{
    // With these ids become_user returns at once, so the same request works with and without root.
    if (::getuid() != 0)
        return {::getuid(), ::getgid()};
    const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        throw std::runtime_error("no user \"nobody\"");
    return {nobody->pw_uid, nobody->pw_gid};
}

terminal_session::terminal_session(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& directory,
                                   const terminal_setup& setup)
{
    std::string device_name;
    terminal = open_terminal_controller(device_name);
    pipe_ends input;
    // Without a pipe both ends stay -1, and the later close_end calls do nothing.
    if (setup.input_on_pipe)
        input.make();
    const std::string output_path = (directory / ".standard-output").string();
    const std::string zero = setup.argument_zero.value_or(program.string());
    const auto vector = argument_vector(zero, arguments);
    child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::setsid();
        // setsid has left the child without a controlling terminal, so the terminal opened here
        // becomes it, and Ctrl-C and /dev/tty reach the right one.
        const int device = ::open(device_name.c_str(), O_RDWR);
        if (setup.mode == terminal_mode::lines)
            set_line_mode(device);
        else
            set_raw_mode(device);
        ::dup2(setup.input_on_pipe ? input.reading : device, 0);
        if (setup.output_to_file) {
            const int file = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, 1);
            ::close(file);
        } else {
            ::dup2(device, 1);
        }
        if (setup.error_on_terminal)
            ::dup2(device, 2);
        ::close(device);
        ::close(terminal);
        pipe_ends::close_end(input.reading);
        pipe_ends::close_end(input.writing);
        // Comes after the opening of output_path, which already contains `directory`; a relative
        // one would otherwise apply twice.
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        restore_default_signals();
        for (const auto& setting : setup.environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        ::execv(program.c_str(), vector.data());
        ::_exit(127);
    }
    pipe_ends::close_end(input.reading);
    // The parent keeps just the writing end, so closing it is what ends the program's input.
    input_pipe = input.writing;
}

terminal_session::~terminal_session()
{
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (terminal >= 0)
        ::close(terminal);
    end_input();
}

// `seen` grows over the whole session and is returned whole. When it already ends with `expected`,
// the call returns without reading, so a prompt that looks the same twice needs something typed
// and echoed in between.
std::string terminal_session::read_until(std::string_view expected,
                                         std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!std::string_view(seen).ends_with(expected)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{terminal, POLLIN, 0};
        // Zero means the time ran out and a negative result may be an interruption; either way the
        // loop checks the deadline again.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char load[512];
        const auto count = ::read(terminal, load, sizeof load);
        if (count <= 0)
            break;
        seen.append(load, static_cast<std::size_t>(count));
    }
    return seen;
}

void terminal_session::type(std::string_view keys)
{
    write_whole(terminal, keys);
}

// Needs a session set up with input_on_pipe, and must come before end_input().
void terminal_session::feed(std::string_view bytes)
{
    // A program that stops reading early must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    write_whole(input_pipe, bytes);
}

void terminal_session::end_input()
{
    pipe_ends::close_end(input_pipe);
}

bool terminal_session::waits_in_a_read(std::chrono::milliseconds patience)
{
    return waits_in_a_new_read(child, reads_done, patience);
}

run_result terminal_session::finish()
{
    // On Linux reading the terminal's own side fails with EIO once the
    // program has gone and closed its side.
    read_until("\x01\x02 never written", std::chrono::seconds(10));
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    child = -1;
    // `seen` holds what reached the terminal since the session began; output sent to a file stays
    // in ".standard-output". Peak memory is not measured here and is given as 0.
    return {decoded_status(wait_status), seen, {}, 0};
}

}  // namespace test_support
