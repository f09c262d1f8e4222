// The printer behind "LPT1": the host's print system (CUPS), loaded when first asked.
// Says whether the user's printer is ready and sends each print run as one job of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

// How long the print system may take: to accept a connection, and to answer or take
// data once connected. A server that does not answer in time counts as not ready.
constexpr int PrinterConnectTimeoutMs = 3000;
constexpr double PrinterAnswerTimeoutSeconds = 5.0;

// Registers the exit procedure that cancels a job still open when the program ends.
void StartPrinter();

// True when a print server answers, the user's destination (LPDEST, PRINTER, the
// lpoptions default, the server's default) exists, is not stopped and accepts jobs.
// The first call loads libcups; without it, or without one of its functions, the
// printer is never ready.
bool PrinterReady();
// When set, answers PrinterReady in place of the print system (tests of the layers above).
extern bool (*PrinterReadyAnswer)();

// Sends code page 437 text to the printer; the first text of a print run opens its job.
// A failure cancels the job and ends the program through FatalError with 160.
void PrinterWrite(std::string_view text);
// Ends the print run: the job is complete and goes to the printer now. Nothing
// happens when the run wrote nothing.
void FinishPrinterJob();
// The name the next job carries in the print system's queue (code page 437).
void SetPrinterJobTitle(std::string_view title);

// Code page 437 text as the printer gets it: every code as its glyph in UTF-8, except
// tab, form feed, carriage return and line feed, which keep their printer meaning.
std::string PrinterText(std::string_view text);
