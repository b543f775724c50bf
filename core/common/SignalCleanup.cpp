#include "common/SignalCleanup.h"

#include <pthread.h>

#include <array>
#include <atomic>

namespace {

// Every signal whose default action ends the program and that a handler may catch, except the
// faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which the
// sanitizers report. The real-time signals follow (their numbers are known only at run time).
constexpr std::array fixedEndingSignals = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The whole set, as a list that the handler can walk without allocating.
struct EndingSignals {
    std::array<int, fixedEndingSignals.size() + 64> numbers{};
    size_t count = 0;

    EndingSignals() {
        for (int signal : fixedEndingSignals) {
            numbers[count++] = signal;
        }
        for (int signal = SIGRTMIN; signal <= SIGRTMAX && count < numbers.size(); ++signal) {
            numbers[count++] = signal;
        }
    }
    const int* begin() const { return numbers.data(); }
    const int* end() const { return numbers.data() + count; }
};

const EndingSignals& endingSignals() {
    static const EndingSignals signals;
    return signals;
}

// A signal handler can reach no object of the program, so the registrations live here, for the
// whole process; lock-free atomics keep them readable from the handler.
std::array<std::atomic<const SignalCleanup*>, SignalCleanup::capacity> registrations{};
std::atomic<bool> handlersInstalled{false};

sigset_t endingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endingSignals()) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

SignalCleanup::SignalCleanup(Action action, void* context)
    : action(action), context(context), place(-1) {
    static_assert(std::atomic<const SignalCleanup*>::is_always_lock_free);
    installHandlers();
    for (int index = 0; index < capacity; ++index) {
        const SignalCleanup* free = nullptr;
        if (registrations[static_cast<size_t>(index)].compare_exchange_strong(free, this)) {
            place = index;
            return;
        }
    }
}

SignalCleanup::~SignalCleanup() {
    if (place >= 0) {
        registrations[static_cast<size_t>(place)].store(nullptr);
    }
}

void SignalCleanup::installHandlers() {
    if (handlersInstalled.exchange(true)) {
        return;
    }
    struct sigaction handler = {};
    handler.sa_handler = runActionsAndEnd;
    handler.sa_mask = endingSignalSet();
    handler.sa_flags = SA_RESTART;
    for (int signal : endingSignals()) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            sigaction(signal, &handler, nullptr);
        }
    }
}

void SignalCleanup::runActionsAndEnd(int signal) {
    for (const auto& registration : registrations) {
        if (const SignalCleanup* cleanup = registration.load()) {
            cleanup->action(cleanup->context);
        }
    }
    // Every signal handled here was at its default action before, so restoring that for all of
    // them keeps a second signal from running the actions again.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int ending : endingSignals()) {
        sigaction(ending, &defaultAction, nullptr);
    }
    // Blocked while this handler runs, the signal ends the program as soon as it returns.
    raise(signal);
}

SignalCleanup::Deferral::Deferral() {
    sigset_t ending = endingSignalSet();
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
}

SignalCleanup::Deferral::~Deferral() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
