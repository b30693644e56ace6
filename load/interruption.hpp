#pragma once

#include <csignal>

// The number of the first of SIGINT, SIGTERM and SIGHUP that arrived, 0
// while none has. The load looks at it between lines, before it commits and
// while it waits for a database, and then gives up.
extern volatile std::sig_atomic_t interrupting_signal;

// Installs the handlers that set `interrupting_signal`, without SA_RESTART,
// so that a wait in a system call returns to be looked at; ignores SIGPIPE,
// so that a closed output or connection is an error to report.
void catch_interruptions();
