// The break guard on the headless console: Ctrl-C in the program's own code, in the key
// wait with the console's check on and off, the key press after it, and the signal
// dispositions and hooks it gives back. Each case runs as a program of its own.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "guard/break_guard.h"
#include "platform/console/console.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/runtime.h"

namespace {

// An exit procedure that says it ran, so a test can see the chain ran before a report.
ExitProcedure KeptBeforeMarker = nullptr;
void MarkerExit() {
    std::fprintf(stderr, "exit chain ran\n");
    ExitChain = KeptBeforeMarker;
}

// The program's start as far as these tests need it: run-time services, console, an
// exit procedure that reports itself, and the guard last of all.
void StartGuardedProgram() {
    UseHeadlessConsole();
    StartRuntime();
    StartConsole(ActiveBackend);
    KeptBeforeMarker = ExitChain;
    ExitChain = MarkerExit;
    StartBreakGuard();
}

TEST(BreakGuardDeathTest, CtrlCInTheProgramsOwnCodeEndsWithError200AfterTheExitChain) {
    EXPECT_EXIT(
        {
            StartGuardedProgram();
            raise(SIGINT);  // while the program computes: not in a key wait
            if (BreakPressed != 1) std::_Exit(1);
            SafePoint();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(200), "exit chain ran\n(.|\n)*Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST(BreakGuardDeathTest, CtrlCWhileDrawingEndsAtTheNextKeyRead) {
    EXPECT_EXIT(
        {
            StartGuardedProgram();
            ScriptKeys({'a'});
            raise(SIGINT);
            ReadKeyChar();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(200), "Runtime error 200");
}

TEST(BreakGuardDeathTest, CtrlCInTheKeyWaitWithTheCheckOnEndsWithCaretC) {
    EXPECT_EXIT(
        {
            StartGuardedProgram();
            ScriptKeys({ScriptBreak, 'x'});
            ReadKeyChar();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(255), "exit chain ran\n(.|\n)*\\^C");
}

// With the check off (inside a document) Ctrl-C is the code 3, again for a second
// Ctrl-C, and the next key press ends the program with error 200.
TEST(BreakGuardDeathTest, CtrlCWithTheCheckOffIsCodeThreeAndTheNextKeyEndsTheProgram) {
    EXPECT_EXIT(
        {
            StartGuardedProgram();
            TextConsole.ConsoleBreakCheck = false;
            ScriptKeys({ScriptBreak, ScriptBreak, KeyDown});
            if (ReadKeyChar() != 3 || ReadKeyChar() != 3) std::_Exit(1);
            ReadKeyChar();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(200), "exit chain ran\n(.|\n)*Runtime error 200");
}

// Without the guard, the console alone: a break handed over as code 3 with the check off
// stays pending and ends the program with "^C" once the check is on again.
TEST(BreakGuardDeathTest, APendingBreakEndsWithCaretCOnceTheCheckIsOnAgain) {
    EXPECT_EXIT(
        {
            UseHeadlessConsole();
            StartRuntime();
            StartConsole(ActiveBackend);
            TextConsole.ConsoleBreakCheck = false;
            ScriptKeys({ScriptBreak, 'x', 'y'});
            if (ReadKeyChar() != 3 || ReadKeyChar() != 'x') std::_Exit(1);
            TextConsole.ConsoleBreakCheck = true;
            ReadKeyChar();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(255), "\\^C");
}

// The dispositions of every signal as they stand now.
struct Dispositions {
    struct sigaction Action[NSIG];
};

Dispositions Current() {
    Dispositions d{};
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, nullptr, &d.Action[sig]);
    return d;
}

// Same handler and flags; the C library adds its own restorer flag to every action it sets.
bool Same(const struct sigaction& a, const struct sigaction& b) {
    constexpr int Restorer = 0x04000000;
    return a.sa_handler == b.sa_handler && (a.sa_flags & ~Restorer) == (b.sa_flags & ~Restorer);
}

// A run without Ctrl-C: the guard's exit procedure gives Ctrl-C and the keyboard hook
// back as it found them, and the run-time services then every disposition they changed.
TEST(BreakGuardDeathTest, ARunWithoutCtrlCLeavesTheDispositionsAsFound) {
    EXPECT_EXIT(
        {
            Dispositions atStart = Current();
            UseHeadlessConsole();
            StartRuntime();
            Dispositions beforeGuard = Current();
            ExitProcedure head = ExitChain;
            StartBreakGuard();
            struct sigaction guarded {};
            sigaction(SIGINT, nullptr, &guarded);
            if (Same(guarded, beforeGuard.Action[SIGINT]) || KeyboardVector == nullptr) std::_Exit(1);
            ExitChain();  // RestoreBreakGuard
            if (ExitChain != head || KeyboardVector != nullptr) std::_Exit(2);
            Dispositions afterGuard = Current();
            for (int sig = 1; sig < NSIG; ++sig)
                if (!Same(afterGuard.Action[sig], beforeGuard.Action[sig])) std::_Exit(3);
            RestoreRuntimeSignals();
            Dispositions atEnd = Current();
            for (int sig = 1; sig < NSIG; ++sig)
                if (!Same(atEnd.Action[sig], atStart.Action[sig])) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
