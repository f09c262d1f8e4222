// The start and the end of a run over one document, a view's or a print run's: the
// document opened and loaded, and everything given back afterwards.
#pragma once

#include <string_view>

#include "viewer/line_store.h"
#include "viewer/viewer_state.h"

// Sets up a fresh state for the document; x1, y1, x2, y2 are the document window's
// interior corners.
void StartViewerState(ViewerState& state, std::string_view documentName, bool print, int x1, int y1, int x2,
                      int y2);

// Opens and loads the document with the console's break check off. False (the check
// on again) when it cannot be opened, after the file dialog, or when the load was
// abandoned; true with the store loaded.
// With early, a view's first page may be shown while the document still loads.
bool OpenAndLoadDocument(ViewerState& state, const EarlyPage* early = nullptr);

// Shows "Datei existiert nicht !" in the "Dateifehler" dialog and waits for the space key.
void ShowFileDialog();

// Gives the store back and turns the break check on again.
void EndDocumentRun(ViewerState& state);
