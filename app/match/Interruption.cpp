#include "app/match/Interruption.h"

// The handler only records the signal (an async-signal-safe store) and gives the signal its
// default action back, so a second Ctrl-C ends a program that does not stop soon enough.

#include <csignal>
#include <initializer_list>

namespace Interruption {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void Record(int number) {
    received = number;
    std::signal(number, SIG_DFL);
}

}  // namespace

void Install() {
    for (int number : {SIGINT, SIGTERM}) {
#ifdef _WIN32
        std::signal(number, Record);
#else
        struct sigaction action = {};
        action.sa_handler = Record;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes of the results continue instead of failing.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(number, &action, nullptr);
#endif
    }
}

bool Requested() { return received != 0; }

int Signal() { return received; }

}  // namespace Interruption
