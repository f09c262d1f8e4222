// The key legend on the row below the document window.
#pragma once

#include <string_view>

#include "viewer/viewer_state.h"
#include "windows/window_ids.h"

// Draws the legend into the legend window (the current window); with SearchMode on it
// first reads a search term and searches, with SearchAgainMode on it first searches
// for the last term again.
void DrawLegend(ViewerState& state);

// Raises the legend window, draws the legend and raises the document window again.
void ShowLegend(ViewerState& state);

// Writes text at the cursor: its first keyLength characters black on light grey, the
// rest bright in the start attribute.
void WriteLegendItem(std::string_view text, int keyLength);
