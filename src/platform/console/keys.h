// The program's one key type and the names of its keys. A KeyCode is a typed character
// (its code page 437 code, 0..255) or an extended key (cursor block, function keys,
// Alt+key): ExtendedKeyFlag with the PC scan code of scan_codes.h. Backends and scripts
// deliver keys so, and the program compares keys with the names below.
//
// ReadKeyChar still hands an extended key out as the PC did, in two reads: 0, then its
// scan code. ExtendedKey(scan) is where that two-byte form meets the KeyCode: a caller
// that read the 0 turns the scan code of the second read into the key by it, and
// ReadKeyCode does both reads in one.
#pragma once

#include "platform/console/scan_codes.h"

using KeyCode = int;

// What a backend delivers instead of a key.
constexpr KeyCode KeyNone = -1;         // nothing waiting (non-blocking read)
constexpr KeyCode KeyInterrupted = -2;  // a signal arrived; look at the flags

constexpr int ExtendedKeyFlag = 0x100;
constexpr KeyCode ExtendedKey(int scanCode) { return ExtendedKeyFlag | scanCode; }
// True for an extended key (of a key read, not KeyNone or KeyInterrupted).
constexpr bool IsExtendedKey(KeyCode key) { return (key & ExtendedKeyFlag) != 0; }
// The scan code of an extended key (its second read from ReadKeyChar).
constexpr int ScanCodeOf(KeyCode key) { return key & 0xFF; }

// Characters with a key of their own.
constexpr KeyCode KeyCtrlC = 3, KeyBackspace = 8, KeyTab = 9, KeyCtrlL = 12, KeyEnter = 13, KeyEsc = 27,
                  KeySpace = 32;

// The function keys.
constexpr KeyCode KeyF1 = ExtendedKey(ScanF1), KeyF2 = ExtendedKey(ScanF2), KeyF3 = ExtendedKey(ScanF3);
constexpr KeyCode KeyF4 = ExtendedKey(ScanF1 + 3), KeyF5 = ExtendedKey(ScanF1 + 4), KeyF6 = ExtendedKey(ScanF1 + 5);
constexpr KeyCode KeyF7 = ExtendedKey(ScanF1 + 6), KeyF8 = ExtendedKey(ScanF1 + 7), KeyF9 = ExtendedKey(ScanF1 + 8);
constexpr KeyCode KeyF10 = ExtendedKey(ScanF1 + 9), KeyF11 = ExtendedKey(ScanF11), KeyF12 = ExtendedKey(ScanF11 + 1);

// The cursor block and Shift+Tab.
constexpr KeyCode KeyHome = ExtendedKey(ScanHome), KeyUp = ExtendedKey(ScanUp), KeyPgUp = ExtendedKey(ScanPageUp);
constexpr KeyCode KeyLeft = ExtendedKey(ScanLeft), KeyRight = ExtendedKey(ScanRight), KeyEnd = ExtendedKey(ScanEnd);
constexpr KeyCode KeyDown = ExtendedKey(ScanDown), KeyPgDn = ExtendedKey(ScanPageDown);
constexpr KeyCode KeyInsert = ExtendedKey(ScanInsert), KeyDelete = ExtendedKey(ScanDelete);
constexpr KeyCode KeyShiftTab = ExtendedKey(ScanShiftTab);
