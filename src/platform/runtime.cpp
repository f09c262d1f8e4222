// Exit chain, program end, fatal errors and signal flags.
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <dlfcn.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

ExitProcedure ExitChain = nullptr;
volatile std::sig_atomic_t BreakSignal = 0;
volatile std::sig_atomic_t TerminateSignal = 0;
void (*FinalRestore)() = nullptr;

namespace {

bool Ending = false;

void OnBreak(int) { BreakSignal = 1; }
void OnTerminate(int sig) { TerminateSignal = sig; }

void Install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked key read returns with EINTR
    sigaction(sig, &action, nullptr);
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
}

}  // namespace

void StartRuntime() {
    Install(SIGINT, OnBreak);
    Install(SIGTERM, OnTerminate);
    Install(SIGHUP, OnTerminate);
    Install(SIGQUIT, OnTerminate);
}

void EndProgram(int code) {
    if (!Ending) {
        Ending = true;
        RunExitChain();
    }
    std::fflush(stdout);
    CheckLeaks();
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
    std::_Exit(number & 0xFF);
}

void CheckTerminateSignal() {
    int sig = TerminateSignal;
    if (sig == 0) return;
    if (!Ending) {
        Ending = true;
        RunExitChain();
    }
    std::fflush(stdout);
    CheckLeaks();
    signal(sig, SIG_DFL);
    raise(sig);
    std::_Exit(128 + sig);
}

void SafePoint() {
    CheckTerminateSignal();
    if (BreakSignal != 0) FatalError(ErrorBreak);
}
