// Texts read into memory whole: gzip, xz, bzip2 and zstd files made here by the
// formats' own libraries (whole, of two members, cut, corrupt, a bomb), a pipe, a file
// whose size reads 0; and how the viewer shows them (the file dialog after a damaged
// text's page, the overflow dialog for one that does not fit).
#include <fcntl.h>
#include <unistd.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "address_limit.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "platform/files/compressed_text.h"
#include "platform/files/held_text.h"
#include "platform/files/text_stream.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "viewer/print.h"
#include "viewer/view_document.h"
#include "viewer_test_fixture.h"

namespace {

// Packs in one deflate call, so the output buffer has to take the whole result at once; anything
// but Z_STREAM_END aborts the run, since a bad sample would make later failures meaningless.
std::string Gzip(const std::string& text) {
    z_stream z{};
    // 15 is zlib's largest window, and adding 16 asks for the gzip header and trailer instead of
    // zlib's own. Without it the output would not start with 1F 8B and would not be a gzip file.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    // Cut to the bytes really made before the stream is ended; zeros left over from the buffer
    // would otherwise sit between the members when a test joins two files.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Xz(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t made = 0;
    // The encoder writes at position made and moves it forward, so it must start at 0 and holds
    // the length afterwards. The CRC64 lets a decoder notice changed bytes.
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &made, out.size()) != LZMA_OK)
        std::abort();
    out.resize(made);
    return out;
}

std::string Bzip2(const std::string& text) {
    // bzip2 may need one per cent more than the input plus 600 bytes for data it cannot shrink;
    // 1024 covers that. The variable goes in as the room available and comes back as the length
    // made.
    unsigned int made = static_cast<unsigned int>(text.size() + text.size() / 100 + 1024);
    std::string out(made, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &made, const_cast<char*>(text.data()),
                                 static_cast<unsigned int>(text.size()), 9, 0, 0) != BZ_OK)
        std::abort();
    out.resize(made);
    return out;
}

std::string Zstd(const std::string& text) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    // The library leaves the content checksum out unless asked. Without it, flipped bytes could
    // decode to a wrong text with no error, and the corrupt case would have nothing to detect.
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    std::size_t made = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
    ZSTD_freeCCtx(c);
    // zstd returns an error as a special size value, so it must be tested before the result is
    // used as a length.
    if (ZSTD_isError(made)) std::abort();
    out.resize(made);
    return out;
}

// Ties a packer to the kind that reading its output must report; Name only labels failures.
struct Format {
    const char* Name;
    Compression Kind;
    std::string (*Pack)(const std::string&);
};
const Format Formats[] = {{"gzip", Compression::Gzip, Gzip},
                          {"xz", Compression::Xz, Xz},
                          {"bzip2", Compression::Bzip2, Bzip2},
                          {"zstd", Compression::Zstd, Zstd}};

// Numbered lines, some of them long, with a few umlauts in UTF-8.
std::string SampleText(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        // The literal is split before the e because a hex escape takes every hex digit that
        // follows: \x9Fe would be read as a single, too large character code.
        text += "Zeile " + std::to_string(i) + (i % 7 == 0 ? " Gr\xC3\xB6\xC3\x9F" "e" : "");
        if (i % 13 == 0) text += std::string(300, 'x');
        text += "\r\n";
    }
    return text;
}

std::string HeldBytes(const HeldText& held) {
    std::string bytes(static_cast<std::size_t>(held.Size), '\0');
    // EXPECT, not ASSERT, because ASSERT returns without a value and so cannot stand in a function
    // that returns one. A short copy is reported and leaves zeros at the end.
    EXPECT_EQ(CopyHeld(held, 0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Holds what a file of the bytes gives, read through a pipe fed in small pieces (so
// every decoder meets its input cut anywhere) or from the file itself.
HoldOutcome HoldBytes(const std::string& bytes, HeldText& held, bool throughPipe) {
    // HoldText gets only a descriptor, never this name, so the format can be told from the bytes
    // alone.
    FixtureDir::Write("PACKED.BIN", bytes);
    if (!throughPipe) {
        int fd = open("PACKED.BIN", O_RDONLY);
        HoldOutcome outcome = HoldText(fd, held);
        close(fd);
        return outcome;
    }
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    // Feeding needs its own thread: a pipe holds a limited amount, and a write to a full one
    // blocks until somebody reads.
    std::thread writer([&] {
        // For 2000 bytes the pieces are 777, 777 and 446. An empty text writes nothing, and the
        // reader meets the end at once.
        for (std::size_t at = 0; at < bytes.size(); at += 777) {
            std::size_t n = std::min<std::size_t>(777, bytes.size() - at);
            if (write(ends[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        // The reader sees the end of the pipe only when the write end is closed; without this
        // HoldText would wait for more forever.
        close(ends[1]);
    });
    HoldOutcome outcome = HoldText(ends[0], held);
    // Joined before the read end is closed, since a write to a pipe without a reader raises
    // SIGPIPE, which by default ends the program.
    writer.join();
    close(ends[0]);
    return outcome;
}

class HeldTextTest : public ::testing::Test {
protected:
    FixtureDir Dir;
};

// Runs four formats, five states of the file and two ways of reading, 40 rounds in all, and checks
// in each that the held memory returns to its earlier level.
TEST_F(HeldTextTest, EachFormatGivesItsTextWholeOrUpToTheDamage) {
    const std::string first = SampleText(3000), second = SampleText(50);
    for (const Format& f : Formats) {
        const std::string packed = f.Pack(first);
        // An empty Text with a damaged result means that the content is not checked: decoders may
        // hand out wrong bytes before a checksum shows the damage, so no beginning can be
        // promised.
        struct Case {
            const char* Why;
            std::string Bytes;
            HoldResult Result;
            std::string Text;  // the whole text expected, or for a damaged file what it may begin with
        };
        std::string corrupt = packed;
        // XOR with a value other than zero changes every byte it touches, so the damage is
        // certain. In a file of 1000 bytes it hits bytes 500 to 507.
        for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 8; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
        const Case cases[] = {
            {"whole", packed, HoldResult::Whole, first},
            {"two members", packed + f.Pack(second), HoldResult::Whole, first + second},
            {"cut in the middle", packed.substr(0, packed.size() / 2), HoldResult::Damaged, first},
            {"cut before its last byte", packed.substr(0, packed.size() - 1), HoldResult::Damaged, first},
            {"corrupt in the middle", corrupt, HoldResult::Damaged, ""},
        };
        for (const Case& c : cases) {
            for (bool throughPipe : {false, true}) {
                SCOPED_TRACE(std::string(f.Name) + ", " + c.Why + (throughPipe ? ", through a pipe" : ""));
                const std::int64_t before = HeldMemory();
                {
                    // Lives in a block of its own, so that its destructor has run before
                    // HeldMemory is read again below.
                    HeldText held;
                    HoldOutcome outcome = HoldBytes(c.Bytes, held, throughPipe);
                    EXPECT_EQ(outcome.Format, f.Kind);
                    EXPECT_EQ(outcome.Result, c.Result);
                    const std::string got = HeldBytes(held);
                    if (c.Result == HoldResult::Whole) EXPECT_EQ(got, c.Text);
                    else if (!c.Text.empty()) {
                        // How far a decoder gets before the damage is left open: any beginning of
                        // the text passes, even an empty one, but not one byte that differs or
                        // goes beyond it.
                        EXPECT_LE(got.size(), c.Text.size());
                        EXPECT_EQ(c.Text.compare(0, got.size(), got), 0) << "not what the file began with";
                    }
                }
                EXPECT_EQ(HeldMemory(), before) << "the held text gave its memory back";
            }
        }
    }
}

TEST_F(HeldTextTest, PlainBytesAndLookAlikesAreHeldAsTheyStand) {
    // Two of these start like a packed file and then go on as text: BZh9 without a bzip2 block
    // behind it, and 1F 8B followed by a space where gzip has its method number, 8. The last one
    // is larger than a Linux pipe holds by default, so reader and writer have to take turns.
    for (const std::string& bytes : {std::string(), std::string("kurz"), std::string("BZh9 ist kein bzip2\r\n"),
                                     std::string("\x1F\x8B kein gzip", 12), SampleText(20000)}) {
        HeldText held;
        // A pipe cannot be rewound, so the bytes looked at to tell the format must still turn up
        // in the held text.
        HoldOutcome outcome = HoldBytes(bytes, held, true);
        EXPECT_EQ(outcome.Result, HoldResult::Whole);
        EXPECT_EQ(outcome.Format, Compression::None);
        EXPECT_EQ(HeldBytes(held), bytes);
    }
}

TEST_F(HeldTextTest, ALimitKeepsTheTextsBeginning) {
    const std::string text = SampleText(5000);
    FixtureDir::Write("PACKED.BIN", Xz(text));
    int fd = open("PACKED.BIN", O_RDONLY);
    HeldText held;
    // The limit counts unpacked bytes. Reaching it sets Cut but leaves the result Whole, so a
    // caller can tell a text shortened on request from a damaged one.
    HoldOutcome outcome = HoldText(fd, held, 1000);
    close(fd);
    EXPECT_TRUE(outcome.Cut);
    EXPECT_EQ(outcome.Result, HoldResult::Whole);
    EXPECT_EQ(HeldBytes(held), text.substr(0, 1000));
}

// A file that grows a thousandfold is refused for lack of memory, not read on until
// the system stops the program: nothing of it stays held.
TEST_F(HeldTextTest, ABombIsRefusedByTheMemoryLeft) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    for (const Format& f : Formats) {
        SCOPED_TRACE(f.Name);
        // Packed here in the test process, before any limit applies: the text alone takes 67108864
        // bytes, far more than the 25165824 passed as the limit below.
        const std::string bomb = f.Pack(std::string(64 << 20, 'a'));
        // Makes sure the sample is a bomb at all. The division drops the remainder, so the packed
        // file may have at most 67041 bytes.
        ASSERT_GT((64 << 20) / bomb.size(), 1000u);
        FixtureDir::Write("BOMB.BIN", bomb);
        // The block runs in a child process, so neither the memory limit nor _Exit touches the
        // other tests. Its verdict comes back as the exit code and the word on stderr, and both
        // must match.
        EXPECT_EXIT(
            {
                const std::int64_t before = HeldMemory();
                LimitAddressSpace(24L << 20);
                int fd = open("BOMB.BIN", O_RDONLY);
                HeldText held;
                HoldOutcome outcome = HoldText(fd, held);
                bool ok = outcome.Result == HoldResult::TooLarge && held.Size == 0 && HeldMemory() == before;
                std::fprintf(stderr, "%s\n", ok ? "refused" : "not refused");
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "refused");
    }
}

// Ctrl-C while a compressed file is read ends the program with error 200, as while loading.
TEST_F(HeldTextTest, CtrlCWhileDecodingEndsWithError200) {
    FixtureDir::Write("PACKED.BIN", Gzip(SampleText(2000)));
    // BreakFatal is set by hand in place of a real Ctrl-C, before the reading starts. If HoldText
    // returned normally, _Exit(0) would follow and the test would fail on the exit code.
    EXPECT_EXIT(
        {
            int fd = open("PACKED.BIN", O_RDONLY);
            HeldText held;
            BreakFatal = 1;
            HoldText(fd, held);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(200), "Runtime error 200");
}

TEST(CompressionNameTest, TheSuffixGoesWhenANameIsLeftWithAnExtension) {
    // The suffix counts in either case, and goes only if a name and an extension remain. changelog
    // has no extension, .txt has no name before its dot, and x. has nothing after it, so these
    // keep their suffix; .gzip is not among the suffixes known.
    const std::pair<const char*, const char*> cases[] = {
        {"LIESMICH.TXT.gz", "LIESMICH.TXT"}, {"notes.txt.XZ", "notes.txt"}, {"a.doc.bz2", "a.doc"},
        {"b.me.zst", "b.me"},                {"changelog.gz", "changelog.gz"}, {".txt.gz", ".txt.gz"},
        {"x..gz", "x..gz"},                  {"plain.txt", "plain.txt"},     {"a.txt.gzip", "a.txt.gzip"},
        {"gz", "gz"},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(NameBehindCompression(host), expected) << host;
}

class CompressedViewTest : public ViewerTest {};

TEST_F(CompressedViewTest, ACompressedDocumentIsShownAndPrintedAsItsText) {
    for (const Format& f : Formats) {
        SCOPED_TRACE(f.Name);
        // The name carries no compression suffix, so the viewer must go by the content.
        WriteFile("DOC.TXT", f.Pack(NumberedLines(40)));
        UseHeadlessConsole();
        StartMainWindows();
        // Emptied for each format, so that the single snapshot expected for the single key belongs
        // to this round.
        Headless.Snapshots.clear();
        ScriptKeys({KeyEsc});
        ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
        ASSERT_EQ(Headless.Snapshots.size(), 1u);
        ExpectPage(Headless.Snapshots[0], 1, 17);
        // The title line of the catalogue reads the text too.
        TextStream stream;
        BindStream(stream, "DOC.TXT");
        OpenRead(stream);
        String255 line;
        ReadLineStart(stream, line);
        EXPECT_EQ(line.Str(), "Zeile 01");
        CloseStream(stream);
    }
}

// A print run prints the text a compressed file holds, and standard input's document
// again from what was kept; a cut file prints what could be read, after the file dialog.
TEST_F(CompressedViewTest, APrintRunPrintsTheText) {
    PrinterReadyAnswer = [] { return true; };
    PrinterJobAnswer = [] { return true; };
    const std::string packed = Bzip2(NumberedLines(5));
    WriteFile("DOC.TXT", packed);
    const std::string longPacked = Gzip(NumberedLines(60));
    WriteFile("CUT.TXT", longPacked.substr(0, longPacked.size() * 3 / 4));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string piped = NumberedLines(3);
    // Written without a thread, which works only because three short lines fit into the pipe's
    // buffer; a long text would block here. Closing the write end then marks the end of the
    // document.
    ASSERT_EQ(write(ends[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    close(ends[1]);
    SetStandardInputDocument(ends[0]);
    struct Case {
        const char* Name;
        int Lines;     // the lines printed of the first five, -1: the first, maybe more
        bool Dialog;   // the file dialog comes first
    };
    const Case cases[] = {{"DOC.TXT", 5, false}, {StandardInputName.data(), 3, false}, {"CUT.TXT", -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UseHeadlessConsole();
        StartMainWindows();
        BindStream(PrinterOut, "OUT.PRN");
        OpenWrite(PrinterOut);
        // The damaged file needs one Space more, which closes the file dialog.
        if (c.Dialog) ScriptKeys({KeySpace, KeySpace});
        else ScriptKeys({KeySpace});
        PrintDocumentFile(c.Name, 4, 6, 77, 22);
        // Closed before OUT.PRN is read back, so that the whole printout has reached the file.
        CloseStream(PrinterOut);
        const std::string printout = FixtureDir::Read("OUT.PRN");
        if (c.Dialog) {
            ASSERT_GE(Headless.Snapshots.size(), 1u);
            EXPECT_NE(ImageRowCodes(Headless.Snapshots[0], 11).find("Dateifehler"), std::string::npos);
        }
        for (int i = 1; i <= 5; ++i) {
            char line[32];
            // The line ends on both sides make this match a complete line, not a piece of one.
            std::snprintf(line, sizeof line, "\r\nZeile %02d\r\n", i);
            const bool printed = printout.find(line) != std::string::npos;
            if (c.Lines >= 0) {
                EXPECT_EQ(printed, i <= c.Lines) << printout;
            } else if (i == 1) {
                EXPECT_TRUE(printed) << printout;
            }
        }
        // 1F is the first byte of a gzip file, so it would appear if CUT.TXT were printed as it
        // stands.
        EXPECT_EQ(printout.find('\x1F'), std::string::npos) << "no compressed bytes printed";
        if (c.Dialog) {
            EXPECT_EQ(printout.find("Zeile 60"), std::string::npos) << "only what could be read";
        }
    }
    // Taken back before the descriptor is closed, so that no later test finds a closed number
    // still set as standard input's document.
    SetStandardInputDocument(-1);
    close(ends[0]);
}

// A cut file shows the lines that could be read, and the file dialog over that page;
// Space closes it and the view goes on.
TEST_F(CompressedViewTest, ADamagedFileShowsWhatCouldBeReadThenTheFileDialog) {
    const std::string packed = Gzip(NumberedLines(99));
    // A gzip file ends with 8 bytes of checksum and length, so cutting 20 also takes 12 bytes of
    // the compressed data. The first page lies far before that.
    WriteFile("DOC.TXT", packed.substr(0, packed.size() - 20));
    ScriptKeys({KeySpace, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    // The first snapshot shows the dialog with the page behind it; the second, after Space, shows
    // the page alone.
    const ScreenImage& dialog = Headless.Snapshots[0];
    EXPECT_NE(ImageRowCodes(dialog, 11).find("Dateifehler"), std::string::npos);
    EXPECT_EQ(PageRow(dialog, 1), "Zeile 01");
    ExpectPage(Headless.Snapshots[1], 1, 17);
    EXPECT_EQ(MainWindows.WindowCount, 0);
}

TEST_F(CompressedViewTest, ABombGivesTheOverflowDialog) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    WriteFile("DOC.TXT", Zstd(std::string(64 << 20, '-') + "\r\n"));
    // The checks are gathered into one flag because the child process can report only through its
    // exit code and stderr. They ask for a single dialog, no window left open and the held memory
    // back at its earlier level.
    EXPECT_EXIT(
        {
            std::int64_t held = HeldMemory();
            LimitAddressSpace(24L << 20);
            ScriptKeys({KeySpace});
            ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
            bool ok = Headless.Snapshots.size() == 1 &&
                      ImageRowCodes(Headless.Snapshots[0], 14).substr(30, 15) == "Datei zu gross!" &&
                      MainWindows.WindowCount == 0 && HeldMemory() == held;
            std::fprintf(stderr, "%s\n", ok ? "overflow handled" : "overflow mishandled");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "overflow handled");
}

// Standard input's document is read once, to its end, and every open (a view, then a
// print run) gets the same text.
TEST_F(CompressedViewTest, StandardInputIsReadOnceAndKept) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = NumberedLines(30);
    // One byte per write makes reads come back short, so the text is complete only if reading goes
    // on to the end of the pipe.
    std::thread writer([&] {
        for (char c : text) {
            if (write(ends[1], &c, 1) != 1) break;
        }
        close(ends[1]);
    });
    SetStandardInputDocument(ends[0]);
    // The first open drains the pipe, so the second can get the text only from what was kept.
    for (int open = 0; open < 2; ++open) {
        TextStream stream;
        BindStream(stream, StandardInputName);
        OpenReadBytes(stream);
        ASSERT_EQ(LastIoError(), 0);
        // A pipe has no size of its own; the right number shows that the whole text was read by
        // the time the open returned.
        ASSERT_EQ(StreamFileSize(stream), static_cast<std::int64_t>(text.size()));
        std::string got(text.size(), '\0');
        int error = 0;
        EXPECT_EQ(ReadBytesAt(stream, 0, got.data(), got.size(), error), static_cast<long>(text.size()));
        EXPECT_EQ(got, text);
        CloseStream(stream);
    }
    writer.join();
    ScriptKeys({KeyEsc});
    ViewOtherDocument(StandardInputName, StandardInputName);
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    ExpectPage(Headless.Snapshots[0], 1, 17);
    EXPECT_NE(ImageRowCodes(Headless.Snapshots[0], 5).find("\xC4-\xC4"), std::string::npos) << "titled -";
    SetStandardInputDocument(-1);
    close(ends[0]);
}

// A file whose size reads 0 until it is read (/proc) is read to its end.
TEST_F(CompressedViewTest, AFileOfSizeZeroIsReadToItsEnd) {
    TextStream stream;
    BindStream(stream, "/proc/version");
    OpenReadBytes(stream);
    ASSERT_EQ(LastIoError(), 0);
    std::ifstream version("/proc/version");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string expected((std::istreambuf_iterator<char>(version)), std::istreambuf_iterator<char>());
    // Without this, an empty read on both sides would pass as 0 equal to 0.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(StreamFileSize(stream), static_cast<std::int64_t>(expected.size()));
    CloseStream(stream);
}

// In the menu a compressed document goes by its name without the suffix; a plain file
// of the same name comes first; TOLWEN.INF is never written over a compressed look-alike.
TEST_F(CompressedViewTest, TheMenuOffersACompressedDocumentByItsName) {
    ResetCatalogue();
    // The literal is split after \xFA because B is a hex digit and would be taken into the escape.
    WriteFile("LIESMICH.TXT.gz", Gzip("\xFA" "Bitte lesen\r\nText\r\n"));
    WriteFile("ANLEITUN.DOC.xz", Xz("Anleitung\r\n"));
    WriteFile("A.TXT", "plain\r\n");
    // Without its suffix this would also be called A.TXT, which the plain file already has.
    WriteFile("A.TXT.bz2", Bzip2("packed\r\n"));
    WriteFile("changelog.gz", Gzip("kein Dokument\r\n"));
    const std::string oldInf = Gzip("Alter Katalog\r\n");
    WriteFile("TOLWEN.INF.gz", oldInf);
    ScanDocuments("*.*");
    std::vector<std::string> names;
    // The catalogue's entries count from 1, the vector's from 0.
    for (int i = 1; i <= Catalogue.Count; ++i)
        names.push_back(Catalogue.Entries[i].FileName.Str() + Catalogue.Entries[i].Extension.Str());
    // The packed A.TXT.bz2 takes an alias; changelog.gz and TOLWEN.INF.gz are no documents.
    ASSERT_EQ(names.size(), 4u) << testing::PrintToString(names);
    SCOPED_TRACE(testing::PrintToString(names));
    EXPECT_EQ(names[0], "A.TXT");
    EXPECT_EQ(names[1], "ANLEITUN.DOC");
    // Only the start and the extension of the alias are checked; the characters between are left
    // open. It sorts after ANLEITUN.DOC because the tilde has a higher code than N, while the dot
    // in A.TXT has a lower one.
    EXPECT_EQ(names[2].substr(0, 2) + names[2].substr(names[2].size() - 4), "A~.TXT");
    EXPECT_EQ(names[3], "LIESMICH.TXT");
    MergeCatalogueFile();
    // The merge must leave the packed look-alike as it was, byte for byte, and create a plain
    // TOLWEN.INF beside it. That new file holds words from inside LIESMICH.TXT.gz, so the scan
    // read the unpacked text.
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF.gz"), oldInf);
    const std::string inf = FixtureDir::Read("TOLWEN.INF");
    EXPECT_NE(inf.find("Bitte lesen"), std::string::npos) << inf;
    ScriptKeys({KeyEsc});
    ViewDocument("A.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    EXPECT_EQ(PageRow(Headless.Snapshots[0], 1), "plain");
}

}  // namespace
