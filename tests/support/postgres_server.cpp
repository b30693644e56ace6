/*
 * Runs a private PostgreSQL server inside a scratch directory: the constructor creates a cluster
 * and starts it, and the destructor stops it. Both work through as_server, which puts the
 * account-switching prefix before a command, so that prefix has to be settled before the first
 * call. A step that fails ends the constructor early with no exception of its own, and the server
 * then doesn't count as started. Queries take another path: psql runs as the test's own user and
 * reaches the server through its socket.
 */
#include "postgres_server.hpp"

#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace test_support {

std::optional<std::filesystem::path> postgres_programs()
{
    std::optional<std::filesystem::path> newest;
    std::error_code missing;
    // With the error code passed, a directory that can't be opened gives an empty loop, and the
    // result is nullopt.
    for (const auto& version :
         std::filesystem::directory_iterator("/usr/lib/postgresql", missing)) {
        const auto programs = version.path() / "bin";
        if (std::filesystem::exists(programs / "initdb") && (!newest || programs > *newest))
            newest = programs;
    }
    return newest;
}

scratch_postgres::scratch_postgres(const std::filesystem::path& programs,
                                   const scratch_directory& directory)
    : programs(programs)
    , directory(directory)
{
    // PostgreSQL refuses to run as root, so the postgres account takes over the directory first;
    // otherwise initdb couldn't create its data there.
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("postgres");
        if (account == nullptr)
            return;
        std::filesystem::path root = directory.path();
        if (::chown(root.c_str(), account->pw_uid, account->pw_gid) != 0)
            return;
        as_server_user = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    const auto initialised = as_server({(programs / "initdb").string(), "-D", data(), "-A", "trust",
                                        "-U", "postgres", "--no-sync", "-E", "UTF8", "--locale=C"});
    if (initialised.status != 0)
        return;
    // The server listens only on a socket in the scratch directory, so it takes no TCP port. -w
    // waits until it accepts connections.
    const auto listening = as_server(
        {(programs / "pg_ctl").string(), "-D", data(), "-l", (directory / "server.log").string(),
         "-w", "-o", "-k " + directory.path().string() + " -c listen_addresses=''", "start"});
    started = listening.status == 0;
}

scratch_postgres::~scratch_postgres()
{
    // Immediate mode skips the shutdown checkpoint; -w holds the destructor until the server has
    // gone.
    if (started)
        as_server({(programs / "pg_ctl").string(), "-D", data(), "-m", "immediate", "-w", "stop"});
}

std::string scratch_postgres::conninfo(const std::string& database, const std::string& user) const
{
    // libpq takes a host that begins with a slash as a socket directory. Values go in unquoted, so
    // names must contain no spaces.
    return "host=" + directory.path().string() + " dbname=" + database + " user=" + user;
}

run_result scratch_postgres::psql(const std::string& script,
                                  const std::vector<std::string>& environment,
                                  const std::string& database, const std::string& user) const
{
    return run_program(psql_request(script, environment, database, user));
}

run_request scratch_postgres::psql_request(const std::string& script,
                                           const std::vector<std::string>& environment,
                                           const std::string& database,
                                           const std::string& user) const
{
    run_request request;
    request.program = "/bin/sh";
    // The shell merges errors into standard output, then becomes psql ($0), whose status is thus
    // the result. ON_ERROR_STOP makes a failing statement end the script with a nonzero status.
    request.arguments = {"-c",
                         "exec \"$0\" \"$@\" 2>&1",
                         (programs / "psql").string(),
                         "-h",
                         directory.path().string(),
                         "-U",
                         user,
                         "-d",
                         database,
                         "-X",
                         "-q",
                         "-A",
                         "-t",
                         "-v",
                         "ON_ERROR_STOP=1"};
    request.standard_input = script;
    request.directory = directory.path();
    request.environment = environment;
    return request;
}

std::string scratch_postgres::data() const
{
    return (directory / "data").string();
}

run_result scratch_postgres::as_server(std::vector<std::string> command) const
{
    std::vector<std::string> whole = as_server_user;
    whole.insert(whole.end(), command.begin(), command.end());
    run_request request;
    // As root this is runuser, with the command among its arguments; otherwise the command's own
    // first word, so it can't be empty.
    request.program = whole.front();
    request.arguments.assign(whole.begin() + 1, whole.end());
    request.directory = directory.path();
    return run_program(request);
}

}  // namespace test_support
