// Terminal keys to PC key codes: the translation table and Esc against Alt+letter.
#include <deque>
#include <vector>

#include <curses.h>
#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace {

CursesKey Char(int ch) { return {false, ch}; }
CursesKey Code(int keyCode) { return {true, keyCode}; }

// Runs a burst of ncurses keys through DecodeKeyPress the way the backend reads them
// (a given-back key is read next) and collects the PC codes it delivers.
std::vector<int> Decode(std::deque<CursesKey> input) {
    std::vector<int> codes;
    std::optional<CursesKey> back;
    auto readFollowing = [&input](CursesKey& next) {
        if (input.empty()) return false;
        next = input.front();
        input.pop_front();
        return true;
    };
    while (back || !input.empty()) {
        CursesKey first;
        if (back) {
            first = *back;
        } else {
            first = input.front();
            input.pop_front();
        }
        int code = DecodeKeyPress(first, readFollowing, back);
        if (code != KeyNone) codes.push_back(code);
    }
    return codes;
}

struct KeyCase {
    const char* Name;
    CursesKey Key;
    int Expected;
};

TEST(Keyboard, TranslatesEveryKindOfKey) {
    const KeyCase cases[] = {
        {"letter", Char('a'), 'a'},
        {"tilde", Char('~'), '~'},
        {"blank", Char(' '), ' '},
        {"a umlaut", Char(0xE4), 0x84},
        {"O umlaut", Char(0xD6), 0x99},
        {"sharp s", Char(0xDF), 0xE1},
        {"box piece", Char(0x2550), 0xCD},
        {"euro sign, not in 437", Char(0x20AC), KeyNone},
        {"C1 control", Char(0x9B), KeyNone},
        {"NUL", Char(0), KeyNone},
        {"Enter", Char(13), 13},
        {"keypad Enter", Code(KEY_ENTER), 13},
        {"Backspace key", Code(KEY_BACKSPACE), 8},
        {"DEL as Backspace", Char(127), 8},
        {"Ctrl+H", Char(8), 8},
        {"Tab", Char(9), 9},
        {"Ctrl+A", Char(1), 1},
        {"Ctrl+Z", Char(26), 26},
        {"F1", Code(KEY_F(1)), ExtendedKey(0x3B)},
        {"F2", Code(KEY_F(2)), ExtendedKey(0x3C)},
        {"F10", Code(KEY_F(10)), ExtendedKey(0x44)},
        {"F11", Code(KEY_F(11)), ExtendedKey(0x85)},
        {"F12", Code(KEY_F(12)), ExtendedKey(0x86)},
        {"Shift+F1", Code(KEY_F(13)), ExtendedKey(0x54)},
        {"Shift+F10", Code(KEY_F(22)), ExtendedKey(0x5D)},
        {"Ctrl+F1", Code(KEY_F(25)), ExtendedKey(0x5E)},
        {"Ctrl+F10", Code(KEY_F(34)), ExtendedKey(0x67)},
        {"Alt+F1", Code(KEY_F(49)), ExtendedKey(0x68)},
        {"Alt+F10", Code(KEY_F(58)), ExtendedKey(0x71)},
        {"Ctrl+Shift+F1 has no PC code", Code(KEY_F(37)), KeyNone},
        {"Home", Code(KEY_HOME), ExtendedKey(0x47)},
        {"Up", Code(KEY_UP), ExtendedKey(0x48)},
        {"PgUp", Code(KEY_PPAGE), ExtendedKey(0x49)},
        {"Left", Code(KEY_LEFT), ExtendedKey(0x4B)},
        {"Right", Code(KEY_RIGHT), ExtendedKey(0x4D)},
        {"End", Code(KEY_END), ExtendedKey(0x4F)},
        {"Down", Code(KEY_DOWN), ExtendedKey(0x50)},
        {"PgDn", Code(KEY_NPAGE), ExtendedKey(0x51)},
        {"Ins", Code(KEY_IC), ExtendedKey(0x52)},
        {"Del", Code(KEY_DC), ExtendedKey(0x53)},
        {"mouse event", Code(KEY_MOUSE), KeyNone},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateKey(c.Key), c.Expected) << c.Name;
}

TEST(Keyboard, AltLetterGivesTheLetterKeysScanCode) {
    const std::pair<char, int> letters[] = {{'q', 0x10}, {'p', 0x19}, {'a', 0x1E}, {'d', 0x20},
                                            {'l', 0x26}, {'z', 0x2C}, {'m', 0x32}, {'Y', 0x15}};
    for (auto [letter, scan] : letters)
        EXPECT_EQ(Decode({Char(27), Char(letter)}), std::vector<int>{ExtendedKey(scan)}) << letter;
}

struct BurstCase {
    const char* Name;
    std::deque<CursesKey> Input;
    std::vector<int> Expected;
};

TEST(Keyboard, EscAloneOrFollowedByAnotherKey) {
    const BurstCase cases[] = {
        {"lone Esc", {Char(27)}, {27}},
        {"Esc then a digit", {Char(27), Char('1')}, {27, '1'}},
        {"Esc then an arrow", {Char(27), Code(KEY_UP)}, {27, ExtendedKey(0x48)}},
        {"two Esc", {Char(27), Char(27)}, {27, 27}},
        {"two Esc and a letter: Esc, then Alt+letter", {Char(27), Char(27), Char('x')}, {27, ExtendedKey(0x2D)}},
        {"Esc then an umlaut", {Char(27), Char(0xFC)}, {27, 0x81}},
        {"letter then Esc", {Char('f'), Char(27)}, {'f', 27}},
        {"ignored key between", {Char('a'), Char(0x20AC), Char('b')}, {'a', 'b'}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.Input), c.Expected) << c.Name;
}

}  // namespace
