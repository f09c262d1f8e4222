// Reading a descriptor to its end into accounted page blocks, decoded on the way.
#include "platform/files/held_text.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"

namespace {

// The file's bytes are read this many at a time.
constexpr std::size_t InputBytes = 64 << 10;
// Blocks of text grow from the first size by doubling up to the last.
constexpr std::size_t FirstBlockBytes = 64 << 10;
constexpr std::size_t LargestBlockBytes = 8 << 20;
// The most working memory a decoder may take (the window of xz or zstd): every preset of
// the formats' tools fits (xz -9 needs 65 MiB, zstd --ultra -22 128 MiB), and a small
// file that names a window of gigabytes is refused as too large.
constexpr std::int64_t DecoderMemoryMost = 256 << 20;
// The longest wait in a pipe between two safe points.
constexpr int PipeWaitMs = 50;

// Room for more text: the last block's free part, a new block when it is full. False
// when the memory left does not hold the new block.
bool MakeRoom(HeldText& held) {
    if (!held.Blocks.empty() && held.Blocks.back().Fill < held.Blocks.back().Room) return true;
    std::size_t room = held.Blocks.empty() ? FirstBlockBytes : std::min(held.Blocks.back().Room * 2, LargestBlockBytes);
    if (static_cast<std::int64_t>(room) > FreeMemory()) return false;
    auto* bytes = static_cast<std::uint8_t*>(TryAllocatePages(room));
    if (bytes == nullptr) return false;
    held.Blocks.push_back({bytes, held.Size, room, 0});
    return true;
}

// Waits until the descriptor has bytes (or its end) to read; a signal meanwhile is
// acted on. A file never waits.
void WaitForInput(int fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        int ready = poll(fds, count, PipeWaitMs);
        if (ready < 0 && errno != EINTR) return;  // the read says what is wrong
        if (ready != 0 && count == 2 && fds[1].revents != 0) ClearWakeups();
        SafePoint();
        if (ready > 0 && fds[0].revents != 0) return;
    }
}

// Reads what comes next into in[fill, capacity); 0 at the end, -1 after a failure.
long ReadInput(int fd, std::uint8_t* in, std::size_t room) {
    for (;;) {
        WaitForInput(fd);
        ssize_t n = read(fd, in, room);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// Room for more text under the limit and in the memory left; false when the text must
// not grow any more (outcome says why: cut at the limit, or too large).
bool RoomToGrow(HeldText& held, std::int64_t limit, HoldOutcome& outcome) {
    if (held.Size >= limit) {
        outcome.Cut = true;
        return false;
    }
    if (!MakeRoom(held)) {
        outcome.Result = HoldResult::TooLarge;
        return false;
    }
    return true;
}

// Keeps bytes as text, as far as the limit and the memory let it; false when the text
// must not grow any more (outcome says why).
bool Keep(HeldText& held, const std::uint8_t* bytes, std::size_t count, std::int64_t limit, HoldOutcome& outcome) {
    while (count > 0) {
        if (!RoomToGrow(held, limit, outcome)) return false;
        HeldText::Block& block = held.Blocks.back();
        std::size_t take = std::min({count, block.Room - block.Fill, static_cast<std::size_t>(limit - held.Size)});
        std::memcpy(block.Bytes + block.Fill, bytes, take);
        block.Fill += take;
        held.Size += static_cast<std::int64_t>(take);
        bytes += take;
        count -= take;
    }
    return true;
}

// Decodes in[0, count) into the held text; used tells how much was taken. False when
// the text must not grow any more or the decoder has stopped.
bool KeepDecoded(HeldText& held, TextDecoder& decoder, const std::uint8_t* in, std::size_t count, bool inputEnd,
                 std::size_t& used, std::int64_t limit, HoldOutcome& outcome) {
    used = 0;
    for (;;) {
        if (!RoomToGrow(held, limit, outcome)) return false;
        HeldText::Block& block = held.Blocks.back();
        const std::size_t room = std::min(block.Room - block.Fill, static_cast<std::size_t>(limit - held.Size));
        std::size_t took = 0, made = 0;
        DecodeSome(decoder, in + used, count - used, inputEnd, block.Bytes + block.Fill, room, took, made);
        used += took;
        block.Fill += made;
        held.Size += static_cast<std::int64_t>(made);
        if (decoder.Status == DecodeStatus::Damaged) outcome.Result = HoldResult::Damaged;
        if (decoder.Status == DecodeStatus::TooLarge) outcome.Result = HoldResult::TooLarge;
        if (decoder.Status != DecodeStatus::Going) return false;
        // The decoder wants more of the file: all of this is taken, or the rest is too
        // short to go on with.
        if (made < room) return true;
        SafePoint();
    }
}

// Gives every block back.
void ReleaseHeld(HeldText& held) {
    for (HeldText::Block& block : held.Blocks) ReleasePages(block.Bytes, block.Room);
    held.Blocks.clear();
    held.Size = 0;
}

// Gives the pages of the last block beyond its text back.
void TrimLast(HeldText& held) {
    if (held.Blocks.empty()) return;
    HeldText::Block& block = held.Blocks.back();
    if (block.Fill == 0) {
        ReleasePages(block.Bytes, block.Room);
        held.Blocks.pop_back();
        return;
    }
    ShrinkPages(block.Bytes, block.Room, block.Fill);
    block.Room = block.Fill;
}

}  // namespace

HeldText::~HeldText() { ReleaseHeld(*this); }

HoldOutcome HoldText(int fd, HeldText& held, std::int64_t limit) {
    HoldOutcome outcome;
    std::vector<std::uint8_t> in(InputBytes);
    std::size_t fill = 0;
    bool ended = false, failed = false;
    // The first bytes tell the format; a pipe may deliver them one at a time.
    // Reads more behind what is there; notes the end or a failure.
    auto readMore = [&] {
        long n = ReadInput(fd, in.data() + fill, in.size() - fill);
        if (n <= 0) {
            ended = true;
            failed = n < 0;
        } else {
            fill += static_cast<std::size_t>(n);
        }
    };
    while (fill < CompressionMagicBytes && !ended) readMore();
    TextDecoder decoder;
    const Compression format = CompressionOf(in.data(), fill);
    const bool decoding = StartDecoder(decoder, format, std::min(FreeMemory() / 2, DecoderMemoryMost));
    if (decoding) outcome.Format = format;
    bool going = true;
    while (going) {
        SafePoint();
        std::size_t used = fill;
        if (decoding) going = KeepDecoded(held, decoder, in.data(), fill, ended, used, limit, outcome);
        else going = Keep(held, in.data(), fill, limit, outcome);
        // What the decoder left (a cut sequence) goes to the front, more is read behind it.
        std::memmove(in.data(), in.data() + used, fill - used);
        fill -= used;
        if (!going || (ended && (!decoding || fill == 0 || used == 0))) break;
        if (!ended) readMore();
    }
    // A decoder still going at the end, within a member, has met a file that ends too soon.
    if (decoding && decoder.Status == DecodeStatus::Going && !decoder.MemberEnded && !outcome.Cut &&
        outcome.Result == HoldResult::Whole)
        outcome.Result = HoldResult::Damaged;
    EndDecoder(decoder);
    if (failed && outcome.Result == HoldResult::Whole) outcome.Result = HoldResult::Damaged;
    if (outcome.Result == HoldResult::TooLarge) ReleaseHeld(held);
    else TrimLast(held);
    return outcome;
}

std::size_t CopyHeld(const HeldText& held, std::int64_t offset, void* into, std::size_t count) {
    if (offset < 0 || offset >= held.Size) return 0;
    auto block = std::upper_bound(held.Blocks.begin(), held.Blocks.end(), offset,
                                  [](std::int64_t at, const HeldText::Block& b) { return at < b.Start; });
    --block;
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t copied = 0;
    while (copied < count && block != held.Blocks.end()) {
        const std::size_t from = static_cast<std::size_t>(offset - block->Start);
        if (from < block->Fill) {
            const std::size_t take = std::min(count - copied, block->Fill - from);
            std::memcpy(out + copied, block->Bytes + from, take);
            copied += take;
            offset += static_cast<std::int64_t>(take);
        }
        ++block;
    }
    return copied;
}
