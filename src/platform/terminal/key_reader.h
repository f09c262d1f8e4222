// The terminal's bytes, with the times they arrived, to PC keys in order: the clock
// around the key decoder. A sequence's bytes may come up to the Esc delay apart each; a
// bracketed paste (or a long control string) whose end never comes is given up; and no
// key is ever dropped, because the caller reads only as many bytes as there is room for.
// The terminal's signal characters (Ctrl-C, Ctrl-\, Ctrl-Z), typed outside a paste, are
// taken out of the input and noted for the caller; inside a paste they are dropped with it.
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

// The signal characters, in the order of their array in the reader.
enum SignalKey : int { InterruptKey = 0, QuitKey = 1, SuspendKey = 2 };

struct KeyReader {
    KeyDecoder Decoder;
    std::array<char, 1024> Bytes{};  // read, not decoded yet (an unfinished sequence)
    std::size_t Count = 0;
    // Decoded keys not handed out yet. Twice the byte buffer, so that once the keys are
    // taken there is always room for a whole buffer of bytes.
    std::array<KeyCode, 2048> Keys{};
    std::size_t KeyHead = 0, KeyCount = 0;
    InputTime LastByteAt = 0;   // when the last bytes arrived
    InputTime SwallowSince = 0; // when the paste or control string being dropped began
    // The bytes of the terminal's interrupt, quit and suspend characters; -1 for none.
    std::array<int, 3> SignalCharacters = {-1, -1, -1};
    // Signal characters typed and not taken yet (SignalKey values), in order.
    std::array<int, 16> Signals{};
    std::size_t SignalCount = 0;
};

// A fresh reader for UTF-8 or single-byte characters.
void StartKeyReader(KeyReader& reader, bool utf8);

// The bytes that the terminal's interrupt, quit and suspend characters are (-1: none).
// Such a byte outside a paste is no key: it acts as its signal would, also in the middle
// of a key's sequence, which then goes on without it.
void SetSignalCharacters(KeyReader& reader, int interrupt, int quit, int suspend);

// The next signal character typed (a SignalKey), or -1 when none waits.
int NextSignalKey(KeyReader& reader);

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

// The next key, or KeyNone when none is decoded.
KeyCode NextReaderKey(KeyReader& reader);
