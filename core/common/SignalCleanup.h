#pragma once

#include <signal.h>

// Clean-up that must happen even when a signal ends the program: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGXFSZ (a write beyond the file-size limit), SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2 and
// every other signal whose default action ends the program, but for the faults of the program
// itself (SIGSEGV and its kind). While a SignalCleanup lives, its action runs inside the signal
// handler, after which the signal's default action ends the program, so that its exit status
// still tells the signal. Actions may use only async-signal-safe calls (unlink, write). A
// signal that is ignored or handled otherwise when the first action is registered (SIGHUP
// under nohup, say) is left so.
class SignalCleanup {
  public:
    using Action = void (*)(void* context);

    static constexpr int capacity = 16;  // actions registered at one time, at most

    // Registers action(context) for the lifetime of this object; when all `capacity` places are
    // taken the action is not registered (registered() is false).
    SignalCleanup(Action action, void* context);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    bool registered() const { return place >= 0; }

    // Holds those signals back in this thread while it lives, so that a step and its
    // registration happen together (a file created and its removal registered, say); a signal
    // that arrives meanwhile is handled when it ends.
    class Deferral {
      public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;

      private:
        sigset_t previous;  // the signal mask before
    };

  private:
    static void installHandlers();
    static void runActionsAndEnd(int signal);

    Action action;
    void* context;
    int place;  // index of the registration, -1 if none
};
