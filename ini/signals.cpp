// Signal handling for quarnel-ini. See signals.h.
#include "ini/signals.h"

#include <signal.h>

#include "profile/profile.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe throughout. The signal, blocked while its handler runs,
// is delivered again on return with its default action, so the command
// still ends as the sender meant (and its parent sees which signal).
extern "C" void RemoveReplacementAndEnd(int number) {
    ProfileRemoveReplacements();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

void HandleSignals() {
    struct sigaction action{};
    action.sa_handler = &RemoveReplacementAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) {
        sigaddset(&action.sa_mask, number);
    }
    for (const int number : kEndingSignals) {
        struct sigaction previous{};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            static_cast<void>(::sigaction(number, &action, nullptr));
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}
