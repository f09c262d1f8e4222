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

void PushKey(KeyReader& r, int key) {
    // KeyReaderRoom keeps the reads small enough for this never to be full.
    if (r.KeyCount == r.Keys.size()) return;
    r.Keys[(r.KeyHead + r.KeyCount) % r.Keys.size()] = key;
    ++r.KeyCount;
}

// Decodes the held bytes into keys; with timedOut an unfinished sequence is decided.
void DecodeHeld(KeyReader& r, bool timedOut, InputTime now) {
    std::size_t at = 0;
    while (at < r.Count) {
        bool swallowing = Swallowing(r.Decoder);
        DecodedKey result = DecodeKey(r.Decoder, std::string_view(r.Bytes.data() + at, r.Count - at), timedOut);
        if (result.Used == 0) break;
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

int NextReaderKey(KeyReader& reader) {
    if (reader.KeyCount == 0) return KeyNone;
    int key = reader.Keys[reader.KeyHead];
    reader.KeyHead = (reader.KeyHead + 1) % reader.Keys.size();
    --reader.KeyCount;
    return key;
}
