// The break guard's two handlers, its start-up and its exit procedure.
#include "guard/break_guard.h"

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"

volatile std::sig_atomic_t BreakPressed = 0;

namespace {

struct sigaction KeptBreak {};      // the Ctrl-C handler found at start-up (the console's)
bool HoldsBreak = false;            // the guard has taken Ctrl-C over
KeyboardHandler KeptKeyboard = nullptr;
ExitProcedure KeptExit = nullptr;

// Calls the kept Ctrl-C handler, as the signal would have called it.
void CallKeptBreak(int sig) {
    if (KeptBreak.sa_flags & SA_SIGINFO) return;
    if (KeptBreak.sa_handler == SIG_DFL || KeptBreak.sa_handler == SIG_IGN) return;
    KeptBreak.sa_handler(sig);
}

// Ctrl-C: the break key and the key press that brings it. Inside the key wait the
// console handles it (held pending, or the code 3 with its check off); anywhere in the
// program's own code the next safe point ends the program with error 200.
void GuardedBreakHandler(int sig) {
    BreakPressed = 1;
    if (KeyWaitActive != 0) CallKeptBreak(sig);
    else BreakFatal = 1;
    WakeKeyWait();
}

// Every key press that reaches the program, after the kept hook: once Ctrl-C has been
// pressed, it ends the program with error 200.
void GuardedKeyboardHandler() {
    if (KeptKeyboard != nullptr) KeptKeyboard();
    if (BreakPressed != 0) FatalError(ErrorBreak);
}

}  // namespace

void StartBreakGuard() {
    KeptKeyboard = KeyboardVector;
    KeyboardVector = GuardedKeyboardHandler;
    struct sigaction found {};
    sigaction(SIGINT, nullptr, &found);
    // A Ctrl-C that the program's caller chose to ignore stays ignored.
    HoldsBreak = (found.sa_flags & SA_SIGINFO) || found.sa_handler != SIG_IGN;
    if (HoldsBreak) {
        struct sigaction guarded {};
        guarded.sa_handler = GuardedBreakHandler;
        sigemptyset(&guarded.sa_mask);
        guarded.sa_flags = 0;  // no SA_RESTART: a blocked wait returns with EINTR
        sigaction(SIGINT, &guarded, &KeptBreak);
    }
    KeptExit = ExitChain;
    ExitChain = RestoreBreakGuard;
}

void RestoreBreakGuard() {
    KeyboardVector = KeptKeyboard;
    if (HoldsBreak) sigaction(SIGINT, &KeptBreak, nullptr);
    HoldsBreak = false;
    ExitChain = KeptExit;
}
