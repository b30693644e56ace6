/*
 * Records the first interrupting signal in a flag that other code polls; the handler does nothing
 * else.
 */
#include "interruption.hpp"

#include <array>

volatile std::sig_atomic_t interrupting_signal = 0;

namespace {

constexpr std::array INTERRUPTING_SIGNALS{SIGINT, SIGTERM, SIGHUP};

extern "C" void note_interruption(int signal_number)
{
    if (interrupting_signal == 0)
        interrupting_signal = signal_number;
}

}  // namespace

void catch_interruptions()
{
    // The empty braces zero sa_flags, which leaves SA_RESTART unset.
    struct sigaction action { };
    action.sa_handler = note_interruption;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : INTERRUPTING_SIGNALS)
        sigaction(signal_number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
