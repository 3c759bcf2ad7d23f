#include "console/credits.h"

#include <array>

#include "dos/console.h"
#include "os/env.h"
#include "os/version.h"

namespace lumi {

const std::string CreditTitle = "Lumitor Uploaders for Pce 1.x";
const std::string CreditCoder = "Quennick";
const std::string CreditDesigner = "Quennick";
const std::string CreditGroup = "V O R T A S";
const std::string CreditVersion = kCreditVersionText;

namespace {
constexpr const char* ProcessorNames[] = {"", "8086", "286", "386", "486"};

constexpr std::array<char, plat::kVersionSectionSize> PaddedVersion() {
  std::array<char, plat::kVersionSectionSize> padded{};
  for (unsigned i = 0; plat::kVersion[i] != '\0'; ++i) padded[i] = plat::kVersion[i];
  return padded;
}
// The executable's version as lumitor-settings reads it from the file.
[[gnu::used, gnu::section(LUMITOR_VERSION_SECTION)]] constexpr std::array<char, plat::kVersionSectionSize>
    FileVersion = PaddedVersion();
}  // namespace

uint8_t DetectProcessor() {
  // A processor that pushes its decremented stack pointer, clears the nested-task flag or cannot
  // toggle the alignment-check flag cannot run a 64-bit Linux program: all three tests pass here.
  return 4;
}

bool VgaPresent() { return plat::TheEnv().TrueColorTerminal(); }

void ShowCredits(bool detection) {
  using plat::WriteLn;
  WriteLn();
  WriteLn(CreditTitle);
  WriteLn();
  WriteLn("Coder    : " + CreditCoder);
  WriteLn("Designer : " + CreditDesigner);
  WriteLn("Group    : " + CreditGroup);
  WriteLn("Version  : " + CreditVersion);
  if (detection) {
    WriteLn();
    WriteLn(std::string("Detected a ") + ProcessorNames[DetectProcessor()]);
    if (VgaPresent()) WriteLn("Detected a VGA Card");
  }
  WriteLn();
}

}  // namespace lumi
