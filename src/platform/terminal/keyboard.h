// The keys (KeyCode) for what a terminal's keyboard sends: typed characters, the
// named keys (cursor block, function keys) with their Shift, Ctrl and Alt forms, and
// Alt+character. KeyNone is a key the PC has no code for (it is ignored). Fixed
// tables, no terminal knowledge.
#pragma once

#include "platform/console/keys.h"

// Modifier bits, as the xterm key protocol counts them (its parameter is 1 + these).
constexpr unsigned ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

// The keys a terminal names by an escape sequence.
enum class TerminalKey {
    Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
    Begin,     // the keypad's middle key (5 without NumLock)
    BackTab,   // Shift+Tab
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The PC code of a named key with modifiers, as the PC keyboard gives it: Alt before
// Ctrl before Shift; Shift with a cursor key is the key itself.
KeyCode TerminalKeyCode(TerminalKey key, unsigned modifiers);

// The function key F1 + n (n from 0).
constexpr TerminalKey FunctionKey(int n) { return static_cast<TerminalKey>(static_cast<int>(TerminalKey::F1) + n); }

// The PC code of a typed character (a Unicode character): ASCII and controls as they
// are, DEL as Backspace, a character of code page 437 its code; KeyNone otherwise.
KeyCode CharacterCode(char32_t ch);

// The PC code of Alt with a typed character: Alt+letter (either case), Alt+1 .. Alt+0,
// Alt+- and Alt+=; KeyNone for every other character.
KeyCode AltCharacterCode(char32_t ch);

// A character reported with its modifiers (the terminals' extended key reports):
// Alt as AltCharacterCode, Ctrl+letter 1..26, Shift+letter the capital; else the character.
KeyCode ModifiedCharacterCode(char32_t ch, unsigned modifiers);

// The scan code of a letter key (either case), or -1 for anything else.
int LetterScanCode(int ch);
