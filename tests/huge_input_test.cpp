// A source of over 1 GB streamed through each program from a named pipe, so
// that it is never stored: the output is every record, and the program's
// peak memory is the same as for a source of one block.

#include "program_test.hpp"
#include "support/channel_io.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace end_to_end;

using huge_input = program_test;

const std::string FIRST_LINE = "Listing of the whole collection\r\n";

// One group of a source: a marked header, an unmarked one, entries of
// varied length, a continuation line and an empty line. About 1 KB.
std::string source_block()
{
    std::string block = "*** win3/util  -  Utilities ***\r\n*** see also win3/games ***\r\n";
    for (int entry = 0; entry < 16; ++entry) {
        block += "util" + std::to_string(entry) + ".zip\t92010" + std::to_string(entry % 10)
            + "  A utility with a description of some length, number " + std::to_string(entry)
            + "\r\n";
        if (entry % 5 == 0)
            block += "  continued on a line that starts with a space\r\n\r\n";
    }
    return block;
}

struct streamed_run {
    run_result result;
    std::uint64_t output_bytes = 0;
    bool output_as_expected = true;
};

// Feeds `blocks` blocks through a named pipe and checks the output, which
// arrives through another, against `block_output` repeated.
class pipe_feeder {
public:
    pipe_feeder(const scratch_directory& directory, std::uint64_t blocks, std::string block_output)
        : source(directory / "source.fifo")
        , output(directory / "output.fifo")
        , blocks(blocks)
        , block_output(std::move(block_output))
    {
        // A released source whose reader is gone fails the writes instead.
        ::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::mkfifo(source.c_str(), 0600), 0);
        EXPECT_EQ(::mkfifo(output.c_str(), 0600), 0);
        writer = std::thread([this] {
            write_source();
            writer_done = true;
        });
        reader = std::thread([this] {
            read_output();
            reader_done = true;
        });
    }

    // Releases a side that the program never opened, until both threads are
    // done, then waits for them. The releasing ends are closed at once: one
    // held open would keep the reader from ever seeing the end of the output.
    void finish(streamed_run& run)
    {
        while (!writer_done || !reader_done) {
            for (const auto& [fifo, mode] :
                 {std::pair{source, O_RDONLY}, std::pair{output, O_WRONLY}}) {
                const int release = ::open(fifo.c_str(), mode | O_NONBLOCK);
                if (release >= 0)
                    ::close(release);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writer.join();
        reader.join();
        run.output_bytes = received;
        run.output_as_expected = matches && received == blocks * block_output.size();
    }

private:
    void write_source()
    {
        const int channel = ::open(source.c_str(), O_WRONLY);
        if (channel < 0)
            return;
        const std::string block = source_block();
        std::string load = FIRST_LINE;
        for (std::uint64_t written = 0; written < blocks; ++written) {
            load += block;
            if (load.size() >= 64 * 1024 || written + 1 == blocks) {
                if (!test_support::write_whole(channel, load))
                    break;
                load.clear();
            }
        }
        ::close(channel);
    }

    void read_output()
    {
        const int channel = ::open(output.c_str(), O_RDONLY);
        if (channel < 0)
            return;
        std::size_t offset = 0;
        test_support::read_loads(channel, [&](std::string_view load) {
            received += load.size();
            for (std::string_view rest = load; !rest.empty();) {
                const auto length = std::min(rest.size(), block_output.size() - offset);
                matches = matches && rest.compare(0, length, block_output, offset, length) == 0;
                offset = (offset + length) % block_output.size();
                rest.remove_prefix(length);
            }
        });
        ::close(channel);
    }

    std::filesystem::path source;
    std::filesystem::path output;
    std::uint64_t blocks;
    std::string block_output;
    std::uint64_t received = 0;
    bool matches = true;
    std::atomic<bool> writer_done = false;
    std::atomic<bool> reader_done = false;
    std::thread writer;
    std::thread reader;
};

class streamed : public huge_input {
protected:
    std::string output_of_one_block()
    {
        directory.write("block.txt", FIRST_LINE + source_block());
        EXPECT_EQ(run({"block.txt", "block.out"}).status, 0);
        return directory.read("block.out");
    }

    streamed_run stream(std::uint64_t blocks, const std::string& block_output)
    {
        streamed_run run;
        pipe_feeder feeder(directory, blocks, block_output);
        run.result = run_program(request_for({"source.fifo", "output.fifo"}));
        feeder.finish(run);
        std::filesystem::remove(directory / "source.fifo");
        std::filesystem::remove(directory / "output.fifo");
        return run;
    }
};

TEST_P(streamed, converts_over_a_gigabyte_in_the_memory_of_one_block)
{
    const std::string block_output = output_of_one_block();
    ASSERT_FALSE(block_output.empty());
    const std::uint64_t blocks = (1ull << 30) / source_block().size() + 1;

    const auto small = stream(1, block_output);
    ASSERT_EQ(small.result.status, 0);
    ASSERT_TRUE(small.output_as_expected);

    const auto huge = stream(blocks, block_output);
    EXPECT_EQ(huge.result.status, 0);
    EXPECT_EQ(escaped(huge.result.standard_output), escaped(banner_of(GetParam()) + COMPLETED));
    EXPECT_TRUE(huge.output_as_expected) << huge.output_bytes << " bytes received";
    EXPECT_EQ(huge.output_bytes, blocks * block_output.size());

    // Fixed memory: the same peak for 1 KB and for 1 GB. The resident size of
    // one and the same run varies by some pages of shared libraries from one
    // start to the next; a buffer that grew with the source would add
    // megabytes.
    std::printf("peak resident memory: %ld KB for one block, %ld KB for %llu blocks\n",
                small.result.peak_memory_kilobytes, huge.result.peak_memory_kilobytes,
                static_cast<unsigned long long>(blocks));
    EXPECT_LE(huge.result.peak_memory_kilobytes, small.result.peak_memory_kilobytes + 256);
}

INSTANTIATE_TEST_SUITE_P(converters, streamed, ::testing::Values(PELTARIX, GONDRELL),
                         [](const auto& info) { return info.param.name; });

}  // namespace
