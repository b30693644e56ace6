// Nanoseconds per piece for the layout rules and for reading line pieces.

#include "catalogue_layout.hpp"
#include "database_layout.hpp"
#include "text_stream.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string ENTRY = "solitr.zip    920412  Card game with three decks and a score table\n";
const std::string HEADER = "*** win3/games  -  Games for Windows 3 ***\n";

// A rule overwrites its input, so each iteration copies the piece in again and the figure includes
// that copy. The piece may have at most 159 bytes, as its NUL must fit too.
void run_rule(benchmark::State& state, layout_rule rule, const std::string& piece)
{
    std::array<char, LINE_BUFFER_SIZE> line_buffer;
    for (auto _ : state) {
        std::ranges::copy(piece, line_buffer.begin());
        // Cuts off what the previous iteration's result left behind the piece.
        line_buffer[piece.size()] = '\0';
        rule(line_buffer);
        benchmark::DoNotOptimize(line_buffer);
    }
}

void catalogue_entry(benchmark::State& state)
{
    run_rule(state, catalogue_layout.format_entry, ENTRY);
}
void catalogue_directory(benchmark::State& state)
{
    run_rule(state, catalogue_layout.format_directory, HEADER);
}
void database_entry(benchmark::State& state)
{
    run_rule(state, database_layout.format_entry, ENTRY);
}
void database_directory(benchmark::State& state)
{
    run_rule(state, database_layout.format_directory, HEADER);
}

// Reads pieces of DOS text lines from an in-memory file, rewinding at its end.
void line_pieces(benchmark::State& state)
{
    std::string text;
    // Each line is 50 bytes, so the loop stops after 20,972 of them, at 1,048,600 bytes.
    while (text.size() < 1 << 20)
        text += "solitr.zip    920412  Card game with three decks\r\n";
    const int channel = ::memfd_create("pieces", 0);
    if (channel < 0
        || ::write(channel, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        state.SkipWithError("no in-memory file");
        return;
    }
    std::array<char, PIECE_LIMIT> buffer;
    std::int64_t pieces = 0;
    while (state.KeepRunning()) {
        ::lseek(channel, 0, SEEK_SET);
        // The duplicate shares the channel's file offset, so the rewind above reaches the stream,
        // while the channel itself stays open for the next pass.
        auto stream = text_stream::attach(::dup(channel), stream_direction::reading,
                                          descriptor_ownership::owned);
        while (read_line_piece(buffer, *stream))
            ++pieces;
    }
    state.SetItemsProcessed(pieces);
    // Inverting pieces per second gives seconds per piece: 50 million pieces in one second come
    // out as 2e-8, or 20 ns.
    state.counters["ns_per_piece"] = benchmark::Counter(
        static_cast<double>(pieces), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ::close(channel);
}

}  // namespace

BENCHMARK(catalogue_entry);
BENCHMARK(catalogue_directory);
BENCHMARK(database_entry);
BENCHMARK(database_directory);
// One iteration reads the whole file, about a megabyte, hence milliseconds.
BENCHMARK(line_pieces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
