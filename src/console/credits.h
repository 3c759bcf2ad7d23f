// The credits block shown at start, and the detection of the processor class and the display.
#pragma once

#include <cstdint>
#include <string>

namespace lumi {

// Set once at start, read by the credits, the bulletins and the messages.
extern std::string CreditTitle;
extern std::string CreditCoder;
extern std::string CreditDesigner;
extern std::string CreditGroup;
extern std::string CreditVersion;
// What CreditVersion is set to. The package's version (--version, the generator of the page and the
// JSON file) is plat::kVersion, apart from it.
inline constexpr const char* kCreditVersionText = "3.0";

void SetCreditTexts();
void ShowCredits(bool detection);
// 1 to 4 for "8086", "286", "386", "486"; every processor that runs this build is of the last class.
uint8_t DetectProcessor();
// True when the console can show the software palette: a terminal that takes 24-bit colour.
bool VgaPresent();

}  // namespace lumi
