// A whole conversion of any source, on real files, by both programs' runs:
// it completes, and the output is nothing but whole CR LF lines of the
// program's shape, no more of them than the source has pieces. The run with
// the rules compiled into its loop, as each program runs it, and the run
// that calls them through the layout write the same bytes.

#include "catalogue_layout.hpp"
#include "conversion.hpp"
#include "database_layout.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string source_path;
std::string output_path;

void check_output(const std::string& output, std::string_view line_start, std::size_t source_size)
{
    std::size_t lines = 0;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output[at] == '\n') {
            FUZZ_EXPECT(at > 0 && output[at - 1] == '\r');
            ++lines;
        }
        if (output[at] == '\r')
            FUZZ_EXPECT(at + 1 < output.size() && output[at + 1] == '\n');
    }
    FUZZ_EXPECT(output.empty() || output.ends_with("\r\n"));
    // Every record comes from a piece of five bytes or more after the first.
    FUZZ_EXPECT(lines <= source_size / 5);
    for (std::size_t start = 0; start < output.size(); start = output.find('\n', start) + 1)
        FUZZ_EXPECT(output.compare(start, line_start.size(), line_start) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/conversion-fuzz-XXXXXX";
    FUZZ_EXPECT(::mkdtemp(directory) != nullptr);
    source_path = std::string(directory) + "/index.txt";
    output_path = std::string(directory) + "/out";
    // The banner and messages of every run would flood the fuzzer's output.
    const int nothing = ::open("/dev/null", O_WRONLY);
    FUZZ_EXPECT(nothing >= 0 && ::dup2(nothing, 1) == 1);
    ::close(nothing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream source(source_path, std::ios::binary | std::ios::trunc);
        source.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    struct program {
        const record_layout* layout;
        exit_status (*compiled_run)(std::span<char* const> arguments);
        std::string_view line_start;
    };
    const auto converted = [](const auto& run) {
        std::string name = "fuzz";
        char* arguments[] = {name.data(), source_path.data(), output_path.data()};
        FUZZ_EXPECT(run(std::span<char* const>(arguments)) == exit_status::completed);
        std::ifstream output_file(output_path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(output_file),
                           std::istreambuf_iterator<char>()};
    };
    for (const program& program :
         {program{&catalogue_layout, run_conversion<catalogue_layout, catalogue_rules>, "\" \","},
          program{&database_layout, run_conversion<database_layout, database_rules>, ""}}) {
        const std::string output = converted(program.compiled_run);
        check_output(output, program.line_start, size);
        const std::string through_layout = converted([&program](std::span<char* const> arguments) {
            return run_conversion(arguments, *program.layout);
        });
        FUZZ_EXPECT(through_layout == output);
    }
    return 0;
}
