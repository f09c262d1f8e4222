// Texts held in memory whole, because they cannot be read again where they lie: the
// text inside a compressed file, what a pipe delivers, a file whose size reads 0 until
// it is read (/proc, /sys). The memory is accounted and taken under the same rule as a
// document's lines: a text that does not fit the memory left is refused, not read on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files/compressed_text.h"

struct HeldText {
    struct Block {
        std::uint8_t* Bytes = nullptr;
        std::int64_t Start = 0;  // the text's offset of its first byte
        std::size_t Room = 0;  // bytes of the block
        std::size_t Fill = 0;  // bytes of text in it
    };
    std::vector<Block> Blocks;
    std::int64_t Size = 0;

    HeldText() = default;
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    ~HeldText();
};

enum class HoldResult : std::uint8_t {
    Whole,     // the whole text is held
    Damaged,   // the text up to a damage of the file (corrupt or cut compressed data, a read error)
    TooLarge,  // the text does not fit the memory left; nothing is held
};

struct HoldOutcome {
    HoldResult Result = HoldResult::Whole;
    Compression Format = Compression::None;  // the compression found
    bool Cut = false;                        // the text went on past the limit asked for
};

// Reads the descriptor from where it stands to its end into held (empty before),
// decoding it when its first bytes tell a compression whose library can be loaded.
// At most limit bytes of text are kept (Cut when more would come). Waits in a pipe
// without blocking signals: every wait and every chunk is a safe point.
HoldOutcome HoldText(int fd, HeldText& held, std::int64_t limit = INT64_MAX);

// Copies up to count bytes from offset on; returns how many (0 at the end).
std::size_t CopyHeld(const HeldText& held, std::int64_t offset, void* into, std::size_t count);
