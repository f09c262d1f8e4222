// The prompt that ends every dialog: blinking "Drücke die Leertaste !" and a wait
// for the space key.
#pragma once

void WaitForSpace();
