// The failing paths of a disk, end to end on real files: a disk that fills
// or fails, and a size limit. The tests run as root in CI, so no failure
// relies on file permissions.

#include "program_test.hpp"

namespace {

using namespace end_to_end;

// Enough entries that the output spans many 512-byte loads.
std::string long_source()
{
    std::string source = "first line\r\n* win3/util\r\n";
    for (int entry = 0; entry < 200; ++entry)
        source += "file" + std::to_string(entry) + ".zip  9201" + std::to_string(entry % 10)
            + "  Entry number " + std::to_string(entry) + "\r\n";
    return source;
}

class fault_run : public program_test {
protected:
    // The whole output of a run without faults, to compare the damaged ones with.
    std::string undamaged_output()
    {
        directory.write("index.txt", long_source());
        EXPECT_EQ(run({"index.txt", "whole"}).status, 0);
        return directory.read("whole");
    }

    run_result run_with_fault(std::string setting)
    {
        auto request = request_for({"index.txt", "out"});
        request.environment = {"LD_PRELOAD=" FAULT_INJECTION_LIBRARY, std::move(setting)};
        return run_program(request);
    }
};

TEST_P(fault_run, a_full_disk_is_reported_and_keeps_what_was_written)
{
    const auto whole = undamaged_output();
    ASSERT_GT(whole.size(), 4000u);
    // The disk takes part of a load and refuses the rest. On the last load
    // no later write is left to fail: only the refused rest shows the loss.
    const std::pair<const char*, std::size_t> cases[] = {
        {"inside the first load", 1},
        {"inside a middle load", 1500},
        {"inside the last load", whole.size() - 100},
        {"one byte before the end", whole.size() - 1},
    };
    for (const auto& [name, taken] : cases) {
        SCOPED_TRACE(name);
        expect_run(run_with_fault("INDEX_FAULT_WRITE_AFTER=" + std::to_string(taken)), 3,
                   "Error writing file: out\r\n");
        EXPECT_EQ(escaped(directory.read("out")), escaped(whole.substr(0, taken)));
    }
}

TEST_P(fault_run, the_file_size_limit_is_reported_and_keeps_what_was_written)
{
    const auto whole = undamaged_output();
    // The kernel's own limit, under the signal settings a shell gives: no
    // fault library is needed. The messages for a file as standard output
    // are held until the end, and must survive it too.
    for (const auto shown : {output_channel::pipe, output_channel::file}) {
        auto request = request_for({"index.txt", "out"}, "", input_channel::file, shown);
        request.file_size_limit = 2000;
        expect_run(run_program(request), 3, "Error writing file: out\r\n");
        EXPECT_EQ(escaped(directory.read("out")), escaped(whole.substr(0, 2000)));
    }
}

TEST_P(fault_run, a_failed_close_is_reported)
{
    const auto whole = undamaged_output();
    expect_run(run_with_fault("INDEX_FAULT_CLOSE=1"), 3, "Error writing file: out\r\n");
    EXPECT_EQ(escaped(directory.read("out")), escaped(whole));
}

TEST_P(fault_run, a_read_error_inside_the_source_is_reported)
{
    const auto whole = undamaged_output();
    expect_run(run_with_fault("INDEX_FAULT_READ_AFTER=2000"), 3,
               "Error reading file: index.txt\r\n");
    const auto kept = directory.read("out");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(kept.ends_with("\r\n")) << escaped(kept);
    EXPECT_EQ(escaped(kept), escaped(whole.substr(0, kept.size())));
    EXPECT_LT(kept.size(), whole.size());
}

INSTANTIATE_TEST_SUITE_P(converters, fault_run, ::testing::Values(PELTARIX, GONDRELL),
                         [](const auto& info) { return info.param.name; });

}  // namespace
