// The break-key guard: Ctrl-C (the PC's Ctrl-Break) ends the program at once through
// the fatal-error path, also while the program computes or draws. While the program
// waits for a key, the console's own break handling answers; once Ctrl-C has been
// pressed, every later key press that reaches the program ends it with error 200.
#pragma once

#include <csignal>

// Set to 1 by the guard's Ctrl-C handler and never cleared.
extern volatile std::sig_atomic_t BreakPressed;

// Takes over Ctrl-C (SIGINT) and the console's keyboard hook, keeping what it found,
// and puts RestoreBreakGuard at the head of the exit chain. Started last of all modules.
void StartBreakGuard();

// Exit procedure: gives Ctrl-C and the keyboard hook back to what the guard found,
// then lets the rest of the exit chain run.
void RestoreBreakGuard();
