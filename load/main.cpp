/*
 * Carries a load from the command line to the exit status. The arguments are parsed first; then
 * the decoder, the file and the database are opened in that order, and each line is decoded, cut
 * and appended before one commit at the end. Failures go to stderr with a status of their own, the
 * success line to stdout. The signal flag is looked at between lines and again before a database
 * failure is explained, so that an interruption is not reported as a database error.
 */
#include "index_file.hpp"
#include "interruption.hpp"
#include "line_cut.hpp"
#include "load_status.hpp"
#include "options.hpp"
#include "progress.hpp"
#include "table_target.hpp"
#include "text_decoding.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view USAGE = "Usage: gondrell-load [OPTIONS] sqlite DATABASE-FILE FILE\n"
                                   "       gondrell-load [OPTIONS] postgresql CONNINFO FILE\n";
constexpr std::string_view OPTION_LIST
    = "\n"
      "Loads FILE, a database import file written by gondrell, into a table of\n"
      "the SQLite database DATABASE-FILE (created when missing) or of the\n"
      "PostgreSQL database that CONNINFO names, in one transaction.\n"
      "\n"
      "Options:\n"
      "  --code-page N  the code page the source index was written in: 437 (the\n"
      "                 default), any other number iconv knows as CPN, or UTF-8\n"
      "  --table NAME   the table to append to, created when missing (entries)\n"
      "  --help         print this help and exit\n"
      "  --version      print the version and exit\n";

// Every message of the program goes out through here, as one line.
void report(std::string_view message)
{
    const std::string line = "gondrell-load: " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int status_of(load_status status)
{
    return static_cast<int>(status);
}

// One line about the file to load, naming its line where one is known.
void report_about(const std::string& file, std::uint64_t line, std::string_view reason)
{
    const std::string line_part = line == 0 ? "" : "line " + std::to_string(line) + ": ";
    report(file + ": " + line_part + std::string(reason));
}

int report_interruption(const std::string& file)
{
    report_about(file, 0, "interrupted; nothing was loaded");
    // SIGINT, signal 2, gives 130.
    return 128 + interrupting_signal;
}

// Also used when the decoder for a well-formed code page argument cannot be opened, as that too is
// answered on the command line.
int refuse_usage(std::string_view what)
{
    report(what);
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    return status_of(load_status::usage);
}

// One load of one file into one table; every ending of it is one of the
// members that returns a status.
class load_run {
public:
    load_run(const load_options& options, index_file& file, text_decoder& decoder,
             table_target& target)
        : options(options)
        , file(file)
        , decoder(decoder)
        , target(target)
        , progress(options.file)
    {
    }

    int load()
    {
        std::string_view line;
        std::string reason;
        for (;;) {
            // Looked at before each read, so a signal that comes while a line is being appended
            // ends the load at the next turn, with no commit.
            if (interrupting_signal != 0)
                return interrupted();
            const auto read = file.next_line(line, reason);
            if (read == index_file::read_result::end)
                break;
            if (read == index_file::read_result::failed)
                return refuse(0, reason, load_status::file_refused);
            // Goes through refuse_line, so a file that changed while it was read is reported as
            // changed rather than as having too long a line.
            if (read == index_file::read_result::too_long)
                return refuse_line("is longer than " + std::to_string(index_file::MAXIMUM_LINE)
                                   + " bytes");
            if (const auto refused = load_line(line))
                return *refused;
            progress.note(file.line_number(), file.bytes_read(), file.size_at_open());
        }
        // The flag may have been set during the last read, after the check at the top of the loop.
        // This is the last look before the commit.
        if (interrupting_signal != 0)
            return interrupted();
        // Has to come before the commit: afterwards the rows would stay, and the message that
        // nothing was loaded would be untrue.
        if (file.changed())
            return changed();
        if (!target.commit())
            return refuse_by_database();
        // Every line read was loaded: any other ends the load.
        const auto rows = file.line_number();
        progress.erase();
        std::printf("loaded %llu %s into %s\n", static_cast<unsigned long long>(rows),
                    rows == 1 ? "row" : "rows", options.table.c_str());
        return status_of(load_status::loaded);
    }

private:
    // Appends the row of one line read whole or of the last piece; the
    // status of the refusal when it cannot be appended.
    std::optional<int> load_line(std::string_view line)
    {
        // Only the file's first line can carry the mark. It has to go before the line is cut,
        // because cut_line accepts nothing in front of the first quote or the leading `,"`. With
        // any page but UTF-8 the mark contradicts the chosen page, so the load is refused rather
        // than the bytes decoded as characters.
        if (file.line_number() == 1 && begins_with_byte_order_mark(line)) {
            if (!options.page.is_utf8)
                return refuse_line(std::string(BYTE_ORDER_MARK_REFUSAL));
            line.remove_prefix(BYTE_ORDER_MARK.size());
        }
        if (!decoder.decode(line, utf8))
            return refuse_line(options.page.is_utf8
                                   ? "is not valid UTF-8"
                                   : "cannot be decoded from code page " + code_page_number());
        // The fields are views into `utf8`, which the next line's decoding reuses, so the target
        // has to take what it needs from them during append.
        const auto cut = cut_line(utf8);
        if (cut.fault != line_fault::none)
            return refuse_line(std::string(describe(cut.fault)));
        // The line number goes along so that the target can name the line in failure_line().
        if (!target.append(cut.fields, file.line_number()))
            return refuse_by_database();
        return std::nullopt;
    }

    std::string code_page_number() const
    {
        const std::string_view name = options.page.iconv_name;
        // Gives back the number as the user typed it: "CP437" becomes "437". A name without the
        // prefix is returned whole.
        return std::string(name.starts_with("CP") ? name.substr(2) : name);
    }

    int refuse(std::uint64_t line, std::string_view reason, load_status status)
    {
        progress.erase();
        report_about(options.file, line, reason);
        return status_of(status);
    }

    // A line that looks wrong may be one half-written by someone else.
    int refuse_line(const std::string& reason)
    {
        if (file.changed())
            return changed();
        return refuse(file.line_number(), reason, load_status::file_refused);
    }

    int refuse_by_database()
    {
        // The signal comes first because a wait that it breaks off also surfaces as a failure of
        // the target, whose text would hide the real cause.
        if (interrupting_signal != 0)
            return interrupted();
        if (target.failure_line() != 0 && file.changed())
            return changed();
        return refuse(target.failure_line(), target.failure(), load_status::database_refused);
    }

    int changed()
    {
        return refuse(0, "changed while it was read; nothing was loaded",
                      load_status::file_refused);
    }

    int interrupted()
    {
        progress.erase();
        return report_interruption(options.file);
    }

    // These four are borrowed from run_load, whose locals outlive the load_run it creates.
    const load_options& options;
    index_file& file;
    text_decoder& decoder;
    table_target& target;
    progress_line progress;
    std::string utf8;
};

std::unique_ptr<table_target> open_target(const load_options& options, std::string& reason)
{
    if (options.database == database_kind::sqlite)
        return open_sqlite(options.database_name.c_str(), reason);
    return open_postgresql(options.database_name.c_str(), reason);
}

// Opens what the load needs, the file before the database, so that a file
// that cannot be read leaves the database untouched.
int run_load(const load_options& options)
{
    std::string reason;
    // Comes first because a failure here is a usage error, found before any file or database is
    // touched.
    auto decoder = text_decoder::open(options.page, reason);
    if (!decoder)
        return refuse_usage(reason);
    // Installed before the file and the database are opened, so that a signal during a slow
    // connection or a wait for the table's lock is noticed too.
    catch_interruptions();
    auto file = index_file::open(options.file.c_str(), reason);
    if (!file) {
        report_about(options.file, 0, reason);
        return status_of(load_status::file_refused);
    }
    auto target = open_target(options, reason);
    // When opening fails, `reason` is already set. When begin fails, the text is held by the
    // target and has to be fetched from it below.
    if (target && target->begin(options.table))
        return load_run(options, *file, *decoder, *target).load();
    if (target)
        reason = target->failure();
    // A signal during the opening or begin makes them fail as well, so it is ruled out before the
    // database is blamed.
    if (interrupting_signal != 0)
        return report_interruption(options.file);
    report_about(options.file, 0, reason);
    return status_of(load_status::database_refused);
}

}  // namespace

int main(int argument_count, char* arguments[])
{
    // The argument count may be 0, with no program name at all. Subtracting 1 would then give a
    // huge size once cast, so the span is made empty instead.
    const auto command = parse_command(
        {arguments + (argument_count > 0 ? 1 : 0),
         static_cast<std::size_t>(argument_count > 0 ? argument_count - 1 : 0)});
    switch (command.kind) {
    case command_kind::help:
        std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
        std::fwrite(OPTION_LIST.data(), 1, OPTION_LIST.size(), stdout);
        return status_of(load_status::loaded);
    case command_kind::version:
        std::printf("gondrell-load %s\n", GONDRELL_LOAD_VERSION);
        return status_of(load_status::loaded);
    case command_kind::usage_error:
        return refuse_usage(command.error);
    case command_kind::load:
        break;
    }
    return run_load(command.options);
}
