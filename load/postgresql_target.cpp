#include "copy_text.hpp"
#include "interruption.hpp"
#include "table_target.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr unsigned TEXT_TYPE = 25;
constexpr unsigned VARCHAR_TYPE = 1043;
// A varchar(n)'s atttypmod is n plus the length word's 4 bytes.
constexpr int VARCHAR_TYPMOD_OFFSET = 4;

// The rows go to COPY in pieces of this size: large enough that each call
// costs little, small enough that memory stays flat.
constexpr std::size_t COPY_PIECE = 64 * 1024;

// The first of the two keys of the lock a load takes on its table's name,
// the second being the name's hash: it keeps loads' locks apart from an
// application's own advisory locks of two keys.
constexpr std::int32_t LOAD_LOCK_CLASS = 0x676C6F64;

// How long a wait for the server lasts before the signal flag is looked at
// again: a signal that comes just before poll is honoured this late at most.
constexpr int POLL_MILLISECONDS = 100;

// The lock's second key: FNV-1a of the table's name.
std::int32_t lock_key(std::string_view table)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : table) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

std::string_view first_line(std::string_view message)
{
    return message.substr(0, message.find('\n'));
}

struct result_clearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using result_handle = std::unique_ptr<PGresult, result_clearer>;

struct connection_closer {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using connection_handle = std::unique_ptr<PGconn, connection_closer>;

// Connects and sets the client's encoding to UTF-8, whatever the
// environment asked for; then makes the connection nonblocking, so that no
// wait for the server outlasts a signal. Empty, with `reason` set, on failure.
connection_handle connect(const char* conninfo, std::string& reason)
{
    connection_handle connection(PQconnectdb(conninfo));
    if (!connection) {
        reason = "out of memory";
        return nullptr;
    }
    if (PQstatus(connection.get()) != CONNECTION_OK
        || PQsetClientEncoding(connection.get(), "UTF8") != 0
        || PQsetnonblocking(connection.get(), 1) != 0) {
        reason = first_line(PQerrorMessage(connection.get()));
        // The server's refusal comes behind libpq's own words, with its severity.
        constexpr std::string_view SEVERITY = "FATAL:  ";
        if (const auto severity = reason.find(SEVERITY); severity != std::string::npos)
            reason.erase(severity, SEVERITY.size());
        return nullptr;
    }
    return connection;
}

// Waits until the connection's socket is ready for `events`; 0 when a
// signal came first, after asking the server to cancel what it runs.
short wait_for_socket(PGconn* connection, short events)
{
    pollfd socket{PQsocket(connection), events, 0};
    while (interrupting_signal == 0) {
        const int ready = ::poll(&socket, 1, POLL_MILLISECONDS);
        if (ready > 0)
            return socket.revents;
        if (ready < 0 && errno != EINTR)
            return POLLERR;
    }
    if (PGcancel* cancel = PQgetCancel(connection)) {
        std::array<char, 256> ignored{};
        PQcancel(cancel, ignored.data(), static_cast<int>(ignored.size()));
        PQfreeCancel(cancel);
    }
    return 0;
}

// Sends everything libpq holds for the server. False on a signal or a
// lost connection.
bool flush_output(PGconn* connection)
{
    int flushed = 0;
    while ((flushed = PQflush(connection)) == 1) {
        const short ready = wait_for_socket(connection, POLLIN | POLLOUT);
        if (ready == 0)
            return false;
        if ((ready & POLLIN) != 0 && PQconsumeInput(connection) == 0)
            return false;
    }
    return flushed == 0;
}

// The outcome of a command sent: its first result, the others read and
// dropped. A COPY's result is returned as soon as it comes, as COPY then
// waits for its data. Empty on a signal or a lost connection.
result_handle collect_result(PGconn* connection)
{
    if (!flush_output(connection))
        return nullptr;
    result_handle first;
    for (;;) {
        while (PQisBusy(connection) != 0) {
            if (wait_for_socket(connection, POLLIN) == 0 || PQconsumeInput(connection) == 0)
                return nullptr;
        }
        result_handle next(PQgetResult(connection));
        if (!next)
            return first;
        const auto status = PQresultStatus(next.get());
        if (!first)
            first = std::move(next);
        if (status == PGRES_COPY_IN)
            return first;
    }
}

// Runs one statement with text parameters. One without any goes by the
// simple protocol, as psql sends COPY: after an error in COPY, the extended
// one leaves the server's answer to its early Sync unread.
result_handle run(PGconn* connection, const char* statement,
                  std::initializer_list<const char*> parameters = {})
{
    const int sent = parameters.size() == 0
        ? PQsendQuery(connection, statement)
        : PQsendQueryParams(connection, statement, static_cast<int>(parameters.size()), nullptr,
                            parameters.begin(), nullptr, nullptr, 0);
    if (sent == 0)
        return nullptr;
    return collect_result(connection);
}

// The line of COPY's data that the error's context names ("COPY entries,
// line 3, column name: ..."), 0 when it names none.
std::uint64_t copy_line_of(const PGresult* result)
{
    const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
    if (context == nullptr)
        return 0;
    std::string_view rest = context;
    while (!rest.empty()) {
        const auto line = first_line(rest);
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        constexpr std::string_view LINE_MARK = ", line ";
        const auto mark = line.find(LINE_MARK);
        if (!line.starts_with("COPY ") || mark == std::string_view::npos)
            continue;
        const auto digits = line.substr(mark + LINE_MARK.size());
        std::uint64_t number = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return number;
    }
    return 0;
}

// Decodes the code point that begins valid UTF-8 `text`, moving past it.
char32_t next_code_point(std::string_view& text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t index = 1; index < length && index < text.size(); ++index)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
    text.remove_prefix(std::min(length, text.size()));
    return code_point;
}

std::string code_points_of(std::string_view text)
{
    std::string named;
    while (!text.empty()) {
        std::array<char, 16> number{};
        std::snprintf(number.data(), number.size(), "U+%04X",
                      static_cast<unsigned>(next_code_point(text)));
        if (!named.empty())
            named += ' ';
        named += number.data();
    }
    return named.empty() ? "nothing" : named;
}

// Tells whether each character stays itself through the database's
// encoding, on a connection of its own, as the loading one is busy with
// COPY. Each character is sent once: what has passed is remembered.
class encoding_check {
public:
    encoding_check(connection_handle connection, std::string encoding)
        : connection(std::move(connection))
        , encoding(std::move(encoding))
        , passed(CODE_POINTS / 64)
    {
    }

    // Empty when every character of `text` passes; otherwise why one does not.
    std::optional<std::string> refusal(std::string_view text)
    {
        while (!text.empty()) {
            const auto before = text;
            const char32_t code_point = next_code_point(text);
            if (code_point < 0x80 || has_passed(code_point))
                continue;
            const std::string character(before.substr(0, before.size() - text.size()));
            const auto result = run(connection.get(), "SELECT $1::text", {character.c_str()});
            if (!result)
                return std::string(first_line(PQerrorMessage(connection.get())));
            if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
                return std::string(
                    first_line(PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY)));
            const std::string_view returned = PQgetvalue(result.get(), 0, 0);
            if (returned != character)
                return "the character " + code_points_of(character) + " comes back as "
                    + code_points_of(returned) + " from the database's encoding " + encoding;
            passed[code_point / 64] |= std::uint64_t{1} << (code_point % 64);
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t CODE_POINTS = 0x110000;

    bool has_passed(char32_t code_point) const
    {
        return (passed[code_point / 64] >> (code_point % 64) & 1) != 0;
    }

    connection_handle connection;
    std::string encoding;
    std::vector<std::uint64_t> passed;
};

bool has_non_ascii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

class postgresql_target final : public table_target {
public:
    postgresql_target(connection_handle connection, std::string conninfo)
        : connection(std::move(connection))
        , conninfo(std::move(conninfo))
    {
        // A piece and the row that fills it; longer lines grow it once.
        rows.reserve(2 * COPY_PIECE);
    }

    // Closing the connection ends its transaction unfinished: the server
    // rolls it back, also in the middle of COPY.
    ~postgresql_target() override = default;

    bool begin(std::string_view table) override
    {
        table_name = table;
        if (!succeeds(run(connection.get(), "BEGIN"), PGRES_COMMAND_OK) || !lock_table_name())
            return false;
        const auto found = find_table();
        if (!found)
            return false;
        qualified_name = *found;
        if (qualified_name.empty() ? !create_table() : !check_columns())
            return false;
        if (!open_encoding_check())
            return false;
        const std::string copy = "COPY " + qualified_name
            + " (directory, name, date, description) FROM STDIN";
        return succeeds(run(connection.get(), copy.c_str()), PGRES_COPY_IN);
    }

    bool append(const entry_fields& fields, std::uint64_t line) override
    {
        if (first_row_line == 0)
            first_row_line = line;
        for (std::size_t index = 0; index < COLUMN_NAMES.size(); ++index) {
            const auto text = fields.text[index];
            if (limits[index] && count_characters(text) > *limits[index])
                return refuse_line(line,
                                   "value too long for type character varying("
                                       + std::to_string(*limits[index]) + ") in column "
                                       + std::string(COLUMN_NAMES[index]));
            if (check && has_non_ascii(text)) {
                if (auto refusal = check->refusal(text))
                    return refuse_line(line, std::move(*refusal));
            }
            if (index != 0)
                rows += '\t';
            append_copy_field(rows, text);
        }
        rows += '\n';
        return rows.size() < COPY_PIECE || send_rows();
    }

    bool commit() override
    {
        if (!send_rows() || !end_copy())
            return false;
        auto copied = collect_result(connection.get());
        if (!copied || PQresultStatus(copied.get()) != PGRES_COMMAND_OK) {
            const auto copy_line = copied ? copy_line_of(copied.get()) : 0;
            fail(copied.get(), copy_line == 0 ? 0 : first_row_line + copy_line - 1);
            return false;
        }
        return succeeds(run(connection.get(), "COMMIT"), PGRES_COMMAND_OK);
    }

    const std::string& failure() const override { return failure_text; }
    std::uint64_t failure_line() const override { return failed_line; }

private:
    // Two first loads at once would both find no table and both create it;
    // the second would fail on the catalogue's unique index.
    bool lock_table_name()
    {
        const auto first_key = std::to_string(LOAD_LOCK_CLASS);
        const auto second_key = std::to_string(lock_key(table_name));
        return succeeds(run(connection.get(), "SELECT pg_advisory_xact_lock($1::int4, $2::int4)",
                            {first_key.c_str(), second_key.c_str()}),
                        PGRES_TUPLES_OK);
    }

    // The table's qualified name as the search path finds it, "" when it is
    // missing; empty on failure.
    std::optional<std::string> find_table()
    {
        const auto result = run(connection.get(),
                                "SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname), "
                                "c.oid FROM pg_class c "
                                "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                "WHERE c.oid = to_regclass(quote_ident($1))",
                                {table_name.c_str()});
        if (!succeeds(result, PGRES_TUPLES_OK))
            return std::nullopt;
        if (PQntuples(result.get()) == 0)
            return std::string();
        table_oid = PQgetvalue(result.get(), 0, 1);
        return std::string(PQgetvalue(result.get(), 0, 0));
    }

    // Creates the table in the first schema of the search path that lasts
    // beyond the session: a temporary table would be gone with it.
    bool create_table()
    {
        const auto schema = run(connection.get(),
                                "SELECT quote_ident(s.name) "
                                "FROM unnest(current_schemas(false)) WITH ORDINALITY "
                                "AS s(name, position) "
                                "JOIN pg_namespace n ON n.nspname = s.name "
                                "WHERE n.oid <> pg_my_temp_schema() "
                                "AND s.name !~ '^pg_(toast_)?temp_' "
                                "ORDER BY s.position LIMIT 1");
        if (!succeeds(schema, PGRES_TUPLES_OK))
            return false;
        if (PQntuples(schema.get()) == 0) {
            failure_text = "the search path names no schema to create the table " + table_name
                + " in";
            return false;
        }
        qualified_name = std::string(PQgetvalue(schema.get(), 0, 0)) + ".\"" + table_name + "\"";
        const std::string create = "CREATE TABLE " + qualified_name
            + " (directory text, name text, date text, description text)";
        return succeeds(run(connection.get(), create.c_str()), PGRES_COMMAND_OK);
    }

    // Text and varchar columns store every field as it is; varchar(n)
    // would cut a field's trailing spaces to fit, so its length is checked
    // here. Read from the catalogue alone, which a role that may only insert can.
    bool check_columns()
    {
        const auto result = run(connection.get(),
                                "SELECT attname, atttypid, atttypmod, "
                                "format_type(atttypid, atttypmod) FROM pg_attribute "
                                "WHERE attrelid = $1::oid AND attnum > 0 AND NOT attisdropped",
                                {table_oid.c_str()});
        if (!succeeds(result, PGRES_TUPLES_OK))
            return false;
        std::array<int, COLUMN_NAMES.size()> rows_of{-1, -1, -1, -1};
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            const std::string_view name = PQgetvalue(result.get(), row, 0);
            for (std::size_t index = 0; index < COLUMN_NAMES.size(); ++index)
                if (name == COLUMN_NAMES[index])
                    rows_of[index] = row;
        }
        for (std::size_t index = 0; index < COLUMN_NAMES.size(); ++index) {
            const std::string column(COLUMN_NAMES[index]);
            const int row = rows_of[index];
            if (row < 0) {
                failure_text = "the table " + table_name + " has no column " + column;
                return false;
            }
            const auto type = std::stoul(PQgetvalue(result.get(), row, 1));
            const auto modifier = std::stoi(PQgetvalue(result.get(), row, 2));
            if (type != TEXT_TYPE && type != VARCHAR_TYPE) {
                failure_text = "the column " + table_name + "." + column + " is "
                    + PQgetvalue(result.get(), row, 3) + ", not text or varchar";
                return false;
            }
            if (type == VARCHAR_TYPE && modifier >= VARCHAR_TYPMOD_OFFSET)
                limits[index] = static_cast<std::size_t>(modifier - VARCHAR_TYPMOD_OFFSET);
        }
        return true;
    }

    // UTF8 and SQL_ASCII databases store the bytes as they come. Any other
    // encoding converts them, and a character it holds only as another
    // (EUC_JP turns U+00A6 into U+FFE4) would be stored changed.
    bool open_encoding_check()
    {
        const char* encoding = PQparameterStatus(connection.get(), "server_encoding");
        const std::string_view name = encoding ? encoding : "";
        if (name == "UTF8" || name == "SQL_ASCII")
            return true;
        std::string reason;
        auto second = connect(conninfo.c_str(), reason);
        if (!second) {
            failure_text = reason;
            return false;
        }
        check.emplace(std::move(second), std::string(name));
        return true;
    }

    bool send_rows()
    {
        if (rows.empty())
            return true;
        int put = 0;
        while ((put = PQputCopyData(connection.get(), rows.data(), static_cast<int>(rows.size())))
               == 0) {
            if (!flush_output(connection.get()))
                return fail(nullptr, 0);
        }
        rows.clear();
        // libpq would keep growing its own buffer rather than wait.
        return (put == 1 && flush_output(connection.get())) || fail(nullptr, 0);
    }

    bool end_copy()
    {
        int ended = 0;
        while ((ended = PQputCopyEnd(connection.get(), nullptr)) == 0) {
            if (!flush_output(connection.get()))
                return fail(nullptr, 0);
        }
        return ended == 1 || fail(nullptr, 0);
    }

    bool succeeds(const result_handle& result, ExecStatusType expected)
    {
        if (result && PQresultStatus(result.get()) == expected)
            return true;
        return fail(result.get(), 0);
    }

    // Sets the failure from `result`, or from the connection when there is
    // none; always false.
    bool fail(const PGresult* result, std::uint64_t line)
    {
        const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                                     : nullptr;
        const char* message = primary != nullptr ? primary : PQerrorMessage(connection.get());
        return refuse_line(line, std::string(first_line(message)));
    }

    bool refuse_line(std::uint64_t line, std::string reason)
    {
        failed_line = line;
        failure_text = std::move(reason);
        return false;
    }

    connection_handle connection;
    std::string conninfo;
    std::string table_name;
    std::string table_oid;
    std::string qualified_name;
    std::array<std::optional<std::size_t>, COLUMN_NAMES.size()> limits;
    std::optional<encoding_check> check;
    std::string rows;
    std::uint64_t first_row_line = 0;
    std::string failure_text;
    std::uint64_t failed_line = 0;
};

}  // namespace

std::unique_ptr<table_target> open_postgresql(const char* conninfo, std::string& reason)
{
    auto connection = connect(conninfo, reason);
    if (!connection)
        return nullptr;
    return std::make_unique<postgresql_target>(std::move(connection), conninfo);
}
