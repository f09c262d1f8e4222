// Terminal keys to PC key codes, through fixed tables.
#include "platform/keyboard.h"

#include <array>

#include <curses.h>

#include "platform/cp437.h"

namespace {

// A KEY_* code and the scan code of its extended key.
struct ExtendedKeyEntry {
    int KeyCode;
    int ScanCode;
};

// Cursor block and editing keys.
constexpr std::array<ExtendedKeyEntry, 11> CursorKeys = {{
    {KEY_HOME, 0x47}, {KEY_UP, 0x48}, {KEY_PPAGE, 0x49}, {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D}, {KEY_END, 0x4F}, {KEY_DOWN, 0x50}, {KEY_NPAGE, 0x51},
    {KEY_IC, 0x52}, {KEY_DC, 0x53}, {KEY_BTAB, 0x0F},
}};

// Function keys: ncurses numbers the modified ones F13.. (Shift), F25.. (Ctrl) and
// F49.. (Alt); for each group the scan codes of F1..F10 and of F11, F12.
struct FunctionKeyGroup {
    int FirstKey;    // the KEY_F number of F1 in this group
    int FirstScan;   // scan code of F1..F10 in this group
    int ElevenScan;  // scan code of F11 (F12 follows)
};

constexpr std::array<FunctionKeyGroup, 4> FunctionKeys = {{
    {1, 0x3B, 0x85},   // plain
    {13, 0x54, 0x87},  // Shift
    {25, 0x5E, 0x89},  // Ctrl
    {49, 0x68, 0x8B},  // Alt
}};

// Scan codes of the letter keys a..z.
constexpr std::array<std::uint8_t, 26> LetterScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// The PC code of a KEY_* code, or KeyNone.
int TranslateKeyCode(int code) {
    if (code == KEY_ENTER) return 13;
    if (code == KEY_BACKSPACE) return 8;
    for (const auto& entry : CursorKeys)
        if (entry.KeyCode == code) return ExtendedKey(entry.ScanCode);
    for (const auto& group : FunctionKeys) {
        int n = code - KEY_F(group.FirstKey) + 1;
        if (n >= 1 && n <= 10) return ExtendedKey(group.FirstScan + n - 1);
        if (n == 11 || n == 12) return ExtendedKey(group.ElevenScan + n - 11);
    }
    return KeyNone;
}

// The PC code of a typed character, or KeyNone.
int TranslateCharacter(int ch) {
    if (ch == 127) return 8;  // the Backspace key of most terminals
    if (ch >= 1 && ch < 128) return ch;  // controls (Ctrl+letter, Tab, Enter, Esc) and ASCII
    if (ch < 128) return KeyNone;         // NUL (Ctrl+Space) and garbage
    int code = UnicodeToCp437(static_cast<char32_t>(ch));
    return code >= 0x80 ? code : KeyNone;
}

}  // namespace

int LetterScanCode(int ch) {
    if (ch >= 'a' && ch <= 'z') return LetterScans[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return LetterScans[ch - 'A'];
    return -1;
}

int TranslateKey(CursesKey key) {
    return key.IsKeyCode ? TranslateKeyCode(key.Value) : TranslateCharacter(key.Value);
}

int DecodeAltKey(CursesKey next) {
    if (next.IsKeyCode) return KeyNone;
    int scan = LetterScanCode(next.Value);
    return scan >= 0 ? ExtendedKey(scan) : KeyNone;
}

int DecodeKeyPress(CursesKey first, const std::function<bool(CursesKey&)>& readFollowing,
                   std::optional<CursesKey>& giveBack) {
    giveBack.reset();
    if (first.IsKeyCode || first.Value != 27) return TranslateKey(first);
    CursesKey next;
    if (!readFollowing(next)) return 27;
    int alt = DecodeAltKey(next);
    if (alt != KeyNone) return alt;
    giveBack = next;
    return 27;
}
