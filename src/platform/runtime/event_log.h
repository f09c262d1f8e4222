// The log a user can switch on to report a fault: TOLWEN_LOG=FILE appends one line per
// key read, screen change, signal, print step and catalogue decision to FILE. Never a
// document's text; never fatal when it cannot be written.
#pragma once

#include <cstddef>
#include <string_view>

// Opens the log named by TOLWEN_LOG, if set and not empty: appended to, made with mode
// 600 if new, never through a symbolic link, not inherited by other programs. A log that
// cannot be opened is left off without a word: the program runs as without it.
void StartEventLog();
// Opens the log at path (StartEventLog's work; tests name their own file); false when
// it cannot be opened. An empty path switches the log off.
bool OpenEventLog(const char* path);
void CloseEventLog();

// True while a log is open; callers test it before they gather what they would log.
bool EventLogOn();

// Writes one line: the milliseconds since the log was opened, the kind of event and
// the text (printf format), in one write. Takes nothing from the heap, so any thread
// may log; a line longer than 512 bytes is cut. A write that fails is dropped.
void LogEvent(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes as hexadecimal pairs ("1b 5b 41"), at most 64 of them, then "..." when more.
// into holds at least 200 bytes.
void HexBytes(std::string_view bytes, char* into, std::size_t size);

// The text with every byte outside printable ASCII as "?", cut to fit into (size > 0),
// so that a name in the log cannot act on a terminal that shows the log.
void PrintableText(std::string_view text, char* into, std::size_t size);
