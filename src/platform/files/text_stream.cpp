// Text streams: chunked line reading with UTF-8 decoding, file writing that puts the
// complete contents in place when the stream is closed, and the DOS error numbers of
// failures (LastIoError, IoChecking).
// Longer than most files here: reading, writing and the error state share the stream's
// buffers and its pending failure, which a split would have to expose in a header.
#include "platform/files/text_stream.h"
#include "platform/runtime/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text/cp437.h"
#include "platform/files/directory.h"
#include "platform/files/dos_names.h"
#include "platform/files/file_replace.h"
#include "platform/files/held_text.h"
#include "platform/runtime/host_errors.h"
#include "platform/printer/printer.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"
#include "platform/text/line_split.h"
#include "platform/text/utf8.h"

bool IoChecking = true;
TextStream PrinterOut;
void (*PrinterSink)(std::string_view bytes) = nullptr;

namespace {

// Chunks small enough to stay in the processor cache between reading and scanning.
constexpr std::size_t ChunkSize = TextChunkSize;

int IoResult = 0;

// Of a compressed file read line by line, this much of its text is read: its first
// lines, and the look-ahead that decides their encoding.
constexpr std::int64_t LinePrefixBytes = 1 << 20;

// Standard input's document: its descriptor, and its text once it has been read.
int StandardInputFd = -1;
std::shared_ptr<HeldText> StandardInputText;
HoldOutcome StandardInputOutcome;

// Records a failed operation: with checking on the program ends, else the number waits
// for LastIoError.
void Fail(int number) {
    IoResult = number;
    if (IoChecking) FatalError(number);
}

// True when an earlier failure is still pending, so the operation does nothing (with
// checking on, the pending failure ends the program).
bool Pending() {
    if (IoResult == 0) return false;
    if (IoChecking) FatalError(IoResult);
    return true;
}

// Gives up a write: its buffered contents go; the target stays as it was.
void DiscardOutput(TextStream& s) {
    if (s.Target == StreamTarget::File) s.Fd = -1;
    s.Buffer.clear();
}

// Releases whatever an open stream holds, without finishing a write.
void Release(TextStream& s) {
    if (s.Mode == StreamMode::Output) DiscardOutput(s);
    if (s.Mode == StreamMode::Input && s.Target == StreamTarget::File && s.Fd >= 0) close(s.Fd);
    s.Fd = -1;
    s.Mode = StreamMode::Closed;
    s.Buffer = {};
    s.Raw = {};
    s.Pos = s.Fill = s.RawFill = 0;
    s.AtEnd = false;
    s.Held.reset();
    s.Damaged = false;
}

// Reads up to count bytes of the input from offset on, from the held text or the file.
ssize_t SourceReadAt(const TextStream& s, void* into, std::size_t count, std::uint64_t offset) {
    if (s.Held != nullptr) return static_cast<ssize_t>(CopyHeld(*s.Held, static_cast<std::int64_t>(offset), into, count));
    return pread(s.Fd, into, count, static_cast<off_t>(offset));
}

// Reads the next bytes of the input, from the held text or the file.
ssize_t SourceRead(TextStream& s, void* into, std::size_t count) {
    if (s.Held != nullptr) return SourceReadAt(s, into, count, s.ReadOffset);
    return read(s.Fd, into, count);
}

// Writes the buffered output of the printer or a standard stream. Returns success.
bool FlushOutput(TextStream& s) {
    if (s.Buffer.empty()) return true;
    if (s.Target == StreamTarget::Printer) {
        std::string_view bytes(reinterpret_cast<const char*>(s.Buffer.data()), s.Buffer.size());
        if (PrinterSink != nullptr) PrinterSink(bytes);
        else PrinterWrite(bytes);  // a failure ends the program
        s.Buffer.clear();
        return true;
    }
    int error = WriteAll(s.Fd, s.Buffer.data(), s.Buffer.size());
    s.Buffer.clear();
    if (error == 0) return true;
    Fail(DosErrorOf(error, HostOperation::Write));
    return false;
}

// Decodes the UTF-8 bytes in Raw into Buffer from offset outStart on; a sequence
// split at the end stays in Raw unless the text ends there (then it becomes "?").
void DecodeRaw(TextStream& s, std::size_t total, std::size_t outStart) {
    // A character may stand for several codes (its stand-in).
    if (s.Buffer.size() < outStart + Cp437CodesPerByte * total + 8)
        s.Buffer.resize(outStart + Cp437CodesPerByte * total + 8);
    const std::uint8_t* in = s.Raw.data();
    std::uint8_t* out = s.Buffer.data() + outStart;
    const Cp437Run run = DecodeToCp437<WholeChunk>(in, total, out);
    const std::size_t i = run.Read;
    std::size_t o = run.Written;
    s.RawFill = total - i;
    if (s.RawFill > 0 && s.AtEnd) {
        out[o++] = '?';
        s.RawFill = 0;
    }
    std::memmove(s.Raw.data(), in + i, s.RawFill);
    s.Fill = outStart + o;
}

// Decides the encoding at the text's first non-ASCII byte, Buffer[first] of the chunk
// just read: UTF-8 when the bytes from there on are valid UTF-8 up to EncodingLookahead
// or the end of the text. The rest of the chunk is then decoded in place; a byte order
// mark at the very start of the file is dropped.
void DecideEncoding(TextStream& s, std::size_t first, std::uint64_t chunkOffset) {
    s.EncodingKnown = true;
    s.Utf8 = false;
    Utf8Scan scan;
    bool more = FeedUtf8Scan(scan, s.Buffer.data() + first, s.Fill - first);
    std::size_t looked = s.Fill - first;
    bool cut = false;  // the look ended before the text did
    if (more && !s.AtEnd) {
        s.Raw.assign(ChunkSize + 8, 0);  // scratch here; it holds undecoded bytes later
        auto offset = static_cast<off_t>(s.ReadOffset);
        while (more) {
            if (looked >= EncodingLookahead) {
                cut = true;
                break;
            }
            SafePoint();
            ssize_t n = SourceReadAt(s, s.Raw.data(), ChunkSize, static_cast<std::uint64_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // The reading proper meets the failure again and reports it.
                cut = true;
                break;
            }
            if (n == 0) break;
            offset += n;
            looked += static_cast<std::size_t>(n);
            more = FeedUtf8Scan(scan, s.Raw.data(), static_cast<std::size_t>(n));
        }
    }
    // A sequence cut by the end of the look may still be completed after it.
    bool utf8 = cut ? scan.Valid : FinishUtf8Scan(scan);
    if (!utf8) {
        s.Raw = {};
        return;
    }
    s.Utf8 = true;
    if (s.Raw.size() < ChunkSize + 8) s.Raw.assign(ChunkSize + 8, 0);
    std::size_t start = first;
    const std::uint8_t* b = s.Buffer.data();
    if (chunkOffset == 0 && first == 0) start = FirstLineBegin(b, s.Fill);
    std::memcpy(s.Raw.data(), b + start, s.Fill - start);
    s.RawFill = 0;
    DecodeRaw(s, s.Fill - start, first);
}

// Loads the next chunk of text into Buffer. False at the end of the text (the file's
// end or a Ctrl-Z) and after a read failure. Every chunk is a safe point, so that no
// file, however large, holds off a signal.
bool Refill(TextStream& s) {
    s.Pos = s.Fill = 0;
    while (s.Fill == 0) {
        if (s.AtEnd) return false;
        SafePoint();
        const bool decoding = s.EncodingKnown && s.Utf8;
        std::uint8_t* into = decoding ? s.Raw.data() + s.RawFill : s.Buffer.data();
        ssize_t n = SourceRead(s, into, ChunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            s.AtEnd = true;
            Fail(DosErrorOf(error, HostOperation::Read));
            return false;
        }
        const std::uint64_t chunkOffset = s.ReadOffset;
        std::size_t count = static_cast<std::size_t>(n);
        s.ReadOffset += count;
        if (count == 0) s.AtEnd = true;
        // A Ctrl-Z ends the text: nothing after it is ever read.
        if (const void* z = std::memchr(into, TextEndCtrlZ, count)) {
            count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - into);
            s.AtEnd = true;
        }
        if (decoding) {
            DecodeRaw(s, s.RawFill + count, 0);
        } else {
            s.Fill = count;
            if (!s.EncodingKnown) {
                std::size_t first = FindNonAscii(s.Buffer.data(), count);
                if (first < count) DecideEncoding(s, first, chunkOffset);
            }
        }
    }
    return true;
}

// True when the stream may be read; otherwise records 103 (closed) or 104 (output).
bool CheckInput(TextStream& s) {
    if (Pending()) return false;
    if (s.Mode == StreamMode::Input) return true;
    Fail(s.Mode == StreamMode::Closed ? ErrorFileNotOpen : ErrorNotOpenForInput);
    return false;
}

// True when the stream may be written; otherwise records 103 (closed) or 105 (input).
bool CheckOutput(TextStream& s) {
    if (Pending()) return false;
    if (s.Mode == StreamMode::Output) return true;
    Fail(s.Mode == StreamMode::Closed ? ErrorFileNotOpen : ErrorNotOpenForOutput);
    return false;
}

// Standard input's document as the stream's held text, read at the first open; 0 or
// the DOS error.
int OpenStandardInputDocument(TextStream& s) {
    if (StandardInputText == nullptr) {
        auto text = std::make_shared<HeldText>();
        StandardInputOutcome = HoldText(StandardInputFd, *text);
        StandardInputText = std::move(text);
    }
    if (StandardInputOutcome.Result == HoldResult::TooLarge) return ErrorHeapOverflow;
    s.Held = StandardInputText;
    s.Damaged = StandardInputOutcome.Result == HoldResult::Damaged;
    s.HostPath = std::string(StandardInputName);
    return 0;
}

// True when the open file's text must be read into memory first: compressed (and its
// library at hand), or a size of 0 that may only mean the size is not known (/proc).
bool MustHold(int fd, const struct stat& st) {
    if (st.st_size == 0) return true;
    std::uint8_t head[CompressionMagicBytes];
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n <= 0) return false;
    const Compression format = CompressionOf(head, static_cast<std::size_t>(n));
    return format != Compression::None && CanDecode(format);
}

// Reads the open file's text into memory; 0 or the DOS error.
int HoldFileText(TextStream& s, UniqueFd& fd, std::int64_t limit) {
    auto text = std::make_shared<HeldText>();
    HoldOutcome outcome = HoldText(fd.Get(), *text, limit);
    if (outcome.Result == HoldResult::TooLarge) return ErrorHeapOverflow;
    s.Held = std::move(text);
    s.Damaged = outcome.Result == HoldResult::Damaged;
    return 0;
}

// Opens the host file for reading: its descriptor, or its text held in memory when it
// cannot be read again in place; 0 or the DOS error.
int OpenHostFile(TextStream& s, const std::string& host, bool decide) {
    if (host.empty()) return ErrorFileNotFound;
    // Only a regular file is opened at all; a FIFO or device never blocks or reacts.
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return DosErrorOf(errno, HostOperation::Open);
    if (!S_ISREG(st.st_mode)) return ErrorAccessDenied;
    UniqueFd fd(open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid() && errno == ENOMEM) FatalError(ErrorHeapOverflow);
    if (!fd.Valid()) return DosErrorOf(errno, HostOperation::Open);
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ErrorAccessDenied;
    s.HostPath = host;
    if (MustHold(fd.Get(), st)) return HoldFileText(s, fd, decide ? LinePrefixBytes : INT64_MAX);
    s.Fd = fd.Release();
    return 0;
}

// Opens a regular file of the current directory for reading (or standard input's
// document); 0 or the DOS error. With decide, the stream's own reading decides the
// encoding (at the first non-ASCII byte); without, the caller reads the bytes itself.
int OpenInputFile(TextStream& s, bool decide = true) {
    s.Held.reset();
    s.Damaged = false;
    const bool standardInput = StandardInputFd >= 0 && s.Name.View() == StandardInputName;
    int error = standardInput ? OpenStandardInputDocument(s) : OpenHostFile(s, HostNameFor(s.Name.View()), decide);
    if (error != 0) return error;
    if (!decide) {
        s.Utf8 = false;
        s.AtEnd = true;  // the stream's own reading is not used
        return 0;
    }
    s.Buffer.assign(ChunkSize + 8, 0);
    // The encoding is decided where the first non-ASCII byte is read.
    s.Utf8 = false;
    s.EncodingKnown = false;
    return 0;
}

// Checks that the bound name can be written as a file; 0 or the DOS error. Nothing is
// created yet: the contents go in place when the stream is closed.
int OpenOutputFile(TextStream& s) {
    std::string host = HostNameFor(s.Name.View());
    // A compressed file found by its name without the suffix is never written over.
    if (host != s.Name.View() && NameBehindCompression(host) != host) host.clear();
    std::string target = host.empty() ? s.Name.Str() : host;
    if (target.find('\0') != std::string::npos) return ErrorPathNotFound;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return ErrorAccessDenied;
    } else {
        // A missing file (or a dangling link) is created in its folder, which must be there.
        int error = errno;
        std::size_t slash = target.rfind('/');
        std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        if (error == ENOENT && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) error = ENOTDIR;
        if (error != ENOENT) {
            int number = DosErrorOf(error, HostOperation::Open);
            return number == ErrorFileNotFound ? ErrorPathNotFound : number;
        }
    }
    s.Fd = -1;
    s.HostPath = target;
    return 0;
}

// Puts a finished write in place.
void FinishOutputFile(TextStream& s) {
    int error = ReplaceFileContents(s.HostPath,
                                    std::string_view(reinterpret_cast<const char*>(s.Buffer.data()), s.Buffer.size()));
    s.Buffer.clear();
    if (error != 0) Fail(error);
}

// Appends bytes to the output buffer. A file keeps them all until it is closed; the
// printer gets them a line at a time, the standard output every piece at once.
void Emit(TextStream& s, std::string_view bytes) {
    if (bytes.empty()) return;
    s.Buffer.insert(s.Buffer.end(), bytes.begin(), bytes.end());
    if (s.Target == StreamTarget::Standard) FlushOutput(s);
    else if (s.Target == StreamTarget::Printer && s.Buffer.back() == '\n') FlushOutput(s);
}

// Reads up to maximum characters of the next line into line; with skipRest the rest of
// the line and its line end are passed over, else reading stops once line is full.
void ReadLinePart(TextStream& s, String255& line, std::size_t maximum, bool skipRest) {
    line.Length = 0;
    if (!CheckInput(s)) return;
    maximum = std::min<std::size_t>(maximum, String255::Max());
    for (;;) {
        if (!skipRest && line.Length == maximum) return;
        if (s.Pos == s.Fill && !Refill(s)) return;
        const std::uint8_t* bytes = s.Buffer.data() + s.Pos;
        const std::size_t count = s.Fill - s.Pos;
        bool high;  // not noted for the stream's text
        const std::size_t at = FindLineEnd<CutText>(bytes, count, high);
        std::size_t take = std::min(at, maximum - line.Length);
        std::memcpy(line.Chars.data() + line.Length, bytes, take);
        line.Length = static_cast<std::uint8_t>(line.Length + take);
        if (!skipRest && line.Length == maximum) {
            s.Pos += take;
            return;
        }
        // The line end is looked at only now: nothing of it has to be kept across the copy.
        LineSplit split;
        const LineBreak found = LineBreakAt<CutText>(split, bytes, at, count);
        s.Pos += at + found.Length;
        if (found.Length == 0) continue;  // the line goes on in the next chunk
        // A CR that ended the chunk: an LF at the front of the next belongs to the line end.
        if (split.AfterCr && Refill(s)) s.Pos += LineEndRest(split, s.Buffer.data(), s.Fill);
        return;
    }
}

// The start of every Open: nothing while a failure is pending; a stream that is open is
// closed first. False when the open must not go on.
bool ReadyToOpen(TextStream& stream) {
    if (Pending()) return false;
    if (stream.Mode != StreamMode::Closed) {
        CloseStream(stream);
        if (IoResult != 0) return false;
    }
    return true;
}

}  // namespace

int LastIoError() {
    int result = IoResult;
    IoResult = 0;
    return result;
}

void BindStream(TextStream& stream, std::string_view name) {
    if (stream.Mode != StreamMode::Closed) Release(stream);
    stream.Name = name;
    stream.HostPath.clear();
    if (name.empty()) stream.Target = StreamTarget::Standard;
    else if (DosUpperCase(name) == "LPT1") stream.Target = StreamTarget::Printer;
    else stream.Target = StreamTarget::File;
}

void OpenRead(TextStream& stream) {
    if (!ReadyToOpen(stream)) return;
    stream.Pos = stream.Fill = stream.RawFill = 0;
    stream.ReadOffset = 0;
    stream.AtEnd = false;
    switch (stream.Target) {
    case StreamTarget::Standard:
        stream.Utf8 = false;
        stream.EncodingKnown = true;
        stream.Fd = STDIN_FILENO;
        stream.Buffer.assign(ChunkSize + 8, 0);
        break;
    case StreamTarget::Printer:
        Fail(ErrorAccessDenied);  // the printer cannot be read
        return;
    case StreamTarget::File:
        if (int error = OpenInputFile(stream); error != 0) {
            Fail(error);
            return;
        }
        break;
    }
    stream.Mode = StreamMode::Input;
}

void OpenReadBytes(TextStream& stream) {
    if (!ReadyToOpen(stream)) return;
    stream.Pos = stream.Fill = stream.RawFill = 0;
    stream.AtEnd = false;
    if (stream.Target != StreamTarget::File) {
        Fail(ErrorAccessDenied);
        return;
    }
    if (int error = OpenInputFile(stream, false); error != 0) {
        Fail(error);
        return;
    }
    stream.Mode = StreamMode::Input;
}

std::int64_t StreamFileSize(const TextStream& stream) {
    if (stream.Mode == StreamMode::Input && stream.Held != nullptr) return stream.Held->Size;
    struct stat st {};
    if (stream.Mode != StreamMode::Input || stream.Target != StreamTarget::File || stream.Fd < 0) return -1;
    if (fstat(stream.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

long ReadBytesAt(const TextStream& stream, std::int64_t offset, void* into, std::size_t count, int& error) {
    if (stream.Held != nullptr) return static_cast<long>(CopyHeld(*stream.Held, offset, into, count));
    for (;;) {
        ssize_t n = pread(stream.Fd, into, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) return ReadInterrupted;
        error = DosErrorOf(errno, HostOperation::Read);
        return -1;
    }
}

void SetStandardInputDocument(int fd) {
    StandardInputFd = fd;
    StandardInputText.reset();
    StandardInputOutcome = HoldOutcome{};
}

void OpenWrite(TextStream& stream) {
    if (!ReadyToOpen(stream)) return;
    stream.Buffer.clear();
    stream.Buffer.reserve(ChunkSize);
    switch (stream.Target) {
    case StreamTarget::Standard:
        stream.Fd = STDOUT_FILENO;
        break;
    case StreamTarget::Printer:
        stream.Fd = -1;
        break;
    case StreamTarget::File:
        if (int error = OpenOutputFile(stream); error != 0) {
            Fail(error);
            return;
        }
        break;
    }
    stream.Mode = StreamMode::Output;
}

void CloseStream(TextStream& stream) {
    if (Pending()) return;
    if (stream.Mode == StreamMode::Closed) {
        Fail(ErrorFileNotOpen);
        return;
    }
    if (stream.Mode == StreamMode::Output) {
        if (stream.Target == StreamTarget::File) FinishOutputFile(stream);
        else FlushOutput(stream);
        if (stream.Target == StreamTarget::Printer && PrinterSink == nullptr) FinishPrinterJob();
    }
    // A failure above has been recorded; what is left is released either way.
    int pending = IoResult;
    IoResult = 0;
    Release(stream);
    IoResult = pending;
}

void ReadLine(TextStream& stream, String255& line, std::size_t maximum) { ReadLinePart(stream, line, maximum, true); }

void ReadLineStart(TextStream& stream, String255& line, std::size_t maximum) {
    ReadLinePart(stream, line, maximum, false);
}

bool AtEndOfFile(TextStream& stream) {
    if (!CheckInput(stream)) return true;
    if (stream.Pos < stream.Fill) return false;
    return !Refill(stream);
}

void WriteText(TextStream& stream, std::string_view text) {
    if (!CheckOutput(stream)) return;
    if (stream.Utf8) Emit(stream, Cp437TextToUtf8(text));
    else Emit(stream, text);
}

void WriteGlyphText(TextStream& stream, std::string_view text) {
    if (stream.Target != StreamTarget::Printer) {
        WriteText(stream, text);
        return;
    }
    if (!CheckOutput(stream)) return;
    // What the stream holds goes first, so the order stays.
    FlushOutput(stream);
    if (PrinterSink != nullptr) PrinterSink(text);
    else PrinterWriteGlyphs(text);
}

void WriteBytes(TextStream& stream, std::string_view bytes) {
    if (!CheckOutput(stream)) return;
    Emit(stream, bytes);
}

void WriteInteger(TextStream& stream, long value, int width) {
    std::string digits = std::to_string(value);
    if (width > 0 && digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    WriteText(stream, digits);
}

void WriteLineEnd(TextStream& stream) { WriteText(stream, "\r\n"); }

void EndPrintRun(TextStream& stream) {
    if (stream.Mode != StreamMode::Output) return;
    if (stream.Target == StreamTarget::Printer) {
        FlushOutput(stream);
        if (PrinterSink == nullptr) FinishPrinterJob();
    }
}

void StartPrinterOut() {
    StartPrinter();
    BindStream(PrinterOut, "LPT1");
    OpenWrite(PrinterOut);
}
