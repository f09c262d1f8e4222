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

namespace {

constexpr std::uint8_t TitleMarker = 0xFA;
// The characters of a line that are kept; the rest is dropped.
constexpr std::size_t KeptCharacters = LineKeptCharacters;
// Enough bytes for the kept characters in any encoding (see LineWindowBytes).
constexpr std::size_t KeptUtf8Bytes = LineWindowBytes + 4;

bool AnyHigh(const std::uint8_t* bytes, std::size_t count) { return FindNonAscii(bytes, count) != count; }

enum class Step : std::uint8_t { Go, End };

// The step after a line with which the stretch ends.
Step Last(Step) { return Step::End; }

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

// True when the stretch reads its lines as UTF-8 now: a provisional one while the
// evidence of its own lines and of the stretches read before allows it.
bool ReadsUtf8(const DocumentSlice& s) {
    if (s.Decoding != SliceDecoding::Provisional) return s.Decoding == SliceDecoding::Utf8;
    std::uint64_t valid = s.Evidence.Valid, malformed = s.Evidence.Malformed;
    if (s.Shared != nullptr) {
        valid += s.Shared->Valid.load(std::memory_order_relaxed);
        malformed += s.Shared->Malformed.load(std::memory_order_relaxed);
    }
    return malformed <= valid;
}

// Notes a line whose window holds a byte from 80h up and reads it in the encoding the
// stretch reads now, into line.
void ReadHighLine(Reader& r, const std::uint8_t* bytes, std::size_t count, DecodedLine& line) {
    DocumentSlice& s = r.Slice;
    AddLineEvidence(s.Evidence, bytes, count);
    const bool utf8 = ReadsUtf8(s);
    (utf8 ? s.UsedUtf8 : s.UsedCp437) = true;
    DecodeDocumentLine(bytes, count, utf8, r.FirstLine, line);
}

// Puts text[0, length) into the nodes in pieces of the wrap width, with the marks of
// its characters (none: no marks); End when they are full.
Step PutPieces(DocumentSlice& s, const std::uint8_t* text, std::size_t length, const std::uint8_t* marks) {
    s.Pieces += length == 0 ? 1 : static_cast<std::int64_t>((length + s.WrapWidth - 1) / s.WrapWidth);
    if (s.CountOnly) return Step::Go;
    std::size_t offset = 0;
    do {
        std::size_t n = std::min<std::size_t>(length - offset, s.WrapWidth);
        PutResult put = PutNode(s.Nodes, text + offset, n);
        if (put != PutResult::Done) {
            (put == PutResult::Overflow ? s.Overflow : s.OutOfMemory) = true;
            if (s.Shared != nullptr) s.Shared->Stop.store(true);
            return Step::End;
        }
        for (std::size_t k = 0; marks != nullptr && k < n;) {
            const std::uint8_t mark = marks[offset + k];
            std::size_t end = k + 1;
            while (end < n && marks[offset + end] == mark) ++end;
            if (mark != 0) AddCharMarks(s.Nodes, k, end, mark);
            k = end;
        }
        offset += n;
    } while (offset < length);
    return Step::Go;
}

// Stores the pieces of one line. bytes[0, count) are the line's bytes, or at least
// its first KeptUtf8Bytes; high: one of all its bytes is from 80h up.
Step StoreLine(Reader& r, const std::uint8_t* bytes, std::size_t count, bool high) {
    DecodedLine decoded;
    const std::uint8_t* text = bytes;
    const std::uint8_t* marks = nullptr;
    std::size_t length = std::min(count, KeptCharacters);
    // Only a line whose window holds such a byte reads differently in the two encodings.
    if (high && AnyHigh(bytes, std::min(count, LineWindowBytes))) {
        r.Slice.NonAscii = true;
        ReadHighLine(r, bytes, count, decoded);
        text = decoded.Codes;
        length = decoded.Length;
        if (decoded.Marked) marks = decoded.Marks;
    } else if (NeedsLineLayout(bytes, count)) {
        // Tabs become blanks up to the next tab stop; overstrike shows the character alone.
        DecodeDocumentLine(bytes, count, false, false, decoded);
        text = decoded.Codes;
        length = decoded.Length;
        if (decoded.Marked) marks = decoded.Marks;
    }
    // A first line carrying the title marker holds the menu title: it is never shown.
    static const std::uint8_t blank = ' ';
    if (r.FirstLine && std::memchr(text, TitleMarker, length) != nullptr) {
        text = &blank;
        length = 1;
        marks = nullptr;
    }
    r.FirstLine = false;
    return PutPieces(r.Slice, text, length, marks);
}

// A line that runs on past the stretch's end, its first bytes[0, count) in the
// buffer (at least its kept characters, and the stretch's bytes up to Reach): stored
// from them; the stretch after this one notes what the rest holds.
Step StoreOpenLine(Reader& r, const std::uint8_t* bytes, std::size_t count, bool high) {
    return Last(StoreLine(r, bytes, count, high));
}

// A line longer than the whole buffer, which holds its beginning: keeps its first
// bytes, reads on to its end (or to the stretch's Reach), and stores it. pos becomes the offset of the next line in the buffer.
Step StoreLongLine(Reader& r, LineSplit& split, std::size_t& pos, bool high) {
    std::uint8_t head[KeptUtf8Bytes];
    std::size_t headCount = std::min(r.Fill, KeptUtf8Bytes);
    std::memcpy(head, r.Buffer, headCount);
    // A block read again whose last pieces are this line's stops at its head: they come
    // from its first bytes alone (its window decides how it reads), and reading on to its
    // end would read the rest of an endless line once more.
    bool stored = false;
    if (r.Slice.PieceLimit >= 0) {
        const Step step = StoreLine(r, head, headCount, true);
        if (step != Step::Go || r.Slice.Pieces >= r.Slice.PieceLimit) return Step::End;
        stored = true;
    }
    auto store = [&] { return stored ? Step::Go : StoreLine(r, head, headCount, high); };
    for (;;) {
        if (r.Base + static_cast<std::int64_t>(r.Fill) >= r.Reach() && !r.Eof) {
            // The line runs on into the next stretch, which notes the rest.
            return Last(store());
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
        if (found.Length == 0) continue;
        pos = t;
        if (found.TextEnd) {
            Step step = store();
            r.Slice.EndedByCtrlZ = true;
            return Last(step);
        }
        pos = t + found.Length;
        break;
    }
    return store();
}

// Passes over the bytes from pos that belong to a line of the stretch before, which
// read them only up to this stretch's start: they are passed over here, up to the
// first line end or Reach (the line's encoding evidence lies in its first bytes, which
// the stretch before has). pos becomes the offset after that line end (split noting a CR
// that ended what was looked at); false when no line begins in the stretch.
bool PassLineRest(Reader& r, LineSplit& split, std::size_t& pos) {
    DocumentSlice& s = r.Slice;
    for (;;) {
        std::size_t limit = r.Fill;
        std::int64_t reach = r.Reach() - r.Base;
        if (reach < static_cast<std::int64_t>(limit)) limit = std::max<std::size_t>(pos, static_cast<std::size_t>(reach));
        bool more = false;
        const LineBreak found = NextLineBreak<RawBytes>(split, r.Buffer + pos, limit - pos, more);
        const std::size_t t = pos + found.At;
        if (found.Length > 0) {
            if (found.TextEnd) {
                s.EndedByCtrlZ = true;
                return false;
            }
            pos = t + found.Length;
            return r.Base + static_cast<std::int64_t>(t) < s.Bound;
        }
        // No line begins in the stretch.
        if (limit < r.Fill || r.Base + static_cast<std::int64_t>(r.Fill) >= r.Reach()) return false;
        if (!r.More(r.Fill)) return false;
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
    ++s.Evidence.Valid;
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
    s.Pieces += static_cast<std::int64_t>(count);
    if (s.CountOnly) return Step::Go;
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

// Notes a checkpoint at the line beginning at offset when enough pieces lie behind the
// last one (the first line of the stretch always gets one); false when the index does not
// fit the free memory.
bool NoteCheckpoint(Reader& r, std::int64_t offset) {
    DocumentSlice& s = r.Slice;
    CheckpointList& list = s.Checkpoints;
    if (list.Count > 0 && s.Pieces - list.Items[list.Count - 1].Piece < s.CheckpointEvery) return true;
    if (list.Count == list.Capacity && !GrowCheckpoints(list)) {
        s.Overflow = true;
        if (s.Shared != nullptr) s.Shared->Stop.store(true);
        return false;
    }
    list.Items[list.Count++] = {offset, s.Pieces};
    return true;
}

// Reads the stretch's lines.
Step ReadStretch(Reader& r) {
    DocumentSlice& s = r.Slice;
    std::size_t pos = 0;
    r.FirstLine = s.Begin == 0;
    if (!(s.Begin > 0 ? FindFirstLine(r, pos) : StartAtTextBegin(r))) return Step::End;
    LineSplit split;
    for (;;) {
        if (r.Base + static_cast<std::int64_t>(pos) >= s.Bound) return Step::End;  // the next stretch's line
        if (s.PieceLimit >= 0 && s.Pieces >= s.PieceLimit) return Step::End;      // all a block needs
        if (pos == r.Fill) {
            if (!r.More(pos)) return Step::End;  // the text ends with a line end
            pos = 0;
        }
        if (s.Checkpointing && !NoteCheckpoint(r, r.Base + static_cast<std::int64_t>(pos))) return Step::End;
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
    slice.Nodes.ChunkHint = expected > 0 ? static_cast<std::size_t>(expected + expected / 16 + 4096) : 0;
    Reader reader{slice, buffer, capacity};
    ReadStretch(reader);
    if (!slice.CountOnly) {
        FinishArena(slice.Nodes);
        if (slice.Trim) TrimArena(slice.Nodes);
    }
    // The stretches read after this one guess from its evidence too.
    if (slice.Shared != nullptr && slice.Decoding == SliceDecoding::Provisional) {
        slice.Shared->Valid.fetch_add(slice.Evidence.Valid, std::memory_order_relaxed);
        slice.Shared->Malformed.fetch_add(slice.Evidence.Malformed, std::memory_order_relaxed);
    }
}
