#pragma once

// A PostgreSQL server of the test's own, for the tests that load into one.

#include "process.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The server programs of the newest PostgreSQL installed the Debian way,
// which keeps them off PATH; nothing when there is none.
std::optional<std::filesystem::path> postgres_programs();

// A new cluster in a scratch directory, reached only through a Unix socket
// there, stopped whatever happens. The server refuses to run as root, so it
// then runs as postgres, which is given the directory.
class scratch_postgres {
public:
    scratch_postgres(const std::filesystem::path& programs, const scratch_directory& directory);
    ~scratch_postgres();
    scratch_postgres(const scratch_postgres&) = delete;
    scratch_postgres& operator=(const scratch_postgres&) = delete;

    bool running() const { return started; }

    // libpq's connection string for `database` as `user`.
    std::string conninfo(const std::string& database = "postgres",
                         const std::string& user = "postgres") const;

    // Runs a psql script as `user` on `database` (the cluster's superuser on
    // its first database unless told), in the scratch directory, with
    // `environment` (NAME=value) added to the test's own; what psql writes
    // to standard error comes in its standard output.
    run_result psql(const std::string& script, const std::vector<std::string>& environment = {},
                    const std::string& database = "postgres",
                    const std::string& user = "postgres") const;
    // The same run, not yet started.
    run_request psql_request(const std::string& script,
                             const std::vector<std::string>& environment = {},
                             const std::string& database = "postgres",
                             const std::string& user = "postgres") const;

private:
    std::string data() const;
    run_result as_server(std::vector<std::string> command) const;

    std::filesystem::path programs;
    const scratch_directory& directory;
    std::vector<std::string> as_server_user;
    bool started = false;
};

}  // namespace test_support
