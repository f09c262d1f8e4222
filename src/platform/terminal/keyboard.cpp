// Terminal keys to PC key codes, through fixed tables.
#include "platform/terminal/keyboard.h"

#include <array>
#include <cstdint>

#include "platform/text/cp437.h"

namespace {

// A cursor-block key's scan codes: plain (and with Shift), with Ctrl, with Alt;
// 0 where the PC keyboard has no code.
struct CursorKeyCodes {
    TerminalKey Key;
    std::uint8_t Plain, Ctrl, Alt;
};

constexpr std::array<CursorKeyCodes, 10> CursorKeys = {{
    {TerminalKey::Home, 0x47, 0x77, 0x97},
    {TerminalKey::Up, 0x48, 0x8D, 0x98},
    {TerminalKey::PageUp, 0x49, 0x84, 0x99},
    {TerminalKey::Left, 0x4B, 0x73, 0x9B},
    {TerminalKey::Right, 0x4D, 0x74, 0x9D},
    {TerminalKey::End, 0x4F, 0x75, 0x9F},
    {TerminalKey::Down, 0x50, 0x91, 0xA0},
    {TerminalKey::PageDown, 0x51, 0x76, 0xA1},
    {TerminalKey::Insert, 0x52, 0x92, 0xA2},
    {TerminalKey::Delete, 0x53, 0x93, 0xA3},
}};

// Scan codes of F1 and of F11 (F2.., F12 follow) for each modifier.
struct FunctionKeyCodes {
    std::uint8_t First, Eleventh;
};
constexpr FunctionKeyCodes PlainF = {0x3B, 0x85}, ShiftF = {0x54, 0x87}, CtrlF = {0x5E, 0x89}, AltF = {0x68, 0x8B};

// Scan codes of the letter keys a..z.
constexpr std::array<std::uint8_t, 26> LetterScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

bool HasAlt(unsigned modifiers) { return (modifiers & (ModAlt | ModMeta)) != 0; }

}  // namespace

int TerminalKeyCode(TerminalKey key, unsigned modifiers) {
    bool alt = HasAlt(modifiers), ctrl = (modifiers & ModCtrl) != 0, shift = (modifiers & ModShift) != 0;
    if (key >= TerminalKey::F1) {
        int n = static_cast<int>(key) - static_cast<int>(TerminalKey::F1);
        const FunctionKeyCodes& codes = alt ? AltF : ctrl ? CtrlF : shift ? ShiftF : PlainF;
        return ExtendedKey(n < 10 ? codes.First + n : codes.Eleventh + n - 10);
    }
    if (key == TerminalKey::BackTab) return modifiers & ~ModShift ? KeyNone : ExtendedKey(0x0F);
    if (key == TerminalKey::Begin) return KeyNone;
    for (const auto& entry : CursorKeys) {
        if (entry.Key != key) continue;
        int scan = alt ? entry.Alt : ctrl ? entry.Ctrl : entry.Plain;
        return scan != 0 ? ExtendedKey(scan) : KeyNone;
    }
    return KeyNone;
}

int CharacterCode(char32_t ch) {
    if (ch == 127) return 8;             // the Backspace key of most terminals
    if (ch >= 1 && ch < 128) return static_cast<int>(ch);  // controls and ASCII
    if (ch < 128) return KeyNone;        // NUL (Ctrl+Space)
    if (ch < 0xA0) return KeyNone;       // C1 controls
    int code = UnicodeToCp437(ch);
    return code >= 0x80 ? code : KeyNone;
}

int AltCharacterCode(char32_t ch) {
    int letter = LetterScanCode(static_cast<int>(ch));
    if (letter >= 0) return ExtendedKey(letter);
    if (ch >= '1' && ch <= '9') return ExtendedKey(0x78 + static_cast<int>(ch - '1'));
    if (ch == '0') return ExtendedKey(0x81);
    if (ch == '-') return ExtendedKey(0x82);
    if (ch == '=') return ExtendedKey(0x83);
    return KeyNone;
}

int ModifiedCharacterCode(char32_t ch, unsigned modifiers) {
    if (HasAlt(modifiers)) return AltCharacterCode(ch);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if ((modifiers & ModCtrl) && letter) return static_cast<int>(ch & 0x1F);
    if ((modifiers & ModShift) && ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 'A');
    return CharacterCode(ch);
}

int LetterScanCode(int ch) {
    if (ch >= 'a' && ch <= 'z') return LetterScans[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return LetterScans[ch - 'A'];
    return -1;
}
