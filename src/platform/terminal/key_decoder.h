// Terminal input to key presses: one pure function that decodes the bytes a terminal
// sends (characters in UTF-8, the escape sequences of the common terminals, Esc and
// Alt+key) into keys (KeyCode). Escape sequences it does not know are swallowed
// whole. The caller (the key reader) keeps the bytes and the clock: an incomplete
// sequence is decoded again with more bytes, or as it stands once the short Esc delay has
// passed since its last byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console/keys.h"

// What the decoder carries from one call to the next.
struct KeyDecoder {
    bool Utf8 = true;        // characters arrive as UTF-8; else one byte each (Latin-1)
    bool InPaste = false;    // inside a bracketed paste: dropped up to its end marker
    bool InString = false;   // inside a long control string (OSC, DCS, ...): dropped up to its end
};

struct DecodedKey {
    KeyCode Key;      // the key, or KeyNone when the bytes make no key
    std::size_t Used; // bytes taken; 0 when they begin a sequence that is not complete yet
};

// How long an incomplete sequence (a lone Esc above all) waits for each next byte.
constexpr int EscapeDelayMs = 25;

// Longest control string kept whole; a longer one is dropped as it streams in.
constexpr std::size_t ControlStringLimit = 512;

// Decodes the key press at the start of bytes (not empty). With timedOut, no more
// bytes came within the Esc delay: whatever has arrived is decided now (a lone Esc is
// Esc, the start of an unfinished sequence is dropped) and Used is never 0.
DecodedKey DecodeKey(KeyDecoder& decoder, std::string_view bytes, bool timedOut);
