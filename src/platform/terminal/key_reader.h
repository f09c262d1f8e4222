// The terminal's bytes, with the times they arrived, to PC keys in order: the clock
// around the key decoder. A sequence's bytes may come up to the Esc delay apart each; a
// bracketed paste (or a long control string) whose end never comes is given up; and no
// key is ever dropped, because the caller reads only as many bytes as there is room for.
// No input or output here: the caller reads the terminal and keeps the time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/key_decoder.h"

// Times are microseconds of a steady clock.
using InputTime = std::int64_t;

// A paste or control string whose end has not come this long after its start is given
// up at the next pause in the input (no byte for the Esc delay).
constexpr InputTime PasteGiveUpUs = 1'000'000;
constexpr InputTime EscapeDelayUs = EscapeDelayMs * 1000;

struct KeyReader {
    KeyDecoder Decoder;
    std::array<char, 1024> Bytes{};  // read, not decoded yet (an unfinished sequence)
    std::size_t Count = 0;
    // Decoded keys not handed out yet. Twice the byte buffer, so that once the keys are
    // taken there is always room for a whole buffer of bytes.
    std::array<int, 2048> Keys{};
    std::size_t KeyHead = 0, KeyCount = 0;
    InputTime LastByteAt = 0;   // when the last bytes arrived
    InputTime SwallowSince = 0; // when the paste or control string being dropped began
};

// A fresh reader for UTF-8 or single-byte characters.
void StartKeyReader(KeyReader& reader, bool utf8);

// How many bytes may be read now: each byte makes at most one key, so reading that many
// can never overflow the keys. 0 while the program is behind (read nothing then).
std::size_t KeyReaderRoom(const KeyReader& reader);

// Bytes that arrived at `now` (at most KeyReaderRoom of them).
void FeedKeyReader(KeyReader& reader, std::string_view bytes, InputTime now);

// Microseconds from `now` until time alone decides something (an unfinished sequence's
// Esc delay, a stale paste); 0 when that is due; -1 when nothing waits on the clock.
// The caller should look for new bytes first when it is due: they may finish the sequence.
InputTime KeyReaderWait(const KeyReader& reader, InputTime now);

// No byte came until `now`: decides an unfinished sequence whose Esc delay has passed,
// and gives up a paste or control string that is stale.
void AdvanceKeyReader(KeyReader& reader, InputTime now);

// The next key (a PC code), or KeyNone when none is decoded.
int NextReaderKey(KeyReader& reader);
