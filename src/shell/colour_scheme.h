// The built-in colour scheme of windows and menu, applied at the title screen.
#pragma once

#include <cstdint>

struct ColourSchemeRecord {
    std::uint8_t InteriorForeground = 0x0E;
    std::uint8_t FrameForeground = 0x04;
    std::uint8_t TitleForeground = 0x0E;
    std::uint8_t TitleBackground = 0x02;
    std::uint8_t InteriorBackground = 0x00;
    std::uint8_t FrameBackground = 0x00;
    std::uint8_t MenuBarForeground = 0x02;
    std::uint8_t MenuBarBackground = 0x00;
    std::uint8_t InteriorAttribute = 0x0E;
    std::uint8_t MenuTextForeground = 0x0E;
    std::uint8_t MenuTextBackground = 0x00;
    std::uint8_t MonochromeMode = 0;
};

extern ColourSchemeRecord ColourScheme;

// Applies the scheme to MainWindows and the menu (only the menu text colour in
// monochrome mode, which the main window manager's flag switches on).
void ApplyColourScheme();
