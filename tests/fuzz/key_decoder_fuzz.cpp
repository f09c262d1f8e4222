// Fuzz target: the terminal input decoder on arbitrary sequences of what the terminal
// library delivers (wide characters and key codes). Every press gives a PC code in
// range or nothing, and a key read ahead after Esc is handed back, not lost.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<CursesKey> input;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        CursesKey key;
        key.IsKeyCode = (data[i] & 1) != 0;
        // Key codes live from 0400 octal up; characters anywhere in Unicode and beyond.
        int value = data[i + 1] | data[i + 2] << 8;
        key.Value = key.IsKeyCode ? 0400 + value % 0400 : (data[i] & 2 ? value << 5 : value % 0x100);
        input.push_back(key);
    }
    std::size_t next = 0;
    while (next < input.size()) {
        CursesKey first = input[next++];
        std::size_t before = next;
        std::optional<CursesKey> giveBack;
        int code = DecodeKeyPress(
            first,
            [&](CursesKey& following) {
                if (next == input.size()) return false;
                following = input[next++];
                return true;
            },
            giveBack);
        FUZZ_CHECK(next - before <= 1);
        FUZZ_CHECK(code == KeyNone || (code >= 1 && code <= 255) ||
                   ((code & ExtendedKeyFlag) != 0 && (code & ~ExtendedKeyFlag) >= 1 && (code & ~ExtendedKeyFlag) <= 255));
        if (giveBack) {
            FUZZ_CHECK(next == before + 1);
            FUZZ_CHECK(giveBack->IsKeyCode == input[before].IsKeyCode && giveBack->Value == input[before].Value);
            FUZZ_CHECK(code == 27);
            --next;  // read again as a key of its own
        }
        FUZZ_CHECK(TranslateKey(first) == KeyNone || TranslateKey(first) >= 1);
    }
    return 0;
}
