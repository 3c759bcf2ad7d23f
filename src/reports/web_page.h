// The web page of the week: one self-contained HTML5 file (inline CSS and SVG; no script, font or
// image from elsewhere). Pure: the bytes from the week's data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/history_span.h"

namespace lumi {

// What the page shows beside the week: the board's name (UTF-8; empty: none) in its title and
// heading, and the sums of the month and the year that the week ran in (a history is kept).
struct PageExtras {
  std::string board;
  const SpanTop* month = nullptr;
  const SpanTop* year = nullptr;
};

// The page: the week drawn as `ansi_bulletin` draws it (the bytes of lumitor.ans: code page 437
// with ESC [ ... m colours and CR LF line ends) in the 16 colours of the text screen; beside it the
// month and the year when they are there; the hall of fame as tables when `fame` is there (a
// history is kept); a chart of the weekly totals of the runs in `recent` (newest first, as the
// history gives them) when there are any. It fits a phone's screen as well as a desktop's without
// zoom: the bulletin and the tables scroll inside their own blocks where they are wider.
std::string RenderWebPage(const HistoryRun& week, std::string_view ansi_bulletin, const HallOfFame* fame,
                          const std::vector<HistoryRun>& recent, const PageExtras& extras = {});

// The bulletin's characters and colours as HTML spans of the classes f0..f15 (foreground) and
// b0..b7 (background), every character mapped to Unicode and escaped; lines end in "\n".
std::string AnsiToHtml(std::string_view ansi_bulletin);

// The SVG bar chart of the weekly totals up and down, oldest on the left; empty without runs.
std::string TotalsChart(const std::vector<HistoryRun>& recent);

}  // namespace lumi
