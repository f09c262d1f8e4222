// The two show pieces that frame a run: the growing title box at the start and the
// closing sequence with the credits window at the end.
#pragma once

// Clears the screen, hides the cursor and applies the colour scheme: the title
// screen's work without the box, for a start that shows a file at once.
void PrepareScreen();

// PrepareScreen, then shows the title box, waits for one key and closes the box.
void ShowTitle();

// Shrinks, closes and slides away the main screen's windows, shows the credits and
// waits for one key; returns with no window open.
void PlayClosingSequence();
