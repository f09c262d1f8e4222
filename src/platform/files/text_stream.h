// Text streams on files, the printer ("LPT1") and the standard streams: whole lines
// in code page 437, CR LF line ends on writing, DOS error numbers on failure.
// Files are read in large chunks. What is written to a file is kept until CloseStream,
// which puts the complete contents in place (see file_replace.h): nothing is written
// when the file already holds them, and no half-written file is left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/short_string.h"

struct HeldText;

// Bytes read from a file at a time.
constexpr std::size_t TextChunkSize = 32 * 1024;
// How far past a file's first non-ASCII byte the reader looks to decide whether the
// file is UTF-8; the decision never costs a pass over the whole file.
constexpr std::size_t EncodingLookahead = 256 * 1024;

enum class StreamMode : std::uint8_t { Closed, Input, Output };
enum class StreamTarget : std::uint8_t { File, Printer, Standard };

struct TextStream {
    String255 Name;               // the DOS name it is bound to ("" = standard stream)
    StreamTarget Target = StreamTarget::File;
    StreamMode Mode = StreamMode::Closed;
    // A file read: its descriptor, closed by CloseStream. Standard: the process's standard
    // input or output, never closed. Printer, or a file written (replaced whole): none.
    int Fd = -1;
    // Input: decoded from UTF-8, decided at the first non-ASCII byte (until then the
    // text is ASCII, the same in both readings). Output: encode as UTF-8; kept by
    // BindStream and OpenWrite, so a file read as UTF-8 is written back as UTF-8.
    bool Utf8 = false;
    bool EncodingKnown = false;   // input: the decision above has been taken
    bool AtEnd = false;           // input: nothing more comes from the file (its end or a Ctrl-Z)
    std::vector<std::uint8_t> Buffer;  // input: decoded bytes; output: bytes not written yet
    std::size_t Pos = 0;          // input: next byte in Buffer
    std::size_t Fill = 0;         // input: bytes held in Buffer
    std::vector<std::uint8_t> Raw;     // input: undecoded UTF-8 bytes
    std::size_t RawFill = 0;      // input: bytes carried over in Raw (a sequence split by a chunk's end)
    std::uint64_t ReadOffset = 0; // input: bytes taken from the file so far
    std::string HostPath;         // the host file read or replaced
    // Input: the text held in memory, read from there instead of the file (a compressed
    // file's text, standard input's, a file whose size reads 0); none for a plain file.
    std::shared_ptr<const HeldText> Held;
    // Input: the held text ends early, where the file's data was damaged (corrupt or
    // cut compressed data, a failed read).
    bool Damaged = false;
};

// When on (the default), a failed stream operation ends the program through
// FatalError with its number; when off, the number is kept for LastIoError.
extern bool IoChecking;

// Turns IoChecking off for its own lifetime and gives it back its earlier value then.
struct IoCheckingOff {
    IoCheckingOff() : Saved(IoChecking) { IoChecking = false; }
    ~IoCheckingOff() { IoChecking = Saved; }
    IoCheckingOff(const IoCheckingOff&) = delete;
    IoCheckingOff& operator=(const IoCheckingOff&) = delete;
    const bool Saved;
};

// The number of the last failed stream operation, or 0; reading it clears it.
// While it is not 0, stream operations do nothing.
int LastIoError();

// Binds the stream to a DOS file name, "LPT1" (the printer) or "" (standard input or
// output); closes it first if it is open.
void BindStream(TextStream& stream, std::string_view name);
// Opens the bound file for reading (it must exist and be a regular file). Of a compressed
// file, the first MiB of its text is read (enough for its first lines). A file that
// is valid UTF-8 and holds a non-ASCII character is decoded to code page 437 while it
// is read. The decision is taken where the first non-ASCII byte is read, from the
// bytes up to EncodingLookahead beyond it; a malformed byte further on, in a file
// read as UTF-8, becomes "?".
void OpenRead(TextStream& stream);
// Opens the bound file for reading its bytes as they stand: no encoding is decided and
// nothing is read yet. The caller reads it with ReadBytesAt and decodes it itself.
// What cannot be read again in place is read into memory first, to its end: the text
// of a gzip, xz, bzip2 or zstd file (told by its first bytes), a file whose size reads
// 0 (/proc), standard input's document ("-"). Such a text too large for the memory
// left fails with 203 (ErrorHeapOverflow); a damaged one opens with what could be
// read, and Damaged set.
void OpenReadBytes(TextStream& stream);
// Standard input's document: while a descriptor is set, the name "-" stands for what
// it delivers, read to its end at the first open and kept for the rest of the run.
void SetStandardInputDocument(int fd);
// The name that stands for standard input's document.
constexpr std::string_view StandardInputName = "-";
// The size in bytes of the file open for reading, or -1 when it has none (not a file).
std::int64_t StreamFileSize(const TextStream& stream);
// Reads up to count bytes of the open file from offset on without moving its position;
// returns how many were read (0 at the end), ReadInterrupted when a signal broke off
// the wait (the caller looks at its flags and may call again), or -1 with the DOS
// error in error. Safe to call from several threads at once; records no failure itself.
constexpr long ReadInterrupted = -2;
long ReadBytesAt(const TextStream& stream, std::int64_t offset, void* into, std::size_t count, int& error);
// Opens the bound file for writing; its old contents stay until CloseStream succeeds.
// Fails at once only when the name cannot be a file (its folder is missing, or it
// names a directory or device).
void OpenWrite(TextStream& stream);
// Closes the stream; for a written file: puts the new contents in place.
void CloseStream(TextStream& stream);

// Reads up to maximum characters before the next line end (CR, CR LF or LF) or
// Ctrl-Z into line, and skips the rest of the line and its line end. Skipping an
// endless line reaches SafePoint() at every chunk.
void ReadLine(TextStream& stream, String255& line, std::size_t maximum = 255);
// Reads up to maximum characters of the next line like ReadLine, but leaves the rest
// of the line unread: for a stream that is closed right after (a document's title
// line), so that only what is needed is read.
void ReadLineStart(TextStream& stream, String255& line, std::size_t maximum = 255);
// True at the end of the file or before a Ctrl-Z.
bool AtEndOfFile(TextStream& stream);

void WriteText(TextStream& stream, std::string_view text);
// Writes a document's text, every code of which is a character: on the printer the
// codes below 20h go as their glyphs, not as control codes; elsewhere as WriteText.
void WriteGlyphText(TextStream& stream, std::string_view text);
// Writes bytes exactly as given, without encoding them (the bytes of a line read
// from a file, written back as the file held them).
void WriteBytes(TextStream& stream, std::string_view bytes);
// Writes a number in decimal, right-aligned in width characters when width is larger.
void WriteInteger(TextStream& stream, long value, int width = 0);
// Writes CR LF.
void WriteLineEnd(TextStream& stream);

// The printer stream, bound to "LPT1" and opened for writing at start-up. What is
// written to the printer goes to the print system at once, the first text of a print
// run opening its job.
extern TextStream PrinterOut;
void StartPrinterOut();
// Ends a print run on a printer stream: its job goes to the printer now. On any other
// stream it does nothing.
void EndPrintRun(TextStream& stream);
// When set, receives what is written to the printer (code page 437 bytes) instead of
// the print system.
extern void (*PrinterSink)(std::string_view bytes);
