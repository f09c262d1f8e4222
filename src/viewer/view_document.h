// The viewer's entry: shows a document in its window, or prints it.
#pragma once

#include <string_view>

// Opens, loads and shows (print = false) or prints (print = true) the document;
// x1, y1, x2, y2 are the document window's interior corners. Every failure is shown
// to the user in a dialog and ends the call.
void ViewDocument(std::string_view documentName, bool print, int x1, int y1, int x2, int y2);

// Shows a file that is none of the menu's documents in the standard window, titled
// with the given text instead of the selected entry's title.
void ViewOtherDocument(std::string_view documentName, std::string_view title);
