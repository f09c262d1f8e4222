// One stretch of a document: line ends found sixteen bytes at a time, each line's
// first 255 characters cut into pieces straight from the read buffer, and UTF-8
// checked only in lines that hold a byte from 80h up.
// Longer than most files here: the stretch reader's steps share its buffer state and
// are kept together so that the hot loop stays in one unit the compiler can inline.
#include "viewer/document_slice.h"

#include <algorithm>
#include <cstring>

#include "platform/text/line_split.h"
#include "platform/text/utf8.h"
#include "viewer/node_arena.h"
#include "viewer/tab_stops.h"

namespace {

constexpr std::uint8_t TitleMarker = 0xFA;
// The characters of a line that are kept; the rest is dropped.
constexpr std::size_t KeptCharacters = 255;
// Enough bytes for the kept characters in UTF-8.
constexpr std::size_t KeptUtf8Bytes = 4 * KeptCharacters + 4;

bool AnyHigh(const std::uint8_t* bytes, std::size_t count) { return FindNonAscii(bytes, count) != count; }

// True when bytes[0, count) is whole, well-formed UTF-8.
bool WellFormedUtf8(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t ch;
        int r = DecodeUtf8Fast(bytes + i, count - i, ch);
        if (r <= 0) return false;
        i += static_cast<std::size_t>(r);
    }
    return true;
}

// Decodes the first characters of well-formed UTF-8 to code page 437 (a character it
// lacks gives its stand-in); returns how many were written to out.
std::size_t DecodeKept(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    return DecodeToCp437<KeptPart>(bytes, count, out, KeptCharacters).Written;
}

enum class Step : std::uint8_t { Go, End, Restart };

// The step after a line with which the stretch ends: End, unless it must be read again.
Step Last(Step step) { return step == Step::Restart ? step : Step::End; }

// StoreLine's wellFormed for a line whose UTF-8 check is valid so far: made (1 or 0)
// only when the line holds a byte from 80h up.
int CheckOfHigh(bool high, bool valid) {
    if (!high) return -1;
    return valid ? 1 : 0;
}

// Bytes past Bound that a stretch checks to finish a UTF-8 sequence begun before it.
constexpr std::int64_t SequenceTail = 4;

// The read buffer of a stretch: bytes [0, Fill) are the file's from offset Base.
struct Reader {
    DocumentSlice& Slice;
    std::uint8_t* Buffer;
    std::size_t Capacity;
    std::int64_t Base = 0;
    std::size_t Fill = 0;
    bool Eof = false;      // the file (as it was opened) ends behind Fill
    bool Limited = false;  // the stretch has read all it may read
    bool FirstLine = false;

    // Where a line running on past Bound has been read far enough: the stretch after
    // this one notes the rest.
    std::int64_t Reach() const { return Slice.Bound + SequenceTail; }
    // Nothing beyond this is read: a line beginning before Bound needs at most its kept
    // characters, a sequence's tail and one LF after a CR.
    std::int64_t ReadLimit() const {
        return std::min(Slice.End, Slice.Bound + static_cast<std::int64_t>(KeptUtf8Bytes) + 2 * SequenceTail);
    }

    bool GiveUpNow() {
        DocumentSlice& s = Slice;
        if ((s.Poll != nullptr && s.Poll()) || (s.Shared != nullptr && s.Shared->Stop.load(std::memory_order_relaxed))) {
            s.Stopped = true;
            return true;
        }
        return false;
    }

    // Keeps [keepFrom, Fill) at the front and reads more behind it. False when nothing
    // more came: at the end of the file or of what the stretch reads, or when the
    // stretch was given up.
    bool More(std::size_t keepFrom) {
        DocumentSlice& s = Slice;
        if (GiveUpNow()) return false;
        std::size_t keep = Fill - keepFrom;
        std::memmove(Buffer, Buffer + keepFrom, keep);
        Base += static_cast<std::int64_t>(keepFrom);
        Fill = keep;
        if (Eof || Limited) return false;
        std::int64_t at = Base + static_cast<std::int64_t>(Fill);
        if (at >= s.End) {
            Eof = true;
            return false;
        }
        if (at >= ReadLimit()) {
            Limited = true;
            return false;
        }
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(Capacity - Fill), ReadLimit() - at));
        int error = 0;
        long n;
        // A signal breaks off a read that waits (a slow or hung file system): it is
        // answered before the read goes on.
        while ((n = ReadBytesAt(*s.Stream, at, Buffer + Fill, want, error)) == ReadInterrupted)
            if (GiveUpNow()) return false;
        if (n < 0) {
            s.IoError = error;
            s.Stopped = true;
            if (s.Shared != nullptr) s.Shared->Stop.store(true);
            return false;
        }
        if (n == 0) {
            Eof = true;
            return false;
        }
        Fill += static_cast<std::size_t>(n);
        return true;
    }

    bool GaveUp() const { return Slice.Stopped; }

    // After a line end whose CR ended what was looked at: passes over one LF after it,
    // reading on for it when pos is at the buffer's end. False when the stretch was
    // given up.
    bool FinishLineEnd(LineSplit& split, std::size_t& pos) {
        if (!split.AfterCr) return true;
        if (pos == Fill) {
            if (!More(Fill) && GaveUp()) return false;
            pos = 0;
        }
        pos += LineEndRest(split, Buffer + pos, Fill - pos);
        return true;
    }
};

// True when the stretch reads its lines as UTF-8 now.
bool ReadsUtf8(const DocumentSlice& s) {
    return s.Decoding == SliceDecoding::Utf8 ||
           (s.Decoding == SliceDecoding::Provisional && !s.Malformed &&
            !(s.Shared != nullptr && s.Shared->MalformedSeen.load(std::memory_order_relaxed)));
}

// Notes a line holding a byte from 80h up and decides how its kept part reads: text and
// length become its characters in code page 437 (decoded into decoded[] when read as
// UTF-8). Restart when the line is malformed UTF-8 after lines were read as UTF-8.
Step ReadHighLine(Reader& r, const std::uint8_t* bytes, std::size_t count, int wellFormed,
                  std::uint8_t* decoded, const std::uint8_t*& text, std::size_t& length) {
    DocumentSlice& s = r.Slice;
    s.NonAscii = true;
    if (s.Decoding == SliceDecoding::Provisional && !s.Malformed) {
        if (wellFormed < 0) wellFormed = WellFormedUtf8(bytes, count) ? 1 : 0;
        if (wellFormed == 0) {
            s.Malformed = true;
            if (s.Shared != nullptr) s.Shared->MalformedSeen.store(true, std::memory_order_relaxed);
            if (s.UsedUtf8) return Step::Restart;
        }
    }
    // Only a line whose kept part holds such a byte reads differently in the two encodings.
    if (length < count && !AnyHigh(bytes, length)) return Step::Go;
    if (!ReadsUtf8(s)) {
        s.UsedCp437 = true;
        return Step::Go;
    }
    s.UsedUtf8 = true;
    // A byte order mark is no character of the text.
    if (r.FirstLine) {
        const std::size_t begin = FirstLineBegin(bytes, count);
        bytes += begin;
        count -= begin;
    }
    length = DecodeKept(bytes, count, decoded);
    text = decoded;
    return Step::Go;
}

// Puts text[0, length) into the nodes in pieces of the wrap width; End when they are full.
Step PutPieces(DocumentSlice& s, const std::uint8_t* text, std::size_t length) {
    std::size_t offset = 0;
    do {
        std::size_t n = std::min<std::size_t>(length - offset, s.WrapWidth);
        PutResult put = PutNode(s.Nodes, text + offset, n);
        if (put != PutResult::Done) {
            (put == PutResult::Overflow ? s.Overflow : s.OutOfMemory) = true;
            if (s.Shared != nullptr) s.Shared->Stop.store(true);
            return Step::End;
        }
        offset += n;
    } while (offset < length);
    return Step::Go;
}

// Stores the pieces of one line. bytes[0, count) are the line's bytes, or at least
// its first KeptUtf8Bytes; high: one of all its bytes is from 80h up; wellFormed: the
// whole line's UTF-8 check when already made (-1: not yet).
Step StoreLine(Reader& r, const std::uint8_t* bytes, std::size_t count, bool high, int wellFormed = -1) {
    std::uint8_t decoded[KeptCharacters];
    const std::uint8_t* text = bytes;
    std::size_t length = std::min(count, KeptCharacters);
    if (high && ReadHighLine(r, bytes, count, wellFormed, decoded, text, length) == Step::Restart) return Step::Restart;
    // Tabs become blanks up to the next tab stop.
    std::uint8_t expanded[KeptCharacters];
    if (std::memchr(text, '\t', length) != nullptr) {
        length = ExpandTabs(text, length, expanded, KeptCharacters);
        text = expanded;
    }
    // A first line carrying the title marker holds the menu title: it is never shown.
    static const std::uint8_t blank = ' ';
    if (r.FirstLine && std::memchr(text, TitleMarker, length) != nullptr) {
        text = &blank;
        length = 1;
    }
    r.FirstLine = false;
    return PutPieces(r.Slice, text, length);
}

// True when bytes[0, count) is UTF-8 whose only fault may be a sequence cut by the end.
bool WellFormedUpToEnd(const std::uint8_t* bytes, std::size_t count) {
    Utf8Scan scan;
    FeedUtf8Scan(scan, bytes, count);
    return scan.Valid;
}

// A line that runs on past the stretch's end, its first bytes[0, count) in the
// buffer (at least its kept characters, and the stretch's bytes up to Reach): stored
// from them; the stretch after this one notes what the rest holds.
Step StoreOpenLine(Reader& r, const std::uint8_t* bytes, std::size_t count, bool high) {
    return Last(StoreLine(r, bytes, count, high, CheckOfHigh(high, high && WellFormedUpToEnd(bytes, count))));
}

// A line longer than the whole buffer, which holds its beginning: keeps its first
// bytes, reads on to its end (or to the stretch's Reach) while checking its UTF-8,
// and stores it. pos becomes the offset of the next line in the buffer.
Step StoreLongLine(Reader& r, LineSplit& split, std::size_t& pos, bool high) {
    std::uint8_t head[KeptUtf8Bytes];
    std::size_t headCount = std::min(r.Fill, KeptUtf8Bytes);
    std::memcpy(head, r.Buffer, headCount);
    Utf8Scan scan;
    FeedUtf8Scan(scan, r.Buffer, r.Fill);
    for (;;) {
        if (r.Base + static_cast<std::int64_t>(r.Fill) >= r.Reach() && !r.Eof) {
            // The line runs on into the next stretch, which notes the rest.
            return Last(StoreLine(r, head, headCount, high, CheckOfHigh(high, scan.Valid)));
        }
        if (!r.More(r.Fill)) {
            if (r.GaveUp()) return Step::End;
            pos = 0;  // the file ends within the line
            break;
        }
        bool more = false;
        const LineBreak found = NextLineBreak<RawBytes>(split, r.Buffer, r.Fill, more);
        const std::size_t t = found.At;
        high = high || more;
        FeedUtf8Scan(scan, r.Buffer, t);
        if (found.Length == 0) continue;
        pos = t;
        if (found.TextEnd) {
            Step step = StoreLine(r, head, headCount, high, scan.Valid && scan.CarryCount == 0);
            r.Slice.EndedByCtrlZ = true;
            return Last(step);
        }
        pos = t + found.Length;
        break;
    }
    const bool wellFormed = scan.Valid && scan.CarryCount == 0;
    return StoreLine(r, head, headCount, high, wellFormed ? 1 : 0);
}

// Notes what the bytes before the stretch's first line hold (the rest of a line of
// the stretch before): a byte from 80h up, malformed UTF-8. complete: the bytes end
// where that line ends, so a sequence cut there is malformed too.
void NoteLineRest(DocumentSlice& s, bool high, const Utf8Scan& scan, bool complete) {
    if (high) s.NonAscii = true;
    if (!scan.Valid || (complete && scan.CarryCount > 0)) {
        s.Malformed = true;
        if (s.Shared != nullptr) s.Shared->MalformedSeen.store(true, std::memory_order_relaxed);
    }
}

// Passes over the bytes from pos that belong to a line of the stretch before, which
// read them only up to this stretch's start: they are looked at here, up to the first
// line end or Reach. pos becomes the offset after that line end (split noting a CR
// that ended what was looked at); false when no line begins in the stretch.
bool PassLineRest(Reader& r, LineSplit& split, std::size_t& pos) {
    DocumentSlice& s = r.Slice;
    Utf8Scan scan;
    bool high = false;
    // A sequence begun before the stretch was checked by the stretch before.
    for (int skipped = 0; skipped < 3 && pos < r.Fill && (r.Buffer[pos] & 0xC0) == 0x80; ++skipped) {
        ++pos;
        high = true;
    }
    for (;;) {
        std::size_t limit = r.Fill;
        std::int64_t reach = r.Reach() - r.Base;
        if (reach < static_cast<std::int64_t>(limit)) limit = std::max<std::size_t>(pos, static_cast<std::size_t>(reach));
        bool more = false;
        const LineBreak found = NextLineBreak<RawBytes>(split, r.Buffer + pos, limit - pos, more);
        const std::size_t t = pos + found.At;
        high = high || more;
        FeedUtf8Scan(scan, r.Buffer + pos, t - pos);
        if (found.Length > 0) {
            NoteLineRest(s, high, scan, true);
            if (found.TextEnd) {
                s.EndedByCtrlZ = true;
                return false;
            }
            pos = t + found.Length;
            return r.Base + static_cast<std::int64_t>(t) < s.Bound;
        }
        if (limit < r.Fill || r.Base + static_cast<std::int64_t>(r.Fill) >= r.Reach()) {
            NoteLineRest(s, high, scan, false);  // no line begins in the stretch
            return false;
        }
        if (!r.More(r.Fill)) {
            NoteLineRest(s, high, scan, r.Eof);
            return false;
        }
        pos = 0;
    }
}

// The offset in the buffer of the first line that begins at Begin or later, with the
// buffer loaded from Begin - 1; false when no line begins in the stretch.
bool FindFirstLine(Reader& r, std::size_t& pos) {
    DocumentSlice& s = r.Slice;
    r.Base = s.Begin - 1;
    if (!r.More(0)) return false;
    const std::uint8_t before = r.Buffer[0];
    pos = 1;
    LineSplit split;
    if (before == TextEndCtrlZ) return false;
    if (before == LineCr) split.AfterCr = true;
    else if (before != LineLf && !PassLineRest(r, split, pos)) return false;
    if (split.AfterCr && pos == r.Fill) {
        if (!r.More(r.Fill)) return false;
        pos = 0;
    }
    pos += LineEndRest(split, r.Buffer + pos, r.Fill - pos);
    return true;
}

// True for a first line that is nothing but a byte order mark where the text ends: in
// UTF-8 the mark is no character, so the text holds no line at all. Notes that the
// answer depends on reading the bytes as UTF-8.
bool OnlyMarkInUtf8(Reader& r, const std::uint8_t* bytes, std::size_t count) {
    DocumentSlice& s = r.Slice;
    if (!r.FirstLine || s.Decoding == SliceDecoding::Cp437 || !OnlyByteOrderMark(bytes, count)) return false;
    s.NonAscii = true;
    s.UsedUtf8 = true;
    return true;
}

// The first stretch begins with the text's first line.
bool StartAtTextBegin(Reader& r) {
    r.Base = 0;
    return true;
}

// A line that ends where the text ends (at a Ctrl-Z or the file's end), bytes[0, count):
// stored unless it is only a byte order mark; the stretch ends with it.
Step StoreFinalLine(Reader& r, const std::uint8_t* bytes, std::size_t count, bool high) {
    if (OnlyMarkInUtf8(r, bytes, count)) return Step::End;
    return Last(StoreLine(r, bytes, count, high));
}

// A line from pos whose end is not in the buffer: stored when the text or the stretch
// ends within it, else read on so that it may be found whole. Go: go on at pos.
Step ReadOnInLine(Reader& r, LineSplit& split, std::size_t& pos, bool high) {
    if (r.Eof) return StoreFinalLine(r, r.Buffer + pos, r.Fill - pos, high);
    // A line that runs on past the stretch's end is stored from its first characters.
    if (r.Limited || (r.Base + static_cast<std::int64_t>(r.Fill) >= r.Reach() && r.Fill - pos >= KeptUtf8Bytes))
        return StoreOpenLine(r, r.Buffer + pos, r.Fill - pos, high);
    if (pos > 0 || r.Fill < r.Capacity) {
        if (!r.More(pos) && r.GaveUp()) return Step::End;
        pos = 0;
        return Step::Go;
    }
    Step step = StoreLongLine(r, split, pos, high);
    if (step != Step::Go) return step;
    return r.FinishLineEnd(split, pos) ? Step::Go : Step::End;
}

// Stores the empty lines from pos on (a CR, or a CR LF, where a line begins) two bytes
// each, without a search for each line end: blank lines and a text of nothing but CR
// cost their bytes. Stops at the first other line, at the stretch's end, and where the
// byte after a CR is not in the buffer yet.
Step StoreEmptyLines(Reader& r, std::size_t& pos) {
    DocumentSlice& s = r.Slice;
    const std::uint8_t* b = r.Buffer;
    const std::int64_t bound = s.Bound - r.Base;
    std::size_t count = 0;
    while (pos + 1 < r.Fill && b[pos] == LineCr && static_cast<std::int64_t>(pos) < bound) {
        pos += b[pos + 1] == LineLf ? 2 : 1;
        ++count;
    }
    PutResult put = PutEmptyNodes(s.Nodes, count);
    if (put == PutResult::Done) return Step::Go;
    (put == PutResult::Overflow ? s.Overflow : s.OutOfMemory) = true;
    if (s.Shared != nullptr) s.Shared->Stop.store(true);
    return Step::End;
}

// A line of the stretch whose end was found at pos + found.At: stored, and pos moved
// past its line end and past the empty lines right after it. A Ctrl-Z ends the stretch.
Step StoreFoundLine(Reader& r, LineSplit& split, std::size_t& pos, const LineBreak& found, bool high) {
    if (found.TextEnd) {
        r.Slice.EndedByCtrlZ = true;
        if (found.At == 0) return Step::End;  // the text ends where a line would begin
        return StoreFinalLine(r, r.Buffer + pos, found.At, high);
    }
    Step step = StoreLine(r, r.Buffer + pos, found.At, high);
    if (step != Step::Go) return step;
    pos += found.At + found.Length;
    if (!r.FinishLineEnd(split, pos)) return Step::End;
    if (pos < r.Fill && r.Buffer[pos] == LineCr) return StoreEmptyLines(r, pos);
    return Step::Go;
}

// Reads the stretch's lines; Restart when it must be read again as code page 437.
Step ReadStretch(Reader& r) {
    DocumentSlice& s = r.Slice;
    std::size_t pos = 0;
    r.FirstLine = s.Begin == 0;
    if (!(s.Begin > 0 ? FindFirstLine(r, pos) : StartAtTextBegin(r))) return Step::End;
    LineSplit split;
    for (;;) {
        if (r.Base + static_cast<std::int64_t>(pos) >= s.Bound) return Step::End;  // the next stretch's line
        if (pos == r.Fill) {
            if (!r.More(pos)) return Step::End;  // the text ends with a line end
            pos = 0;
        }
        bool high = false;
        const LineBreak found = NextLineBreak<RawBytes>(split, r.Buffer + pos, r.Fill - pos, high);
        Step step = found.Length == 0 ? ReadOnInLine(r, split, pos, high) : StoreFoundLine(r, split, pos, found, high);
        if (step != Step::Go) return step;
    }
}

}  // namespace

void RunSlice(DocumentSlice& slice, std::uint8_t* buffer, std::size_t capacity) {
    // The nodes take about as many bytes as the text (a length before and after each
    // piece, where the line end was).
    std::int64_t expected = std::min(slice.End, slice.Bound) - slice.Begin;
    for (;;) {
        slice.Nodes.ChunkHint = expected > 0 ? static_cast<std::size_t>(expected + expected / 16 + 4096) : 0;
        Reader reader{slice, buffer, capacity};
        Step step = ReadStretch(reader);
        FinishArena(slice.Nodes);
        if (step != Step::Restart) {
            TrimArena(slice.Nodes);
            return;
        }
        // Malformed UTF-8 after pieces read as UTF-8: the stretch is code page 437.
        ReleaseArena(slice.Nodes);
        slice.Decoding = SliceDecoding::Cp437;
        slice.UsedUtf8 = slice.UsedCp437 = slice.EndedByCtrlZ = false;
    }
}
