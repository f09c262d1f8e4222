// Page display of the document window and the viewer's signal for a refused action.
#pragma once

#include "viewer/viewer_state.h"

// Draws the page that begins with top into the document window (the current window),
// sets BottomLine and ShownRows and returns BottomLine. An empty store only beeps.
LineRef DrawPage(ViewerState& state, LineRef top);

// Rings the bell, or with the bell off names "- beep ! -" in the key-name field.
void Beep();

// Writes a piece's text at the cursor as glyphs; characters that were overstruck by
// themselves stand in the bright form of the window's colour.
void WriteNodeText(ViewerState& state, LineRef line);
