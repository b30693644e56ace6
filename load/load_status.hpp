#pragma once

// The loader's exit statuses. A load stopped by a signal ends with 128 + the
// signal's number, as shells report it.
enum class load_status : int {
    loaded = 0,
    file_refused = 1,      // the file cannot be read, or a line of it cannot be loaded
    usage = 2,             // the command line is wrong
    database_refused = 3,  // the database is unreachable, or refused the table or a row
};
