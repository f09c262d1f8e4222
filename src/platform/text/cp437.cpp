// Code page 437 glyph table, conversions to and from UTF-8, and the stand-ins for the
// characters it lacks.
#include "platform/text/cp437.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <locale.h>
#include <utf8proc.h>

namespace {

constexpr std::array<char32_t, 256> Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) { return Glyphs[code]; }

// Returns -1 when the page has no such character. U+00E9 is found at index 82h; U+2302 and U+007F
// both give 7Fh, the first by the search and the second by the shortcut.
int UnicodeToCp437(char32_t ch) {
    // ASCII goes back unchanged, control characters included, so a line feed stays 0Ah and is not
    // taken for the symbol at that index.
    if (ch < 0x80) return static_cast<int>(ch);
    // Every glyph apart from ASCII: the PC symbols of 01h to 1Fh, 7Fh and 80h to FFh.
    for (int code = 1; code < 0x100; ++code)
        if (Glyphs[code] == ch && (code < 0x20 || code >= 0x7F)) return code;
    return -1;
}

// The caller passes a valid Unicode character, as the value is not checked here. U+2551 takes the
// three-byte branch: E0h with the top bits 2 gives E2h, then 95h and 91h carry six bits each.
void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// Every byte becomes its picture, control codes too: 0Ah comes out as U+25D9, not as a line break.
// Text whose line breaks must survive goes through Cp437TextToUtf8.
std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The cast keeps codes from 80h up from becoming negative indexes where char is signed.
    for (char c : text) AppendUtf8(out, Glyphs[static_cast<std::uint8_t>(c)]);
    return out;
}

bool StaysTextControl(std::uint8_t code) { return code == 0x00 || code == '\t' || code == '\n' || code == '\r'; }

std::string Cp437TextToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto code = static_cast<std::uint8_t>(c);
        // Printable ASCII has the same byte in UTF-8, so it is copied directly. Other control
        // codes become symbols: 1Ah turns into U+2192.
        if ((code >= 0x20 && code < 0x7F) || StaysTextControl(code)) out += c;
        else AppendUtf8(out, Glyphs[code]);
    }
    return out;
}

namespace {

// Stand-ins of 256 consecutive characters: Text[i][0] is the length (0 to 7), the
// codes follow.
struct StandInBlock {
    char Text[256][8];
};

constexpr std::size_t StandInBlocks = 0x20000 / 256;  // the basic and the first supplementary plane
// Null until a block is first asked for. A published block is never changed or freed, which keeps
// the views handed out by Cp437StandIn valid.
std::atomic<StandInBlock*> Blocks[StandInBlocks];

// The locale whose transliteration table is used: C.UTF-8 where the system has it,
// else the user's.
locale_t TranslitLocale() {
    // Created once, even with several threads calling, and kept for the rest of the run. If both
    // names fail it is null, and FillBlock then leaves the thread's locale alone.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return locale;
}

// True when a transliteration can stand on the screen: up to seven codes, none of
// them a control code. An empty one drops the character (a zero-width space, a word
// joiner, a byte order mark within the text).
bool UsableStandIn(std::string_view text) {
    if (text.size() > 7) return false;
    for (char c : text) {
        auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20 || code == 0x7F) return false;
    }
    return true;
}

// The German stand-in of a letter with a diaeresis on a, o or u that code page 437
// lacks (with a further mark, as in "\u01DF" or "\u01D8"): "ae", "oe", "ue", "Ae", "Oe",
// "Ue", as a German reader writes an umlaut without its dots; none for other characters.
const char* GermanStandIn(char32_t ch) {
    utf8proc_int32_t parts[8];
    int boundary = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(ch), parts, 8, UTF8PROC_DECOMPOSE, &boundary);
    if (n < 2 || n > 8) return nullptr;
    bool diaeresis = false;
    for (utf8proc_ssize_t k = 1; k < n; ++k) diaeresis = diaeresis || parts[k] == 0x308;
    if (!diaeresis) return nullptr;
    switch (parts[0]) {
    case 'a': return "ae";
    case 'o': return "oe";
    case 'u': return "ue";
    case 'A': return "Ae";
    case 'O': return "Oe";
    case 'U': return "Ue";
    default: return nullptr;
    }
}

// Transliterates the 256 characters of block number `block` in one conversion: each
// character followed by a line feed, the output split at the line feeds again.
void FillBlock(StandInBlock& out, std::size_t block) {
    for (auto& text : out.Text) {
        text[0] = 1;
        text[1] = '?';
    }
    std::array<wchar_t, 512> input{};
    for (std::size_t i = 0; i < 256; ++i) {
        auto ch = static_cast<char32_t>(block * 256 + i);
        bool convertible = ch >= 0x80 && !(ch >= 0xD800 && ch < 0xE000);
        input[2 * i] = static_cast<wchar_t>(convertible ? ch : U'?');
        input[2 * i + 1] = L'\n';
    }
    locale_t locale = TranslitLocale();
    locale_t previous = locale != static_cast<locale_t>(nullptr) ? uselocale(locale) : static_cast<locale_t>(nullptr);
    iconv_t cd = iconv_open("IBM437//TRANSLIT", "WCHAR_T");
    std::string output;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::array<char, 256 * 32> buffer{};
        char* in = reinterpret_cast<char*>(input.data());
        std::size_t inLeft = sizeof input;
        char* to = buffer.data();
        std::size_t toLeft = buffer.size();
        while (inLeft > 0) {
            if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) break;
            if (errno != EILSEQ || toLeft == 0) break;
            // A character with no conversion at all: "?" in its place.
            *to++ = '?';
            --toLeft;
            in += sizeof(wchar_t);
            inLeft -= sizeof(wchar_t);
        }
        output.assign(buffer.data(), static_cast<std::size_t>(to - buffer.data()));
        iconv_close(cd);
    }
    if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
    // Only a whole answer, one piece per character, is taken.
    std::array<std::string_view, 256> pieces;
    std::string_view rest = output;
    std::size_t count = 0;
    while (count < 256 && !rest.empty()) {
        std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;
        pieces[count++] = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    if (count != 256 || !rest.empty()) return;
    for (std::size_t i = 0; i < 256; ++i) {
        if (const char* german = GermanStandIn(static_cast<char32_t>(block * 256 + i))) pieces[i] = german;
        if (!UsableStandIn(pieces[i])) continue;
        out.Text[i][0] = static_cast<char>(pieces[i].size());
        std::memcpy(out.Text[i] + 1, pieces[i].data(), pieces[i].size());
    }
}

// Each code stands at its own index, so a one-character view can point here; the last of the 129
// places is the terminator.
constexpr char AsciiCodes[129] =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7F";

}  // namespace

// The view is not terminated, but stays valid for the whole run. U+2014 is looked up in block 20h,
// row 14h; characters from U+20000 up give "?".
std::string_view Cp437StandIn(char32_t ch) {
    if (ch < 0x80) return {AsciiCodes + ch, 1};
    std::size_t block = ch / 256;
    if (block >= StandInBlocks) return "?";
    // Acquire pairs with the release in the exchange below: a thread that sees the pointer also
    // sees the finished texts.
    StandInBlock* known = Blocks[block].load(std::memory_order_acquire);
    if (known == nullptr) {
        // Filled while still private to this thread, so no other thread can read a half-built
        // block.
        auto* made = new StandInBlock;
        FillBlock(*made, block);
        // Another thread may have filled the block meanwhile: its answer is the same.
        if (Blocks[block].compare_exchange_strong(known, made, std::memory_order_acq_rel)) known = made;
        else delete made;
    }
    const char* text = known->Text[ch % 256];
    return {text + 1, static_cast<std::size_t>(text[0])};
}
