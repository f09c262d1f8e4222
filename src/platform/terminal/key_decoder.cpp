// Terminal bytes to PC key codes: the escape sequences of xterm, rxvt, the Linux
// console, VT220 and their kin in fixed tables, everything else of the CSI, SS3 and
// control-string forms swallowed whole.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/terminal/keyboard.h"
#include "platform/text/utf8.h"

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr DecodedKey Incomplete = {KeyNone, 0};

// "CSI n ~" and its rxvt forms: the number's key, and the Shift the key carries
// (the Linux console's and rxvt's F13..F20 are Shift+F3..F10).
struct NumberKey {
    int Number;
    TerminalKey Key;
    unsigned Modifiers;
};

constexpr std::array<NumberKey, 28> NumberKeys = {{
    {1, TerminalKey::Home, 0},   {2, TerminalKey::Insert, 0},  {3, TerminalKey::Delete, 0},
    {4, TerminalKey::End, 0},    {5, TerminalKey::PageUp, 0},  {6, TerminalKey::PageDown, 0},
    {7, TerminalKey::Home, 0},   {8, TerminalKey::End, 0},     {11, TerminalKey::F1, 0},
    {12, TerminalKey::F2, 0},    {13, TerminalKey::F3, 0},     {14, TerminalKey::F4, 0},
    {15, TerminalKey::F5, 0},    {17, TerminalKey::F6, 0},     {18, TerminalKey::F7, 0},
    {19, TerminalKey::F8, 0},    {20, TerminalKey::F9, 0},     {21, TerminalKey::F10, 0},
    {23, TerminalKey::F11, 0},   {24, TerminalKey::F12, 0},    {25, TerminalKey::F3, ModShift},
    {26, TerminalKey::F4, ModShift}, {28, TerminalKey::F5, ModShift}, {29, TerminalKey::F6, ModShift},
    {31, TerminalKey::F7, ModShift}, {32, TerminalKey::F8, ModShift}, {33, TerminalKey::F9, ModShift},
    {34, TerminalKey::F10, ModShift},
}};

// A sequence named by its final byte, with the modifiers the form itself means.
struct FinalKey {
    char Final;
    TerminalKey Key;
    unsigned Modifiers;
};

// After CSI: xterm's cursor and F1..F4 keys, Shift+Tab, rxvt's Shift+arrows.
constexpr std::array<FinalKey, 17> CsiFinals = {{
    {'A', TerminalKey::Up, 0},      {'B', TerminalKey::Down, 0},    {'C', TerminalKey::Right, 0},
    {'D', TerminalKey::Left, 0},    {'H', TerminalKey::Home, 0},    {'F', TerminalKey::End, 0},
    {'E', TerminalKey::Begin, 0},   {'G', TerminalKey::Begin, 0},   {'P', TerminalKey::F1, 0},
    {'Q', TerminalKey::F2, 0},      {'R', TerminalKey::F3, 0},      {'S', TerminalKey::F4, 0},
    {'Z', TerminalKey::BackTab, 0}, {'a', TerminalKey::Up, ModShift}, {'b', TerminalKey::Down, ModShift},
    {'c', TerminalKey::Right, ModShift}, {'d', TerminalKey::Left, ModShift},
}};

// After SS3: the same keys in application mode, rxvt's Ctrl+arrows.
constexpr std::array<FinalKey, 15> Ss3Finals = {{
    {'A', TerminalKey::Up, 0},     {'B', TerminalKey::Down, 0},  {'C', TerminalKey::Right, 0},
    {'D', TerminalKey::Left, 0},   {'H', TerminalKey::Home, 0},  {'F', TerminalKey::End, 0},
    {'E', TerminalKey::Begin, 0},  {'P', TerminalKey::F1, 0},    {'Q', TerminalKey::F2, 0},
    {'R', TerminalKey::F3, 0},     {'S', TerminalKey::F4, 0},    {'a', TerminalKey::Up, ModCtrl},
    {'b', TerminalKey::Down, ModCtrl}, {'c', TerminalKey::Right, ModCtrl}, {'d', TerminalKey::Left, ModCtrl},
}};

// The keypad in application mode (SS3 and a letter): the character it stands for.
char KeypadCharacter(unsigned char final) {
    if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
    switch (final) {
    case 'M': return '\r';
    case 'I': return '\t';
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
    }
}

// Up to four numeric parameters of "1;5" (sub-parameters after ':' are skipped);
// a missing one is -1.
struct Parameters {
    std::array<long, 4> Value{-1, -1, -1, -1};
    int Count = 0;
};

Parameters ParseParameters(std::string_view text) {
    Parameters p;
    if (text.empty()) return p;
    p.Count = 1;
    bool sub = false;
    for (char ch : text) {
        if (ch == ';') {
            if (p.Count < 4) ++p.Count;
            sub = false;
        } else if (ch == ':') {
            sub = true;
        } else if (ch >= '0' && ch <= '9' && !sub && p.Count <= 4) {
            long& v = p.Value[p.Count - 1];
            v = std::min<long>((v < 0 ? 0 : v) * 10 + (ch - '0'), 0x7FFFFFFF / 16);
        }
    }
    return p;
}

// The modifier bits of an xterm modifier parameter (1 + bits; missing or 1: none).
unsigned ModifiersOf(long parameter) { return parameter >= 2 ? static_cast<unsigned>(parameter - 1) & 0x0F : 0; }

KeyCode FinalKeyCode(const FinalKey* table, std::size_t count, unsigned char final, unsigned modifiers) {
    for (std::size_t k = 0; k < count; ++k)
        if (static_cast<unsigned char>(table[k].Final) == final)
            return TerminalKeyCode(table[k].Key, modifiers | table[k].Modifiers);
    return KeyNone;
}

// A character of the input at `at`: its length, 0 when the bytes end inside it,
// -1 when it is malformed.
int ReadCharacter(const KeyDecoder& d, std::string_view b, std::size_t at, char32_t& ch) {
    if (!d.Utf8) {
        ch = static_cast<unsigned char>(b[at]);
        return 1;
    }
    return DecodeUtf8(reinterpret_cast<const std::uint8_t*>(b.data()) + at, b.size() - at, ch);
}

// What an unfinished sequence becomes: wait for more, or drop it once the time is up.
DecodedKey Unfinished(std::string_view b, bool timedOut) {
    return timedOut ? DecodedKey{KeyNone, b.size()} : Incomplete;
}

// The key of a complete CSI sequence without private marker or intermediates.
KeyCode CsiKeyCode(std::string_view parameters, unsigned char final, unsigned extra) {
    Parameters p = ParseParameters(parameters);
    unsigned modifiers = ModifiersOf(p.Value[1]) | extra;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (final == '$') modifiers |= ModShift;
        if (final == '^') modifiers |= ModCtrl;
        if (final == '@') modifiers |= ModCtrl | ModShift;
        if (final == '~' && p.Value[0] == 27 && p.Value[2] >= 0)  // xterm's modifyOtherKeys
            return ModifiedCharacterCode(static_cast<char32_t>(p.Value[2]), ModifiersOf(p.Value[1]) | extra);
        for (const auto& entry : NumberKeys)
            if (entry.Number == p.Value[0]) return TerminalKeyCode(entry.Key, modifiers | entry.Modifiers);
        return KeyNone;
    }
    if (final == 'u') {  // a character with its modifiers
        if (p.Value[0] < 0 || p.Value[0] >= 0xE000) return KeyNone;  // none, or a private-use key
        return ModifiedCharacterCode(static_cast<char32_t>(p.Value[0]), modifiers);
    }
    return FinalKeyCode(CsiFinals.data(), CsiFinals.size(), final, modifiers);
}

// After "ESC [ [" at index i: the Linux console's F1..F5 (ESC [ [ A .. E).
DecodedKey DecodeConsoleFunctionKey(std::string_view b, std::size_t i, unsigned extra, bool timedOut) {
    if (i == b.size()) return Unfinished(b, timedOut);
    unsigned char f = static_cast<unsigned char>(b[i]);
    KeyCode key = f >= 'A' && f <= 'E' ? TerminalKeyCode(FunctionKey(f - 'A'), extra) : KeyNone;
    return {key, i + 1};
}

// The key of a whole sequence ending in final at index i: none for a bracketed paste's
// markers (a beginning one starts dropping the paste).
DecodedKey FinishedCsiKey(KeyDecoder& d, std::string_view parameters, unsigned char final, std::size_t i,
                          unsigned extra) {
    if (final == '~') {
        long number = ParseParameters(parameters).Value[0];
        if (number == 200) {  // a bracketed paste begins: nothing of it is a key
            d.InPaste = true;
            return {KeyNone, i + 1};
        }
        if (number == 201) return {KeyNone, i + 1};
    }
    return {CsiKeyCode(parameters, final, extra), i + 1};
}

// After "ESC [" at index i.
DecodedKey DecodeCsi(KeyDecoder& d, std::string_view b, std::size_t i, unsigned extra, bool timedOut) {
    if (i == b.size()) return Unfinished(b, timedOut);  // Alt+[ has no code
    if (b[i] == '[') return DecodeConsoleFunctionKey(b, i + 1, extra, timedOut);
    if (b[i] == 'M') {  // an old-style mouse report: three raw bytes follow
        if (i + 4 > b.size()) return Unfinished(b, timedOut);
        return {KeyNone, i + 4};
    }
    bool marked = b[i] >= 0x3C && b[i] <= 0x3F;  // < = > ?: replies and reports, never keys
    if (marked) ++i;
    std::size_t parametersStart = i;
    while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    std::string_view parameters = b.substr(parametersStart, i - parametersStart);
    std::size_t intermediatesStart = i;
    while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    std::string_view intermediates = b.substr(intermediatesStart, i - intermediatesStart);
    // rxvt ends its Shift forms in '$', which is otherwise an intermediate byte.
    bool rxvtShift = !marked && intermediates == "$";
    if (i == b.size()) {
        if (!timedOut) return Incomplete;
        if (rxvtShift) return {CsiKeyCode(parameters, '$', extra), b.size()};
        return {KeyNone, b.size()};
    }
    unsigned char final = static_cast<unsigned char>(b[i]);
    if (final < 0x40 || final > 0x7E) {
        if (rxvtShift) return {CsiKeyCode(parameters, '$', extra), intermediatesStart + 1};
        return {KeyNone, i};  // broken off: dropped up to the byte that broke it
    }
    if (marked || !intermediates.empty()) return {KeyNone, i + 1};
    return FinishedCsiKey(d, parameters, final, i, extra);
}

// After "ESC O" at index i.
DecodedKey DecodeSs3(std::string_view b, std::size_t i, unsigned extra, bool timedOut) {
    std::size_t start = i;
    if (i == b.size()) {
        if (!timedOut) return Incomplete;
        return {extra ? KeyNone : AltCharacterCode('O'), i};  // Esc and O: Alt+O
    }
    while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    if (i == b.size()) return Unfinished(b, timedOut);
    unsigned char final = static_cast<unsigned char>(b[i]);
    if (final < 0x40 || final > 0x7E) {
        if (i == start) return {extra ? KeyNone : AltCharacterCode('O'), start};
        return {KeyNone, i};
    }
    // Old xterms put the modifier as the only parameter ("ESC O 5 P"), newer ones as the second.
    Parameters p = ParseParameters(b.substr(start, i - start));
    unsigned modifiers = ModifiersOf(p.Count > 0 ? p.Value[p.Count - 1] : -1) | extra;
    if (char ch = KeypadCharacter(final)) return {ModifiedCharacterCode(static_cast<char32_t>(ch), modifiers), i + 1};
    return {FinalKeyCode(Ss3Finals.data(), Ss3Finals.size(), final, modifiers), i + 1};
}

// After an OSC, DCS, SOS, PM or APC introducer (ESC and one byte) at index i: the
// string runs to BEL or ST (ESC \).
DecodedKey DecodeControlString(KeyDecoder& d, std::string_view b, std::size_t i, char introducer, bool timedOut) {
    if (i == b.size()) {
        if (!timedOut) return Incomplete;
        return {AltCharacterCode(static_cast<unsigned char>(introducer)), i};  // Esc and a key: Alt+key
    }
    for (std::size_t k = i; k < b.size(); ++k) {
        if (b[k] == '\a') return {KeyNone, k + 1};
        if (static_cast<unsigned char>(b[k]) != Esc) continue;
        if (k + 1 == b.size()) break;
        return {KeyNone, b[k + 1] == '\\' ? k + 2 : k};  // ST, or a new sequence breaks it off
    }
    if (b.size() >= ControlStringLimit) {
        // Too long to keep: drop it as it streams in, holding back an Esc that may begin ST.
        d.InString = true;
        bool escLast = static_cast<unsigned char>(b.back()) == Esc;
        return {KeyNone, escLast ? b.size() - 1 : b.size()};
    }
    return Unfinished(b, timedOut);
}

// Inside a long control string: drops bytes up to its end.
DecodedKey DropControlString(KeyDecoder& d, std::string_view b, bool timedOut) {
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (b[k] == '\a') {
            d.InString = false;
            return {KeyNone, k + 1};
        }
        if (static_cast<unsigned char>(b[k]) != Esc) continue;
        if (k + 1 == b.size()) {
            if (k > 0) return {KeyNone, k};
            if (!timedOut) return Incomplete;
            d.InString = false;
            return {KeyNone, 1};
        }
        d.InString = false;
        return {KeyNone, b[k + 1] == '\\' ? k + 2 : k};
    }
    return {KeyNone, b.size()};
}

// Inside a bracketed paste: drops bytes up to its end marker, holding back what may
// be the marker's beginning.
DecodedKey DropPaste(KeyDecoder& d, std::string_view b, bool timedOut) {
    constexpr std::string_view End = "\x1b[201~";
    std::size_t at = b.find(End);
    if (at != std::string_view::npos) {
        d.InPaste = false;
        return {KeyNone, at + End.size()};
    }
    std::size_t keep = 0;
    for (std::size_t n = std::min(End.size() - 1, b.size()); n > 0 && keep == 0; --n)
        if (b.substr(b.size() - n) == End.substr(0, n)) keep = n;
    if (keep == b.size()) return Unfinished(b, timedOut);
    return {KeyNone, b.size() - keep};
}

// The key at index `at`; `extra` holds Alt when an Esc came just before.
DecodedKey DecodeAt(KeyDecoder& d, std::string_view b, std::size_t at, unsigned extra, bool timedOut);

// The key of the bytes from b[at], an Esc: a lone Esc, the start of a sequence, Alt
// with a key, or a control string to drop.
DecodedKey DecodeEscape(KeyDecoder& d, std::string_view b, std::size_t at, unsigned extra, bool timedOut) {
    if (at + 1 == b.size()) {
        if (!timedOut) return Incomplete;
        return {extra ? KeyNone : KeyEsc, at + 1};  // a lone Esc; Alt+Esc has no code
    }
    char next = b[at + 1];
    if (next == '[') return DecodeCsi(d, b, at + 2, extra, timedOut);
    if (next == 'O') return DecodeSs3(b, at + 2, extra, timedOut);
    if (extra) return {KeyNone, at + 1};  // Alt+Esc; what follows counts on its own
    if (static_cast<unsigned char>(next) == Esc) {
        // Esc before a key's sequence is Alt with that key (rxvt's Alt+arrows);
        // otherwise two Esc are two presses of Esc.
        if (at + 2 == b.size() && !timedOut) return Incomplete;
        char after = at + 2 < b.size() ? b[at + 2] : 0;
        if (after == '[' || after == 'O') return DecodeAt(d, b, at + 1, ModAlt, timedOut);
        return {KeyEsc, at + 1};
    }
    if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_')
        return DecodeControlString(d, b, at + 2, next, timedOut);
    char32_t ch;
    int length = ReadCharacter(d, b, at + 1, ch);
    if (length == 0) return Unfinished(b, timedOut);
    if (length < 0) return {KeyNone, at + 2};
    return {AltCharacterCode(ch), at + 1 + static_cast<std::size_t>(length)};
}

DecodedKey DecodeAt(KeyDecoder& d, std::string_view b, std::size_t at, unsigned extra, bool timedOut) {
    unsigned char c = static_cast<unsigned char>(b[at]);
    if (c == Esc) return DecodeEscape(d, b, at, extra, timedOut);
    if (!d.Utf8 && c == 0x9B) return DecodeCsi(d, b, at + 1, extra, timedOut);  // 8-bit CSI
    if (!d.Utf8 && c == 0x8F) return DecodeSs3(b, at + 1, extra, timedOut);     // 8-bit SS3
    char32_t ch;
    int length = ReadCharacter(d, b, at, ch);
    if (length == 0) return Unfinished(b, timedOut);
    if (length < 0) return {KeyNone, at + 1};
    return {extra ? AltCharacterCode(ch) : CharacterCode(ch), at + static_cast<std::size_t>(length)};
}

}  // namespace

DecodedKey DecodeKey(KeyDecoder& decoder, std::string_view bytes, bool timedOut) {
    if (bytes.empty()) return {KeyNone, 0};
    if (decoder.InPaste) return DropPaste(decoder, bytes, timedOut);
    if (decoder.InString) return DropControlString(decoder, bytes, timedOut);
    return DecodeAt(decoder, bytes, 0, 0, timedOut);
}
