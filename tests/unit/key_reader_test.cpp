// The clock around the key decoder: bytes of a sequence that arrive up to the Esc delay
// apart each, the Esc delay itself, pastes with and without their end marker, and bursts
// of any length read in order while the program takes its keys slowly.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/terminal/key_reader.h"

namespace {

// Bytes that reach the terminal at a moment (milliseconds from the start).
struct Arrival {
    int AtMs;
    std::string Bytes;
};

// Runs the reader as the terminal layer does: bytes are read as they arrive (a byte
// arriving just as a delay runs out still counts first), and between arrivals the clock
// decides whatever it has to. Returns every key in order.
// With signalCharacters, Ctrl-C, Ctrl-\ and Ctrl-Z are the terminal's signal
// characters, and the signals noted go to *signals.
std::vector<int> ReadKeys(const std::vector<Arrival>& arrivals, bool signalCharacters = false,
                          std::vector<int>* signals = nullptr) {
    KeyReader reader;
    StartKeyReader(reader, true);
    if (signalCharacters) SetSignalCharacters(reader, 3, 28, 26);
    std::vector<int> keys;
    InputTime now = 0;
    auto take = [&] {
        for (int key = NextReaderKey(reader); key != KeyNone; key = NextReaderKey(reader)) keys.push_back(key);
        for (int key = NextSignalKey(reader); key >= 0; key = NextSignalKey(reader))
            if (signals != nullptr) signals->push_back(key);
    };
    auto clockUntil = [&](InputTime limit) {
        for (int step = 0;; ++step) {
            InputTime wait = KeyReaderWait(reader, now);
            if (wait < 0 || now + wait >= limit) return;
            // The clock must settle: something that stays due for ever would hang the key wait.
            if (step == 1000) {
                ADD_FAILURE() << "the reader stays due at " << now;
                return;
            }
            now += wait;
            AdvanceKeyReader(reader, now);
            take();
        }
    };
    for (const Arrival& arrival : arrivals) {
        clockUntil(InputTime{arrival.AtMs} * 1000);
        now = InputTime{arrival.AtMs} * 1000;
        std::string_view rest = arrival.Bytes;
        while (!rest.empty()) {
            std::size_t n = std::min(rest.size(), KeyReaderRoom(reader));
            EXPECT_GT(n, 0u);
            if (n == 0) break;
            FeedKeyReader(reader, rest.substr(0, n), now);
            rest.remove_prefix(n);
            take();
        }
    }
    clockUntil(std::numeric_limits<InputTime>::max());
    EXPECT_EQ(reader.Count, 0u);
    return keys;
}

// The bytes one at a time, `gapMs` apart, from `startMs` on.
std::vector<Arrival> Trickle(const std::string& bytes, int gapMs, int startMs = 0) {
    std::vector<Arrival> arrivals;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        arrivals.push_back({startMs + static_cast<int>(i) * gapMs, bytes.substr(i, 1)});
    return arrivals;
}

std::vector<Arrival> Join(std::vector<Arrival> a, const std::vector<Arrival>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<int> Repeat(int key, int times) { return std::vector<int>(static_cast<std::size_t>(times), key); }

constexpr int Up = ExtendedKey(0x48), Down = ExtendedKey(0x50), F1 = ExtendedKey(0x3B), AltX = ExtendedKey(0x2D);
const std::string PasteStart = "\x1b[200~", PasteEnd = "\x1b[201~";

struct TimingCase {
    const char* Name;
    std::vector<Arrival> Input;
    std::vector<int> Keys;
};

TEST(KeyReader, ByteTiming) {
    std::string streamed;
    std::vector<Arrival> longPaste = {{0, PasteStart}};
    for (int i = 1; i <= 150; ++i) longPaste.push_back({i * 10, "pf\r"});  // 1.5 s without a pause
    longPaste.push_back({1510, PasteEnd});
    longPaste.push_back({1600, "x"});

    const std::vector<TimingCase> cases = {
        // Each byte of a sequence may come up to the Esc delay after the one before it,
        // however long the whole sequence takes.
        {"Shift+Up a byte every 10 ms", Trickle("\x1b[1;2A", 10), {Up}},
        {"Shift+Up a byte every 20 ms", Trickle("\x1b[1;2A", 20), {Up}},
        {"Shift+Up a byte every 24 ms", Trickle("\x1b[1;2A", 24), {Up}},
        {"F1 as VT220 sends it, 15 ms apart", Trickle("\x1b[11~", 15), {F1}},
        {"umlaut split 20 ms apart", Trickle("\xC3\xBC", 20), {0x81}},
        {"Esc and a letter within the delay", {{0, "\x1b"}, {10, "x"}}, {AltX}},
        // A pause longer than the delay ends what has come so far.
        {"Esc, then a pause", {{0, "\x1b"}, {30, "[A"}}, {KeyEsc, '[', 'A'}},
        {"sequence broken by a pause", {{0, "\x1b[1"}, {50, ";2A"}}, {';', '2', 'A'}},
        {"lone Esc at the end", {{0, "\x1b"}}, {KeyEsc}},
        // Pasted text makes no key, in one piece or trickling in.
        {"paste in one piece", {{0, PasteStart + "pf\rP\x1b[B" + PasteEnd}, {5, "x"}}, {'x'}},
        {"paste with split markers", Join(Trickle(PasteStart + "fp\r" + PasteEnd, 20), {{400, "y"}}), {'y'}},
        {"paste streaming for 1.5 s", longPaste, {'x'}},
        {"paste with a long pause before a second is up", {{0, PasteStart + "p"}, {800, "f" + PasteEnd}, {900, "x"}}, {'x'}},
        // A paste whose end marker never comes is given up a second after it began, at
        // the first pause; what follows counts again.
        {"paste without end marker", {{0, PasteStart}, {10, "pf"}, {500, "q"}, {1100, "y"}, {1200, "\x1b[A"}}, {'y', Up}},
        {"paste without end, typing on", Join({{0, PasteStart + "p"}}, Trickle("abcdefghijklmnopqrstuvwxyz", 60, 100)),
         {'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'}},
        {"paste without end, its last bytes like the end marker", {{0, PasteStart + "p\x1b[20"}, {1100, "z"}}, {'z'}},
        {"paste start marker trickling, no end", Join(Trickle(PasteStart + "pp", 20), {{1300, "k"}}), {'k'}},
        // A control string too long to keep is dropped as it streams in, and given up
        // like a paste when its end never comes.
        {"long control string without end", {{0, "\x1b]0;" + std::string(600, 'p')}, {500, "q"}, {1100, "r"}}, {'r'}},
        {"long control string with its end", {{0, "\x1b]0;" + std::string(600, 'p')}, {10, "\x1b\\s"}}, {'s'}},
    };
    for (const TimingCase& c : cases) EXPECT_EQ(ReadKeys(c.Input), c.Keys) << c.Name;
}

// Bursts of any length come out whole and in order.
TEST(KeyReader, BurstsKeepEveryKey) {
    std::string downs;
    for (int i = 0; i < 300; ++i) downs += "\x1b[B";
    EXPECT_EQ(ReadKeys({{0, downs}}), Repeat(Down, 300));

    std::string mixed;
    std::vector<int> expected;
    for (int i = 0; i < 3000; ++i) {
        mixed += i % 2 ? "\x1bOA" : "a";
        expected.push_back(i % 2 ? Up : 'a');
    }
    EXPECT_EQ(ReadKeys({{0, mixed}}), expected);
}

// A program that takes its keys slowly: the reader takes bytes only while it has room,
// so the rest waits in the terminal and no key is lost.
TEST(KeyReader, ReadingPausesWhileTheProgramIsBehind) {
    KeyReader reader;
    StartKeyReader(reader, true);
    std::string pending;
    for (int i = 0; i < 10000; ++i) pending += static_cast<char>('a' + i % 26);
    std::string taken;
    bool fullSeen = false;
    while (!pending.empty() || reader.KeyCount > 0) {
        std::size_t n = std::min(pending.size(), KeyReaderRoom(reader));
        FeedKeyReader(reader, std::string_view(pending).substr(0, n), 0);
        pending.erase(0, n);
        fullSeen = fullSeen || (KeyReaderRoom(reader) == 0 && !pending.empty());
        // One key taken for every read: the reader fills up and then reads a byte at a time.
        int key = NextReaderKey(reader);
        ASSERT_NE(key, KeyNone);
        taken += static_cast<char>(key);
    }
    EXPECT_TRUE(fullSeen);
    ASSERT_EQ(taken.size(), 10000u);
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], 'a' + static_cast<int>(i % 26)) << i;
}

// The terminal's signal characters (here Ctrl-C, Ctrl-\ and Ctrl-Z) typed outside a paste
// are no keys: each is noted in order, also in the middle of a key's sequence, which then
// goes on without it. Inside a paste they go with it; unset characters stay keys.
TEST(KeyReader, SignalCharactersAreTakenOutOutsideAPaste) {
    struct SignalCase {
        const char* Name;
        std::vector<Arrival> Input;
        std::vector<int> Keys;
        std::vector<int> Signals;
    };
    const std::vector<SignalCase> cases = {
        {"Ctrl-C alone", {{0, "\x03"}}, {}, {InterruptKey}},
        {"the three among keys", {{0, "a\x03" "b\x1c\x1a" "c"}}, {'a', 'b', 'c'}, {InterruptKey, QuitKey, SuspendKey}},
        {"Ctrl-C inside Shift+Down", {{0, "\x1b[1;\x03" "2B"}}, {Down}, {InterruptKey}},
        {"Ctrl-Z after a lone Esc", {{0, "\x1b\x1a"}, {5, "x"}}, {AltX}, {SuspendKey}},
        {"Ctrl-\\ inside an umlaut", {{0, "\xC3\x1c\xBC"}}, {0x81}, {QuitKey}},
        {"Ctrl-C trickling into a sequence", Join(Trickle("\x1b[", 5), {{10, "\x03"}, {15, "B"}}), {Down}, {InterruptKey}},
        {"pasted, each of the three", {{0, PasteStart + "see you\x03 later\x1c\x1a\r" + PasteEnd + "\x1b[B"}}, {Down}, {}},
        {"paste trickling with Ctrl-C", Join(Trickle(PasteStart + "a\x03" "b" + PasteEnd, 3), {{200, "\x03"}}), {},
         {InterruptKey}},
        {"paste without end, Ctrl-C after the give-up", {{0, PasteStart + "\x03"}, {1100, "\x03" "y"}}, {'y'},
         {InterruptKey}},
        {"twenty Ctrl-C: the queue holds sixteen", {{0, std::string(20, '\x03') + "z"}}, {'z'}, Repeat(InterruptKey, 16)},
    };
    for (const SignalCase& c : cases) {
        std::vector<int> signals;
        EXPECT_EQ(ReadKeys(c.Input, true, &signals), c.Keys) << c.Name;
        EXPECT_EQ(signals, c.Signals) << c.Name;
    }
    // Without signal characters they are the keys Ctrl+C, Ctrl+\ and Ctrl+Z.
    std::vector<int> signals;
    EXPECT_EQ(ReadKeys({{0, "\x03\x1c\x1a"}}, false, &signals), (std::vector<int>{3, 28, 26}));
    EXPECT_TRUE(signals.empty());
}

}  // namespace
