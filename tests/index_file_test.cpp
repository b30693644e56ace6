#include "index_file.hpp"
#include "line_cut.hpp"
#include "text_decoding.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using test_support::escaped;
using test_support::scratch_directory;
using namespace std::string_view_literals;
using read_result = index_file::read_result;

namespace {

// Every result of reading `file` to its end, each shown as its kind and the
// escaped bytes it holds: "line[a\r\n] last[b] end".
std::string results_of(index_file& file)
{
    std::string shown;
    for (;;) {
        std::string_view line;
        std::string reason;
        const auto result = file.next_line(line, reason);
        if (!shown.empty())
            shown += ' ';
        switch (result) {
        case read_result::line:
            shown += "line[" + escaped(line) + "]";
            continue;
        case read_result::last_piece:
            shown += "last[" + escaped(line) + "]";
            continue;
        case read_result::end:
            return shown + "end";
        case read_result::too_long:
            return shown + "too long";
        case read_result::failed:
            return shown + "failed: " + reason;
        }
    }
}

std::optional<index_file> open_or_fail(const std::filesystem::path& path, std::size_t block_size)
{
    std::string reason;
    auto file = index_file::open(path.c_str(), reason, block_size);
    EXPECT_TRUE(file) << reason;
    return file;
}

// Bytes of a file and what reading them gives.
struct reading_case {
    std::string_view what;
    std::string_view bytes;
    std::string_view results;
};

constexpr std::array READING_CASES = {
    reading_case{"an empty file", "", "end"},
    reading_case{"whole lines", "a\r\nbc\r\n", "line[a\\r\\n] line[bc\\r\\n] end"},
    reading_case{"a last line without its line end", "a\r\nbc", "line[a\\r\\n] last[bc] end"},
    reading_case{"a last line ending in CR", "a\r\nb\r", "line[a\\r\\n] last[b\\r] end"},
    reading_case{"lines ending in LF alone, kept as they are", "a\nb\n",
                 "line[a\\n] line[b\\n] end"},
    reading_case{"empty lines", "\n\r\n", "line[\\n] line[\\r\\n] end"},
    reading_case{"a NUL kept", "a\0b\r\n"sv, "line[a\\x00b\\r\\n] end"},
    reading_case{"a Ctrl-Z behind the last line end", "a\r\n\x1a", "line[a\\r\\n] end"},
    reading_case{"a Ctrl-Z and lines behind it", "a\r\n\x1a\"b\"\r\nc\r\n", "line[a\\r\\n] end"},
    reading_case{"a Ctrl-Z inside a line", "a\r\nb\x1a\"\r\nc\r\n", "line[a\\r\\n] last[b] end"},
    reading_case{"a Ctrl-Z at the start", "\x1a\r\n", "end"},
    reading_case{"a CR behind the line end", "a\r\n\r", "line[a\\r\\n] last[\\r] end"},
};

// Every case with every block size up to a few lines, so that each byte
// falls on the end of a read somewhere.
TEST(index_file, returns_each_line_whatever_the_reads_end_on)
{
    scratch_directory directory;
    for (const auto& row : READING_CASES) {
        directory.write("entries.csv", row.bytes);
        for (const std::size_t block_size : {1, 2, 3, 4, 5, 7, 64}) {
            SCOPED_TRACE(std::string(row.what) + ", blocks of " + std::to_string(block_size));
            auto file = open_or_fail(directory / "entries.csv", block_size);
            ASSERT_TRUE(file);
            EXPECT_EQ(file->size_at_open(), row.bytes.size());
            EXPECT_EQ(results_of(*file), row.results);
            EXPECT_LE(file->bytes_read(), row.bytes.size());
            // The end stays the end.
            std::string_view line;
            std::string reason;
            EXPECT_EQ(file->next_line(line, reason), read_result::end);
            EXPECT_FALSE(file->changed());
        }
    }
}

TEST(index_file, counts_the_lines_and_the_bytes_it_has_read)
{
    scratch_directory directory;
    directory.write("entries.csv", "ab\r\ncd\r\nef");
    auto file = open_or_fail(directory / "entries.csv", 3);
    ASSERT_TRUE(file);
    std::string_view line;
    std::string reason;
    EXPECT_EQ(file->line_number(), 0u);
    ASSERT_EQ(file->next_line(line, reason), read_result::line);
    EXPECT_EQ(file->line_number(), 1u);
    EXPECT_EQ(file->bytes_read(), 6u);
    ASSERT_EQ(file->next_line(line, reason), read_result::line);
    ASSERT_EQ(file->next_line(line, reason), read_result::last_piece);
    EXPECT_EQ(file->line_number(), 3u);
    EXPECT_EQ(file->bytes_read(), 10u);
    EXPECT_EQ(file->size_at_open(), 10u);
}

TEST(index_file, reads_nothing_behind_a_ctrl_z)
{
    scratch_directory directory;
    directory.write("entries.csv", "a\r\n\x1a" + std::string(1000, 'x'));
    auto file = open_or_fail(directory / "entries.csv", 4);
    ASSERT_TRUE(file);
    EXPECT_EQ(results_of(*file), "line[a\\r\\n] end");
    EXPECT_EQ(file->bytes_read(), 4u);
}

// Lines at the limit and past it, as the last line and before another, in
// reads that end inside them and ones that take them whole.
TEST(index_file, refuses_a_line_longer_than_the_limit_and_reads_no_further)
{
    constexpr std::size_t LIMIT = index_file::MAXIMUM_LINE;
    struct long_case {
        std::string what;
        std::string bytes;
        std::string results;
    };
    const std::string at_limit = std::string(LIMIT - 2, 'x') + "\r\n";
    const std::string past_limit = std::string(LIMIT - 1, 'x') + "\r\n";
    const std::array cases = {
        long_case{"a line at the limit", "a\n" + at_limit + "b\n", "line line line end"},
        long_case{"a line past the limit", "a\n" + past_limit + "b\n", "line too long"},
        long_case{"a last line at the limit", "a\n" + std::string(LIMIT, 'x'), "line last end"},
        long_case{"a last line past the limit", "a\n" + std::string(LIMIT + 1, 'x'),
                  "line too long"},
        long_case{"a line past the limit by far", "a\n" + std::string(3 * LIMIT, 'x') + "\n",
                  "line too long"},
    };
    scratch_directory directory;
    for (const auto& row : cases) {
        directory.write("entries.csv", row.bytes);
        for (const std::size_t block_size : {std::size_t{4093}, index_file::BLOCK_SIZE}) {
            SCOPED_TRACE(row.what + ", blocks of " + std::to_string(block_size));
            auto file = open_or_fail(directory / "entries.csv", block_size);
            ASSERT_TRUE(file);
            std::string kinds;
            std::string_view line;
            std::string reason;
            for (;;) {
                const auto result = file->next_line(line, reason);
                if (result == read_result::line || result == read_result::last_piece) {
                    EXPECT_LE(line.size(), LIMIT);
                }
                kinds += result == read_result::line    ? "line "
                    : result == read_result::last_piece ? "last "
                    : result == read_result::end        ? "end"
                    : result == read_result::too_long   ? "too long"
                                                        : "failed";
                if (result != read_result::line && result != read_result::last_piece)
                    break;
            }
            EXPECT_EQ(kinds, row.results);
            if (kinds.ends_with("too long")) {
                EXPECT_EQ(file->line_number(), 2u);
                EXPECT_EQ(file->next_line(line, reason), read_result::too_long);
                EXPECT_EQ(file->line_number(), 2u);
                // It stopped at the limit, not at the end of the line.
                EXPECT_LE(file->bytes_read(), 2 + LIMIT + block_size);
            }
        }
    }
}

// A line of two-byte characters just under the limit, read in blocks that
// end between the two bytes of a character: it comes whole, and decodes.
TEST(index_file, returns_a_long_line_of_two_byte_characters_whole)
{
    constexpr std::string_view START = "\"win3/a\",\"A.ZIP\",\"920101\",\"";
    constexpr std::string_view END = "\"\r\n";
    const std::size_t characters = (index_file::MAXIMUM_LINE - START.size() - END.size()) / 2;
    std::string bytes(START);
    for (std::size_t at = 0; at < characters; ++at)
        bytes += "\x82\xa0";
    bytes += END;
    ASSERT_LE(bytes.size(), index_file::MAXIMUM_LINE);
    ASSERT_EQ(START.size() % 2, 1u);
    scratch_directory directory;
    directory.write("entries.csv", bytes + bytes);
    auto file = open_or_fail(directory / "entries.csv", 4096);
    ASSERT_TRUE(file);
    std::string reason;
    auto decoder = text_decoder::open(*parse_code_page("932"), reason);
    ASSERT_TRUE(decoder) << reason;
    for (int line_number = 1; line_number <= 2; ++line_number) {
        std::string_view line;
        ASSERT_EQ(file->next_line(line, reason), read_result::line);
        ASSERT_EQ(line, bytes);
        std::string utf8;
        ASSERT_TRUE(decoder->decode(line, utf8));
        const auto cut = cut_line(utf8);
        ASSERT_EQ(cut.fault, line_fault::none);
        EXPECT_EQ(cut.fields.text[3].size(), characters * 3);
        EXPECT_EQ(cut.fields.text[3].substr(0, 6), "ああ");
    }
}

TEST(index_file, reads_only_what_the_file_held_at_open_and_knows_it_has_changed)
{
    scratch_directory directory;
    directory.write("entries.csv", "a\r\nb\r\n");
    auto file = open_or_fail(directory / "entries.csv", 2);
    ASSERT_TRUE(file);
    std::string_view line;
    std::string reason;
    ASSERT_EQ(file->next_line(line, reason), read_result::line);
    EXPECT_FALSE(file->changed());
    {
        const int appending = ::open((directory / "entries.csv").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(appending, 0);
        ASSERT_EQ(::write(appending, "c\r\n", 3), 3);
        ::close(appending);
    }
    EXPECT_TRUE(file->changed());
    EXPECT_EQ(results_of(*file), "line[b\\r\\n] end");
    EXPECT_EQ(file->bytes_read(), 6u);
}

TEST(index_file, ends_early_on_a_file_cut_short_and_knows_it_has_changed)
{
    scratch_directory directory;
    directory.write("entries.csv", "a\r\nb\r\nc\r\n");
    auto file = open_or_fail(directory / "entries.csv", 3);
    ASSERT_TRUE(file);
    std::string_view line;
    std::string reason;
    ASSERT_EQ(file->next_line(line, reason), read_result::line);
    ASSERT_EQ(::truncate((directory / "entries.csv").c_str(), 4), 0);
    EXPECT_EQ(results_of(*file), "last[b] end");
    EXPECT_TRUE(file->changed());
}

// A write of the same size shows in the times alone: in the modification
// time to the nanosecond, and in the change time.
TEST(index_file, knows_a_change_that_keeps_the_size)
{
    scratch_directory directory;
    directory.write("entries.csv", "a\r\n");
    const auto path = directory / "entries.csv";
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    {
        auto file = open_or_fail(path, 64);
        ASSERT_TRUE(file);
        timespec times[2] = {status.st_atim, status.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_TRUE(file->changed());
    }
    {
        auto file = open_or_fail(path, 64);
        ASSERT_TRUE(file);
        // The change time moves with the clock's tick, which may be coarse.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        EXPECT_TRUE(file->changed());
    }
}

TEST(index_file, refuses_what_it_cannot_read_with_the_systems_reason)
{
    scratch_directory directory;
    std::filesystem::create_directory(directory / "folder");
    struct refusal_case {
        std::filesystem::path path;
        std::string_view reason;
    };
    const std::array cases = {
        refusal_case{directory / "missing.csv", "No such file or directory"},
        refusal_case{directory / "folder", "Is a directory"},
        refusal_case{directory / "missing" / "entries.csv", "No such file or directory"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        std::string reason;
        EXPECT_FALSE(index_file::open(row.path.c_str(), reason));
        EXPECT_EQ(reason, row.reason);
    }
}

TEST(index_file, refuses_a_file_it_may_not_read)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    scratch_directory directory;
    directory.write("entries.csv", "a\r\n");
    ASSERT_EQ(::chmod((directory / "entries.csv").c_str(), 0), 0);
    std::string reason;
    EXPECT_FALSE(index_file::open((directory / "entries.csv").c_str(), reason));
    EXPECT_EQ(reason, "Permission denied");
}

void note_signal(int)
{
}

// A FIFO is read to its end, in whatever pieces the writer sends, and a
// signal that interrupts a read that waits for them loses nothing.
TEST(index_file, reads_a_fifo_to_its_end_through_a_signal)
{
    scratch_directory directory;
    const auto path = directory / "entries.fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    struct sigaction interrupting = {};
    interrupting.sa_handler = note_signal;
    struct sigaction previous;
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&path, reader] {
        const int channel = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (channel < 0)
            return;
        for (const std::string_view piece : {"a\r"sv, "\nb\r\n"sv, "c"sv}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::write(channel, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                break;
        }
        ::close(channel);
    });
    auto file = open_or_fail(path, 64);
    if (file) {
        EXPECT_EQ(results_of(*file), "line[a\\r\\n] line[b\\r\\n] last[c] end");
        EXPECT_EQ(file->size_at_open(), 0u);
        EXPECT_EQ(file->bytes_read(), 7u);
        EXPECT_FALSE(file->changed());
    }
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(index_file, reads_a_device_to_its_end)
{
    auto file = open_or_fail("/dev/null", index_file::BLOCK_SIZE);
    ASSERT_TRUE(file);
    EXPECT_EQ(results_of(*file), "end");
    EXPECT_FALSE(file->changed());
}

}  // namespace
