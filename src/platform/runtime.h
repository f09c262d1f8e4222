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

// Starts the run-time services: signal handlers (which only set flags).
void StartRuntime();

// Runs the exit chain and ends the program with the exit code.
[[noreturn]] void EndProgram(int code);

// Ends the program with the error number as exit code; after the exit chain has run
// (and the terminal has been given back) "Runtime error NNN at SSSS:OOOO." goes to
// standard error (for 203 after a line saying that memory ran out).
[[noreturn]] void FatalError(int number);

// Signal flags, set by the handlers only.
extern volatile std::sig_atomic_t BreakSignal;      // SIGINT: the PC's Ctrl-Break
extern volatile std::sig_atomic_t TerminateSignal;  // SIGTERM, SIGHUP, SIGQUIT: the signal number

// Safe point: a pending terminating signal ends the program through the exit chain
// and then with the signal's own default action.
void CheckTerminateSignal();

// Safe point of the program's own loops over outside data (loading, scanning,
// printing, animations): a terminating signal ends the program through the exit
// chain, a pending Ctrl-C through FatalError with error 200.
void SafePoint();

// Hook run after the exit chain, just before the process exits: the terminal layer
// gives the terminal back here, whether or not its exit procedure ran.
extern void (*FinalRestore)();
