// The failing paths, end to end on real files: a disk that fills or fails,
// a size limit, outputs that cannot be written, closed standard channels.
// The tests run as root in CI, so no failure relies on file permissions.

#include "program_test.hpp"

namespace {

using namespace end_to_end;

using under_faults = program_test;

// Enough entries that the output spans many 512-byte loads.
std::string long_source()
{
    std::string source = "first line\r\n* win3/util\r\n";
    for (int entry = 0; entry < 200; ++entry)
        source += "file" + std::to_string(entry) + ".zip  9201" + std::to_string(entry % 10)
            + "  Entry number " + std::to_string(entry) + "\r\n";
    return source;
}

class fault_run : public under_faults {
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
    expect_run(run_with_fault("INDEX_FAULT_WRITE_AFTER=1500"), 3, "Error writing file: out\r\n");
    EXPECT_EQ(escaped(directory.read("out")), escaped(whole.substr(0, 1500)));
}

TEST_P(fault_run, the_file_size_limit_is_reported_and_keeps_what_was_written)
{
    const auto whole = undamaged_output();
    // The kernel's own limit: no fault library is needed.
    auto request = request_for({"index.txt", "out"});
    request.file_size_limit = 2000;
    expect_run(run_program(request), 3, "Error writing file: out\r\n");
    EXPECT_EQ(escaped(directory.read("out")), escaped(whole.substr(0, 2000)));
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

TEST_P(fault_run, a_device_that_refuses_output_does_not_stop_the_run)
{
    directory.write("index.txt", long_source());
    expect_run(run({"index.txt", "/dev/full"}), 0, COMPLETED);
}

TEST_P(under_faults, refuses_outputs_that_cannot_be_written)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    std::filesystem::create_directory(directory / "folder");
    for (const std::string output : {"index.txt/out", "folder", "", "missing/out"}) {
        expect_run(run({"index.txt", output}), 2, "Error opening file: " + output + "\r\n");
        EXPECT_EQ(directory.read("index.txt"), EXAMPLE_SOURCE);
    }
}

TEST_P(under_faults, takes_typed_names_of_79_bytes)
{
    const std::string longest(79, 't');
    directory.write(longest, EXAMPLE_SOURCE);
    expect_run(run({}, longest + "\r\nout\r\n"), 0, "Input name:  Output name: " + COMPLETED);
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

TEST_P(under_faults, never_writes_messages_into_the_output_when_standard_output_is_closed)
{
    directory.write("index.txt", EXAMPLE_SOURCE);
    // Both standard descriptors closed: the files opened next take their
    // numbers, and no message may reach them.
    const auto result = run({"index.txt", "out"}, "", input_channel::closed,
                            output_channel::closed);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(escaped(directory.read("out")), escaped(example_output()));
}

INSTANTIATE_TEST_SUITE_P(converters, under_faults, ::testing::Values(PELTARIX, GONDRELL),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(converters, fault_run, ::testing::Values(PELTARIX, GONDRELL),
                         [](const auto& info) { return info.param.name; });

}  // namespace
