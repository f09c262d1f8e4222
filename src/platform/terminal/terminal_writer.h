// The screen update of the terminal backend: compares the buffer with what the terminal
// shows and sends only what differs, from the terminal's own terminfo strings (scrolls
// of a band of rows, the shortest cursor moves, colour changes only of what changes).
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/terminal/terminal_cells.h"

// Where the 80 x 25 picture stands on a larger terminal: centred (the odd column and
// row of the rest to the right and bottom), or in the top left corner.
enum class Placement { Centred, TopLeft };

// Reads the capabilities of the terminal ncurses has set up (setupterm or newterm before).
void StartTerminalWriter(ColourKind kind, bool utf8, Placement placement = Placement::Centred);

// After the screen was cleared (by ncurses): every cell blank in the terminal's own
// colours, the attributes and the cursor's place unknown.
void ForgetTerminalPicture();

// The bytes that bring the terminal from what it shows to image on a screen of
// lines x columns, leaving the cursor at the picture's (cursorRow, cursorColumn) when
// cursorRow >= 0 (0-based). Every cell written, every cursor move, scroll region and
// erase stays inside the picture's 25 x 80 cells at their place; the terminal's cells around
// them keep the terminal's own colours and are never written. After a change of size
// the screen must be cleared and ForgetTerminalPicture called first.
std::string UpdateTerminalPicture(const ScreenImage& image, int lines, int columns, int cursorRow, int cursorColumn);

// The bytes that leave the terminal as ncurses expects it before it takes over again:
// the whole screen as scroll region, normal attributes, the cursor at the top left.
std::string LeaveTerminalPicture(int lines);
