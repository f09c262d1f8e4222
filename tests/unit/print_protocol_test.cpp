// The print server's protocol as bytes: HTTP answers read however they are split into
// reads, IPP requests built and IPP answers read back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/printer/http_answer.h"
#include "platform/printer/ipp_message.h"

namespace {

// The answer fed in one piece, byte by byte and in pieces of 7; all must agree.
HttpAnswer Read(const std::string& bytes, bool closed = false) {
    // The answer fed in one call is the reference: the split readings are compared with it, and it
    // is the one returned, so a test checks its expected values only once.
    HttpAnswer whole;
    FeedHttpAnswer(whole, bytes);
    // The end of the connection is a separate event, told after the last byte. It completes a body
    // that has neither length nor chunks ("up to the end") and breaks an answer that is cut off in
    // its headers or its counted body.
    if (closed) EndHttpAnswer(whole);
    for (std::size_t step : {std::size_t{1}, std::size_t{7}}) {
        HttpAnswer split;
        // The loop does not stop when the answer is over, so bytes after the end must change
        // nothing: with "abcdeEXTRA" and length 5, the pieces that follow "e" may not reach Body.
        // substr shortens the last piece when the size is no multiple of step.
        for (std::size_t at = 0; at < bytes.size(); at += step) FeedHttpAnswer(split, bytes.substr(at, step));
        if (closed) EndHttpAnswer(split);
        EXPECT_EQ(split.Stage, whole.Stage) << "split in pieces of " << step;
        EXPECT_EQ(split.Body, whole.Body) << "split in pieces of " << step;
        EXPECT_EQ(split.Close, whole.Close) << "split in pieces of " << step;
    }
    return whole;
}

TEST(HttpAnswerTest, BodiesAreFramedAsTheServerSays) {
    struct Case {
        std::string Why;
        std::string Bytes;
        bool Closed;  // the connection ends after the bytes
        HttpStage Stage;
        // 0 as long as no status line could be read; an answer that breaks later keeps the status
        // it had, as the 200 of the cut-off bodies shows.
        int Status;
        // Empty for a broken answer even if part of the body had arrived: "abc" of 9 announced
        // bytes is not handed out.
        std::string Body;
        bool Close;
    };
    // One byte over the limit. It is sent without a length or chunks, so only the limit can end
    // it.
    const std::string big(HttpBodyLimit + 1, 'x');
    // Chunk sizes are hexadecimal: "3;x=y" announces 3 bytes and its extension is dropped, "A"
    // announces 10, and "0" ends the body, which makes 13 bytes. The trailer line "T: v" is read
    // past up to the empty line and is not part of the body. In the overlong header the value
    // alone fills HttpLineLimit, so the line with its name exceeds it.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeEXTRA", false, HttpStage::Done, 200, "abcde", false},
        {"header names in any case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:3\r\nCONNECTION: Close\r\n\r\nabc", false,
         HttpStage::Done, 200, "abc", true},
        {"chunks, extension, trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: v\r\n\r\n",
         false, HttpStage::Done, 200, "abc0123456789", false},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         HttpStage::Done, 200, "ok", false},
        {"up to the end", "HTTP/1.0 200 OK\r\n\r\nall of it", true, HttpStage::Done, 200, "all of it", true},
        {"an error answer", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false, HttpStage::Done, 401,
         "", false},
        {"cut off in the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, HttpStage::Broken, 200, "",
         true},
        {"cut off in the headers", "HTTP/1.1 200 OK\r\nContent-Le", true, HttpStage::Broken, 200, "", true},
        {"still coming", "HTTP/1.1 200 OK\r\nX-Wait: 1\r\nX-Wait: 2\r\n", false, HttpStage::Headers, 200, "", false},
        {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", false, HttpStage::Broken, 0, "", false},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, HttpStage::Broken,
         200, "", false},
        {"an unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, HttpStage::Broken, 200, "",
         false},
        {"a header line without end", "HTTP/1.1 200 OK\r\nX: " + std::string(HttpLineLimit, 'a'), false,
         HttpStage::Broken, 200, "", false},
        {"a body over the limit", "HTTP/1.0 200 OK\r\n\r\n" + big, false, HttpStage::Broken, 200, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        HttpAnswer answer = Read(c.Bytes, c.Closed);
        EXPECT_EQ(answer.Stage, c.Stage);
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_EQ(answer.Body, c.Body);
        // The table's Close counts only for a finished answer; for the other stages Read merely
        // checks that the splits agree on it.
        if (c.Stage == HttpStage::Done) {
            EXPECT_EQ(answer.Close, c.Close);
        }
    }
}

// An endless stream of header lines is broken off at the header limit, not read forever.
TEST(HttpAnswerTest, EndlessHeadersAreCutOff) {
    HttpAnswer answer;
    FeedHttpAnswer(answer, "HTTP/1.1 200 OK\r\n");
    std::size_t fed = 0;
    // The second condition ends the loop even if the reader never gives up, so that such an error
    // shows as a failed check and not as a test that hangs.
    while (!HttpAnswerOver(answer) && fed < 4 * HttpHeaderLimit) {
        FeedHttpAnswer(answer, "X-Wait: a little longer\r\n");
        // The length of the line just fed, CR LF included.
        fed += 25;
    }
    EXPECT_EQ(answer.Stage, HttpStage::Broken);
    // The limit may be crossed in the middle of a line, and the whole line is counted in fed,
    // hence the allowance of one line.
    EXPECT_LE(fed, HttpHeaderLimit + 25);
}

// Builds a Create-Job request as the printer sends it and checks its bytes, then reads
// an answer with a 1setOf value, an extension tag and attributes of each kind.
TEST(IppMessageTest, RequestsAndAnswers) {
    std::string request = IppBegin(IppCreateJob, 7);
    IppAddString(request, IppName, "job-name", "A");
    IppAddGroup(request, IppJobGroup);
    IppAddInteger(request, IppInteger, "copies", 2);
    IppAddBoolean(request, "b", true);
    IppEnd(request);
    // An attribute is a tag, a two-byte name length, the name, a two-byte value length and the
    // value, high byte first: "copies" is 21h, 0006h, the name, 0004h, 00000002h. The explicit
    // sizes keep the zero bytes, which would otherwise end the string, and the separate literals
    // keep a letter such as the "a" of "attributes" from being read as part of the hex escape
    // before it.
    const std::string expected =
        std::string("\x02\x00\x00\x05\x00\x00\x00\x07\x01", 9) + "\x47" + std::string("\x00\x12", 2) +
        "attributes-charset" + std::string("\x00\x05", 2) + "utf-8" + "\x48" + std::string("\x00\x1B", 2) +
        "attributes-natural-language" + std::string("\x00\x02", 2) + "en" + "\x42" + std::string("\x00\x08", 2) +
        "job-name" + std::string("\x00\x01", 2) + "A" + "\x02" + "\x21" + std::string("\x00\x06", 2) + "copies" +
        std::string("\x00\x04\x00\x00\x00\x02", 6) + "\x22" + std::string("\x00\x01", 2) + "b" +
        std::string("\x00\x01\x01", 3) + "\x03";
    EXPECT_EQ(request, expected);

    // The same eight-byte head as in a request, but with the status where the operation stood,
    // then the tag of the first group.
    std::string answer = std::string("\x02\x00\x00\x01\x00\x00\x00\x07\x01", 9);
    IppAddString(answer, IppCharset, "attributes-charset", "utf-8");
    IppAddGroup(answer, static_cast<IppTag>(0x04));
    IppAddInteger(answer, IppEnum, "printer-state", 4);
    // A further value is written with an empty name and so belongs to the attribute before it; it
    // must directly follow "printer-state".
    IppAddValue(answer, IppEnum, std::string("\x00\x00\x00\x05", 4));
    IppAddBoolean(answer, "printer-is-accepting-jobs", false);
    IppAddString(answer, IppName, "printer-name", "tolwen");
    IppAddString(answer, static_cast<IppTag>(0x35), "printer-info", std::string("\x00\x02" "de\x00\x01X", 7));
    IppAddInteger(answer, IppInteger, "x", 9);
    // A collection: a member named "y", an integer, and an empty collection in it.
    answer += std::string("\x34\x00\x01z\x00\x00" "\x4A\x00\x00\x00\x01y" "\x21\x00\x00\x00\x04\x00\x00\x00\x01"
                          "\x4A\x00\x00\x00\x01w" "\x34\x00\x00\x00\x00" "\x37\x00\x00\x00\x00" "\x37\x00\x00\x00\x00", 42);
    IppEnd(answer);
    // The reader has to stop at the end tag, since what follows is not made of attributes.
    answer += "document data follows";

    auto parsed = ParseIppAnswer(answer);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Status, 0x0001);
    EXPECT_TRUE(IppSucceeded(parsed->Status));
    EXPECT_EQ(parsed->RequestId, 7u);
    EXPECT_EQ(IppIntegerValue(*parsed, "printer-state"), 4);
    // Index 1, since the charset is attribute 0 and group tags are not counted. The integer lookup
    // above returns the first of the two values, 4.
    EXPECT_EQ(parsed->Attributes[1].Values.size(), 2u);
    EXPECT_EQ(IppBooleanValue(*parsed, "printer-is-accepting-jobs"), false);
    EXPECT_EQ(IppTextValue(*parsed, "printer-name"), "tolwen");
    EXPECT_EQ(IppTextValue(*parsed, "printer-info"), std::nullopt) << "a text with a language part";
    EXPECT_EQ(IppIntegerValue(*parsed, "x"), 9);
    EXPECT_EQ(IppIntegerValue(*parsed, "y"), std::nullopt) << "a member of a collection";
    // The collection itself is found under its own name, while its members, named by the values of
    // 4Ah entries, stay out of the lookup. The inner collection is closed by its own 37h before
    // the outer one.
    ASSERT_NE(IppFind(*parsed, "z"), nullptr);
    EXPECT_EQ(IppBooleanValue(*parsed, "printer-state"), std::nullopt) << "not a boolean";
    EXPECT_EQ(IppIntegerValue(*parsed, "missing"), std::nullopt);
    EXPECT_FALSE(IppSucceeded(0x0400));

    // Every cut before the end tag is no answer.
    std::size_t end = answer.find("document data") - 1;
    // end is the index of the end tag, so the longest cut holds everything but that one byte.
    for (std::size_t cut = 0; cut <= end; ++cut) EXPECT_FALSE(ParseIppAnswer(answer.substr(0, cut))) << cut;
    // The print server's own library takes an attribute before any group, and so does
    // the reader; it refuses what that library refuses.
    const std::string head("\x02\x00\x00\x00\x00\x00\x00\x01", 8);
    // The attribute "n" has a value of length 0, which is accepted too.
    EXPECT_TRUE(ParseIppAnswer(head + std::string("\x42\x00\x01n\x00\x00\x03", 7))) << "an attribute before any group";
    // Each entry ends with the end tag 03h, so it is not refused merely for being cut off. The
    // text with a language has a 4-byte value that announces an empty language and one byte of
    // text, which no longer fits. The name of 8001h bytes is there in full, so only its length can
    // be the reason.
    const struct {
        const char* Why;
        std::string Attributes;
    } refused[] = {
        {"a further value with no attribute before it", std::string("\x01\x42\x00\x00\x00\x00\x03", 7)},
        {"an integer of two bytes", std::string("\x01\x21\x00\x01i\x00\x02\x00\x01\x03", 10)},
        {"a boolean of two bytes", std::string("\x01\x22\x00\x01b\x00\x02\x00\x01\x03", 10)},
        {"a further value of another kind", std::string("\x01\x21\x00\x01i\x00\x04\x00\x00\x00\x01\x22\x00\x00\x00\x01\x01\x03", 18)},
        {"group tag 0", std::string("\x00\x03", 2)},
        {"a second operation group", std::string("\x02\x01\x03", 3)},
        {"a group inside a collection", std::string("\x01\x34\x00\x01c\x00\x00\x02\x37\x00\x00\x00\x00\x03", 14)},
        {"a named attribute in a collection", std::string("\x01\x34\x00\x01c\x00\x00\x21\x00\x01i\x00\x04\x00\x00\x00\x01\x37\x00\x00\x00\x00\x03", 23)},
        {"a member outside a collection", std::string("\x01\x4A\x00\x00\x00\x01m\x03", 8)},
        {"a text with a language longer than its value", std::string("\x01\x35\x00\x01t\x00\x04\x00\x00\x00\x01\x03", 12)},
        {"a name longer than 8000h", std::string("\x01\x41\x80\x01", 4) + std::string(0x8001, 'n') + std::string("\x00\x00\x03", 3)},
    };
    for (const auto& r : refused) EXPECT_FALSE(ParseIppAnswer(head + r.Attributes)) << r.Why;
}

}  // namespace
