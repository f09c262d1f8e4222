// Run-time services: the exit chain, the two ways the program ends, DOS error
// numbers and the signal flags that the program looks at in its safe points.
#pragma once

#include <csignal>
#include <cstdint>

// DOS error numbers used throughout the program.
enum DosError : int {
    ErrorNone = 0,
    ErrorFileNotFound = 2,
    ErrorPathNotFound = 3,
    ErrorTooManyOpenFiles = 4,
    ErrorAccessDenied = 5,
    ErrorNoMoreFiles = 18,
    ErrorReadFault = 100,
    ErrorWriteFault = 101,
    ErrorFileNotOpen = 103,
    ErrorNotOpenForInput = 104,
    ErrorNotOpenForOutput = 105,
    ErrorWriteProtected = 150,   // 150 + critical-error code 0
    ErrorDriveNotReady = 152,    // 150 + 2
    ErrorDeviceWriteFault = 160, // 150 + 10
    ErrorBreak = 200,            // Ctrl-Break caught by the guard
    ErrorHeapOverflow = 203,
};

// The chain of clean-up procedures. A module remembers the current head at its
// start-up and puts its own procedure at the head; the procedure does its work and
// puts the remembered head back, so the chain runs last registered first.
using ExitProcedure = void (*)();
extern ExitProcedure ExitChain;

// Starts the run-time services: the signal handlers (which only set flags and wake a
// waiting key read), the ignored SIGPIPE and SIGXFSZ (a failing write reports its error
// instead), and the pipe through which a signal wakes the key wait.
void StartRuntime();

// Runs the exit chain and ends the program with the exit code.
[[noreturn]] void EndProgram(int code);

// Ends the program with the error number as exit code; after the exit chain has run
// (and the terminal has been given back) "Runtime error NNN at SSSS:OOOO." goes to
// standard error (for 203 after a line saying that memory ran out).
[[noreturn]] void FatalError(int number);

// Keeps a line (without its line end) for standard error, written once the exit chain
// has run and the terminal has been given back, on every way out: a notice that must
// stay readable after the screen is gone. ClearEndNotices forgets them (for tests).
void AddEndNotice(const char* line);
void ClearEndNotices();

// Signal flags, set by the handlers only.
extern volatile std::sig_atomic_t BreakSignal;      // Ctrl-C held pending for the console
extern volatile std::sig_atomic_t BreakKeyWaiting;  // the Ctrl-C key in the keyboard buffer (read as 3)
extern volatile std::sig_atomic_t BreakFatal;       // set by the break guard: Ctrl-C struck the program's own code
extern volatile std::sig_atomic_t TerminateSignal;  // a signal that ends the program: its number
extern volatile std::sig_atomic_t StopSignal;       // SIGTSTP: give the terminal back and stop
extern volatile std::sig_atomic_t ContinueSignal;   // SIGCONT: draw the whole screen again
extern volatile std::sig_atomic_t ResizeSignal;     // SIGWINCH

// Set while the program waits for a key inside the terminal layer (the PC's wait in the
// BIOS); a Ctrl-C then goes to the console, not to the program's own code.
extern volatile std::sig_atomic_t KeyWaitActive;

// The console's Ctrl-C handler (installed for SIGINT by StartRuntime): holds the break
// pending and puts its key in the keyboard buffer. Async-signal-safe.
void ConsoleBreakHandler(int sig);

// Wakes a waiting key read (async-signal-safe); the read end is SignalWakeFd().
void WakeKeyWait();
// The descriptor that becomes readable when a signal has arrived, or -1.
int SignalWakeFd();
// Empties the wake-up pipe (before the flags are looked at).
void ClearWakeups();

// Safe point: a pending terminating signal ends the program through the exit chain
// and then with the signal's own default action.
void CheckTerminateSignal();

// Safe point of the program's own loops over outside data (loading, scanning,
// printing, animations) and of its drawing: a terminating signal ends the program
// through the exit chain, a stop request gives the terminal back and stops, and a
// Ctrl-C that the break guard caught in the program's own code ends it through
// FatalError with error 200. Does nothing once the program is ending.
void SafePoint();

// Hook of the terminal layer for stop, continue and resize, run at safe points and in
// the key wait when one of those flags is set.
extern void (*TerminalEvents)();

// Hooks of the terminal layer for the input while the program is busy: InputLook reads
// what has been typed (at most every few milliseconds unless forced), so that a typed
// Ctrl-C, Ctrl-\ or Ctrl-Z acts; InputWatch names the descriptor that a wait of the
// program's own (on a print server, say) should also watch, or -1.
extern void (*InputLook)(bool force);
extern int (*InputWatch)();

// A busy loop's look at the input (SafePoint looks too): the signals of the signal
// characters typed are sent; keys wait for the next key read. `now` skips the few
// milliseconds between two looks.
void LookAtInput(bool now = false);
// The descriptor to watch for typed input, or -1.
int InputToWatchFd();

// Hook run after the exit chain, just before the process exits: the terminal layer
// gives the terminal back here, whether or not its exit procedure ran.
extern void (*FinalRestore)();

// Puts back every signal disposition StartRuntime changed.
void RestoreRuntimeSignals();
