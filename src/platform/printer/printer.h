// The printer behind "LPT1": the host's print system (CUPS). Says whether the user's
// printer is ready and sends each print run as one job of UTF-8 text, held on the
// server until all of it has arrived. Every step has a deadline for the whole step and
// keeps answering Ctrl-C and signals.
#pragma once

#include <string>
#include <string_view>

// The readiness check, from the first byte sent to the last answer read.
constexpr int PrinterReadyTimeoutMs = 5000;
// Each step of a job: creating it, taking each piece of the document, confirming the
// whole document, releasing it for printing. A step that makes no progress this long
// fails the job.
constexpr int PrinterStepTimeoutMs = 10000;
// The piece of the document that must be taken within one step.
constexpr std::size_t PrinterPieceBytes = 16384;
// Cancelling a failed job; on the way out of the program (a signal, Ctrl-C) the cancel
// gets only a moment, since the job is held and never prints without being released.
constexpr int PrinterCancelTimeoutMs = 2000;
constexpr int PrinterExitCancelTimeoutMs = 50;

// Registers the exit procedure that cancels a job still open when the program ends.
void StartPrinter();

// True when a print server answers, the user's destination (LPDEST, PRINTER, the
// lpoptions default, the server's default) exists, is not stopped and accepts jobs.
// The first call loads libcups, which says where the server is and who the user is;
// without it the printer is never ready.
bool PrinterReady();
// When set, answers PrinterReady in place of the print system (tests of the layers above).
extern bool (*PrinterReadyAnswer)();

// Creates the print run's job, held on the server, with the title given. False when
// the server does not create it (refused, no password, no answer in time): then
// nothing has been sent.
bool BeginPrinterJob(std::string_view title);
// When set, answers BeginPrinterJob in place of the print system (tests of the layers above).
extern bool (*PrinterJobAnswer)();

// Sends code page 437 text to the printer (a job is created first when none is open).
// A failure cancels the job and ends the program through FatalError with 160.
void PrinterWrite(std::string_view text);
// Ends the print run: the rest is sent, the server must confirm the whole document,
// and only then is the job released for printing. Any failure cancels the job and ends
// the program through FatalError with 160. Nothing happens when no job is open.
void FinishPrinterJob();

// Sends code page 437 text whose every code is a character of a document to the
// printer: the codes below 20h go as their glyphs too (a "♀" of a UTF-8 text, 0Ch, is
// no form feed).
void PrinterWriteGlyphs(std::string_view text);

// Code page 437 text as the printer gets it: every code as its glyph in UTF-8, except
// form feed, carriage return and line feed, which keep their printer meaning. (A tab
// of a document is laid out as blanks when it is loaded, so 09h is always "○".)
std::string PrinterText(std::string_view text);
