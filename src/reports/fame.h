// The hall of fame bulletins, lumifame.ans and lumifame.asc: the weeks of the history summed, in
// the frame, colours and widths of the weekly bulletins. Pure: the bytes from the history's sums.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"

namespace lumi {

inline constexpr std::string_view kFameAnsiFile = "lumifame.ans";
inline constexpr std::string_view kFamePlainFile = "lumifame.asc";

// The lines of each file, without their line ends; names and locations in code page 437 with
// controls as '?'. `today` is the ISO date of the run that writes them.
std::vector<std::string> FameAnsiLines(const HallOfFame& fame, std::string_view today);
std::vector<std::string> FamePlainLines(const HallOfFame& fame, std::string_view today);
// The file's bytes: every line followed by CR LF, as the weekly bulletins are written.
std::string FameBytes(const std::vector<std::string>& lines);

}  // namespace lumi
