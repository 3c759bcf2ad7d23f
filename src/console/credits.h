// The credits block shown at start, and the detection of the processor class and the display.
#pragma once

#include <cstdint>
#include <string>

namespace lumi {

// What CreditVersion holds. The package's version (--version, the generator of the page and the
// JSON file) is plat::kVersion, apart from it.
inline constexpr const char* kCreditVersionText = "3.0";

// Fixed before anything is shown, read by the credits, the bulletins and the messages.
extern const std::string CreditTitle;
extern const std::string CreditCoder;
extern const std::string CreditDesigner;
extern const std::string CreditGroup;
// The text that callers see in the bulletins and messages, fixed: not the package's version, so
// that a release changes none of their bytes.
extern const std::string CreditVersion;

void ShowCredits(bool detection);
// 1 to 4 for "8086", "286", "386", "486"; every processor that runs this build is of the last class.
uint8_t DetectProcessor();
// True when the console can show the software palette: a terminal that takes 24-bit colour.
bool VgaPresent();

}  // namespace lumi
