// Stand-ins for the characters code page 437 lacks: the C library's transliteration,
// "?" where it has none, and their use in decoding a line and in cutting its bytes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/cp437.h"
#include "platform/files/raw_lines.h"
#include "platform/text/utf8.h"

namespace {

std::string Utf8Of(char32_t ch) {
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

TEST(StandInTest, TypographicCharactersGetTheirUsualStandInsOthersAQuestionMark) {
    struct Case {
        char32_t Character;
        const char* StandIn;
    };
    const Case cases[] = {
        {U'\u201E', ",,"},   {U'\u201C', "\""},   {U'\u201D', "\""},  {U'\u201A', ","},
        {U'\u2018', "'"},    {U'\u2019', "'"},    {U'\u2013', "-"},   {U'\u2014', "--"},
        {U'\u2026', "..."},  {U'\u20AC', "EUR"},  {U'\u2122', "(TM)"}, {U'\u00A9', "(C)"},
        {U'\u00AE', "(R)"},  {U'\u0151', "o"},    {U'\uFB01', "fi"},  {U'\u2460', "(1)"},
        {U'\u00A0', nullptr},                      // code page 437 has it: FFh, never a stand-in
        {U'\U0001D400', "A"},                      // mathematical bold A, beyond the basic plane
        {U'\u4E00', "?"},    {U'\U0001F600', "?"}, // no transliteration
        {U'\u266A', "?"},    {U'\u25D9', "?"},     // the glyphs of the line-end codes 0Dh and 0Ah
        {U'\u0085', "?"},    {U'\U00030000', "?"}, // a C1 control; a plane without a table
        // Letters with a diaeresis on a, o or u that code page 437 lacks: German forms.
        {U'\u01DF', "ae"},   {U'\u022B', "oe"},   {U'\u01D8', "ue"}, {U'\u01D7', "Ue"},
        {U'\u1E4E', "Oe"},   {U'\u00CB', "E"},    {U'\u1E9E', "SS"},
        {U'\u200B', ""},     {U'\u2060', ""},     // dropped by the transliteration
    };
    const std::uint8_t* table = Cp437Table();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.Character));
        std::string bytes = Utf8Of(c.Character);
        std::string_view text;
        int length = DecodeCp437Text(table, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text);
        EXPECT_EQ(length, static_cast<int>(bytes.size()));
        if (c.StandIn == nullptr) {
            EXPECT_EQ(text, std::string(1, static_cast<char>(UnicodeToCp437(c.Character))));
        } else {
            EXPECT_EQ(text, c.StandIn);
            EXPECT_EQ(Cp437StandIn(c.Character), c.StandIn);
        }
    }
}

// Every stand-in is up to seven printable codes; none at all only where the C
// library's transliteration drops the character (zero-width characters, combining
// marks), never for a letter.
TEST(StandInTest, EveryStandInIsAtMostSevenPrintableCodes) {
    for (char32_t ch : {U'\u200B', U'\u2060', U'\uFEFF', U'\u0308'}) EXPECT_EQ(Cp437StandIn(ch), "") << std::hex << static_cast<unsigned>(ch);
    for (char32_t ch : {U'\u0151', U'\u20AC', U'\u2013', U'\u1E9E'}) EXPECT_NE(Cp437StandIn(ch), "") << std::hex << static_cast<unsigned>(ch);
    for (char32_t ch = 0x80; ch < 0x20000; ++ch) {
        std::string_view text = Cp437StandIn(ch);
        ASSERT_LE(text.size(), 7u);
        for (char c : text) {
            auto code = static_cast<std::uint8_t>(c);
            ASSERT_TRUE(code >= 0x20 && code != 0x7F) << std::hex << static_cast<unsigned>(ch);
        }
        // Four codes per byte of UTF-8 hold any decoded text.
        ASSERT_LE(text.size(), Cp437CodesPerByte * Utf8Of(ch).size());
    }
}

// Threads that meet a block first at the same time all get the same answers.
TEST(StandInTest, ThreadsFillingABlockAtOnceAgree) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            for (char32_t ch = 0x1E00; ch < 0x1F00; ++ch) seen[t] += std::string(Cp437StandIn(ch)) + "|";
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answers : seen) EXPECT_EQ(answers, seen[0]);
}

TEST(StandInTest, RawLinesDecodeToStandIns) {
    const std::string line = "\xE2\x80\x9EZitat\xE2\x80\x9C \xE2\x80\x93 Ende \xE2\x80\xA6 5 \xE2\x82\xAC \xC3\xBC";
    EXPECT_EQ(DecodeRawLine(line, true), ",,Zitat\" - Ende ... 5 EUR \x81");
    // Code page 437 bytes stay as they are.
    EXPECT_EQ(DecodeRawLine(line, false), line);
    // A catalogue line edited in UTF-8 is found to be UTF-8 and decoded the same way.
    bool utf8 = false;
    EXPECT_EQ(DecodeEditedLine(line, utf8), ",,Zitat\" - Ende ... 5 EUR \x81");
    EXPECT_TRUE(utf8);
}

}  // namespace
