// Reading one stretch of a document file into nodes: the lines that begin in it, cut
// as the store wants them, with the encoding decided on the way. A whole document is
// one stretch, or several read by threads at once and joined in file order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files/text_stream.h"
#include "platform/text/document_line.h"
#include "viewer/viewer_state.h"

// How a stretch decodes lines that hold bytes from 80h up.
enum class SliceDecoding : std::uint8_t {
    Provisional,  // as UTF-8 while the evidence seen so far allows it, else as code page 437
    Utf8,         // as UTF-8, a malformed byte as its code page 437 glyph
    Cp437,        // as code page 437 bytes, unchanged
};

// The most stretches one load is cut into.
constexpr int MaxSlicesPerLoad = 256;

// What the stretches of one load share.
struct SliceShared {
    std::atomic<bool> Stop{false};  // give up: a signal, an overflow or a failure elsewhere
    // The evidence of the stretches read so far, for the provisional guess of the others.
    std::atomic<std::uint64_t> Valid{0}, Malformed{0};
};

struct DocumentSlice {
    // Input.
    const TextStream* Stream = nullptr;
    std::int64_t Begin = 0;   // the stretch holds the lines that begin in [Begin, Bound)
    std::int64_t Bound = 0;
    std::int64_t End = 0;     // the file's size when it was opened: nothing beyond is read
    std::uint8_t WrapWidth = 70;
    SliceDecoding Decoding = SliceDecoding::Provisional;
    SliceShared* Shared = nullptr;
    // Called now and then while reading; returns true to give up. None: never.
    bool (*Poll)() = nullptr;
    bool CountOnly = false;      // count the pieces instead of storing them
    bool Trim = true;            // give the unused pages behind the last node back
    bool Checkpointing = false;  // note checkpoints in Checkpoints
    // Pieces between two checkpoints, at least: one is noted at the first line that
    // begins after so many.
    std::int64_t CheckpointEvery = 2048;
    // Stop once this many pieces are stored (-1: no limit): a block read again, whose
    // pieces are counted already.
    std::int64_t PieceLimit = -1;
    // Output.
    std::int64_t Pieces = 0;    // pieces stored or counted
    CheckpointList Checkpoints;  // the first at the stretch's first line; given back by the caller
    NodeArena Nodes;            // finished when Run returns
    bool NonAscii = false;      // a byte from 80h up lies in the stretch
    Utf8Evidence Evidence;      // what its lines' bytes from 80h up say about the encoding
    bool UsedUtf8 = false;      // a stored piece depends on reading it as UTF-8
    bool UsedCp437 = false;     // a stored piece depends on reading it as code page 437
    bool EndedByCtrlZ = false;  // a Ctrl-Z ended the text in this stretch
    bool Overflow = false;      // a node did not fit the free memory
    bool OutOfMemory = false;   // the system refused a chunk
    bool Stopped = false;       // given up before the end
    int IoError = 0;            // the DOS error of a failed read
};

// Reads the stretch into slice.Nodes through the buffer (capacity bytes, at least
// a few KiB). A stretch reads its own bytes and at most about a kilobyte beyond
// Bound: a line that runs on past Bound is stored from its first characters, and the
// stretch after it notes what the rest of that line holds, so every byte of the file
// is read about once. A provisional stretch reads each line in the encoding that the
// evidence seen so far points to; the load then decides for the whole text and reads
// again a stretch that used the other one.
void RunSlice(DocumentSlice& slice, std::uint8_t* buffer, std::size_t capacity);

// True when the stretch went wrong: an overflow, a refused chunk, given up, a read error.
inline bool SliceTroubled(const DocumentSlice& slice) {
    return slice.Overflow || slice.OutOfMemory || slice.Stopped || slice.IoError != 0;
}

// True when the stretch's pieces are those of the whole file read in the encoding
// decided (utf8: as UTF-8).
inline bool SliceAgrees(const DocumentSlice& slice, bool utf8) {
    return utf8 ? !slice.UsedCp437 : !slice.UsedUtf8;
}
