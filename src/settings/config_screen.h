// The full-screen editor of the settings block (/C).
#pragma once

namespace lumi {

// "■ Change configuration.", then the menu until ESC, Q or q. S writes the settings block into
// the executable; every other change lives in memory only.
void ConfigurationScreen();
// Clears the screen and draws the menu for the settings as they are.
void DrawConfigurationScreen();

}  // namespace lumi
