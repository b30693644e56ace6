// Writes a realistic source index of about the given size to standard output,
// the same bytes for the same seed: a title line, then groups of header lines
// (some with the marker, some without) and entries with names, dates and
// descriptions of varied length, tabs, continuation lines, blank lines and a
// few lines longer than a piece. DOS text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small deterministic generator, so that the output never depends on the
// standard library's.
struct random_source {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t limit) { return next() % limit; }
};

const char* const WORDS[] = {"utility", "game",      "clock",    "disk",   "editor",  "viewer",
                             "font",    "icon",      "screen",   "saver",  "manager", "printer",
                             "sound",   "driver",    "calendar", "notes",  "tool",    "windows",
                             "archive", "shareware", "demo",     "update", "patch",   "help",
                             "for",     "with",      "and",      "the"};
const char* const AREAS[] = {"util",     "games", "desktop", "fonts",    "sound",
                             "graphics", "text",  "network", "printing", "programming"};

std::string word(random_source& random)
{
    return WORDS[random.below(sizeof WORDS / sizeof *WORDS)];
}

std::string entry_line(random_source& random)
{
    std::string line;
    const auto name_length = 3 + random.below(6);
    for (std::uint32_t at = 0; at < name_length; ++at)
        line += static_cast<char>('a' + random.below(26));
    line += random.below(4) == 0 ? ".exe" : ".zip";
    line += random.below(5) == 0 ? "\t" : std::string(2 + random.below(4), ' ');
    char date[16];
    std::snprintf(date, sizeof date, "9%u%02u%02u", 1 + random.below(3), 1 + random.below(12),
                  1 + random.below(28));
    line += date;
    line += random.below(5) == 0 ? "\t" : "  ";
    const auto words = 2 + random.below(random.below(20) == 0 ? 30 : 8);
    for (std::uint32_t at = 0; at < words; ++at) {
        if (at > 0)
            line += ' ';
        line += word(random);
    }
    return line;
}

std::string header_group(random_source& random)
{
    std::string group;
    const char* area = AREAS[random.below(sizeof AREAS / sizeof *AREAS)];
    if (random.below(4) == 0)
        group += "*** Miscellaneous " + word(random) + " ***\r\n";
    group += std::string("*** win3/") + area + "  -  " + word(random) + " ***\r\n";
    if (random.below(3) == 0)
        group += std::string("*** win3/") + area + "/" + word(random) + " ***\r\n";
    if (random.below(2) == 0)
        group += "\r\n";
    return group;
}

}  // namespace

int main(int argument_count, char* arguments[])
{
    if (argument_count != 3) {
        std::fprintf(stderr, "usage: generate_index <bytes> <seed>\n");
        return 2;
    }
    const std::uint64_t wanted = std::strtoull(arguments[1], nullptr, 10);
    random_source random{std::strtoull(arguments[2], nullptr, 10) | 1};
    std::string text = "Index of the collection, generated\r\n";
    std::uint64_t written = 0;
    while (written + text.size() < wanted) {
        text += header_group(random);
        const auto entries = 3 + random.below(25);
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            text += entry_line(random) + "\r\n";
            if (random.below(12) == 0)
                text += "    " + word(random) + " " + word(random) + " continued\r\n";
        }
        if (text.size() > 1 << 16) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            written += text.size();
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
