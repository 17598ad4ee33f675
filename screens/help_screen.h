// The help screen: the commands explained, the menu bar, any key returns.
#pragma once

void ShowHelp();
