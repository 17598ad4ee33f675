// The about screen: the program's history, the menu bar, any key returns.
#pragma once

void ShowAbout();
