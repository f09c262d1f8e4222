// The document of the fuzz targets' scratch folder loaded as the viewer loads it: a
// window of the given width on the headless screen, DOC.TXT opened and read into the
// state's store.
#pragma once

#include <cstdint>

#include "fuzz_support.h"
#include "platform/headless/headless_console.h"
#include "viewer/line_store.h"
#include "windows/window_manager.h"

inline void LoadFuzzDocument(ViewerState& state, int width, const EarlyPage* early = nullptr) {
    UseHeadlessConsole();
    StartMainWindows();
    state.X1 = 4;
    state.X2 = static_cast<std::uint8_t>(4 + width);
    state.Y1 = 6;
    state.Y2 = 22;
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    FUZZ_CHECK(LastIoError() == 0);
    LoadDocument(state, early);
    FUZZ_CHECK(!state.Abort);
}
