// The clock around the key decoder: held bytes wait for the rest of their sequence
// for the Esc delay after their last byte, a swallowed paste or control string is given
// up when it goes stale, and decoded keys wait in arrival order until they are taken.
#include "platform/terminal/key_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/console/console.h"

namespace {

// True while the decoder drops input up to an end marker.
bool Swallowing(const KeyDecoder& decoder) { return decoder.InPaste || decoder.InString; }

void PushKey(KeyReader& r, KeyCode key) {
    // KeyReaderRoom keeps the reads small enough for this never to be full.
    if (r.KeyCount == r.Keys.size()) return;
    r.Keys[(r.KeyHead + r.KeyCount) % r.Keys.size()] = key;
    ++r.KeyCount;
}

// The first held byte from `from` on that is a signal character, or Count.
std::size_t FindSignalCharacter(const KeyReader& r, std::size_t from) {
    for (std::size_t i = from; i < r.Count; ++i) {
        int byte = static_cast<unsigned char>(r.Bytes[i]);
        for (int ch : r.SignalCharacters)
            if (ch == byte) return i;
    }
    return r.Count;
}

// Notes the signal character at held byte i and takes it out of the bytes.
void TakeSignalCharacter(KeyReader& r, std::size_t i) {
    int byte = static_cast<unsigned char>(r.Bytes[i]);
    for (int k = 0; k < static_cast<int>(r.SignalCharacters.size()); ++k) {
        // More than the queue holds are repeats of what is pending already.
        if (r.SignalCharacters[k] != byte || r.SignalCount == r.Signals.size()) continue;
        r.Signals[r.SignalCount++] = k;
        break;
    }
    std::memmove(r.Bytes.data() + i, r.Bytes.data() + i + 1, r.Count - i - 1);
    --r.Count;
}

// Decodes the held bytes into keys; with timedOut an unfinished sequence is decided.
// Outside a paste a signal character is taken out first, as the terminal's line
// discipline would: the bytes before it are decoded as far as they go, and a sequence
// it broke into goes on with the bytes after it.
void DecodeHeld(KeyReader& r, bool timedOut, InputTime now) {
    std::size_t at = 0;
    while (at < r.Count) {
        bool swallowing = Swallowing(r.Decoder);
        std::size_t limit = swallowing ? r.Count : FindSignalCharacter(r, at);
        if (limit == at) {
            TakeSignalCharacter(r, at);
            continue;
        }
        DecodedKey result = DecodeKey(r.Decoder, std::string_view(r.Bytes.data() + at, limit - at),
                                      timedOut && limit == r.Count);
        if (result.Used == 0) {
            if (limit == r.Count) break;
            TakeSignalCharacter(r, limit);
            continue;
        }
        at += result.Used;
        if (!swallowing && Swallowing(r.Decoder)) r.SwallowSince = now;
        if (result.Key != KeyNone) PushKey(r, result.Key);
    }
    if (at == 0) return;
    std::memmove(r.Bytes.data(), r.Bytes.data() + at, r.Count - at);
    r.Count -= at;
}

}  // namespace

void StartKeyReader(KeyReader& reader, bool utf8) {
    reader = KeyReader{};
    reader.Decoder.Utf8 = utf8;
}

void SetSignalCharacters(KeyReader& reader, int interrupt, int quit, int suspend) {
    reader.SignalCharacters = {interrupt, quit, suspend};
}

int NextSignalKey(KeyReader& reader) {
    if (reader.SignalCount == 0) return -1;
    int key = reader.Signals[0];
    std::memmove(reader.Signals.data(), reader.Signals.data() + 1, (reader.SignalCount - 1) * sizeof(int));
    --reader.SignalCount;
    return key;
}

std::size_t KeyReaderRoom(const KeyReader& reader) {
    std::size_t byteRoom = reader.Bytes.size() - reader.Count;
    std::size_t used = reader.KeyCount + reader.Count;  // keys decoded, keys the held bytes may still make
    std::size_t keyRoom = used >= reader.Keys.size() ? 0 : reader.Keys.size() - used;
    return std::min(byteRoom, keyRoom);
}

void FeedKeyReader(KeyReader& reader, std::string_view bytes, InputTime now) {
    bytes = bytes.substr(0, KeyReaderRoom(reader));
    if (bytes.empty()) return;
    std::memcpy(reader.Bytes.data() + reader.Count, bytes.data(), bytes.size());
    reader.Count += bytes.size();
    // The Esc delay runs from the last byte, so a sequence may trickle in.
    reader.LastByteAt = now;
    DecodeHeld(reader, false, now);
    if (reader.Count == reader.Bytes.size()) DecodeHeld(reader, true, now);  // no sequence is that long
}

InputTime KeyReaderWait(const KeyReader& reader, InputTime now) {
    InputTime due = -1;
    if (reader.Count > 0) due = reader.LastByteAt + EscapeDelayUs;
    if (Swallowing(reader.Decoder)) {
        InputTime giveUp = std::max(reader.SwallowSince + PasteGiveUpUs, reader.LastByteAt + EscapeDelayUs);
        due = due < 0 ? giveUp : std::min(due, giveUp);
    }
    if (due < 0) return -1;
    return std::max<InputTime>(0, due - now);
}

void AdvanceKeyReader(KeyReader& reader, InputTime now) {
    bool quiet = now - reader.LastByteAt >= EscapeDelayUs;
    if (reader.Count > 0 && quiet) DecodeHeld(reader, true, now);
    if (Swallowing(reader.Decoder) && quiet && now - reader.SwallowSince >= PasteGiveUpUs) {
        // The end marker is not coming: what came so far belonged to it, what comes next
        // are keys again.
        reader.Decoder.InPaste = false;
        reader.Decoder.InString = false;
        reader.Count = 0;
    }
}

KeyCode NextReaderKey(KeyReader& reader) {
    if (reader.KeyCount == 0) return KeyNone;
    KeyCode key = reader.Keys[reader.KeyHead];
    reader.KeyHead = (reader.KeyHead + 1) % reader.Keys.size();
    --reader.KeyCount;
    return key;
}
