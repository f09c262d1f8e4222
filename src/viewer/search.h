// Text search: the search input in the legend row and the search from the top line.
#pragma once

#include <string_view>

#include "viewer/viewer_state.h"

// Reads a search term in the legend row (the current window) and searches for it
// unless the input is empty or ended with Esc; switches SearchMode off.
void ReadSearchTerm(ViewerState& state);

// Searches from TopLine; a hit becomes the top line and the page is drawn again.
void SearchDocument(ViewerState& state, std::string_view term);

// Searches for LastSearchTerm again from the line after TopLine, with the messages of
// SearchDocument; switches SearchAgainMode off. Run by the command loop in the legend row after F3.
void SearchAgain(ViewerState& state);

// The first node from start on whose text contains term, or none. An empty store beeps.
LineNode* FindLine(LineNode* start, std::string_view term);

// The first piece from start on whose text contains term, or none: each block of the
// store scanned as FindLineIn scans an arena.
LineRef FindPiece(PieceStore& store, LineRef start, std::string_view term);

// FindLine over an arena's nodes: the term is looked for in the chunks' memory as a
// whole, so the search runs at memory speed; the answer is FindLine's.
LineNode* FindLineIn(const NodeArena& nodes, LineNode* start, std::string_view term);
