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

// A task run on the readers' threads for item `item` of RunTasks.
using ReaderTask = void (*)(StretchReader& reader, int item, void* argument);

// Reads the stretches with the readers: the first reader is this thread, the others run
// on workers where one starts. With watch, this thread reads the first stretch before
// any other and tries the early page after each stretch it has read.
void ReadAll(StretchReader* readers, int readerCount, DocumentSlice* const* slices, int count, SliceShared& shared,
             EarlyWatch* watch = nullptr);

// Runs task for each of the items [0, count) with the readers as ReadAll reads stretches:
// each thread takes the next item, this thread among them; a signal that ends the program
// sets shared.Stop, and the task gives up where ReaderMayGoOn says so.
void RunTasks(StretchReader* readers, int readerCount, int count, SliceShared& shared, ReaderTask task,
              void* argument);

// For a task: false when it is to give up (shared.Stop, or on this program's own thread a
// signal that ends the program); a stop or a resize is answered here on that thread.
bool ReaderMayGoOn(StretchReader& reader);
