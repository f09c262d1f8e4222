// The PC's scan codes of the extended keys: a key reads as 0 and then its scan code
// (ExtendedKey(scan) as a KeyCode, keys.h). The one table the keyboard tables and the
// named keys of keys.h take them from.
#pragma once

#include <array>
#include <cstdint>

constexpr std::uint8_t ScanShiftTab = 0x0F;
// F1..F10 run on from ScanF1; F11 and F12 from ScanF11, each with its modifiers.
constexpr std::uint8_t ScanF1 = 0x3B, ScanF2 = 0x3C, ScanF3 = 0x3D;
constexpr std::uint8_t ScanShiftF1 = 0x54, ScanCtrlF1 = 0x5E, ScanAltF1 = 0x68;
constexpr std::uint8_t ScanF11 = 0x85, ScanShiftF11 = 0x87, ScanCtrlF11 = 0x89, ScanAltF11 = 0x8B;

// The cursor block, plain (also with Shift), with Ctrl and with Alt.
constexpr std::uint8_t ScanHome = 0x47, ScanUp = 0x48, ScanPageUp = 0x49, ScanLeft = 0x4B;
constexpr std::uint8_t ScanRight = 0x4D, ScanEnd = 0x4F, ScanDown = 0x50, ScanPageDown = 0x51;
constexpr std::uint8_t ScanInsert = 0x52, ScanDelete = 0x53;
constexpr std::uint8_t ScanCtrlHome = 0x77, ScanCtrlUp = 0x8D, ScanCtrlPageUp = 0x84, ScanCtrlLeft = 0x73;
constexpr std::uint8_t ScanCtrlRight = 0x74, ScanCtrlEnd = 0x75, ScanCtrlDown = 0x91, ScanCtrlPageDown = 0x76;
constexpr std::uint8_t ScanCtrlInsert = 0x92, ScanCtrlDelete = 0x93;
constexpr std::uint8_t ScanAltHome = 0x97, ScanAltUp = 0x98, ScanAltPageUp = 0x99, ScanAltLeft = 0x9B;
constexpr std::uint8_t ScanAltRight = 0x9D, ScanAltEnd = 0x9F, ScanAltDown = 0xA0, ScanAltPageDown = 0xA1;
constexpr std::uint8_t ScanAltInsert = 0xA2, ScanAltDelete = 0xA3;

// Alt with the digits 1..9 (running on from ScanAlt1), 0, - and =.
constexpr std::uint8_t ScanAlt1 = 0x78, ScanAlt0 = 0x81, ScanAltMinus = 0x82, ScanAltEquals = 0x83;

// The letter keys a..z, which Alt+letter reads as.
constexpr std::array<std::uint8_t, 26> ScanLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
