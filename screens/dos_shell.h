// The DOS shell command: a hint screen, then the user's interactive shell until EXIT.
#pragma once

void DosShell();
