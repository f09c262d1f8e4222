// Text streams on files, the printer ("LPT1") and the standard streams: whole lines
// in code page 437, CR LF line ends on writing, DOS error numbers on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

enum class StreamMode : std::uint8_t { Closed, Input, Output };
enum class StreamTarget : std::uint8_t { File, Printer, Standard };

struct TextStream {
    String255 Name;               // the DOS name it is bound to ("" = standard stream)
    StreamTarget Target = StreamTarget::File;
    StreamMode Mode = StreamMode::Closed;
    int Fd = -1;
    bool Utf8 = false;            // input decoded from UTF-8 / output encoded as UTF-8
    bool AtEnd = false;           // end of file (or Ctrl-Z) reached on input
    std::vector<std::uint8_t> Buffer;  // input: decoded bytes not read yet; output: bytes not written yet
    std::size_t Pos = 0;          // input: next byte in Buffer
    std::vector<std::uint8_t> Raw;     // input: undecoded bytes carried over (a split UTF-8 sequence)
    std::string HostPath;         // output: the host file written
    std::string TempPath;         // output: the temporary file written before the rename
};

// When on (the default), a failed stream operation ends the program through
// FatalError with its number; when off, the number is kept for LastIoError.
extern bool IoChecking;

// The number of the last failed stream operation, or 0; reading it clears it.
// While it is not 0, stream operations do nothing.
int LastIoError();

void BindStream(TextStream& stream, std::string_view name);
// Opens the bound file for reading (it must exist). A file that is valid UTF-8 and
// holds a non-ASCII character is decoded to code page 437 while it is read.
void OpenRead(TextStream& stream);
// Creates or empties the bound file for writing.
void OpenWrite(TextStream& stream);
void CloseStream(TextStream& stream);

// Reads up to maximum characters before the next line end (CR, CR LF or LF) or
// Ctrl-Z into line, and skips the rest of the line and its line end.
void ReadLine(TextStream& stream, String255& line, std::size_t maximum = 255);
// True at the end of the file or before a Ctrl-Z.
bool AtEndOfFile(TextStream& stream);

void WriteText(TextStream& stream, std::string_view text);
// Writes a number in decimal, right-aligned in width characters when width is larger.
void WriteInteger(TextStream& stream, long value, int width = 0);
void WriteLineEnd(TextStream& stream);

// The printer stream, bound to "LPT1" and opened for writing at start-up.
extern TextStream PrinterOut;
void StartPrinterOut();
