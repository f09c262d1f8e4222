// The dialog prompt: a blinking request for the space key, and the wait for it.
#include "windows/wait_for_space.h"

#include "platform/console/console.h"

void WaitForSpace() {
    SetBackColour(0);
    SetTextColour(31);
    WriteLineEnd();
    WriteText("  Dr\x81"
              "cke die Leertaste  !");
    // The scan code of an extended key counts like a character here.
    while (ReadKeyChar() != KeySpace) {
    }
    RestoreStartAttribute();
}
