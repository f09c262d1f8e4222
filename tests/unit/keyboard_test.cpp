// The PC's codes for typed characters and for the named keys with their modifiers.
#include <gtest/gtest.h>

#include "platform/terminal/keyboard.h"

namespace {

// CharacterCode takes a Unicode code point and returns its byte in code page 437, so U+00E4 gives
// 0x84. It must not take the input for a 437 byte: 0x9B is a control in Unicode and gives KeyNone,
// although 437 has a printable character at that place. NUL gives KeyNone as well, and DEL is
// folded onto 8, the code Ctrl+H has.
TEST(Keyboard, TypedCharactersGiveTheirPcCodes) {
    const std::pair<const char*, std::pair<char32_t, int>> cases[] = {
        {"letter", {'a', 'a'}},
        {"tilde", {'~', '~'}},
        {"blank", {' ', ' '}},
        {"a umlaut", {0xE4, 0x84}},
        {"O umlaut", {0xD6, 0x99}},
        {"sharp s", {0xDF, 0xE1}},
        {"box piece", {0x2550, 0xCD}},
        {"no-break space", {0xA0, 0xFF}},
        {"euro sign, not in 437", {0x20AC, KeyNone}},
        {"C1 control", {0x9B, KeyNone}},
        {"NUL", {0, KeyNone}},
        {"Enter", {13, 13}},
        {"DEL as Backspace", {127, 8}},
        {"Ctrl+H", {8, 8}},
        {"Tab", {9, 9}},
        {"Ctrl+A", {1, 1}},
        {"Ctrl+S", {19, 19}},
        {"Ctrl+Z", {26, 26}},
        {"Esc", {27, 27}},
    };
    // The row's name goes into the failure message, because the codes alone would not tell which
    // row failed.
    for (const auto& [name, c] : cases) EXPECT_EQ(CharacterCode(c.first), c.second) << name;
}

// One modifier decides the code when several are held: Alt goes before Ctrl, and Ctrl before
// Shift. F2 with Alt and Ctrl gives 0x69, one past Alt+F1 at 0x68; with Ctrl and Shift it gives
// 0x5F, one past Ctrl+F1 at 0x5E. F1 to F10 run on without a gap from 0x3B, but F11 and F12 stand
// apart at 0x85 and 0x86, so a plain offset from F1 fails for them.
TEST(Keyboard, NamedKeysWithModifiers) {
    struct Case {
        const char* Name;
        TerminalKey Key;
        // A set of Mod bits joined with |; 0 means the key alone.
        unsigned Modifiers;
        // Either an ExtendedKey value or KeyNone, for combinations the PC has no code for.
        int Expected;
    };
    // Shift changes the function keys but not the cursor keys: Shift+Up stays 0x48, while Shift+F1
    // moves from 0x3B to 0x54.
    const Case cases[] = {
        {"F1", TerminalKey::F1, 0, ExtendedKey(0x3B)},
        {"F2", TerminalKey::F2, 0, ExtendedKey(0x3C)},
        {"F10", TerminalKey::F10, 0, ExtendedKey(0x44)},
        {"F11", TerminalKey::F11, 0, ExtendedKey(0x85)},
        {"F12", TerminalKey::F12, 0, ExtendedKey(0x86)},
        {"Shift+F1", TerminalKey::F1, ModShift, ExtendedKey(0x54)},
        {"Shift+F10", TerminalKey::F10, ModShift, ExtendedKey(0x5D)},
        {"Shift+F12", TerminalKey::F12, ModShift, ExtendedKey(0x88)},
        {"Ctrl+F1", TerminalKey::F1, ModCtrl, ExtendedKey(0x5E)},
        {"Ctrl+F10", TerminalKey::F10, ModCtrl, ExtendedKey(0x67)},
        {"Alt+F1", TerminalKey::F1, ModAlt, ExtendedKey(0x68)},
        {"Meta+F1 counts as Alt", TerminalKey::F1, ModMeta, ExtendedKey(0x68)},
        {"Alt+F10", TerminalKey::F10, ModAlt, ExtendedKey(0x71)},
        {"Alt+F12", TerminalKey::F12, ModAlt, ExtendedKey(0x8C)},
        {"Alt before Ctrl", TerminalKey::F2, ModAlt | ModCtrl, ExtendedKey(0x69)},
        {"Ctrl before Shift", TerminalKey::F2, ModCtrl | ModShift, ExtendedKey(0x5F)},
        {"Home", TerminalKey::Home, 0, ExtendedKey(0x47)},
        {"Up", TerminalKey::Up, 0, ExtendedKey(0x48)},
        {"PgUp", TerminalKey::PageUp, 0, ExtendedKey(0x49)},
        {"Left", TerminalKey::Left, 0, ExtendedKey(0x4B)},
        {"Right", TerminalKey::Right, 0, ExtendedKey(0x4D)},
        {"End", TerminalKey::End, 0, ExtendedKey(0x4F)},
        {"Down", TerminalKey::Down, 0, ExtendedKey(0x50)},
        {"PgDn", TerminalKey::PageDown, 0, ExtendedKey(0x51)},
        {"Ins", TerminalKey::Insert, 0, ExtendedKey(0x52)},
        {"Del", TerminalKey::Delete, 0, ExtendedKey(0x53)},
        {"Shift+Up is Up", TerminalKey::Up, ModShift, ExtendedKey(0x48)},
        {"Shift+PgDn is PgDn", TerminalKey::PageDown, ModShift, ExtendedKey(0x51)},
        {"Ctrl+Left", TerminalKey::Left, ModCtrl, ExtendedKey(0x73)},
        {"Ctrl+Right", TerminalKey::Right, ModCtrl, ExtendedKey(0x74)},
        {"Ctrl+End", TerminalKey::End, ModCtrl, ExtendedKey(0x75)},
        {"Ctrl+PgDn", TerminalKey::PageDown, ModCtrl, ExtendedKey(0x76)},
        {"Ctrl+Home", TerminalKey::Home, ModCtrl, ExtendedKey(0x77)},
        {"Ctrl+PgUp", TerminalKey::PageUp, ModCtrl, ExtendedKey(0x84)},
        {"Ctrl+Up", TerminalKey::Up, ModCtrl, ExtendedKey(0x8D)},
        {"Ctrl+Ins", TerminalKey::Insert, ModCtrl, ExtendedKey(0x92)},
        {"Alt+Up", TerminalKey::Up, ModAlt, ExtendedKey(0x98)},
        {"Alt+Del", TerminalKey::Delete, ModAlt, ExtendedKey(0xA3)},
        {"Shift+Tab", TerminalKey::BackTab, ModShift, ExtendedKey(0x0F)},
        {"Alt+Shift+Tab has no code", TerminalKey::BackTab, ModAlt | ModShift, KeyNone},
        {"keypad 5 has no code", TerminalKey::Begin, 0, KeyNone},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalKeyCode(c.Key, c.Modifiers), c.Expected) << c.Name;
}

// The letter codes follow the rows of a US keyboard, not the alphabet: q to p are 0x10 to 0x19, so
// Y, the sixth key of that row, is 0x10 + 5 = 0x15. The capital in that row shows that Alt takes
// either case. In the digits 0 comes after 9, at 0x81, just before minus and equals.
TEST(Keyboard, AltWithACharacterHasACodeOnlyForLettersDigitsMinusAndEquals) {
    const std::pair<char32_t, int> cases[] = {
        {'q', ExtendedKey(0x10)}, {'p', ExtendedKey(0x19)}, {'a', ExtendedKey(0x1E)}, {'d', ExtendedKey(0x20)},
        {'l', ExtendedKey(0x26)}, {'z', ExtendedKey(0x2C)}, {'m', ExtendedKey(0x32)}, {'Y', ExtendedKey(0x15)},
        {'1', ExtendedKey(0x78)}, {'9', ExtendedKey(0x80)}, {'0', ExtendedKey(0x81)}, {'-', ExtendedKey(0x82)},
        {'=', ExtendedKey(0x83)}, {' ', KeyNone},           {'\r', KeyNone},          {'\t', KeyNone},
        {127, KeyNone},           {'.', KeyNone},           {'[', KeyNone},           {0xE4, KeyNone},
    };
    // The cast makes a failure print the character's number, which also works for Enter, Tab and
    // DEL.
    for (auto [ch, expected] : cases) EXPECT_EQ(AltCharacterCode(ch), expected) << static_cast<int>(ch);
}

TEST(Keyboard, CharactersReportedWithModifiers) {
    // Ctrl with a letter gives its place in the alphabet whichever case is reported: a is 1, and S
    // is 19 in the next check.
    EXPECT_EQ(ModifiedCharacterCode('a', ModCtrl), 1);
    EXPECT_EQ(ModifiedCharacterCode('S', ModCtrl), 19);
    EXPECT_EQ(ModifiedCharacterCode('a', ModShift), 'A');
    EXPECT_EQ(ModifiedCharacterCode('x', ModAlt), ExtendedKey(0x2D));
    // Alt with Enter has no code, as in AltCharacterCode, while Ctrl leaves Enter at 13.
    EXPECT_EQ(ModifiedCharacterCode(13, ModAlt), KeyNone);
    EXPECT_EQ(ModifiedCharacterCode(13, ModCtrl), 13);
    // With no modifier the character goes through the 437 table as a typed one does: U+00FC
    // becomes 0x81.
    EXPECT_EQ(ModifiedCharacterCode(0xFC, 0), 0x81);
}

}  // namespace
