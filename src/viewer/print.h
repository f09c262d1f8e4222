// The print run: a loaded document written to the printer with numbered page headers
// while a window asks the user to wait.
#pragma once

#include <string_view>

#include "viewer/viewer_state.h"
#include "windows/window_ids.h"

// The part of a document name before its first "."; empty for a name without a dot.
std::string_view PrintName(std::string_view documentName);

// Shows "Der Drucker ist nicht eingeschaltet !" in the "Geräte-Fehler" dialog and
// waits for the space key.
void ShowDeviceDialog();

// Writes the store to PrinterOut, 23 lines a page under a "Seite" header, shows the
// notice until the space key and ends the print run. An empty store only beeps; a
// job the print server does not create gives the device dialog, nothing printed.
void PrintDocument(ViewerState& state);

// A print run of the named document: the device dialog when the printer is not ready,
// the file dialog when the document cannot be opened, else the document loaded and
// printed. x1, y1, x2, y2 are a document window's interior corners, as for a view.
void PrintDocumentFile(std::string_view documentName, int x1, int y1, int x2, int y2);
