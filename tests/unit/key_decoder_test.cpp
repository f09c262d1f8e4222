// Terminal bytes to PC key codes: one table of the sequences common terminals send,
// keys split across reads, the Esc delay, and what is swallowed without a key.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"

namespace {

// Marks a pause in the input longer than the Esc delay.
const std::string Pause = "<pause>";

// Feeds the reads to the decoder one at a time, as the terminal reader does: after each
// read it decodes what is complete; at a pause and after the last read the Esc delay
// runs out and the rest is decided.
std::vector<int> Decode(const std::vector<std::string>& reads, bool utf8 = true) {
    // One decoder serves the whole call, so whatever it remembers of an open paste or control
    // string carries over from one read to the next, while each call starts afresh.
    KeyDecoder decoder;
    decoder.Utf8 = utf8;
    std::vector<int> keys;
    std::string held;
    // Takes keys off the front of held until it is empty or the decoder asks for more bytes.
    // timedOut tells the decoder that nothing more is coming in time, so an unfinished prefix has
    // to be decided instead of kept.
    auto drain = [&](bool timedOut) {
        while (!held.empty()) {
            DecodedKey r = DecodeKey(decoder, held, timedOut);
            // Zero bytes used means the prefix is incomplete. It stays in held for the next read,
            // and leaving here also keeps the loop from spinning on the same bytes.
            if (r.Used == 0) break;
            // string::erase cuts an overlong count down to the string's size, so without this
            // check a decoder claiming too many bytes would go unnoticed.
            EXPECT_LE(r.Used, held.size());
            // Bytes can be used up without giving a key, as with an unknown sequence or a focus
            // report; they are still erased below.
            if (r.Key != KeyNone) keys.push_back(r.Key);
            held.erase(0, r.Used);
        }
    };
    for (const auto& read : reads) {
        if (read == Pause) {
            drain(true);
            continue;
        }
        // New bytes join what is left over before decoding: after "\xC3" nothing is used, then
        // "\xBC" completes the pair and the result is the single key 0x81.
        held += read;
        drain(false);
    }
    drain(true);
    // Once the delay has run out the decoder may not leave anything undecided, not even half a
    // sequence.
    EXPECT_TRUE(held.empty());
    return keys;
}

// The arguments are the second bytes of the PC's two-byte key codes. For the plain cursor and
// function keys these are the scan codes.
constexpr int Up = ExtendedKey(0x48), Down = ExtendedKey(0x50), Left = ExtendedKey(0x4B), Right = ExtendedKey(0x4D);
constexpr int Home = ExtendedKey(0x47), End = ExtendedKey(0x4F), PgUp = ExtendedKey(0x49), PgDn = ExtendedKey(0x51);
constexpr int Ins = ExtendedKey(0x52), Del = ExtendedKey(0x53);
constexpr int F1 = ExtendedKey(0x3B), F2 = ExtendedKey(0x3C), F3 = ExtendedKey(0x3D), F4 = ExtendedKey(0x3E);
// F1 to F10 run on from 0x3B to 0x44, but F11 and F12 were numbered separately, so F11 cannot be
// reckoned from F1.
constexpr int F5 = ExtendedKey(0x3F), F6 = ExtendedKey(0x40), F10 = ExtendedKey(0x44), F11 = ExtendedKey(0x85);
constexpr int F12 = ExtendedKey(0x86);
// Shift, Ctrl and Alt each have a run of their own for F1 to F10, starting at 0x54, 0x5E and 0x68:
// Shift+F3 is 0x54 + 2 = 0x56, Alt+F4 is 0x68 + 3 = 0x6B.
constexpr int ShiftF1 = ExtendedKey(0x54), ShiftF3 = ExtendedKey(0x56), ShiftF10 = ExtendedKey(0x5D);
constexpr int ShiftF11 = ExtendedKey(0x87), CtrlF1 = ExtendedKey(0x5E), CtrlF12 = ExtendedKey(0x8A);
constexpr int AltF1 = ExtendedKey(0x68), AltF4 = ExtendedKey(0x6B);
constexpr int CtrlLeft = ExtendedKey(0x73), CtrlRight = ExtendedKey(0x74), CtrlHome = ExtendedKey(0x77);
constexpr int CtrlUp = ExtendedKey(0x8D), CtrlDown = ExtendedKey(0x91), CtrlIns = ExtendedKey(0x92);
constexpr int AltUp = ExtendedKey(0x98), AltEnd = ExtendedKey(0x9F);
// Alt with a letter gives the scan code of the letter's key, so "d" and "D" share one code; the
// Alt+letter row sends a capital X and expects AltX.
constexpr int AltD = ExtendedKey(0x20), AltO = ExtendedKey(0x18), AltP = ExtendedKey(0x19), AltX = ExtendedKey(0x2D);

struct DecodeCase {
    const char* Name;
    // Each element is a separate read, so where a sequence is cut is part of the case; an element
    // equal to Pause lets the Esc delay run out instead of adding bytes.
    std::vector<std::string> Reads;
    std::vector<int> Expected;
};

TEST(KeyDecoder, SequencesOfTheCommonTerminals) {
    // Literals such as "\x1b" "d" are split because a hex escape takes in every hex digit that
    // follows. In the modifier rows the number after the semicolon is 1 plus Shift 1, Alt 2 and
    // Ctrl 4, so "\x1b[1;5D" is Ctrl+Left.
    const DecodeCase cases[] = {
        // characters
        {"ASCII text", {"aZ~ "}, {'a', 'Z', '~', ' '}},
        {"UTF-8 umlauts", {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"}, {0x84, 0x94, 0x81, 0xE1}},
        {"a character code page 437 lacks", {"a\xE2\x82\xAC" "b"}, {'a', 'b'}},
        {"malformed UTF-8 is dropped", {"\xC3(\xFF" "b"}, {'(', 'b'}},
        {"controls as given", {"\r\t\x08\x7F\x01\x13\x11\x1A"}, {13, 9, 8, 8, 1, 19, 17, 26}},
        // xterm CSI and SS3 forms
        {"xterm arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {Up, Down, Right, Left}},
        {"arrows in application mode", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {Up, Down, Right, Left}},
        {"xterm Home and End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {Home, End, Home, End}},
        {"VT220 and tmux Home, End", {"\x1b[1~\x1b[4~"}, {Home, End}},
        {"rxvt Home, End", {"\x1b[7~\x1b[8~"}, {Home, End}},
        {"Ins, Del, PgUp, PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {Ins, Del, PgUp, PgDn}},
        {"F1 to F4 as SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {F1, F2, F3, F4}},
        {"F1 to F5 in the old xterm form", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, {F1, F2, F3, F4, F5}},
        {"F6, F10, F11, F12", {"\x1b[17~\x1b[21~\x1b[23~\x1b[24~"}, {F6, F10, F11, F12}},
        {"Linux console F1 to F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {F1, F2, F3, F4, F5}},
        {"Linux console Shift+F3 and Shift+F10", {"\x1b[25~\x1b[34~"}, {ShiftF3, ShiftF10}},
        {"keypad 5 does nothing", {"\x1b[E\x1b[G\x1bOE" "x"}, {'x'}},
        // modifiers
        {"xterm Ctrl+Left, Ctrl+Right", {"\x1b[1;5D\x1b[1;5C"}, {CtrlLeft, CtrlRight}},
        {"Shift+Up is Up, Shift+PgDn is PgDn", {"\x1b[1;2A\x1b[6;2~"}, {Up, PgDn}},
        {"Ctrl+Up, Ctrl+Home, Ctrl+Ins", {"\x1b[1;5A\x1b[1;5H\x1b[2;5~"}, {CtrlUp, CtrlHome, CtrlIns}},
        {"Alt+Up, Alt+End", {"\x1b[1;3A\x1b[1;3F"}, {AltUp, AltEnd}},
        {"Shift+F1 to Alt+F1 in CSI form", {"\x1b[1;2P\x1b[1;5P\x1b[1;3P"}, {ShiftF1, CtrlF1, AltF1}},
        {"Shift+F11, Ctrl+F12", {"\x1b[23;2~\x1b[24;5~"}, {ShiftF11, CtrlF12}},
        {"SS3 with a modifier", {"\x1bO5P\x1bO1;2P"}, {CtrlF1, ShiftF1}},
        {"rxvt Shift, Ctrl, Ctrl+Shift forms", {"\x1b[a\x1b[2$\x1b[11^\x1b[7@"}, {Up, Ins, CtrlF1, CtrlHome}},
        {"rxvt Shift+F11 ends in $", {"\x1b[23$"}, {ShiftF11}},
        {"rxvt Ctrl+arrows", {"\x1bOa\x1bOd"}, {CtrlUp, CtrlLeft}},
        {"Shift+Tab", {"\x1b[Z"}, {ExtendedKey(0x0F)}},
        {"modifyOtherKeys Ctrl+S and Alt+x", {"\x1b[27;5;115~\x1b[27;3;120~"}, {19, AltX}},
        {"CSI u forms", {"\x1b[97;5u\x1b[13u\x1b[27u\x1b[57399u"}, {1, KeyEnter, KeyEsc}},
        // keypad in application mode
        {"keypad Enter and digits", {"\x1bOM\x1bOp\x1bOy\x1bOm\x1bOk\x1bOn"}, {13, '0', '9', '-', '+', '.'}},
        // Esc and Alt
        {"lone Esc", {"\x1b"}, {KeyEsc}},
        {"Esc, then a key after a pause", {"\x1b", Pause, "x"}, {KeyEsc, 'x'}},
        {"Alt+letter", {"\x1b" "d", "\x1bX"}, {AltD, AltX}},
        {"Alt+digits, minus, equals", {"\x1b" "1\x1b" "0\x1b-\x1b="},
         {ExtendedKey(0x78), ExtendedKey(0x81), ExtendedKey(0x82), ExtendedKey(0x83)}},
        {"Alt with other keys gives nothing", {"\x1b\r\x1b \x1b\x7f\x1b\t\x1b.\x1b\xC3\xA4x"}, {'x'}},
        {"Alt+O and Alt+P after a pause", {"\x1bO", Pause, "\x1bP", Pause}, {AltO, AltP}},
        {"Esc with Esc then a sequence: Alt+key", {"\x1b\x1b[A\x1b\x1bOP"}, {AltUp, AltF1}},
        {"two Esc at once are two Esc", {"\x1b\x1b", Pause, "y", "\x1b", "\x1b"}, {KeyEsc, KeyEsc, 'y', KeyEsc, KeyEsc}},
        {"Esc, then Alt+letter", {"\x1b\x1bx"}, {KeyEsc, AltX}},
        {"Esc split from its sequence", {"\x1b", "[", "1", ";5", "D"}, {CtrlLeft}},
        {"UTF-8 split across reads", {"\xC3", "\xBC"}, {0x81}},
        {"Alt+letter split", {"\x1b", "d"}, {AltD}},
        {"sequence then a key in one read", {"\x1b[Bq"}, {Down, 'q'}},
        // swallowed whole
        {"unknown CSI", {"\x1b[99~\x1b[1;5X\x1b[?1;2c\x1b[5n" "a"}, {'a'}},
        {"unknown SS3", {"\x1bOz\x1bO~\x1bO2V" "b"}, {'b'}},
        {"OSC with BEL and with ST", {"\x1b]11;rgb:0000/0000/0000\x07\x1b]2;t\x1b\\" "c"}, {'c'}},
        {"DCS, APC", {"\x1bP1$r0m\x1b\\\x1b_x\x1b\\" "d"}, {'d'}},
        {"OSC split across reads", {"\x1b]1", "1;rgb:ff", "ff\x07" "e"}, {'e'}},
        {"focus reports", {"\x1b[I\x1b[O" "f"}, {'f'}},
        {"mouse reports", {"\x1b[M !!\x1b[<0;3;4M\x1b[<0;3;4m" "g"}, {'g'}},
        {"bracketed paste", {"\x1b[200~hello\x1b[A world", "\x1b[20", "1~h"}, {'h'}},
        {"an unfinished sequence at a pause", {"\x1b[1;", Pause, "i"}, {'i'}},
        {"a sequence broken off by Esc", {"\x1b[12\x1b[B"}, {Down}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.Reads), c.Expected) << c.Name;
}

TEST(KeyDecoder, LongControlStringIsDroppedAsItStreamsIn) {
    std::vector<std::string> reads = {"\x1b]52;c;"};
    // With the opening bytes this makes a string of 2007 bytes before its terminator, spread over
    // 21 reads.
    for (int i = 0; i < 20; ++i) reads.push_back(std::string(100, 'Q'));
    // The terminator, Esc and backslash, is cut in two: the Esc must wait for its partner and not
    // come out as KeyEsc, and only the j behind the backslash is a key.
    reads.push_back("\x1b");
    reads.push_back("\\j");
    EXPECT_EQ(Decode(reads), std::vector<int>{'j'});
}

TEST(KeyDecoder, SingleByteInputAndEightBitSequences) {
    // With Utf8 off each byte is a character by itself: 0xE4 and 0xFC give the same codes, 0x84
    // and 0x81, as the two-byte forms do in the table above.
    EXPECT_EQ(Decode({"\xE4\xFC" "a"}, false), (std::vector<int>{0x84, 0x81, 'a'}));
    // 0x9B and 0x8F are the one-byte forms of Esc [ and Esc O, so these reads mean Up and F1. In
    // UTF-8 the same values are continuation bytes, hence the single-byte mode.
    EXPECT_EQ(Decode({"\x9B" "A\x8FP"}, false), (std::vector<int>{Up, F1}));
}

TEST(KeyDecoder, AnIncompleteSequenceWaitsUntilTheDelayRunsOut) {
    KeyDecoder decoder;
    // The prefixes share one decoder, so a call that uses nothing must also leave no state behind
    // that would upset the next one.
    for (std::string prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b]0;x", "\xC3"})
        EXPECT_EQ(DecodeKey(decoder, prefix, false).Used, 0u) << prefix.substr(1);
    // The same single byte that had to wait in the loop is now decided, since only the timedOut
    // argument differs.
    DecodedKey esc = DecodeKey(decoder, "\x1b", true);
    EXPECT_EQ(esc.Key, KeyEsc);
    EXPECT_EQ(esc.Used, 1u);
}

}  // namespace
