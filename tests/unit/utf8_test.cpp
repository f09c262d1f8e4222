// The strict UTF-8 decoder at the edges of its forms: the first and last value of each
// length, the surrogates, overlong forms, values above 10FFFFh, stray and missing
// continuation bytes, and sequences the bytes end inside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace {

TEST(Utf8, DecodesEachFormToItsEdgesAndRefusesTheRest) {
    struct Case {
        std::string Bytes;
        int Length;  // DecodeUtf8's answer
        char32_t Value;
    };
    const std::vector<Case> cases = {
        {"A", 1, 0x41},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        // Surrogates, alone or as a pair.
        {"\xED\xA0\x80", -1, 0},
        {"\xED\xBF\xBF", -1, 0},
        {"\xED\xA0\xBD\xED\xB8\x80", -1, 0},
        // Overlong forms.
        {"\xC0\x80", -1, 0},
        {"\xC1\xBF", -1, 0},
        {"\xE0\x9F\xBF", -1, 0},
        {"\xF0\x8F\xBF\xBF", -1, 0},
        // Beyond 10FFFFh, and lead bytes no form has.
        {"\xF4\x90\x80\x80", -1, 0},
        {"\xF5\x80\x80\x80", -1, 0},
        {"\xFF", -1, 0},
        // A continuation byte alone, and one missing before an ASCII byte.
        {"\x80", -1, 0},
        {"\xE2\x82" "A", -1, 0},
        // The bytes end inside a sequence that more bytes may complete, or may not.
        {"\xE2\x82", 0, 0},
        {"\xF0\x90", 0, 0},
        {"\xE0", 0, 0},
        {"\xE0\x80", -1, 0},
        {"\xED\xA0", -1, 0},
        {"\xF4\x90", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Bytes));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Bytes.data());
        char32_t ch = 0;
        int length = DecodeUtf8(bytes, c.Bytes.size(), ch);
        EXPECT_EQ(length, c.Length);
        if (c.Length > 0) {
            EXPECT_EQ(ch, c.Value);
        }
        // The fast path answers alike, and a whole text of it is UTF-8 only when valid.
        char32_t fast = 0;
        EXPECT_EQ(DecodeUtf8Fast(bytes, c.Bytes.size(), fast), length);
        EXPECT_EQ(IsUtf8Text(bytes, c.Bytes.size()), length == static_cast<int>(c.Bytes.size()) && c.Value >= 0x80);
    }
}

}  // namespace
