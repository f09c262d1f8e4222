// Shared set-up of the viewer tests: a headless console with the main window manager,
// fresh viewer settings, one catalogue entry and a temporary current directory for
// the document files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "fixture_dir.h"
#include "platform/console/console.h"
#include "platform/headless/headless_console.h"
#include "platform/printer/printer.h"
#include "state/program_state.h"
#include "viewer/line_store.h"
#include "viewer/piece_store.h"
#include "viewer/viewer_state.h"
#include "windows/window_manager.h"

// The store's texts from Head to Tail, each piece fetched by its number.
inline std::vector<std::string> StorePieces(ViewerState& state) {
    std::vector<std::string> pieces;
    EXPECT_EQ(state.Head, state.Pieces.Count > 0 ? 0 : NoLine);
    EXPECT_EQ(state.Tail, state.Pieces.Count - 1);
    for (LineRef line = 0; line < state.Pieces.Count; ++line) pieces.emplace_back(NodeText(FetchPiece(state.Pieces, line).Node));
    return pieces;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        StartMainWindows();
        ResetViewerSettings();
        ResetCatalogue();
        ResetShellState();
        Catalogue.Count = 1;
        Catalogue.Entries[1].Title = "Testdokument";
        Catalogue.Entries[1].FileName = "DOC";
        Catalogue.Entries[1].Extension = ".TXT";
        Dir = std::make_unique<FixtureDir>();
        // The host's print system stays out of the viewer's tests: the printer is off.
        PrinterReadyAnswer = [] { return false; };
    }

    void TearDown() override {
        ShutDownWindowManager(MainWindows);
        Dir.reset();
    }

    // Writes a file of the given bytes into the current directory.
    static void WriteFile(const std::string& name, std::string_view bytes) { FixtureDir::Write(name, bytes); }

    // A document of lines "Zeile 01" to "Zeile NN", CR LF ended.
    static std::string NumberedLines(int count) {
        std::string text;
        char line[32];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(line, sizeof line, "Zeile %02d\r\n", i);
            text += line;
        }
        return text;
    }

    std::unique_ptr<FixtureDir> Dir;
};

// Row y of a screen image as code page 437 bytes.
inline std::string ImageRowCodes(const ScreenImage& image, int y) {
    std::string row;
    for (int x = 1; x <= ScreenColumns; ++x) row += static_cast<char>(image[CellOffset(x, y)]);
    return row;
}

// The text on row `row` of the standard document window (screen column 5 on), trailing
// blanks removed.
inline std::string PageRow(const ScreenImage& image, int row) {
    std::string text = ImageRowCodes(image, 5 + row).substr(4, 73);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The standard window shows "Zeile <first>" onwards on its first `rows` rows and
// nothing below them.
inline void ExpectPage(const ScreenImage& image, int first, int rows) {
    char line[32];
    for (int row = 1; row <= 17; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        if (row <= rows) {
            std::snprintf(line, sizeof line, "Zeile %02d", first + row - 1);
            EXPECT_EQ(PageRow(image, row), line);
        } else {
            EXPECT_EQ(PageRow(image, row), "");
        }
    }
}

// The legend's key-name field in a screen image of the standard view.
inline std::string KeyNameField(const ScreenImage& image) { return ImageRowCodes(image, 24).substr(6, 10); }
