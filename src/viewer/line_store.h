// The line store: reads a whole document into a chain of display lines cut to the
// window width, and frees it again.
#pragma once

#include <string_view>

#include "viewer/early_page.h"
#include "viewer/viewer_state.h"

// Pieces between two checkpoints of a file's index (a block read again at once); tests
// make it small so that blocks end everywhere.
extern std::int64_t PiecesPerCheckpoint;

// Reads the open Document into the store: a file is kept open and only an index of it
// kept (its pieces are read again where they are needed), a stream that cannot be read
// again is held in memory and closed. On a lack of memory shows the "Overflow-Error"
// dialog, sets Abort and leaves the store empty and the stream closed.
// A large file is read in stretches by several threads at once; with early, the first
// page of a file from a few hundred KiB on is shown as soon as its first stretch is read.
void LoadDocument(ViewerState& state, const EarlyPage* early = nullptr);

// LoadDocument with the file cut into the given number of stretches (1: one pass on
// this thread) and read through buffers of bufferBytes (at least a few KiB).
void LoadDocumentInStretches(ViewerState& state, int stretches, std::size_t bufferBytes,
                             const EarlyPage* early = nullptr);

// LoadDocument line by line through the stream's ReadLine, for a stream that is not a
// file (standard input).
void LoadDocumentByLines(ViewerState& state);

// Shows "Datei zu gross!" in the "Overflow-Error" dialog and waits for the space key.
void ShowOverflowDialog();

// Appends piece as the new last node, or shows the overflow dialog and sets Abort.
void AppendLine(ViewerState& state, std::string_view piece);

// Frees every node and the index of the store and closes the document if it is open;
// Head and Tail are none afterwards.
void ReleaseLineStore(ViewerState& state);
