// The farewell screen after the game has ended: a red 79-column panel on rows 1 to 23.
#pragma once

// Waits for a key (the game's last screen stays until then), then draws the panel.
void ShowFarewell();
