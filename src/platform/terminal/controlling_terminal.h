// Keys from the controlling terminal when standard input is something else (a pipe, a
// redirected file), as a pager takes them: the terminal becomes standard input, and
// what standard input was may stay open as the document to read.
#pragma once

// When standard input is not a terminal, opens the controlling terminal (/dev/tty) in
// its place. With keepInput, the input it replaces stays open on a descriptor of its
// own, which is returned; without a controlling terminal that ends the program with one
// line on standard error and exit code 1. Otherwise -1 (and without a controlling
// terminal, standard input stays as it is, for the usual refusal).
int KeysFromControllingTerminal(bool keepInput);
