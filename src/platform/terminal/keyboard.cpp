// Terminal keys to PC key codes, through fixed tables.
#include "platform/terminal/keyboard.h"

#include <array>
#include <cstdint>

#include "platform/console/scan_codes.h"
#include "platform/text/cp437.h"

namespace {

// A cursor-block key's scan codes: plain (and with Shift), with Ctrl, with Alt;
// 0 where the PC keyboard has no code.
struct CursorKeyCodes {
    TerminalKey Key;
    std::uint8_t Plain, Ctrl, Alt;
};

constexpr std::array<CursorKeyCodes, 10> CursorKeys = {{
    {TerminalKey::Home, ScanHome, ScanCtrlHome, ScanAltHome},
    {TerminalKey::Up, ScanUp, ScanCtrlUp, ScanAltUp},
    {TerminalKey::PageUp, ScanPageUp, ScanCtrlPageUp, ScanAltPageUp},
    {TerminalKey::Left, ScanLeft, ScanCtrlLeft, ScanAltLeft},
    {TerminalKey::Right, ScanRight, ScanCtrlRight, ScanAltRight},
    {TerminalKey::End, ScanEnd, ScanCtrlEnd, ScanAltEnd},
    {TerminalKey::Down, ScanDown, ScanCtrlDown, ScanAltDown},
    {TerminalKey::PageDown, ScanPageDown, ScanCtrlPageDown, ScanAltPageDown},
    {TerminalKey::Insert, ScanInsert, ScanCtrlInsert, ScanAltInsert},
    {TerminalKey::Delete, ScanDelete, ScanCtrlDelete, ScanAltDelete},
}};

// Scan codes of F1 and of F11 (F2.., F12 follow) for each modifier.
struct FunctionKeyCodes {
    std::uint8_t First, Eleventh;
};
constexpr FunctionKeyCodes PlainF = {ScanF1, ScanF11}, ShiftF = {ScanShiftF1, ScanShiftF11};
constexpr FunctionKeyCodes CtrlF = {ScanCtrlF1, ScanCtrlF11}, AltF = {ScanAltF1, ScanAltF11};

bool HasAlt(unsigned modifiers) { return (modifiers & (ModAlt | ModMeta)) != 0; }

// F1..F12 with the strongest of Alt, Ctrl and Shift.
KeyCode FunctionKeyCode(TerminalKey key, unsigned modifiers) {
    int n = static_cast<int>(key) - static_cast<int>(TerminalKey::F1);
    bool alt = HasAlt(modifiers), ctrl = (modifiers & ModCtrl) != 0, shift = (modifiers & ModShift) != 0;
    const FunctionKeyCodes& codes = alt ? AltF : ctrl ? CtrlF : shift ? ShiftF : PlainF;
    return ExtendedKey(n < 10 ? codes.First + n : codes.Eleventh + n - 10);
}

// A cursor-block key with Alt or Ctrl (Shift gives the plain code); KeyNone for a key
// outside the block or a combination the PC keyboard lacks.
KeyCode CursorKeyCode(TerminalKey key, unsigned modifiers) {
    for (const auto& entry : CursorKeys) {
        if (entry.Key != key) continue;
        int scan = HasAlt(modifiers) ? entry.Alt : (modifiers & ModCtrl) != 0 ? entry.Ctrl : entry.Plain;
        return scan != 0 ? ExtendedKey(scan) : KeyNone;
    }
    return KeyNone;
}

}  // namespace

KeyCode TerminalKeyCode(TerminalKey key, unsigned modifiers) {
    if (key >= TerminalKey::F1) return FunctionKeyCode(key, modifiers);
    if (key == TerminalKey::BackTab) return modifiers & ~ModShift ? KeyNone : KeyShiftTab;
    if (key == TerminalKey::Begin) return KeyNone;
    return CursorKeyCode(key, modifiers);
}

KeyCode CharacterCode(char32_t ch) {
    if (ch == 127) return KeyBackspace;  // the Backspace key of most terminals
    if (ch >= 1 && ch < 128) return static_cast<int>(ch);  // controls and ASCII
    if (ch < 128) return KeyNone;        // NUL (Ctrl+Space)
    if (ch < 0xA0) return KeyNone;       // C1 controls
    int code = UnicodeToCp437(ch);
    return code >= 0x80 ? code : KeyNone;
}

KeyCode AltCharacterCode(char32_t ch) {
    int letter = LetterScanCode(static_cast<int>(ch));
    if (letter >= 0) return ExtendedKey(letter);
    if (ch >= '1' && ch <= '9') return ExtendedKey(ScanAlt1 + static_cast<int>(ch - '1'));
    if (ch == '0') return ExtendedKey(ScanAlt0);
    if (ch == '-') return ExtendedKey(ScanAltMinus);
    if (ch == '=') return ExtendedKey(ScanAltEquals);
    return KeyNone;
}

KeyCode ModifiedCharacterCode(char32_t ch, unsigned modifiers) {
    if (HasAlt(modifiers)) return AltCharacterCode(ch);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if ((modifiers & ModCtrl) && letter) return static_cast<int>(ch & 0x1F);
    if ((modifiers & ModShift) && ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 'A');
    return CharacterCode(ch);
}

int LetterScanCode(int ch) {
    if (ch >= 'a' && ch <= 'z') return ScanLetters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return ScanLetters[ch - 'A'];
    return -1;
}
