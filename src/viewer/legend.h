// The key legend on the row below the document window.
#pragma once

#include <string_view>

#include "viewer/viewer_state.h"
#include "windows/window_ids.h"

// Draws the legend into the legend window (the current window): the key-name field
// and the viewer's keys. The search input shares the row (see the command loop).
void DrawLegend();

// Writes text at the cursor: its first keyLength characters black on light grey, the
// rest bright in the start attribute.
void WriteLegendItem(std::string_view text, int keyLength);
