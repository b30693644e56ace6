// Runs the real programs on real files, pipes and a pseudo-terminal, and
// compares every byte of the output file, of standard output and the status.

#include "program_test.hpp"
#include "support/channel_io.hpp"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <iomanip>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace end_to_end;

using namespace std::string_literals;

// The path of a script of tests/support.
std::string support_script(std::string_view name)
{
    return TEST_SCRIPT_DIRECTORY "/"s + std::string(name);
}

// The scripts of tests/support that mount file systems for a run exit with
// these, beside the program's own status.
constexpr int MOUNT_REFUSED = 77;
constexpr int FILES_UNFIT = 78;

// A script of tests/support that mounts file systems in a mount namespace of
// its own and runs the program on files there, and why its test skips.
struct mounted_run {
    std::string_view script;
    std::string_view without_root;
    std::string_view refused;  // the namespace, its mounts or their files could not be made
    std::string_view unfit;    // the files are not numbered as the case needs
};

class both_programs : public program_test {
protected:
    // Runs the script on the example source in a private mount namespace
    // and expects the example's output, which the script copies out of it;
    // skips, saying why, where the mounts cannot be made or do not fit.
    void expect_conversion_in_mounts(const mounted_run& mounts)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << mounts.without_root;
        directory.write("index.txt", EXAMPLE_SOURCE);
        auto request = request_for({"-m", "--propagation", "private", support_script(mounts.script),
                                    GetParam().program.string()});
        request.program = "/usr/bin/unshare";
        const auto result = run_program(request);
        // unshare itself exits with 1, having written nothing, when it cannot
        // make the namespace.
        if (result.status == MOUNT_REFUSED
            || (result.status == 1 && result.standard_output.empty()))
            GTEST_SKIP() << mounts.refused;
        if (result.status == FILES_UNFIT)
            GTEST_SKIP() << mounts.unfit;
        expect_run(result, 0, COMPLETED);
        EXPECT_EQ(escaped(directory.read("converted")), escaped(example_output()));
    }
};

// Sets the test's umask, which the programs it starts inherit, and puts the
// one before back.
class scoped_umask {
public:
    explicit scoped_umask(mode_t mask)
        : before(::umask(mask))
    {
    }
    ~scoped_umask() { ::umask(before); }
    scoped_umask(const scoped_umask&) = delete;
    scoped_umask& operator=(const scoped_umask&) = delete;

private:
    mode_t before;
};

// Feeds a FIFO from a thread of the test: `head` once, then `repeated` over
// and over until `limit` bytes are written or the reader goes away.
class fifo_feeder {
public:
    fifo_feeder(std::filesystem::path fifo, std::string head, std::string repeated,
                std::size_t limit)
        : fifo(std::move(fifo))
    {
        if (::mkfifo(this->fifo.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
        // The thread is told of a reader that goes by EPIPE, not by the signal.
        ::signal(SIGPIPE, SIG_IGN);
        feeding = std::thread(
            [this, head = std::move(head), repeated = std::move(repeated), limit] {
                const int channel = open_when_read();
                if (channel < 0)
                    return;
                bool taken = test_support::write_whole(channel, head);
                written = head.size();
                while (taken && written < limit && !repeated.empty()) {
                    taken = test_support::write_whole(channel, repeated);
                    written += repeated.size();
                }
                reader_left = !taken;
                ::close(channel);
            });
    }
    fifo_feeder(const fifo_feeder&) = delete;
    fifo_feeder& operator=(const fifo_feeder&) = delete;
    ~fifo_feeder() { finish(); }

    // Waits for the thread, which stops waiting for a program that never
    // opened the FIFO.
    void finish()
    {
        if (!feeding.joinable())
            return;
        finishing = true;
        feeding.join();
    }

    std::size_t written = 0;
    bool reader_left = false;

private:
    // Opens the FIFO for writing once a reader has it open, and writes to it
    // waiting; -1 when finish() comes first. An open that waited could be
    // ended only by a stand-in reader, which would then hold the FIFO.
    int open_when_read() const
    {
        while (!finishing) {
            const int channel = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (channel >= 0) {
                ::fcntl(channel, F_SETFL, ::fcntl(channel, F_GETFL) & ~O_NONBLOCK);
                return channel;
            }
            ::usleep(1000);
        }
        return -1;
    }

    std::filesystem::path fifo;
    std::atomic<bool> finishing = false;
    std::thread feeding;
};

// An output FIFO whose reader is there when the program opens it, takes one
// load and goes, long before the program has written a pipe's worth.
class leaving_reader {
public:
    explicit leaving_reader(const std::filesystem::path& fifo)
    {
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Not inherited: a program that held the reading end would never see it go.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0)
            throw std::runtime_error("the FIFO does not open");
        reading = std::thread([reader] {
            pollfd ready{reader, POLLIN, 0};
            char load[512];
            if (::poll(&ready, 1, 10000) > 0 && ::read(reader, load, sizeof load) < 0)
                ADD_FAILURE() << "the reader could not read";
            ::close(reader);
        });
    }
    leaving_reader(const leaving_reader&) = delete;
    leaving_reader& operator=(const leaving_reader&) = delete;
    ~leaving_reader() { reading.join(); }

private:
    std::thread reading;
};

// Where the names come from: each row is a command line, what is typed, and
// what the program shows after its banner.
struct name_source_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string typed;
    input_channel input;
    output_channel output;
    std::string shown;
};

TEST_P(both_programs, converts_the_example_index_with_names_given_or_typed)
{
    const std::string longest(79, 't');
    const name_source_case cases[] = {
        {"both on the command line",
         {"index.txt", "out"},
         "",
         input_channel::file,
         output_channel::pipe,
         COMPLETED},
        {"output typed",
         {"index.txt"},
         "out\r\n",
         input_channel::file,
         output_channel::pipe,
         "Output name: " + COMPLETED},
        {"both typed on a pipe",
         {},
         "index.txt\r\nout\r\n",
         input_channel::pipe,
         output_channel::pipe,
         "Input name:  Output name: " + COMPLETED},
        {"both typed, messages into a file",
         {},
         "index.txt\nout\n",
         input_channel::file,
         output_channel::file,
         "Input name:  Output name: " + COMPLETED},
        {"typed names of 79 bytes",
         {},
         longest + "\r\nout\r\n",
         input_channel::file,
         output_channel::pipe,
         "Input name:  Output name: " + COMPLETED},
    };
    for (const auto& row : cases) {
        directory.write("index.txt", EXAMPLE_SOURCE);
        directory.write(longest, EXAMPLE_SOURCE);
        directory.write("out",
                        "older and longer contents than the new ones will be, by far; "
                        "they must all go");
        expect_run(run(row.arguments, row.typed, row.input, row.output), 0, row.shown);
        EXPECT_EQ(escaped(directory.read("out")), escaped(example_output())) << row.name;
    }
}

TEST_P(both_programs, shows_the_usage_line_for_more_than_two_names)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    directory.write("out", "keep me");
    const auto program = GetParam().program.string();
    expect_run(run({"index.txt", "out", "extra"}), 1,
               "Usage: " + program + " <inputfile> <outputfile>\r\n");
    EXPECT_EQ(directory.read("out"), "keep me");

    run_request nameless;
    nameless.program = GetParam().program;
    nameless.argument_zero = std::string();
    nameless.arguments = {"a", "b", "c", "d"};
    nameless.directory = directory.path();
    expect_run(run_program(nameless), 1, "Usage:  <inputfile> <outputfile>\r\n");
}

TEST_P(both_programs, refuses_a_missing_source_and_leaves_the_output_alone)
{
    directory.write("out", "keep me");
    expect_run(run({"missing.txt", "out"}), 2, "Error opening file: missing.txt\r\n");
    EXPECT_EQ(directory.read("out"), "keep me");
    expect_run(run({"missing.txt", "new"}), 2, "Error opening file: missing.txt\r\n");
    EXPECT_FALSE(directory.exists("new"));
}

TEST_P(both_programs, refuses_a_directory_as_the_source)
{
    std::filesystem::create_directory(directory / "folder");
    expect_run(run({"folder", "out"}), 2, "Error opening file: folder\r\n");
    EXPECT_FALSE(directory.exists("out"));
}

TEST_P(both_programs, refuses_outputs_that_cannot_be_written)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    std::filesystem::create_directory(directory / "folder");
    for (const std::string output : {"index.txt/out", "folder", "", "missing/out"}) {
        expect_run(run({"index.txt", output}), 2, "Error opening file: " + output + "\r\n");
        EXPECT_EQ(directory.read("index.txt"), EXAMPLE_SOURCE);
    }
}

TEST_P(both_programs, refuses_to_write_over_its_own_source)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    std::filesystem::create_symlink("index.txt", directory / "symbolic");
    std::filesystem::create_hard_link(directory / "index.txt", directory / "hard");
    for (const std::string output : {"index.txt", "./index.txt", "symbolic", "hard"}) {
        expect_run(run({"index.txt", output}), 2, "Error opening file: " + output + "\r\n");
        EXPECT_EQ(directory.read("index.txt"), EXAMPLE_SOURCE) << output;
    }
}

TEST_P(both_programs, takes_a_file_of_another_file_system_with_the_source_s_inode_number)
{
    // Two fresh tmpfs mounts number their first files alike: the source on
    // one and the existing output on the other are different files with one
    // inode number.
    expect_conversion_in_mounts({
        .script = "two_tmpfs_mounts.sh",
        .without_root = "mounting two file systems needs root",
        .refused = "a private mount namespace with two tmpfs mounts could not be made here",
        .unfit = "the two tmpfs mounts did not number their first files alike",
    });
}

TEST_P(both_programs, takes_files_whose_inode_numbers_pass_32_bits)
{
    // The lower files of an overlay mounted with xino=on carry its layer's
    // number in the top bits of their inode numbers: a 32-bit build whose
    // file calls keep 32-bit inode numbers cannot open them.
    expect_conversion_in_mounts({
        .script = "overlay_inode_numbers.sh",
        .without_root = "mounting file systems needs root",
        .refused = "a private mount namespace with an overlay over two tmpfs mounts could not be "
                   "made here",
        .unfit = "the overlay's inode numbers did not pass 32 bits",
    });
}

TEST_P(both_programs, takes_a_source_of_over_2_gib)
{
    // A 32-bit build whose file calls keep 32-bit offsets cannot open it. The
    // text ends at its Ctrl-Z, so the hole behind it is never read.
    constexpr std::uintmax_t OVER_2_GIB = (std::uintmax_t{1} << 31) + 512;
    directory.write("index.txt", EXAMPLE_SOURCE + "\x1a");
    std::filesystem::resize_file(directory / "index.txt", OVER_2_GIB);
    ASSERT_EQ(std::filesystem::file_size(directory / "index.txt"), OVER_2_GIB);
    expect_run(run({"index.txt", "out"}), 0, COMPLETED);
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

TEST_P(both_programs, creates_the_output_readable_and_writable_by_all_under_the_umask)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    for (const auto& [mask, mode] :
         {std::pair{mode_t{000}, "666"}, std::pair{mode_t{002}, "664"}}) {
        SCOPED_TRACE(::testing::Message()
                     << "umask " << std::oct << std::setw(3) << std::setfill('0') << mask);
        std::filesystem::remove(directory / "out");
        const scoped_umask umask(mask);
        expect_run(run({"index.txt", "out"}), 0, COMPLETED);
        struct stat status { };
        ASSERT_EQ(::stat((directory / "out").c_str(), &status), 0);
        std::ostringstream created;
        created << std::oct << (status.st_mode & 07777);
        EXPECT_EQ(created.str(), mode);
    }
}

TEST_P(both_programs, takes_devices_on_both_sides)
{
    expect_run(run({"/dev/null", "/dev/null"}), 0, COMPLETED);
    // A device that refuses the records has lost them, as a full disk would.
    directory.write("index.txt", EXAMPLE_SOURCE);
    expect_run(run({"index.txt", "/dev/full"}), 3, "Error writing file: /dev/full\r\n");
}

TEST_P(both_programs, refuses_names_longer_than_79_bytes_before_touching_a_file)
{
    const std::string longest(79, 'n');
    const std::string too_long(80, 'n');
    directory.write("index.txt", EXAMPLE_SOURCE);
    directory.write(longest, EXAMPLE_SOURCE);

    expect_run(run({longest, "out"}), 0, COMPLETED);
    expect_run(run({"index.txt", longest}), 0, COMPLETED);
    EXPECT_EQ(escaped(directory.read(longest)), escaped(example_output()));
    expect_run(run({too_long, "out2"}), 2, "File name too long: " + too_long + "\r\n");
    expect_run(run({"index.txt", too_long}), 2, "File name too long: " + too_long + "\r\n");
    expect_run(run({"index.txt"}, too_long + "\r\n"), 2,
               "Output name: File name too long: " + longest + "\r\n");
    expect_run(run({}, too_long + "\r\nout3\r\n"), 2,
               "Input name:  File name too long: " + longest + "\r\n");
    EXPECT_FALSE(directory.exists(too_long));
    EXPECT_FALSE(directory.exists("out2"));
    EXPECT_FALSE(directory.exists("out3"));
    EXPECT_EQ(directory.read("index.txt"), EXAMPLE_SOURCE);
}

TEST_P(both_programs, refuses_a_typed_name_without_end_once_it_cannot_fit)
{
    // Standard input that never ends and never ends a line, as a shell gives
    // it: the name is refused at its 80th byte, not waited for. A program
    // that waits is ended after 10 seconds, with status 124.
    struct endless_case {
        std::string name;
        std::string input;  // as endless_input.sh names it
        std::vector<std::string> arguments;
        std::string shown;
    };
    const endless_case cases[] = {
        {"the zero device, input name", "zeros", {}, "Input name:  File name too long: \r\n"},
        {"a pipe without line ends, output name",
         "letters",
         {"index.txt"},
         "Output name: File name too long: " + std::string(79, 'y') + "\r\n"},
    };
    directory.write("index.txt", EXAMPLE_SOURCE);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto request = request_for({row.input, GetParam().program.string()});
        request.program = support_script("endless_input.sh");
        request.arguments.insert(request.arguments.end(), row.arguments.begin(),
                                 row.arguments.end());
        expect_run(run_program(request), 2, row.shown);
        EXPECT_EQ(test_support::files_in(directory.path()).size(), 1u);
    }
}

TEST_P(both_programs, leaves_no_part_of_a_refused_typed_name_to_the_shell)
{
    // A terminal hands a long line over in loads; what the program left
    // unread of it would be the next command of the shell behind it. The
    // longer line comes near the longest a terminal holds (4,095 bytes and
    // the LF).
    directory.write("index.txt", EXAMPLE_SOURCE);
    for (const std::size_t length : {1500, 4000}) {
        SCOPED_TRACE(length);
        test_support::terminal_session terminal(
            support_script("read_what_is_left.sh"), {GetParam().program.string(), "index.txt"},
            directory.path(), {.mode = test_support::terminal_mode::lines});
        const std::string prompt = banner_of(GetParam()) + "Output name: ";
        ASSERT_EQ(escaped(terminal.read_until(prompt)), escaped(prompt));
        terminal.type(std::string(length, 'n') + "\nnext\n");
        const auto result = terminal.finish();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(
            escaped(result.standard_output),
            escaped(prompt + "File name too long: " + std::string(79, 'n') + "\r\nleft: next\n"));
        EXPECT_EQ(test_support::files_in(directory.path()).size(), 1u);
    }
}

TEST_P(both_programs, stops_when_standard_input_ends_before_a_name)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    expect_run(run({}, ""), 2, "Input name:  Error opening file: \r\n");
    expect_run(run({},
                   "\x1a"
                   "index.txt\r\nout\r\n"),
               2, "Input name:  Error opening file: \r\n");
    expect_run(run({"index.txt"}, ""), 2, "Output name: Error opening file: \r\n");
    expect_run(run({}, "index.txt\r\n", input_channel::pipe), 2,
               "Input name:  Output name: Error opening file: \r\n");
    expect_run(run({"index.txt"}, "", input_channel::closed), 2,
               "Output name: Error opening file: \r\n");
    EXPECT_FALSE(directory.exists("out"));
}

TEST_P(both_programs, takes_an_empty_typed_name_as_a_name)
{
    expect_run(run({}, "\r\n\r\n"), 2, "Input name:  Output name: Error opening file: \r\n");
}

TEST_P(both_programs, writes_an_empty_output_for_an_empty_or_one_line_source)
{
    for (const std::string source :
         {"", "only the first line\r\n", "\x1a*** win3/x ***\r\nA B C\r\n"}) {
        directory.write("index.txt", source);
        directory.write("out", "old");
        expect_run(run({"index.txt", "out"}), 0, COMPLETED);
        EXPECT_EQ(directory.read("out"), "") << escaped(source);
    }
}

TEST_P(both_programs, shows_each_prompt_on_a_terminal_before_waiting)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    // The names typed at the terminal, or arriving late on a pipe: either
    // way the prompt is on the screen while the program waits for them.
    for (const bool input_on_pipe : {false, true}) {
        SCOPED_TRACE(input_on_pipe ? "names on a pipe" : "names typed");
        test_support::terminal_session terminal(GetParam().program, {}, directory.path(),
                                                {.input_on_pipe = input_on_pipe});
        const auto give = [&](std::string_view name) {
            input_on_pipe ? terminal.feed(name) : terminal.type(name);
        };
        const std::string first_prompt = banner_of(GetParam()) + "Input name:  ";
        EXPECT_EQ(escaped(terminal.read_until(first_prompt)), escaped(first_prompt));
        give("index.txt\r\n");
        const std::string second_prompt = first_prompt + "Output name: ";
        EXPECT_EQ(escaped(terminal.read_until(second_prompt)), escaped(second_prompt));
        give("out\r\n");
        terminal.end_input();
        const auto result = terminal.finish();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(escaped(result.standard_output), escaped(second_prompt + COMPLETED));
        EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
    }
}

TEST_P(both_programs, keeps_the_messages_for_a_file_until_the_end_while_names_are_typed)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    test_support::terminal_session terminal(GetParam().program, {}, directory.path(),
                                            {.output_to_file = true});
    for (const std::string name : {"index.txt\r\n", "out\r\n"}) {
        ASSERT_TRUE(terminal.waits_in_a_read());
        EXPECT_EQ(escaped(directory.read(".standard-output")), "") << "before " << escaped(name);
        terminal.type(name);
    }
    const auto result = terminal.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(escaped(result.standard_output), "");
    EXPECT_EQ(escaped(directory.read(".standard-output")),
              escaped(banner_of(GetParam()) + "Input name:  Output name: " + COMPLETED));
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

TEST_P(both_programs, ends_a_terminal_source_at_one_ctrl_d_at_the_start_of_a_line)
{
    test_support::terminal_session terminal(GetParam().program, {"/dev/tty", "out"},
                                            directory.path(),
                                            {.mode = test_support::terminal_mode::lines});
    ASSERT_TRUE(terminal.waits_in_a_read());
    terminal.type("first line\r\n* win3/a\r\nX Y Z\r\n\x04");
    const std::string shown = banner_of(GetParam()) + COMPLETED;
    ASSERT_EQ(escaped(terminal.read_until(shown, std::chrono::seconds(5))), escaped(shown))
        << "the program waits for more than one Ctrl-D";
    EXPECT_EQ(terminal.finish().status, 0);
    EXPECT_EQ(escaped(directory.read("out")),
              escaped(GetParam().column == 0 ? "\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n"
                                             : "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"));
}

TEST_P(both_programs, writes_a_text_longer_than_two_loads_whole_to_a_terminal)
{
    // The usage line names argument 0, so a long one makes a long message,
    // which the unbuffered terminal output writes out in several parts.
    const std::string program(3000, 'p');
    test_support::terminal_session terminal(GetParam().program, {"a", "b", "c"}, directory.path(),
                                            {.argument_zero = program});
    const auto result = terminal.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        escaped(result.standard_output),
        escaped(banner_of(GetParam()) + "Usage: " + program + " <inputfile> <outputfile>\r\n"));
}

// Makes the program's `write`-th write to its standard output fail.
std::vector<std::string> refusing_output_write(int write)
{
    return {"LD_PRELOAD=" FAULT_INJECTION_LIBRARY,
            "INDEX_FAULT_REFUSE_OUTPUT_WRITE=" + std::to_string(write)};
}

TEST_P(both_programs, goes_on_past_a_message_that_the_terminal_refuses)
{
    // On a terminal the messages are best-effort: one that it refuses is
    // lost, and the ones after it are still shown. The second write is the
    // banner behind its title line.
    directory.write("index.txt", EXAMPLE_SOURCE);
    test_support::terminal_session terminal(GetParam().program, {"index.txt", "out"},
                                            directory.path(),
                                            {.environment = refusing_output_write(2)});
    const auto result = terminal.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(escaped(result.standard_output), escaped(GetParam().title + "\r\n" + COMPLETED));
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

TEST_P(both_programs, sends_nothing_to_a_pipe_or_file_after_a_refused_write)
{
    // A pipe or a file that refused a load has a gap where it was, which no
    // later byte may hide: the messages stop there. The long argument 0
    // makes a usage line of several loads; the second is refused.
    const std::string program(3000, 'p');
    const std::string shown = banner_of(GetParam()) + "Usage: " + program
        + " <inputfile> <outputfile>\r\n";
    for (const auto output : {output_channel::pipe, output_channel::file}) {
        SCOPED_TRACE(output == output_channel::pipe ? "a pipe" : "a file");
        auto request = request_for({"a", "b", "c"}, "", input_channel::file, output);
        request.argument_zero = program;
        request.environment = refusing_output_write(2);
        const auto result = run_program(request);
        EXPECT_EQ(result.status, 1);
        // The first load: 512 bytes of text, and the CRs of the banner's five LFs.
        EXPECT_EQ(escaped(result.standard_output), escaped(shown.substr(0, 512 + 5)));
    }
}

TEST_P(both_programs, writes_its_output_whole_whatever_becomes_of_standard_output)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    // Both standard descriptors closed, so that the files opened next take
    // their numbers and no message may reach them; and standard output a
    // pipe whose reader has gone, which loses the messages but not the status.
    for (const auto& [input, output] :
         {std::pair{input_channel::closed, output_channel::closed},
          std::pair{input_channel::file, output_channel::broken_pipe}}) {
        const auto result = run({"index.txt", "out"}, "", input, output);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
    }
}

TEST_P(both_programs, reports_an_output_pipe_whose_reader_has_gone)
{
    std::string source = "first line\r\n* win3/util\r\n";
    for (int entry = 0; entry < 5000; ++entry)
        source += "file" + std::to_string(entry) + ".zip  920101  Entry number "
            + std::to_string(entry) + "\r\n";
    directory.write("index.txt", source);
    run_result result;
    {
        leaving_reader reader(directory / "out.fifo");
        result = run({"index.txt", "out.fifo"});
    }
    expect_run(result, 3, "Error writing file: out.fifo\r\n");
}

TEST_P(both_programs, stops_reading_a_source_without_end_once_the_output_has_failed)
{
    // The output a FIFO whose reader goes, or a device that refuses every
    // write. The writer of the source goes on until the program stops
    // reading it, or until far more than a run with a failed output should
    // ever read.
    for (const std::string output : {"out.fifo", "/dev/full"}) {
        SCOPED_TRACE(output);
        constexpr std::size_t limit = 64 << 20;
        fifo_feeder source(directory / "index.fifo", "first line\r\n* win3/util\r\n",
                           "file.zip  920101  One more entry\r\n", limit);
        run_result result;
        {
            std::optional<leaving_reader> reader;
            if (output == "out.fifo")
                reader.emplace(directory / output);
            result = run({"index.fifo", output});
        }
        source.finish();
        expect_run(result, 3, "Error writing file: " + output + "\r\n");
        EXPECT_TRUE(source.reader_left) << source.written << " bytes were read";
        EXPECT_LT(source.written, limit);
        std::filesystem::remove(directory / "index.fifo");
    }
}

TEST_P(both_programs, opens_the_source_for_reading_only)
{
    // A source opened for writing as well would be its own FIFO's writer,
    // and never end.
    {
        fifo_feeder source(directory / "index.fifo", EXAMPLE_SOURCE, "", 0);
        auto request = request_for({"index.fifo", "out"});
        request.time_limit_seconds = 10;
        expect_run(run_program(request), 0, COMPLETED);
        EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
    }
    // A file its user may read but not write; root may write any file, so
    // the program runs as another user, in a directory it may write in.
    directory.write("index.txt", EXAMPLE_SOURCE);
    std::filesystem::permissions(directory / "index.txt",
                                 std::filesystem::perms::owner_read
                                     | std::filesystem::perms::group_read
                                     | std::filesystem::perms::others_read);
    std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
    std::filesystem::remove(directory / "out");
    auto request = request_for({"index.txt", "out"});
    request.user = test_support::unprivileged_user();
    // That user runs a copy of the program from the same directory: the
    // build tree may lie where only its owner may go.
    std::filesystem::copy_file(request.program, directory / "program");
    request.program = directory / "program";
    expect_run(run_program(request), 0, COMPLETED);
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

TEST_P(both_programs, refuses_the_file_of_standard_output_as_its_output)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    for (const std::string output : {"/dev/stdout", ".standard-output"}) {
        const auto result = run({"index.txt", output}, "", input_channel::file,
                                output_channel::file);
        expect_run(result, 2, "Error opening file: " + output + "\r\n");
    }
    // A pipe is no file that messages could overwrite: the records arrive
    // first, as the output is closed before the messages are written out.
    const auto result = run({"index.txt", "/dev/stdout"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(escaped(result.standard_output),
              escaped(example_output() + banner_of(GetParam()) + COMPLETED));
}

TEST_P(both_programs, converts_the_bundled_sample_index)
{
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "index.txt");
    expect_run(run({"index.txt", "out"}), 0, COMPLETED);
    const std::string expected[] = {
        "\" \",,\"readme.txt\", , , ,921201,\"About this collection\"\r\n"
        "\" \",\"games\",\"solitr.zip\", , , ,920412,\"Card game with three decks\"\r\n"
        "\" \",\"games\",\"chess.zip\", , , ,920530,\"Chess board and clock, \"tournament\" "
        "rules\"\r\n"
        "\" \",\"util\",\"clock.zip\", , , ,920101,\"Analog clock for the desktop\"\r\n"
        "\" \",\"util\",\"diskcp.zip\", , , ,920315,\"Copies disks, 100% verified\"\r\n",
        ",\"readme.txt\",\"921201\",\"About this collection\"\r\n"
        "\"win3/games\",\"solitr.zip\",\"920412\",\"Card game with three decks\"\r\n"
        "\"win3/games\",\"chess.zip\",\"920530\",\"Chess board and clock, \"tournament\" "
        "rules\"\r\n"
        "\"win3/util\",\"clock.zip\",\"920101\",\"Analog clock for the desktop\"\r\n"
        "\"win3/util\",\"diskcp.zip\",\"920315\",\"Copies disks, 100% verified\"\r\n",
    };
    EXPECT_EQ(escaped(directory.read("out")), escaped(expected[GetParam().column]));
}

// How the run sorts pieces and keeps the directory: each row is a source and
// the output each program writes for it.
struct conversion_case {
    std::string name;
    std::string source;
    std::string outputs[2];
};

std::string text(std::size_t count, char byte)
{
    return std::string(count, byte);
}

TEST_P(both_programs, sorts_pieces_and_keeps_the_directory_by_the_header_latch)
{
    const conversion_case cases[] = {
        {"second marked header of a group ignored",
         "first\r\n* win3/a\r\n\r\n  note\r\n* win3/b\r\nX Y Z\r\n",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"unmarked header does not use up the group",
         "first\r\n* none\r\n* win3/b\r\nX Y Z\r\n",
         {"\" \",\"b\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/b\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"an entry without a record still clears the latch",
         "first\r\n* win3/a\r\nABC\r\n* win3/b\r\nX Y Z\r\n",
         {"\" \",\"b\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/b\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"the directory stays until replaced",
         "first\r\n* win3/a\r\nX Y Z\r\n* other\r\nP Q R\r\n",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n\" \",\"a\",\"P\", , , ,Q,\"R\"\r\n",
          "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n\"win3/a\",\"P\",\"Q\",\"R\"\r\n"}},
        {"a tab starts an entry line",
         "first\r\n\tA B C\r\n",
         {"\" \",,\"\", , , ,A,\"B C\"\r\n", ",\"\",\"A\",\"B C\"\r\n"}},
        {"a long first line drops only 79 bytes",
         text(79, 'h') + "X Y Z\r\n",
         {"\" \",,\"X\", , , ,Y,\"Z\"\r\n", ",\"X\",\"Y\",\"Z\"\r\n"}},
        {"the rest of a long line is sorted on its own",
         "first\r\n" + text(79, 'a') + "  B C D\r\n" + text(79, 'b') + "X Y Z\r\n",
         {"\" \",,\"" + text(79, 'a') + "\", , , ,,\"\"\r\n\" \",,\"" + text(79, 'b')
              + "\", , , ,,\"\"\r\n\" \",,\"X\", , , ,Y,\"Z\"\r\n",
          ",\"" + text(79, 'a') + "\",\"\",\"\"\r\n,\"" + text(79, 'b')
              + "\",\"\",\"\"\r\n,\"X\",\"Y\",\"Z\"\r\n"}},
        {"the last line without a line end",
         "first\r\n* win3/a\r\nX Y Z",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"the last piece without a line end loses its CR",
         "first\r\n* win3/a\r\nX Y Z\r",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"the last piece before a Ctrl-Z loses its CRs",
         "first\r\n* win3/a\r\nX Y Z\r\x1a\r\n",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"CRs anywhere and a Ctrl-Z end",
         "first\r\n* win3/a\r\r\nX\r Y Z\r\n\x1aP Q R\r\n",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"bare LF lines",
         "first\n* win3/a\nX Y Z\n",
         {"\" \",\"a\",\"X\", , , ,Y,\"Z\"\r\n", "\"win3/a\",\"X\",\"Y\",\"Z\"\r\n"}},
        {"percent signs, quotes and commas pass unchanged",
         "first\r\n* win3/%s%d\r\n\"a,b\" 100% %s \"x\"\r\n",
         {"\" \",\"%s%d\",\"\"a,b\"\", , , ,100%,\"%s \"x\"\"\r\n",
          "\"win3/%s%d\",\"\"a,b\"\",\"100%\",\"%s \"x\"\"\r\n"}},
        {"bytes above 127 and NUL",
         "first\r\n\xe9t\xe9 \xff\xa0 caf\xe9\r\nA\0B C D\r\nE F G\0H\r\n"s,
         {"\" \",,\"\xe9t\xe9\", , , ,\xff\xa0,\"caf\xe9\"\r\n\" \",,\"E\", , , ,F,\"G\"\r\n",
          ",\"\xe9t\xe9\",\"\xff\xa0\",\"caf\xe9\"\r\n,\"E\",\"F\",\"G\"\r\n"}},
    };
    for (const auto& row : cases) {
        directory.write("index.txt", row.source);
        expect_run(run({"index.txt", "out"}), 0, COMPLETED);
        EXPECT_EQ(escaped(directory.read("out")), escaped(row.outputs[GetParam().column]))
            << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(converters, both_programs, ::testing::Values(PELTARIX, GONDRELL),
                         [](const auto& info) { return info.param.name; });

}  // namespace
