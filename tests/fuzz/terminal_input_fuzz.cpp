// Fuzz target: the terminal input around the key decoder (the key reader with its
// clock). The input is a script: key presses picked from a table of what terminals send
// for them, bracketed pastes with fuzzed contents (with and without their end marker),
// bursts of one key in a single write, and the timing of every byte. The bytes arrive
// in fuzzed reads and pauses, and the program takes its keys at a fuzzed pace. The
// terminal's signal characters (Ctrl-C, Ctrl-\, Ctrl-Z) come as presses of their own and
// in the middle of other presses' bytes. The result must be exactly the keys and the
// signals of the script, in order: the table below is the reference and shares nothing
// with the decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/console/console.h"
#include "platform/terminal/key_reader.h"

namespace {

constexpr int None = -1;
constexpr int Ext(int scan) { return 0x100 | scan; }
// A signal character: no key, the signal of its kind (a SignalKey).
constexpr int Sig(int kind) { return -100 - kind; }
const char SignalBytes[] = {'\x03', '\x1c', '\x1a'};

// A key press as a terminal sends it and the PC code it stands for (None: no key).
// After one that is also the beginning of a longer sequence, the next byte must wait
// longer than the Esc delay.
struct Press {
    const char* Bytes;
    int Code;
    bool NeedsPause = false;
};

const Press Presses[] = {
    {"\x1b[A", Ext(0x48)},        {"\x1b[B", Ext(0x50)},       {"\x1b[C", Ext(0x4D)},
    {"\x1b[D", Ext(0x4B)},        {"\x1b[H", Ext(0x47)},       {"\x1b[F", Ext(0x4F)},
    {"\x1bOA", Ext(0x48)},        {"\x1bOB", Ext(0x50)},       {"\x1bOC", Ext(0x4D)},
    {"\x1bOD", Ext(0x4B)},        {"\x1bOH", Ext(0x47)},       {"\x1bOF", Ext(0x4F)},
    {"\x1b[1~", Ext(0x47)},       {"\x1b[2~", Ext(0x52)},      {"\x1b[3~", Ext(0x53)},
    {"\x1b[4~", Ext(0x4F)},       {"\x1b[5~", Ext(0x49)},      {"\x1b[6~", Ext(0x51)},
    {"\x1b[7~", Ext(0x47)},       {"\x1b[8~", Ext(0x4F)},      {"\x1bOP", Ext(0x3B)},
    {"\x1bOQ", Ext(0x3C)},        {"\x1bOR", Ext(0x3D)},       {"\x1bOS", Ext(0x3E)},
    {"\x1b[11~", Ext(0x3B)},      {"\x1b[12~", Ext(0x3C)},     {"\x1b[15~", Ext(0x3F)},
    {"\x1b[17~", Ext(0x40)},      {"\x1b[21~", Ext(0x44)},     {"\x1b[23~", Ext(0x85)},
    {"\x1b[24~", Ext(0x86)},      {"\x1b[[A", Ext(0x3B)},      {"\x1b[[B", Ext(0x3C)},
    {"\x1b[[E", Ext(0x3F)},       {"\x1b[1;2A", Ext(0x48)},    {"\x1b[1;2B", Ext(0x50)},
    {"\x1b[1;5D", Ext(0x73)},     {"\x1b[1;5C", Ext(0x74)},    {"\x1b[1;2P", Ext(0x54)},
    {"\x1b[1;5P", Ext(0x5E)},     {"\x1b[1;3P", Ext(0x68)},    {"\x1b[1;3S", Ext(0x6B)},
    {"\x1b[15;2~", Ext(0x58)},    {"\x1b" "a", Ext(0x1E)},        {"\x1b" "d", Ext(0x20)},
    {"\x1bq", Ext(0x10)},         {"\x1bm", Ext(0x32)},        {"\x1bo", Ext(0x18)},
    {"\x1b" "1", Ext(0x78)},         {"\x1b" "0", Ext(0x81)},        {"\x1b-", Ext(0x82)},
    {"\x1b=", Ext(0x83)},         {"\xC3\xA4", 0x84},          {"\xC3\xB6", 0x94},
    {"\xC3\xBC", 0x81},           {"\xC3\x84", 0x8E},          {"\xC3\x96", 0x99},
    {"\xC3\x9C", 0x9A},           {"\xC3\x9F", 0xE1},          {"\xC3\xA9", 0x82},
    {"\xE2\x82\xAC", None},       {"\r", 13},                  {"\t", 9},
    {"\x7f", 8},                  {"\x01", 1},                 {"\x03", Sig(InterruptKey)},
    {"\x13", 19},                 {"\x11", 17},                {"\x1a", Sig(SuspendKey)},
    {"\x1c", Sig(QuitKey)},      {"\x02", 2},
    {"\x1b[I", None},             {"\x1b[O", None},            {"\x1b[<0;12;5M", None},
    {"\x1b[<0;12;5m", None},      {"\x1b[?1;2c", None},        {"\x1b[M !!", None},
    {"\x1b]11;rgb:1111/2222/3333\x07", None},                  {"\x1b]10;x\x1b\\", None},
    {"\x1bP1$r0m\x1b\\", None},   {"\x1b", 27, true},          {"\x1bO", Ext(0x18), true},
    {"\x1bP", Ext(0x19), true},
};
constexpr std::size_t PressCount = sizeof Presses / sizeof Presses[0];

const std::string PasteStart = "\x1b[200~", PasteEnd = "\x1b[201~";
constexpr InputTime Ms = 1000;
constexpr InputTime SequenceGap = 25 * Ms;  // longest wait between two bytes of one key
constexpr InputTime GiveUp = 1000 * Ms;     // a paste without its end is given up after this

// Reads the fuzz input as a script, one byte at a time (zeros once it is used up).
struct ScriptReader {
    const std::uint8_t* Data;
    std::size_t Size, At = 0;
    bool Done() const { return At >= Size; }
    unsigned Next() { return At < Size ? Data[At++] : 0u; }
};

// Bytes that reach the terminal at one moment.
struct Arrival {
    InputTime At;
    std::string Bytes;
};

// The script turned into arrivals, with the keys it must make.
struct Script {
    std::vector<Arrival> Arrivals;
    std::vector<int> Keys;
    std::vector<int> Signals;
    InputTime Now = 0;
    bool PauseNext = false;  // the last press may begin a longer sequence
    std::size_t BurstBudget = 6000;  // presses left for bursts (more than the reader holds)

    // A gap between two bytes of one key press: always below the Esc delay.
    InputTime InnerGap(ScriptReader& in) {
        unsigned g = in.Next();
        return g < 128 ? 0 : static_cast<InputTime>((g - 128) * (SequenceGap - 1) / 127);
    }
    // The gap before the next key press: any, but past the Esc delay after a press that
    // could begin a longer one.
    InputTime OuterGap(ScriptReader& in) {
        unsigned g = in.Next();
        InputTime gap = g < 100 ? 0 : static_cast<InputTime>(g) * 400;
        if (PauseNext) gap = std::max(gap, SequenceGap + 1 + static_cast<InputTime>(g) * 10);
        PauseNext = false;
        return gap;
    }
    // The bytes one after another, each after an inner gap (the first at Now).
    void Trickle(ScriptReader& in, const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) Now += InnerGap(in);
            Arrivals.push_back({Now, bytes.substr(i, 1)});
        }
    }
    void AddCode(int code) {
        if (code <= Sig(0)) Signals.push_back(Sig(0) - code);
        else if (code != None) Keys.push_back(code);
    }
    void AddPress(ScriptReader& in, const std::string& bytes, int code, bool needsPause) {
        Now += OuterGap(in);
        Trickle(in, bytes);
        AddCode(code);
        PauseNext = needsPause;
    }
    // A press with a signal character typed in the middle of its bytes: the key as
    // without it, and the signal.
    void AddPressWithSignal(ScriptReader& in, const Press& press) {
        if (press.Code <= Sig(0)) return;
        std::string bytes = press.Bytes;
        unsigned kind = in.Next() % 3;
        bytes.insert(in.Next() % (bytes.size() + 1), 1, SignalBytes[kind]);
        Now += OuterGap(in);
        Trickle(in, bytes);
        Signals.push_back(static_cast<int>(kind));
        AddCode(press.Code);
        PauseNext = press.NeedsPause;
    }
    // A paste of fuzzed bytes: nothing of it is a key. Without its end marker it is given
    // up a second after it began, at the first pause, and the next press comes after that.
    void AddPaste(ScriptReader& in, bool withEnd) {
        std::size_t length = in.Next() % 48;
        std::string contents;
        for (std::size_t i = 0; i < length && !in.Done(); ++i) contents += static_cast<char>(in.Next());
        for (std::size_t at; (at = contents.find(PasteEnd)) != std::string::npos;) contents.erase(at, 1);
        Now += OuterGap(in);
        Trickle(in, PasteStart);
        InputTime began = Now;
        for (char ch : contents) {
            unsigned g = in.Next();
            // Now and then a long gap, while the paste is younger than a second.
            InputTime gap = InnerGap(in);
            if (g > 240 && Now - began + 300 * Ms < GiveUp - 50 * Ms) gap = 300 * Ms;
            Now += gap;
            Arrivals.push_back({Now, std::string(1, ch)});
        }
        if (withEnd) {
            Now += InnerGap(in);
            Trickle(in, PasteEnd);
        } else {
            Now = std::max(began + GiveUp, Now + SequenceGap) + 1;
        }
    }
    // One press many times in a single write.
    void AddBurst(ScriptReader& in) {
        const Press& press = Presses[in.Next() % PressCount];
        if (press.NeedsPause || press.Code <= Sig(0)) return;
        std::size_t times = std::min<std::size_t>(1 + (in.Next() << 4 | in.Next() >> 4), BurstBudget);
        if (times == 0) return;
        BurstBudget -= times;
        Now += OuterGap(in);
        std::string bytes;
        for (std::size_t i = 0; i < times; ++i) {
            bytes += press.Bytes;
            if (press.Code != None) Keys.push_back(press.Code);
        }
        Arrivals.push_back({Now, bytes});
    }
};

Script MakeScript(ScriptReader& in) {
    Script script;
    while (!in.Done()) {
        unsigned what = in.Next();
        if (what < 150) {
            const Press& press = Presses[what % PressCount];
            script.AddPress(in, press.Bytes, press.Code, press.NeedsPause);
        } else if (what < 165) {
            script.AddPressWithSignal(in, Presses[in.Next() % PressCount]);
        } else if (what < 200) {
            unsigned ch = 0x20 + in.Next() % 0x5F;  // printable ASCII
            script.AddPress(in, std::string(1, static_cast<char>(ch)), static_cast<int>(ch), false);
        } else if (what < 220) script.AddPaste(in, true);
        else if (what < 230) script.AddPaste(in, false);
        else script.AddBurst(in);
    }
    return script;
}

// Runs the reader over the arrivals as the terminal layer does, with the program taking
// its keys at the pace the fuzz input gives, and the signals after every read; returns
// every key it handed out and puts the signals in *signals.
std::vector<int> Replay(const Script& script, ScriptReader& pace, std::vector<int>* signals) {
    KeyReader reader;
    StartKeyReader(reader, true);
    SetSignalCharacters(reader, SignalBytes[0], SignalBytes[1], SignalBytes[2]);
    std::vector<int> keys;
    InputTime now = 0;
    auto takeSignals = [&] {
        for (int kind = NextSignalKey(reader); kind >= 0; kind = NextSignalKey(reader)) signals->push_back(kind);
    };
    auto takeSome = [&](unsigned most) {
        for (unsigned i = 0; i < most; ++i) {
            int key = NextReaderKey(reader);
            if (key == KeyNone) return;
            keys.push_back(key);
        }
    };
    auto clockUntil = [&](InputTime limit) {
        for (int step = 0;; ++step) {
            InputTime wait = KeyReaderWait(reader, now);
            FUZZ_CHECK(wait >= -1);
            if (wait < 0 || now + wait >= limit) return;
            FUZZ_CHECK(step < 100);  // the clock settles: nothing stays due for ever
            now += wait;
            AdvanceKeyReader(reader, now);
            takeSignals();
            takeSome(pace.Next() % 4);
        }
    };
    for (const Arrival& arrival : script.Arrivals) {
        clockUntil(arrival.At);
        now = arrival.At;
        std::string_view rest = arrival.Bytes;
        while (!rest.empty()) {
            std::size_t room = KeyReaderRoom(reader);
            if (room == 0) {
                // Behind: the program must have keys to take, or reading would stall.
                FUZZ_CHECK(reader.KeyCount > 0);
                takeSome(1 + pace.Next() % 64);
                continue;
            }
            // Reads of fuzzed sizes; once the pace is used up, as much as there is room for.
            std::size_t most = pace.Done() ? room : 1 + pace.Next() * 8;
            std::size_t n = std::min({rest.size(), room, most});
            FeedKeyReader(reader, rest.substr(0, n), now);
            takeSignals();
            rest.remove_prefix(n);
            FUZZ_CHECK(reader.KeyCount <= reader.Keys.size() && reader.Count <= reader.Bytes.size());
            takeSome(pace.Next() % 3);
        }
    }
    clockUntil(script.Arrivals.empty() ? 0 : script.Arrivals.back().At + 10 * GiveUp);
    FUZZ_CHECK(KeyReaderWait(reader, now) < 0);
    takeSome(~0u);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptReader in{data, size};
    const Script script = MakeScript(in);
    // The pace comes from the same bytes again, so each input also fixes how fast the
    // program takes its keys.
    ScriptReader pace{data, size};
    std::vector<int> signals;
    const std::vector<int> keys = Replay(script, pace, &signals);
    FUZZ_CHECK(signals == script.Signals);
    if (keys != script.Keys) {
        std::fprintf(stderr, "expected %zu keys, got %zu\n", script.Keys.size(), keys.size());
        for (std::size_t i = 0; i < std::min(keys.size(), script.Keys.size()); ++i)
            if (keys[i] != script.Keys[i]) {
                std::fprintf(stderr, "first difference at key %zu: expected %d, got %d\n", i, script.Keys[i], keys[i]);
                break;
            }
    }
    FUZZ_CHECK(keys == script.Keys);
    return 0;
}
