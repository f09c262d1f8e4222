// The colour scheme record and its application.
#include "shell/colour_scheme.h"

#include "menu/menu.h"
#include "windows/window_manager.h"

// Copies the colours of the one scheme record to the main window manager and the menu, or sets
// just the menu text colour in monochrome mode.
ColourSchemeRecord ColourScheme;

void ApplyColourScheme() {
    auto& s = ColourScheme;
    // The switch is kept in the record because FillBackground reads it there later.
    if (MainWindows.Monochrome) s.MonochromeMode = 1;
    if (s.MonochromeMode == 0) {
        SetTitleColour(MainWindows, s.TitleForeground, s.TitleBackground);
        SetInteriorColour(MainWindows, s.InteriorForeground, s.InteriorBackground);
        SetFrameColour(MainWindows, s.FrameForeground, s.FrameBackground);
        MainWindows.InteriorColour = s.InteriorAttribute;
        SetMenuTextColour(s.MenuTextForeground, s.MenuTextBackground);
        SetMenuBarColour(s.MenuBarForeground, s.MenuBarBackground);
    } else {
        SetMenuTextColour(7, 0);
    }
}
