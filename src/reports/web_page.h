// The web page of the week: one self-contained HTML5 file (inline CSS and SVG; no script, font or
// image from elsewhere). Pure: the bytes from the week's data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"

namespace lumi {

// The page: the week drawn as `ansi_bulletin` draws it (the bytes of lumitor.ans: code page 437
// with ESC [ ... m colours and CR LF line ends) in the 16 colours of the text screen; the hall of
// fame as a table when `fame` is there (a history is kept); a chart of the weekly totals of the
// runs in `recent` (newest first, as the history gives them) when there are any.
std::string RenderWebPage(const HistoryRun& week, std::string_view ansi_bulletin, const HallOfFame* fame,
                          const std::vector<HistoryRun>& recent);

// The bulletin's characters and colours as HTML spans of the classes f0..f15 (foreground) and
// b0..b7 (background), every character mapped to Unicode and escaped; lines end in "\n".
std::string AnsiToHtml(std::string_view ansi_bulletin);

// The SVG bar chart of the weekly totals up and down, oldest on the left; empty without runs.
std::string TotalsChart(const std::vector<HistoryRun>& recent);

}  // namespace lumi
