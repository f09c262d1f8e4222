// Tab expansion of a line's characters.
#include "viewer/tab_stops.h"

#include <algorithm>
#include <cstring>

// The output index doubles as the column, so stops are counted from the start of out.
std::size_t ExpandTabs(const std::uint8_t* text, std::size_t length, std::uint8_t* out, std::size_t capacity) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < length && o < capacity; ++i) {
        if (text[i] != '\t') {
            out[o++] = text[i];
            continue;
        }
        // At column 3 the stop is (3 / 8 + 1) * 8 = 8, at 8 it is 16; capacity cuts the last fill
        // short.
        std::size_t next = std::min((o / TabWidth + 1) * TabWidth, capacity);
        std::memset(out + o, ' ', next - o);
        o = next;
    }
    return o;
}
