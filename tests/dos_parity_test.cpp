// The DOS programs, run in an emulated DOS, against the Linux ones: on the
// same inputs both must leave the same files, byte for byte, print the same
// bytes and end with the same status. All cases run in one start of the
// emulator, from one batch file that records each case's status. Runs when
// INDEX_DOS_BUILD names the directory that holds PELTARIX.COM and
// GONDRELL.COM.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using test_support::escaped;
using test_support::files_in;
using test_support::run_program;
using test_support::run_request;
using test_support::scratch_directory;

namespace {

using namespace std::string_literals;

// The same argument as each host spells it.
struct spelled {
    std::string on_dos;
    std::string on_linux;
    spelled(const char* both)
        : on_dos(both)
        , on_linux(both)
    {
    }
    spelled(const std::string& both)
        : on_dos(both)
        , on_linux(both)
    {
    }
    spelled(std::string on_dos, std::string on_linux)
        : on_dos(std::move(on_dos))
        , on_linux(std::move(on_linux))
    {
    }
};

struct dos_case {
    std::string name;
    std::vector<spelled> arguments;
    std::vector<std::string> inputs;  // files (or FOLDER, a directory) of the case's directory
    std::string typed;                // standard input, from a file on both sides
    bool full_disk = false;           // the output goes to a nearly empty floppy image
};

const std::string SAMPLE_NAME = "SAMPLE.TXT";

// A NUL, a Ctrl-Z inside the text, a line over 79 bytes and CR CR LF.
const std::string ODD_SOURCE = "Listing\r\n"
                               "*** win3\\games ***\r\n"
                               "solitr.zip  12345  Card game \xe9 100%s\r\r\n"
    + std::string(120, 'L')
    + " 1 long\r\n"
      "nul\0byte here\r\n"s
      "last\x1a"
      "after Ctrl-Z\r\n";

std::string big_source()
{
    std::string source = "first line\r\n* win3/util\r\n";
    for (int entry = 0; source.size() < 1'200'000; ++entry)
        source += "file" + std::to_string(entry) + ".zip  920101  Entry number "
            + std::to_string(entry) + " with some text\r\n";
    return source;
}

const std::vector<dos_case> CASES = {
    {"the sample index", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, ""},
    {"NUL, Ctrl-Z, a long line and CR CR LF", {"ODD.TXT", "OUT.TXT"}, {"ODD.TXT"}, ""},
    {"three names", {"A", "B", "C"}, {}, ""},
    {"missing source", {"MISSING.TXT", "OUT.TXT"}, {}, ""},
    {"directory as source", {"FOLDER", "OUT.TXT"}, {"FOLDER"}, ""},
    {"own source", {SAMPLE_NAME, SAMPLE_NAME}, {SAMPLE_NAME}, ""},
    {"own source written another way",
     {SAMPLE_NAME, {"C:\\@\\SAMPLE.TXT", "./SAMPLE.TXT"}},
     {SAMPLE_NAME},
     ""},
    {"output to the null device", {SAMPLE_NAME, {"NUL", "/dev/null"}}, {SAMPLE_NAME}, ""},
    {"names typed from a redirected input", {}, {SAMPLE_NAME}, "SAMPLE.TXT\r\nOUT.TXT\r\n"},
    {"output name typed", {SAMPLE_NAME}, {SAMPLE_NAME}, "OUT.TXT\r\n"},
    {"input ends at the prompt", {SAMPLE_NAME}, {SAMPLE_NAME}, ""},
    {"name too long", {SAMPLE_NAME, std::string(80, 'N')}, {SAMPLE_NAME}, ""},
    {"a megabyte source", {"BIG.TXT", "OUT.TXT"}, {"BIG.TXT"}, ""},
    {"full disk", {"BIG.TXT", {"A:\\OUT.TXT", "OUT.TXT"}}, {"BIG.TXT"}, "", true},
};

std::string case_directory(const std::string& program, std::size_t index)
{
    return (program == "peltarix" ? "P"s : "G"s) + (index < 10 ? "0" : "") + std::to_string(index);
}

// "@" in a DOS spelling stands for the case's own directory.
std::string in_case(std::string argument, const std::string& directory)
{
    if (const auto at = argument.find('@'); at != std::string::npos)
        argument.replace(at, 1, directory);
    return argument;
}

void lay_out_inputs(const std::filesystem::path& directory, const dos_case& row)
{
    std::filesystem::create_directories(directory);
    for (const auto& input : row.inputs) {
        if (input == "FOLDER") {
            std::filesystem::create_directory(directory / input);
            continue;
        }
        std::ofstream file(directory / input, std::ios::binary);
        if (input == SAMPLE_NAME)
            file << std::ifstream(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                                  std::ios::binary)
                        .rdbuf();
        else
            file << (input == "ODD.TXT" ? ODD_SOURCE : big_source());
    }
}

// The lines of the batch file for one case: run it from its directory with
// its own standard input and output, and record its status, which the
// emulator does not give back, as "NAME STATUS" in STATUS.TXT.
std::string batch_lines(const std::string& program, const std::string& directory,
                        const dos_case& row)
{
    std::string command = "C:\\" + program + ".COM";
    for (const auto& argument : row.arguments)
        command += " " + in_case(argument.on_dos, "C:\\" + directory);
    std::string lines = "cd \\" + directory + "\r\n" + command + " < C:\\" + directory
        + ".IN > C:\\" + directory + ".OUT\r\n";
    for (int status = 4; status >= 1; --status)
        lines += "if errorlevel " + std::to_string(status) + " goto " + directory + "S"
            + std::to_string(status) + "\r\n";
    for (int status = 0; status <= 4; ++status) {
        if (status > 0)
            lines += ":" + directory + "S" + std::to_string(status) + "\r\n";
        lines += "echo " + directory + " " + std::to_string(status) + " >> C:\\STATUS.TXT\r\n";
        lines += "goto " + directory + "E\r\n";
    }
    lines += ":" + directory + "E\r\n";
    if (row.full_disk)
        lines += "copy A:\\OUT.TXT C:\\" + directory + "\\OUT.TXT > NUL\r\ndel A:\\OUT.TXT\r\n";
    return lines;
}

// Bytes free on an empty FAT image: its data clusters, from the boot sector.
long free_bytes_of_image(const std::filesystem::path& image)
{
    std::ifstream file(image, std::ios::binary);
    unsigned char boot[64] = {};
    file.read(reinterpret_cast<char*>(boot), sizeof boot);
    const auto word = [&](int at) { return boot[at] | boot[at + 1] << 8; };
    const long sector = word(11);
    const long per_cluster = boot[13];
    const long root_sectors = (word(17) * 32 + sector - 1) / sector;
    const long data_sectors = word(19) - word(14) - boot[16] * word(22) - root_sectors;
    return data_sectors / per_cluster * per_cluster * sector;
}

std::map<std::string, int> recorded_statuses(const std::filesystem::path& file)
{
    std::map<std::string, int> statuses;
    std::ifstream lines(file);
    std::string name;
    int status;
    while (lines >> name >> status)
        statuses[name] = status;
    return statuses;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(dos_parity, gives_the_same_bytes_and_statuses_as_the_linux_build)
{
    const auto dos_build = test_support::directory_from_environment("INDEX_DOS_BUILD",
                                                                    SOURCE_DIRECTORY);
    if (!dos_build)
        GTEST_SKIP() << "INDEX_DOS_BUILD is not set: set it to the directory of PELTARIX.COM "
                        "and GONDRELL.COM (build-dos, say; relative to the source tree) "
                        "to compare them with the Linux build in dosbox";
    const auto& dos_programs = *dos_build;
    scratch_directory dos_side;
    scratch_directory linux_side;
    struct program_names {
        std::string name;
        std::filesystem::path on_linux;
        std::string on_dos;
    };
    const program_names programs[] = {{"peltarix", PELTARIX_PROGRAM, "PELTARIX"},
                                      {"gondrell", GONDRELL_PROGRAM, "GONDRELL"}};

    std::string batch;
    for (const auto& [program, linux_program, dos_name] : programs) {
        std::filesystem::copy_file(dos_programs / (dos_name + ".COM"),
                                   dos_side / (dos_name + ".COM"));
        for (std::size_t index = 0; index < CASES.size(); ++index) {
            const auto directory = case_directory(program, index);
            lay_out_inputs(dos_side / directory, CASES[index]);
            lay_out_inputs(linux_side / directory, CASES[index]);
            dos_side.write(directory + ".IN", CASES[index].typed);
            batch += batch_lines(dos_name, directory, CASES[index]);
        }
    }
    dos_side.write("RUN.BAT", batch);

    run_request format;
    format.program = "/sbin/mkfs.fat";
    format.arguments = {"-C", (dos_side / "DISK.IMG").string(), "360"};
    format.directory = dos_side.path();
    ASSERT_EQ(run_program(format).status, 0);
    const long disk_free = free_bytes_of_image(dos_side / "DISK.IMG");
    dos_side.write(
        "DOSBOX.CNF",
        "[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n"
        "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n[autoexec]\nmount c "
            + dos_side.path().string() + "\nimgmount a " + (dos_side / "DISK.IMG").string()
            + " -t floppy\nc:\ncall RUN.BAT\nexit\n");
    run_request emulator;
    // A program that crashes can hang the emulator.
    emulator.program = "/usr/bin/timeout";
    emulator.arguments = {"300", "dosbox", "-conf", (dos_side / "DOSBOX.CNF").string()};
    emulator.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    emulator.directory = dos_side.path();
    ASSERT_EQ(run_program(emulator).status, 0) << "the emulator did not finish";
    const auto statuses = recorded_statuses(dos_side / "STATUS.TXT");

    for (const auto& [program, linux_program, dos_name] : programs) {
        for (std::size_t index = 0; index < CASES.size(); ++index) {
            const auto& row = CASES[index];
            const auto directory = case_directory(program, index);
            const std::string label = program + " " + directory + ": " + row.name;
            run_request request;
            request.program = linux_program;
            request.directory = linux_side / directory;
            request.standard_input = row.typed;
            for (const auto& argument : row.arguments)
                request.arguments.push_back(argument.on_linux);
            if (row.full_disk)
                request.file_size_limit = disk_free;
            const auto linux_run = run_program(request);

            ASSERT_TRUE(statuses.contains(directory)) << label << ": no status recorded";
            EXPECT_EQ(statuses.at(directory), linux_run.status) << label;
            // Names as each host spells them, and argument 0 in the usage line.
            auto expected = replaced(linux_run.standard_output, linux_program.string(),
                                     "<program>");
            for (const auto& argument : row.arguments)
                expected = replaced(expected, argument.on_linux,
                                    in_case(argument.on_dos, "C:\\" + directory));
            const auto shown = replaced(dos_side.read(directory + ".OUT"),
                                        "C:\\" + dos_name + ".COM", "<program>");
            EXPECT_EQ(escaped(shown), escaped(expected)) << label;
            const auto dos_files = files_in(dos_side / directory);
            const auto linux_files = files_in(linux_side / directory);
            EXPECT_EQ(dos_files.size(), linux_files.size()) << label;
            for (const auto& [name, bytes] : linux_files) {
                const auto found = dos_files.find(name);
                ASSERT_NE(found, dos_files.end()) << label << ": no " << name;
                EXPECT_EQ(escaped(found->second), escaped(bytes)) << label << ": " << name;
            }
        }
    }
}

}  // namespace
