// The threads that read a load's stretches: each takes the next stretch from a shared
// queue, the program's own thread among them, which keeps answering signals meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/workers.h"
#include "viewer/document_slice.h"
#include "viewer/early_page.h"

struct StretchQueue;

// One reading thread: its buffer and the queue it takes stretches from.
struct StretchReader {
    StretchQueue* Queue = nullptr;  // set by ReadAll
    std::uint8_t* Buffer = nullptr;
    std::size_t Capacity = 0;
    bool OwnThread = false;  // this program's own thread, which looks at the signals
    Worker Thread;
};

// Reads the stretches with the readers: the first reader is this thread, the others run
// on workers where one starts. With watch, this thread reads the first stretch before
// any other and tries the early page after each stretch it has read.
void ReadAll(StretchReader* readers, int readerCount, DocumentSlice* const* slices, int count, SliceShared& shared,
             EarlyWatch* watch = nullptr);
