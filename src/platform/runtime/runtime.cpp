// Exit chain, program end, fatal errors, signal handlers that set flags, and the safe
// points where the program acts on them.
#include "platform/runtime/runtime.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/runtime/event_log.h"

ExitProcedure ExitChain = nullptr;
volatile std::sig_atomic_t BreakSignal = 0;
volatile std::sig_atomic_t BreakKeyWaiting = 0;
volatile std::sig_atomic_t BreakFatal = 0;
volatile std::sig_atomic_t TerminateSignal = 0;
volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t ContinueSignal = 0;
volatile std::sig_atomic_t ResizeSignal = 0;
volatile std::sig_atomic_t KeyWaitActive = 0;
void (*TerminalEvents)() = nullptr;
void (*FinalRestore)() = nullptr;
void (*InputLook)(bool force) = nullptr;
int (*InputWatch)() = nullptr;

namespace {

bool Ending = false;

// The notices for standard error after the end, each ended by a line feed.
std::string EndNotices;

// The self-pipe that wakes the key wait: read end, write end.
int WakeRead = -1, WakeWrite = -1;

// Dispositions as StartRuntime found them, for the signals it changed.
struct FoundDisposition {
    bool Changed = false;
    struct sigaction Action {};
};
std::array<FoundDisposition, NSIG> Found;

// Signals whose default ends the process and that arrive from outside: they end the
// program through the exit chain.
constexpr std::array<int, 12> TerminatingSignals = {SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM,
                                                     SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO};

void OnTerminate(int sig) {
    if (TerminateSignal == 0) TerminateSignal = sig;
    WakeKeyWait();
}

void OnStop(int) {
    StopSignal = 1;
    WakeKeyWait();
}

void OnContinue(int) {
    ContinueSignal = 1;
    WakeKeyWait();
}

void OnResize(int) {
    ResizeSignal = 1;
    WakeKeyWait();
}

// Sets the signal's disposition, remembering the one found; `onlyIfDefault` leaves a
// signal alone that the caller of the program chose to ignore. One call sets the new
// disposition and reads the old one; an ignored signal gets its own back at once. The
// signals are blocked meanwhile (see StartRuntime), so none meets the handler it is
// not to have.
void Install(int sig, void (*handler)(int), bool onlyIfDefault) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns with EINTR
    struct sigaction current {};
    if (sigaction(sig, &action, &current) != 0) return;
    if (onlyIfDefault && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) {
        sigaction(sig, &current, nullptr);
        return;
    }
    if (!Found[sig].Changed) {
        Found[sig].Changed = true;
        Found[sig].Action = current;
    }
}

// In a sanitizer build: the leak check that a quick exit would skip.
void CheckLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

void RunExitChain() {
    // Each procedure puts back the head it found, so the loop walks the chain.
    while (ExitChain != nullptr) {
        ExitProcedure procedure = ExitChain;
        ExitChain = nullptr;
        procedure();
    }
    if (FinalRestore != nullptr) {
        auto restore = FinalRestore;
        FinalRestore = nullptr;
        restore();
    }
    // The notices come once the terminal is the shell's again, so they stay readable.
    if (!EndNotices.empty()) {
        std::fflush(stdout);
        std::size_t done = 0;
        while (done < EndNotices.size()) {
            ssize_t n = write(STDERR_FILENO, EndNotices.data() + done, EndNotices.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        EndNotices.clear();
    }
}

}  // namespace

void AddEndNotice(const char* line) {
    EndNotices += line;
    EndNotices += '\n';
}

void ClearEndNotices() { EndNotices.clear(); }

void ConsoleBreakHandler(int) {
    BreakSignal = 1;
    BreakKeyWaiting = 1;
    WakeKeyWait();
}

void WakeKeyWait() {
    if (WakeWrite < 0) return;
    int saved = errno;
    char byte = 1;
    ssize_t written = write(WakeWrite, &byte, 1);  // a full pipe is awake already
    (void)written;
    errno = saved;
}

int SignalWakeFd() { return WakeRead; }

void ClearWakeups() {
    if (WakeRead < 0) return;
    char buffer[64];
    while (read(WakeRead, buffer, sizeof buffer) > 0) {
    }
}

void StartRuntime() {
    if (WakeRead < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            WakeRead = ends[0];
            WakeWrite = ends[1];
        }
    }
    // A signal that comes while the handlers are set waits until each has its final
    // disposition (a pending signal whose disposition goes back to ignored is dropped).
    sigset_t all, before;
    sigfillset(&all);
    const bool blocked = sigprocmask(SIG_BLOCK, &all, &before) == 0;
    Install(SIGINT, ConsoleBreakHandler, true);
    for (int sig : TerminatingSignals) Install(sig, OnTerminate, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnTerminate, true);
    Install(SIGTSTP, OnStop, true);
    Install(SIGCONT, OnContinue, false);
    Install(SIGWINCH, OnResize, false);
    Install(SIGPIPE, SIG_IGN, false);
    Install(SIGXFSZ, SIG_IGN, false);
    if (blocked) sigprocmask(SIG_SETMASK, &before, nullptr);
}

void RestoreRuntimeSignals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (Found[sig].Changed) {
            sigaction(sig, &Found[sig].Action, nullptr);
            Found[sig].Changed = false;
        }
}

void EndProgram(int code) {
    if (!Ending) {
        Ending = true;
        RunExitChain();
    }
    std::fflush(stdout);
    CheckLeaks();
    RestoreRuntimeSignals();
    std::_Exit(code & 0xFF);
}

void FatalError(int number) {
    // The address shown is where the error was raised, relative to the load image.
    auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    Dl_info info{};
    if (dladdr(__builtin_return_address(0), &info) != 0 && info.dli_fbase != nullptr)
        caller -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (!Ending) {
        Ending = true;
        RunExitChain();
    }
    std::fflush(stdout);
    // The number alone does not tell a user that memory ran out.
    if (number == ErrorHeapOverflow) std::fputs("tolwen: out of memory\n", stderr);
    std::fprintf(stderr, "Runtime error %03d at %04X:%04X.\n", number & 0xFFFF,
                 static_cast<unsigned>((caller >> 16) & 0xFFFF), static_cast<unsigned>(caller & 0xFFFF));
    std::fflush(stderr);
    CheckLeaks();
    RestoreRuntimeSignals();
    std::_Exit(number & 0xFF);
}

void CheckTerminateSignal() {
    int sig = TerminateSignal;
    if (sig == 0) return;
    LogEvent("signal", "signal %d ends the program", sig);
    if (!Ending) {
        Ending = true;
        RunExitChain();
    }
    std::fflush(stdout);
    // No leak check here: it stops the process with SIGSTOP to look at its memory, and
    // the SIGCONT that comes with a hang-up (or from a service manager after SIGTERM)
    // cancels that stop, so the check would wait for ever. A process that a signal ends
    // skips the leak check anyway.
    RestoreRuntimeSignals();
    // Ends with the signal itself, so that the caller sees how the program ended, but
    // never with a core file (SIGQUIT's default would write one holding the document's
    // text): a process that is not dumpable writes none, whatever the core pattern.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}

void LookAtInput(bool now) {
    if (!Ending && InputLook != nullptr) InputLook(now);
}

int InputToWatchFd() { return InputWatch != nullptr && !Ending ? InputWatch() : -1; }

void SafePoint() {
    if (Ending) return;
    LookAtInput();
    CheckTerminateSignal();
    if ((StopSignal | ContinueSignal | ResizeSignal) != 0 && TerminalEvents != nullptr) TerminalEvents();
    // What came while the program was stopped or waited for the foreground.
    CheckTerminateSignal();
    if (BreakFatal != 0) FatalError(ErrorBreak);
}
