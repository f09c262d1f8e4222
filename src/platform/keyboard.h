// Keyboard translation: what ncurses delivers for a key press (a wide character or a
// KEY_* code) becomes the PC's code as the console expects it, a character 0..255 or
// ExtendedKey(scan code). Pure and table-driven, so every key is a unit test.
#pragma once

#include <functional>
#include <optional>

#include "platform/console.h"

// One result of get_wch: a wide character, or a KEY_* code when IsKeyCode is set.
struct CursesKey {
    bool IsKeyCode = false;
    int Value = 0;
};

// The PC code of a key; KeyNone for a key the PC has no code for (it is ignored).
// Esc itself gives 27; whether it starts Alt+letter is DecodeAltKey's question.
int TranslateKey(CursesKey key);

// The PC code of Alt+letter when Esc was followed at once by this key; KeyNone when
// the pair is not Alt+letter (then Esc counts alone and this key is read on its own).
int DecodeAltKey(CursesKey next);

// The PC code of the key press that begins with `first`. After Esc, readFollowing is
// asked for a key that is already there (it must not wait): a letter makes Alt+letter;
// any other key goes back through giveBack, to be read next, and Esc counts alone.
// KeyNone for a key that has no PC code.
int DecodeKeyPress(CursesKey first, const std::function<bool(CursesKey&)>& readFollowing,
                   std::optional<CursesKey>& giveBack);

// The scan code of a letter key (either case), or -1 for anything else.
int LetterScanCode(int ch);
