// Fuzz target: the terminal input decoder on arbitrary bytes. The first byte chooses
// UTF-8 or single-byte characters, the second how the bytes are split into reads. The
// bytes are decoded as the terminal layer does it: an incomplete sequence waits for the
// next read, and only when none comes is it decided with the time-out. Every key is a
// PC code in range, every call takes no more bytes than it was given (and at least one
// once timed out), and the keys do not depend on how the bytes were split into reads:
// at once, byte by byte and in the fuzzed pieces all give the same keys.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/console/console.h"
#include "platform/terminal/key_decoder.h"

namespace {

// True for a code the console can hand out: a character or ExtendedKey(scan code).
bool InRange(int key) {
    if (key >= 0 && key <= 255) return true;
    return (key & ~0xFF) == ExtendedKeyFlag;
}

// The keys the bytes make when they arrive in reads of the sizes next() gives.
template <typename NextSize>
std::vector<int> Decode(bool utf8, std::string_view bytes, NextSize next) {
    KeyDecoder decoder;
    decoder.Utf8 = utf8;
    std::vector<int> keys;
    std::string pending;
    std::size_t arrived = 0;
    auto read = [&] {
        std::size_t n = std::min(next(), bytes.size() - arrived);
        pending.append(bytes.substr(arrived, n));
        arrived += n;
    };
    for (;;) {
        if (pending.empty()) {
            if (arrived == bytes.size()) break;
            read();
        }
        DecodedKey result = DecodeKey(decoder, pending, false);
        FUZZ_CHECK(result.Used <= pending.size());
        if (result.Used == 0) {
            if (arrived < bytes.size()) {
                read();
                continue;
            }
            result = DecodeKey(decoder, pending, true);
            FUZZ_CHECK(result.Used >= 1 && result.Used <= pending.size());
        }
        FUZZ_CHECK(result.Key == KeyNone || InRange(result.Key));
        if (result.Key != KeyNone) keys.push_back(result.Key);
        pending.erase(0, result.Used);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    std::uint32_t state = data[1] * 2654435761u + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<int> atOnce = Decode(utf8, bytes, [&] { return bytes.size(); });
    const std::vector<int> single = Decode(utf8, bytes, [] { return std::size_t{1}; });
    const std::vector<int> pieces = Decode(utf8, bytes, [&] {
        state = state * 1103515245u + 12345u;
        return std::size_t{1} + (state >> 16) % 7;
    });
    FUZZ_CHECK(single == atOnce);
    FUZZ_CHECK(pieces == atOnce);
    return 0;
}
