// The DOS programs, run in an emulated DOS, against the Linux ones: on the
// same inputs both must leave the same files, byte for byte, print the same
// bytes and end with the same status. All cases run in one start of the
// emulator, from one batch file that records each case's status; the
// programs are run from the release's floppy image, some of them through
// LOADER.COM, which sets the memory they get, the DOS version they see, a
// Ctrl-Z in their command tail or the keys typed at the console, and checks
// the memory above their block afterwards. Runs when INDEX_DOS_BUILD names
// the DOS build directory.

#include "support/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// How a case ends on DOS: as on Linux (or, when the loader gives the
// program less memory than it needs, refused for that), or refused before
// anything is opened because the DOS version is too old.
enum class dos_ending { as_on_linux, refused_for_version };

// The memory block a case gives the program beyond what its loader options
// say: none, or one of exactly the program's need or a paragraph less,
// which whole KB never are.
enum class memory_block { as_loader_says, exact_need, one_paragraph_short };

struct dos_case {
    std::string name;
    std::vector<spelled> arguments;
    std::vector<std::string> inputs;  // files (or FOLDER, a directory) of the case's directory
    std::string typed = {};           // standard input, from a file on both sides
    bool full_disk = false;           // the output goes to a nearly empty floppy image
    std::string loader = {};          // LOADER.COM's options, when started through it
    dos_ending ending = dos_ending::as_on_linux;
    bool at_console = false;    // on DOS the typed keys go to the console, not a redirection
    bool second_mount = false;  // on DOS the case's directory is also drive E:
    memory_block memory = memory_block::as_loader_says;
    std::string separator = " ";  // between the arguments of the DOS command line
    std::string dos_input = {};   // on DOS standard input from this device, not the typed file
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

// A name of 79 characters and one of 80, each a path that both hosts read
// the same way.
const std::string LONGEST_NAME = [] {
    std::string name;
    while (name.size() < 72)
        name += "./";
    return name + "OUT.TXT";
}();

// Typed at the console as a source, ended by Ctrl-Z and Enter.
const std::string CONSOLE_SOURCE = "first line\r\n"
                                   "*** win3/games ***\r\n"
                                   "solitr.zip  12345  Card game\r\n"
                                   "chess.zip   23456  Chess board\r\n";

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
    {"16 KB free", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, "", false, "/K16"},
    {"20 KB free", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, "", false, "/K20"},
    {"40 KB free", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, "", false, "/K40"},
    {"63 KB free", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, "", false, "/K63"},
    {"64 KB free", {SAMPLE_NAME, "OUT.TXT"}, {SAMPLE_NAME}, "", false, "/K64"},
    {"DOS 2, the source as its own output",
     {SAMPLE_NAME, SAMPLE_NAME},
     {SAMPLE_NAME},
     "",
     false,
     "/2",
     dos_ending::refused_for_version},
    {"the source through a second mount of its folder",
     {SAMPLE_NAME, {"E:\\SAMPLE.TXT", "./SAMPLE.TXT"}},
     {SAMPLE_NAME},
     "",
     false,
     "",
     dos_ending::as_on_linux,
     false,
     true},
    {"an identical copy of the source as the output",
     {SAMPLE_NAME, "COPY.TXT"},
     {SAMPLE_NAME, "COPY.TXT"},
     ""},
    {"a copy with another time as the output",
     {SAMPLE_NAME, "OLDCOPY.TXT"},
     {SAMPLE_NAME, "OLDCOPY.TXT"},
     ""},
    {"a file of the source's size and time with another byte as the output",
     {SAMPLE_NAME, "ALTERED.TXT"},
     {SAMPLE_NAME, "ALTERED.TXT"},
     ""},
    {"a read-only output", {SAMPLE_NAME, "LOCKED.TXT"}, {SAMPLE_NAME, "LOCKED.TXT"}, ""},
    {"an unreadable source", {"SECRET.TXT", "OUT.TXT"}, {"SECRET.TXT"}, ""},
    {"a Ctrl-Z in the command tail", {"SAMPLE.TXT\x1a", "OUT.TXT"}, {SAMPLE_NAME}, ""},
    {"names typed at the console",
     {},
     {SAMPLE_NAME},
     "SAMPLE.TXT\r\nOUT.TXT\r\n",
     false,
     "",
     dos_ending::as_on_linux,
     true},
    {"79 characters typed at the console",
     {SAMPLE_NAME},
     {SAMPLE_NAME},
     LONGEST_NAME + "\r\n",
     false,
     "",
     dos_ending::as_on_linux,
     true},
    {"80 characters typed at the console",
     {SAMPLE_NAME},
     {SAMPLE_NAME},
     LONGEST_NAME + "X\r\n",
     false,
     "",
     dos_ending::as_on_linux,
     true},
    {"Ctrl-Z and Enter at the first prompt",
     {},
     {SAMPLE_NAME},
     "\x1a\r\n",
     false,
     "",
     dos_ending::as_on_linux,
     true},
    // The console as the source, read on Linux from a file of what is
    // typed; the output an existing file, which the check for the source as
    // its own output must not take a load of the console to compare with.
    {.name = "the console as the source, an existing file as the output",
     .arguments = {{"CON", "TYPED.TXT"}, "OLD.TXT"},
     .inputs = {"TYPED.TXT", "OLD.TXT"},
     .typed = CONSOLE_SOURCE + "\x1a\r\n",
     .at_console = true},
    {.name = "exactly the memory it needs",
     .arguments = {SAMPLE_NAME, "OUT.TXT"},
     .inputs = {SAMPLE_NAME},
     .memory = memory_block::exact_need},
    {.name = "a paragraph less than it needs",
     .arguments = {SAMPLE_NAME, "OUT.TXT"},
     .inputs = {SAMPLE_NAME},
     .memory = memory_block::one_paragraph_short},
    {.name = "a tab between the names",
     .arguments = {SAMPLE_NAME, "OUT.TXT"},
     .inputs = {SAMPLE_NAME},
     .separator = "\t"},
    {.name = "a device as the output that refuses a write",
     .arguments = {SAMPLE_NAME, {"NUL", "/dev/full"}},
     .inputs = {SAMPLE_NAME},
     .loader = "/W"},
    {.name = "a typed name of 200 bytes without a line end",
     .arguments = {},
     .inputs = {SAMPLE_NAME},
     .typed = std::string(200, 'n')},
    // The emulator's NUL gives NUL bytes without end when read, where DOS
    // gives the end of the data; 200 of them are the same run on Linux.
    {.name = "standard input from NUL",
     .arguments = {},
     .inputs = {SAMPLE_NAME},
     .typed = std::string(200, '\0'),
     .dos_input = "NUL"},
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

enum class host_side { dos, linux };

std::string sample_text()
{
    std::ifstream file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string contents_of(const std::string& input)
{
    if (input == "ODD.TXT")
        return ODD_SOURCE;
    if (input == "BIG.TXT")
        return big_source();
    if (input == "LOCKED.TXT")
        return "kept\r\n";
    if (input == "TYPED.TXT")
        return CONSOLE_SOURCE;
    auto text = sample_text();
    if (input == "ALTERED.TXT")
        text[std::min<std::size_t>(text.size(), 512) - 1] ^= 1;
    return text;
}

// COPY.TXT is the source again: on Linux through a link, which the Linux
// build refuses; on DOS an exact copy with the source's time, which a DOS
// build cannot tell from the source through another name. OLDCOPY.TXT has
// the same bytes but an older time, ALTERED.TXT the same size and time but
// another last byte in the first load. LOCKED.TXT is read-only and SECRET.TXT
// unreadable, for a run that is not root's.
void lay_out_inputs(const std::filesystem::path& directory, const dos_case& row, host_side side)
{
    namespace fs = std::filesystem;
    fs::create_directories(directory);
    for (const auto& input : row.inputs) {
        const auto path = directory / input;
        if (input == "FOLDER") {
            fs::create_directory(path);
            continue;
        }
        if (input == "COPY.TXT" && side == host_side::linux) {
            fs::create_symlink(SAMPLE_NAME, path);
            continue;
        }
        std::ofstream(path, std::ios::binary) << contents_of(input);
        if (input == "COPY.TXT" || input == "ALTERED.TXT")
            fs::last_write_time(path, fs::last_write_time(directory / SAMPLE_NAME));
        if (input == "OLDCOPY.TXT")
            fs::last_write_time(
                path, fs::last_write_time(directory / SAMPLE_NAME) - std::chrono::hours(24));
        if (input == "LOCKED.TXT")
            fs::permissions(path,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (input == "SECRET.TXT")
            fs::permissions(path, fs::perms::none);
    }
}

// The paragraphs of the block a row gives a program that needs `need`: by
// "/K<n>" among its loader options or by its memory block; 0 for none.
long paragraphs_given(const dos_case& row, long need)
{
    switch (row.memory) {
    case memory_block::exact_need:
        return need;
    case memory_block::one_paragraph_short:
        return need - 1;
    case memory_block::as_loader_says:
        break;
    }
    const auto at = row.loader.find("/K");
    return at == std::string::npos ? 0 : std::stol(row.loader.substr(at + 2)) * 64;
}

// What LOADER.COM is told: the row's options, the block of a program that
// needs `need` paragraphs, and /Z when an argument holds a Ctrl-Z, which
// goes into the batch file as "~".
std::string loader_options(const dos_case& row, const std::string& directory, long need)
{
    std::string options = row.loader;
    if (row.memory != memory_block::as_loader_says)
        options += " /P" + std::to_string(paragraphs_given(row, need));
    for (const auto& argument : row.arguments)
        if (argument.on_dos.find('\x1a') != std::string::npos)
            options += " /Z";
    if (row.at_console)
        options += " /TC:\\" + directory + ".IN";
    return options;
}

// The highest status a case can end with: the loader's own.
constexpr int HIGHEST_STATUS = 13;
// The loader's status when DOS does not start the program, and what all of
// its own statuses say.
constexpr int START_REFUSED = 12;
constexpr const char* LOADER_STATUSES
    = " (from the loader: 10 the guard above the block damaged, "
      "11 the memory chain broken, 12 not started, 13 not set up)";

// The lines of the batch file for one case: run it from its directory with
// its own standard input and output (or at the console), and record its
// status, which the emulator does not give back, as "NAME STATUS" in
// STATUS.TXT.
// The programs run from the release's image, drive D:, but for the full
// disk: once any program has been loaded from one FAT image, the emulator
// fills another with fewer bytes than it holds (287 of 354 KB), so that
// case runs a copy on C:, before anything else.
std::string program_drive(const dos_case& row)
{
    return row.full_disk ? "C:" : "D:";
}

std::string batch_lines(const std::string& program, const std::string& directory,
                        const dos_case& row, const std::filesystem::path& host_directory, long need)
{
    std::string command = program_drive(row) + "\\" + program + ".COM";
    if (const auto options = loader_options(row, directory, need); !options.empty())
        command = "C:\\LOADER.COM " + options + " " + command;
    for (std::size_t index = 0; index < row.arguments.size(); ++index) {
        auto spelling = in_case(row.arguments[index].on_dos, "C:\\" + directory);
        std::replace(spelling.begin(), spelling.end(), '\x1a', '~');
        command += (index == 0 ? " " : row.separator) + spelling;
    }
    std::string lines = "cd \\" + directory + "\r\n";
    if (row.second_mount)
        lines += "mount e " + host_directory.string() + " > NUL\r\n";
    if (row.at_console)
        lines += command + "\r\n";
    else
        lines += command + " < "
            + (row.dos_input.empty() ? "C:\\" + directory + ".IN" : row.dos_input) + " > C:\\"
            + directory + ".OUT\r\n";
    for (int status = HIGHEST_STATUS; status >= 1; --status)
        lines += "if errorlevel " + std::to_string(status) + " goto " + directory + "S"
            + std::to_string(status) + "\r\n";
    for (int status = 0; status <= HIGHEST_STATUS; ++status) {
        if (status > 0)
            lines += ":" + directory + "S" + std::to_string(status) + "\r\n";
        lines += "echo " + directory + " " + std::to_string(status) + " >> C:\\STATUS.TXT\r\n";
        lines += "goto " + directory + "E\r\n";
    }
    lines += ":" + directory + "E\r\n";
    if (row.second_mount)
        lines += "mount -u e > NUL\r\n";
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

// One instruction of an objdump listing: its bytes and its text.
struct instruction {
    std::vector<unsigned> bytes;
    std::string text;
};

std::map<unsigned, instruction> disassembled_8086(const std::filesystem::path& program)
{
    run_request request;
    request.program = "/usr/bin/objdump";
    request.arguments = {
        "-b", "binary", "-m", "i8086", "-D", "--adjust-vma=0x100", program.string()};
    const scratch_directory scratch;
    request.directory = scratch.path();
    std::istringstream listing(run_program(request).standard_output);
    std::map<unsigned, instruction> instructions;
    for (std::string line; std::getline(listing, line);) {
        const auto colon = line.find(":\t");
        const auto tab = line.find('\t', colon + 2);
        if (colon == std::string::npos || tab == std::string::npos)
            continue;
        instruction found;
        std::istringstream bytes(line.substr(colon + 2, tab - colon - 2));
        for (unsigned byte; bytes >> std::hex >> byte;)
            found.bytes.push_back(byte);
        found.text = line.substr(tab + 1);
        instructions[std::stoul(line.substr(0, colon), nullptr, 16)] = found;
    }
    return instructions;
}

// The opcode after any segment override.
unsigned opcode_of(const instruction& at)
{
    for (const unsigned byte : at.bytes)
        if (byte != 0x26 && byte != 0x2e && byte != 0x36 && byte != 0x3e)
            return byte;
    return 0;
}

// What an 8086 does not have: the operand- and address-size prefixes, FS
// and GS, the two-byte opcodes, and the 186's additions (PUSHA, POPA, BOUND,
// PUSH and IMUL of an immediate, INS, OUTS, shifts by an immediate, ENTER,
// LEAVE).
bool is_8086_code(const instruction& at)
{
    const unsigned opcode = opcode_of(at);
    return opcode != 0x0f && !(opcode >= 0x60 && opcode <= 0x6f) && opcode != 0xc0 && opcode != 0xc1
        && opcode != 0xc8 && opcode != 0xc9;
}

bool is_conditional_branch(const instruction& at)
{
    return at.text.starts_with("j") && !at.text.starts_with("jmp");
}

// The top of the stack that the start-up moves to once the checks have
// passed, the last move to SP of their 8086 code: the end of all the memory
// a run needs, in paragraphs from the program segment prefix.
long needed_paragraphs(const std::filesystem::path& program)
{
    const auto instructions = disassembled_8086(program);
    long stack_top = 0;
    for (auto at = instructions.find(0x100); at != instructions.end() && is_8086_code(at->second);
         ++at)
        if (at->second.text.starts_with("mov ") && at->second.text.ends_with(",%sp"))
            stack_top = std::stol(at->second.text.substr(at->second.text.find("0x")), nullptr, 16);
    return (stack_top + 15) / 16;
}

// The refusal the program prints for a block smaller than its need, and
// that need in KB, as the program itself gives them, and in paragraphs.
struct memory_refusal {
    std::string message;
    int kilobytes = 0;
    long loaded_bytes = 0;  // the file behind its program segment prefix
    long paragraphs = 0;
};

memory_refusal memory_refusal_of(const std::filesystem::path& program)
{
    std::ifstream file(program, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string prefix = "Error checking memory: ";
    const auto at = bytes.find(prefix);
    if (at == std::string::npos)
        return {};
    const auto end = bytes.find("\r\n$", at);
    return {bytes.substr(at, end + 2 - at), std::stoi(bytes.substr(at + prefix.size())),
            static_cast<long>(bytes.size()) + 256, needed_paragraphs(program)};
}

const std::string VERSION_REFUSAL = "Error checking DOS version: 3.0 or later is needed\r\n";
constexpr int MACHINE_REFUSED = 4;

bool needs_an_unprivileged_run(const dos_case& row)
{
    return std::ranges::any_of(row.inputs, [](const std::string& input) {
        return input == "LOCKED.TXT" || input == "SECRET.TXT";
    });
}

// Root reads and writes whatever the permissions say; the emulator, and the
// Linux build on the rows that need it, run as nobody instead, in trees that
// everyone may write.
bool running_as_root()
{
    return ::geteuid() == 0;
}

const std::vector<std::string> AS_NOBODY = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

void open_to_everyone(const std::filesystem::path& tree)
{
    namespace fs = std::filesystem;
    fs::permissions(tree, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const auto name = entry.path().filename();
        if (entry.is_symlink() || name == "LOCKED.TXT" || name == "SECRET.TXT")
            continue;
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::all
                                             : fs::perms::owner_read | fs::perms::owner_write
                                | fs::perms::group_read | fs::perms::group_write
                                | fs::perms::others_read | fs::perms::others_write);
    }
}

// The prompts a run printed, in order, each as the screen row shows it
// when the program reads the name: trailing spaces cut, one a line.
std::string prompts_on_screen(const std::string& output)
{
    std::map<std::size_t, std::string> prompts;
    for (const std::string prompt : {"Input name:", "Output name:"})
        for (auto at = output.find(prompt); at != std::string::npos;
             at = output.find(prompt, at + 1))
            prompts[at] = prompt;
    std::string rows;
    for (const auto& [at, prompt] : prompts)
        rows += prompt + "\r\n";
    return rows;
}

// The DOS build's directory: INDEX_DOS_BUILD, a relative name taken from
// the source tree. Without it the DOS tests are skipped, saying so.
std::optional<std::filesystem::path> dos_build_directory()
{
    return test_support::directory_from_environment("INDEX_DOS_BUILD", SOURCE_DIRECTORY);
}

constexpr std::string_view DOS_BUILD_UNSET
    = "INDEX_DOS_BUILD is not set: set it to the directory of PELTARIX.COM and GONDRELL.COM "
      "(build-dos, say; relative to the source tree)";

TEST(dos_parity, gives_the_same_bytes_and_statuses_as_the_linux_build)
{
    const auto dos_build = dos_build_directory();
    if (!dos_build)
        GTEST_SKIP() << DOS_BUILD_UNSET << " to compare them with the Linux build in dosbox";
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

    std::filesystem::copy_file(dos_programs / "index-converters-dos.img", dos_side / "RELEASE.IMG");
    std::filesystem::copy_file(dos_programs / "LOADER.COM", dos_side / "LOADER.COM");
    std::string batch;
    std::map<std::string, memory_refusal> refusals;
    for (const auto& [program, linux_program, dos_name] : programs) {
        std::filesystem::copy_file(dos_programs / (dos_name + ".COM"),
                                   dos_side / (dos_name + ".COM"));
        refusals[program] = memory_refusal_of(dos_programs / (dos_name + ".COM"));
        // Both ways of ending a memory case must be exercised.
        ASSERT_GT(refusals[program].kilobytes, 20) << program << " needs too little to be refused";
        ASSERT_LE(refusals[program].kilobytes, 40) << program << " needs too much to run";
        ASSERT_EQ((refusals[program].paragraphs + 63) / 64, refusals[program].kilobytes)
            << program << ": the stack top of the start-up is not the need its message gives";
        for (std::size_t index = 0; index < CASES.size(); ++index) {
            const auto directory = case_directory(program, index);
            lay_out_inputs(dos_side / directory, CASES[index], host_side::dos);
            lay_out_inputs(linux_side / directory, CASES[index], host_side::linux);
            dos_side.write(directory + ".IN", CASES[index].typed);
            const auto lines = batch_lines(dos_name, directory, CASES[index], dos_side / directory,
                                           refusals[program].paragraphs);
            batch = CASES[index].full_disk ? lines + batch : batch + lines;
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
            + " -t floppy\nimgmount d " + (dos_side / "RELEASE.IMG").string()
            + " -t floppy\nc:\ncall RUN.BAT\nexit\n");
    run_request emulator;
    // A program that crashes can hang the emulator.
    emulator.program = "/usr/bin/timeout";
    emulator.arguments = {"300"};
    if (running_as_root()) {
        open_to_everyone(dos_side.path());
        open_to_everyone(linux_side.path());
        emulator.arguments.insert(emulator.arguments.end(), AS_NOBODY.begin(), AS_NOBODY.end());
    }
    // Nobody runs a copy of the Linux build in the tree opened to everyone:
    // the build tree may lie where only its owner may go.
    std::map<std::string, std::filesystem::path> linux_runs;
    for (const auto& [program, linux_program, dos_name] : programs) {
        linux_runs[program] = linux_program;
        if (running_as_root()) {
            linux_runs[program] = linux_side / program;
            std::filesystem::copy_file(linux_program, linux_runs[program]);
        }
    }
    const auto configuration = (dos_side / "DOSBOX.CNF").string();
    emulator.arguments.insert(emulator.arguments.end(), {"dosbox", "-conf", configuration});
    emulator.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            "HOME=" + dos_side.path().string()};
    emulator.directory = dos_side.path();
    ASSERT_EQ(run_program(emulator).status, 0) << "the emulator did not finish";
    const auto statuses = recorded_statuses(dos_side / "STATUS.TXT");

    for (const auto& [program, linux_build, dos_name] : programs) {
        const auto& linux_program = linux_runs.at(program);
        for (std::size_t index = 0; index < CASES.size(); ++index) {
            const auto& row = CASES[index];
            const auto directory = case_directory(program, index);
            const std::string label = program + " " + directory + ": " + row.name;
            const long paragraphs = paragraphs_given(row, refusals.at(program).paragraphs);
            const bool short_of_memory = paragraphs != 0
                && paragraphs < refusals.at(program).paragraphs;
            ASSERT_TRUE(statuses.contains(directory)) << label << ": no status recorded";
            std::string expected;
            int expected_status = MACHINE_REFUSED;
            if (short_of_memory && statuses.at(directory) == START_REFUSED
                && paragraphs * 16 < refusals.at(program).loaded_bytes + 1024) {
                // The emulator's loader wants room beyond the file and its
                // prefix, and refuses a block that barely holds them.
                expected_status = START_REFUSED;
            } else if (short_of_memory) {
                expected = refusals.at(program).message;
            } else if (row.ending == dos_ending::refused_for_version) {
                expected = VERSION_REFUSAL;
            } else {
                run_request request;
                request.program = linux_program;
                request.directory = linux_side / directory;
                request.standard_input = row.typed;
                for (const auto& argument : row.arguments)
                    request.arguments.push_back(argument.on_linux);
                if (needs_an_unprivileged_run(row) && running_as_root()) {
                    request.arguments.insert(request.arguments.begin(), linux_program.string());
                    request.arguments.insert(request.arguments.begin(), AS_NOBODY.begin() + 1,
                                             AS_NOBODY.end());
                    request.program = AS_NOBODY.front();
                }
                if (row.full_disk)
                    request.file_size_limit = disk_free;
                const auto linux_run = run_program(request);
                expected_status = linux_run.status;
                // Names as each host spells them, and argument 0 in the usage line.
                expected = replaced(linux_run.standard_output, linux_program.string(), "<program>");
                for (const auto& argument : row.arguments)
                    expected = replaced(expected, argument.on_linux,
                                        in_case(argument.on_dos, "C:\\" + directory));
            }
            EXPECT_EQ(statuses.at(directory), expected_status)
                << label << (statuses.at(directory) >= 10 ? LOADER_STATUSES : "");
            if (row.at_console) {
                // What went to the screen is not captured; the rows the
                // program had written when it read each name are.
                EXPECT_EQ(escaped(dos_side.read(directory + "/SCREEN.LOG")),
                          escaped(prompts_on_screen(expected)))
                    << label;
                std::filesystem::remove(dos_side / directory / "SCREEN.LOG");
            } else {
                const auto shown = replaced(dos_side.read(directory + ".OUT"),
                                            program_drive(row) + "\\" + dos_name + ".COM",
                                            "<program>");
                EXPECT_EQ(escaped(shown), escaped(expected)) << label;
            }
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

namespace {

TEST(dos_start_up, runs_only_8086_code_until_the_machine_is_checked)
{
    const auto dos_build = dos_build_directory();
    if (!dos_build)
        GTEST_SKIP() << DOS_BUILD_UNSET << " to disassemble their start-up";
    for (const char* program : {"PELTARIX.COM", "GONDRELL.COM"}) {
        const auto instructions = disassembled_8086(*dos_build / program);
        // From the entry to the first 32-bit instruction, the checks' path;
        // the branches out of it lead to the refusal, which ends at INT 20h.
        std::vector<unsigned> refusals;
        auto at = instructions.find(0x100);
        for (; at != instructions.end() && is_8086_code(at->second); ++at) {
            if (is_conditional_branch(at->second))
                refusals.push_back(
                    std::stoul(at->second.text.substr(at->second.text.find("0x")), nullptr, 16));
        }
        ASSERT_NE(at, instructions.end()) << program << ": no 32-bit code after the checks";
        EXPECT_EQ(opcode_of(at->second), 0x66u)
            << program << ": the first instruction past the checks, " << at->second.text;
        EXPECT_GE(refusals.size(), 4u) << program << ": the processor, DOS version and memory "
                                       << "checks each branch to a refusal";
        for (const unsigned refusal : refusals) {
            auto step = instructions.find(refusal);
            ASSERT_NE(step, instructions.end()) << program << ": a branch into an instruction";
            for (; step != instructions.end()
                 && step->second.bytes != std::vector<unsigned>{0xcd, 0x20};
                 ++step)
                EXPECT_TRUE(is_8086_code(step->second))
                    << program << " at " << std::hex << step->first << ": " << step->second.text;
            EXPECT_NE(step, instructions.end()) << program << ": a refusal that does not end";
        }
    }
}

}  // namespace
