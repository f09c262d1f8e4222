// The line store: reads a whole document into a chain of display lines cut to the
// window width, and frees it again.
#pragma once

#include <string_view>

#include "viewer/viewer_state.h"

// Reads the open Document into the store and closes it; on a lack of memory shows the
// "Overflow-Error" dialog, sets Abort and leaves the store empty.
void LoadDocument(ViewerState& state);

// Appends piece as the new last node, or shows the overflow dialog and sets Abort.
void AppendLine(ViewerState& state, std::string_view piece);

// Frees every node of the store; Head and Tail are none afterwards.
void ReleaseLineStore(ViewerState& state);
