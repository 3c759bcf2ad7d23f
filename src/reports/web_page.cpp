/*
 * Builds the weekly page as one string, from the top of the document to its end. RenderWebPage
 * puts the parts together: AnsiToHtml turns the bulletin's bytes into coloured spans, TotalsChart
 * draws the SVG, and small helpers make the sections and tables. The class names are the link
 * between markup and style: the f and b classes that AnsiToHtml writes get their colours from
 * rules that RenderWebPage generates through CssColor. Text from the week's data goes through
 * HtmlEscape where it enters the markup, and the finished pieces are then joined as they are, so a
 * piece must not be escaped again.
 */
#include "reports/web_page.h"

#include <algorithm>
#include <cstdio>

#include "console/credits.h"
#include "term/cp437.h"
#include "term/text_screen.h"
#include "os/version.h"
#include "reports/web_text.h"

namespace lumi {

namespace {

// The CSS colour of text colour n, as the text screen's colour table shows it.
std::string CssColor(int n) {
  plat::Rgb rgb = plat::StandardDacEntry(plat::DacEntryOfColor(n));
  char buf[16];
  // A DAC component has six bits, 0 to 63, and CSS wants 0 to 255: 42 becomes 42 * 255 / 63 = 170,
  // written aa. The cap at 63 keeps the result within two hex digits.
  auto eight = [](uint8_t six) { return static_cast<unsigned>(std::min<int>(six, 63) * 255 / 63); };
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", eight(rgb[0]), eight(rgb[1]), eight(rgb[2]));
  return buf;
}

// ESC [ 30 to 37 counts red as 1 and blue as 4; the screen's colours the other way round.
constexpr int kAnsiToColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colours in force at a point of the bulletin. Bold stays apart from fg so that a new colour
// keeps the bold and code 22 keeps the colour. The comparison is what lets AnsiToHtml go on with
// an open span.
struct Attr {
  int fg = 7;  // 0 to 7; bold adds 8
  int bg = 0;
  bool bold = false;
  bool operator==(const Attr&) const = default;
};

// Applies the parameters from left to right on top of what `a` holds; codes outside the chain
// below change nothing. "0;1;34" resets, sets bold and takes kAnsiToColor[4] = 1, which AnsiToHtml
// then writes as f9 b0.
void ApplySgr(Attr& a, std::string_view params) {
  // ESC [ m without parameters means the same as ESC [ 0 m, a reset.
  if (params.empty()) params = "0";
  size_t start = 0;
  // The comparison is <= so that an empty last parameter counts too: "1;" is read as 1 and then 0.
  // After the last parameter start is size + 1, which ends the loop.
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    int n = 0;
    // The cap at 999 keeps a long run of digits from overflowing the int, and 999 matches no code.
    // Characters other than digits are skipped, and an empty parameter stays 0.
    for (char c : params.substr(start, end - start)) n = c >= '0' && c <= '9' ? std::min(n * 10 + (c - '0'), 999) : n;
    if (n == 0) a = Attr{};
    else if (n == 1) a.bold = true;
    else if (n == 22) a.bold = false;
    else if (n >= 30 && n <= 37) a.fg = kAnsiToColor[n - 30];
    else if (n == 39) a.fg = 7;
    else if (n >= 40 && n <= 47) a.bg = kAnsiToColor[n - 40];
    else if (n == 49) a.bg = 0;
    start = end + 1;
  }
}

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

// Goes over the bytes once. A colour sequence only updates `attr`; a span is opened when the next
// visible character arrives, so several sequences in a row leave no empty spans behind.
std::string AnsiToHtml(std::string_view ansi) {
  std::string out;
  Attr attr;
  bool open = false;
  // The attributes of the open span; they mean something only while `open` is true.
  Attr shown;
  auto put = [&](std::string_view html) {
    // Neighbouring characters of the same colours share one span; a change closes the old span
    // first, so spans do not nest.
    if (!open || !(shown == attr)) {
      if (open) out += "</span>";
      out += "<span class=\"f" + std::to_string(attr.fg + (attr.bold ? 8 : 0)) + " b" + std::to_string(attr.bg) + "\">";
      open = true;
      shown = attr;
    }
    out += html;
  };
  for (size_t i = 0; i < ansi.size(); ++i) {
    auto c = static_cast<unsigned char>(ansi[i]);
    if (c == 0x1B && i + 1 < ansi.size() && ansi[i + 1] == '[') {
      // A control sequence: parameters, then one final byte from @ to ~.
      size_t j = i + 2;
      while (j < ansi.size() && !(ansi[j] >= '@' && ansi[j] <= '~')) ++j;
      // Sequences with another final byte, such as cursor moves, are dropped without a trace. One
      // that is cut off has j at the end of the input and is dropped as well.
      if (j < ansi.size() && ansi[j] == 'm') ApplySgr(attr, ansi.substr(i + 2, j - i - 2));
      // i stops on the final byte, and the loop's own ++i steps past it.
      i = j;
      continue;
    }
    // These give no output: CR LF comes out as a bare line feed, and an ESC without "[" disappears
    // while the byte after it is handled as usual.
    if (c == '\r' || c == '\f' || c == 0x1B) continue;
    // The span is closed before the line end, so none reaches across lines. `attr` is kept, so the
    // colour carries on in a new span on the next line.
    if (c == '\n') {
      if (open) out += "</span>";
      open = false;
      out += "\n";
      continue;
    }
    // The glyph must come before the escaping: HtmlEscape reads UTF-8 and would take a raw code
    // page byte above 127 for a broken sequence.
    put(HtmlEscape(plat::Cp437Glyph(c)));
  }
  if (open) out += "</span>";
  return out;
}

std::string TotalsChart(const std::vector<HistoryRun>& recent) {
  if (recent.empty()) return "";
  std::vector<const HistoryRun*> runs;
  // `recent` has the newest run first, so walking it backwards puts the oldest on the left. The
  // pointers refer to the caller's vector, which outlives them.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) runs.push_back(&*it);
  // Starting at 1 keeps the scale above zero when all totals are 0; y_of divides by it.
  int64_t top = 1;
  for (const HistoryRun* r : runs) top = std::max({top, r->upload_megs, r->download_megs});
  // The scale ends at a round number: 1, 2 or 5 times a power of ten.
  int64_t step = 1;
  while (step * 10 < top) step *= 10;
  // The loop above leaves step * 10 at or above top, so the factor 10 fits at the latest. With top
  // = 340, step is 100; 100 and 200 are too small, and the scale becomes 500.
  int64_t scale = step;
  for (int64_t k : {1, 2, 5, 10})
    if (step * k >= top) {
      scale = step * k;
      break;
    }
  // Pixels, before the style sheet shrinks the picture to the screen. The width grows with the
  // runs: 52 of them give 70 + 70 + 22 * 52 = 1284.
  const int left = 70, right = 70, top_margin = 20, plot = 240, bottom = 80;
  const int slot = 22, bar = 9;
  const int width = left + right + slot * static_cast<int>(runs.size());
  const int height = top_margin + plot + bottom;
  // SVG counts y downwards, so 0 MB lies at 260 and the full scale at 20. On a scale of 500, 340
  // MB is 340 * 240 / 500 = 163 pixels high and ends at y = 97.
  auto y_of = [&](int64_t megs) { return top_margin + plot - static_cast<int>(megs * plot / scale); };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
                    "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
                    "\" role=\"img\" aria-label=\"Weekly totals in MB\">\n";
  // The megabyte axis: five ticks.
  for (int i = 0; i <= 4; ++i) {
    // Whole megabytes, rounded down: a scale of 10 has ticks at 0, 2, 5, 7 and 10. The line is
    // placed by the rounded value, so it agrees with its label.
    int64_t megs = scale * i / 4;
    int y = y_of(megs);
    svg += "<line class=\"grid\" x1=\"" + Num(left) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(width - right) + "\" y2=\"" +
           Num(y) + "\"/>";
    svg += "<text class=\"axis\" x=\"" + Num(left - 6) + "\" y=\"" + Num(y + 4) + "\" text-anchor=\"end\">" +
           GroupedNumber(megs) + " MB</text>\n";
  }
  svg += "<line class=\"axisline\" x1=\"" + Num(left) + "\" y1=\"" + Num(top_margin) + "\" x2=\"" + Num(left) +
         "\" y2=\"" + Num(top_margin + plot) + "\"/>\n";
  // Every run a pair of bars; a date under every fourth pair and the last.
  for (size_t i = 0; i < runs.size(); ++i) {
    const HistoryRun& r = *runs[i];
    // A slot of 22 holds 2 pixels of space, two bars of 9 and 2 more of space; the bars are drawn
    // 8 wide to leave a gap between them.
    const int x = left + slot * static_cast<int>(i) + 2;
    const std::string date = HtmlEscape(r.date);
    const struct {
      const char* cls;
      int64_t megs;
      const char* what;
    } bars[] = {{"up", r.upload_megs, "uploaded"}, {"down", r.download_megs, "downloaded"}};
    for (int b = 0; b < 2; ++b) {
      // Only the drawing is clamped, so that a negative total gives a bar of height 0 rather than
      // a negative height; the tooltip shows the number as it is.
      int64_t megs = std::clamp<int64_t>(bars[b].megs, 0, scale);
      int y = y_of(megs);
      svg += "<rect class=\"" + std::string(bars[b].cls) + "\" x=\"" + Num(x + b * bar) + "\" y=\"" + Num(y) +
             "\" width=\"" + Num(bar - 1) + "\" height=\"" + Num(top_margin + plot - y) + "\"><title>" + date + ": " +
             GroupedNumber(bars[b].megs) + " MB " + bars[b].what + "</title></rect>";
    }
    // Six runs have dates under the pairs 0, 4 and 5.
    if (i % 4 == 0 || i + 1 == runs.size()) {
      int tx = x + bar, ty = top_margin + plot + 10;
      // The rotation is around the text's own starting point; without that centre it would turn
      // around the picture's corner and move the date away from its bar.
      svg += "<text class=\"axis\" x=\"" + Num(tx) + "\" y=\"" + Num(ty) + "\" transform=\"rotate(60 " + Num(tx) + " " +
             Num(ty) + ")\">" + date + "</text>";
    }
    svg += "\n";
  }
  svg += "</svg>\n";
  return svg;
}

namespace {

// A table that may be wider than a phone's screen scrolls inside its own block, which the keyboard
// reaches too.
std::string Scrolling(const std::string& label, const std::string& inner) {
  // The label is plain text and is escaped here; `inner` must be finished HTML.
  return "<section class=\"scroll\" tabindex=\"0\" aria-label=\"" + HtmlEscape(label) + "\">\n" + inner +
         "</section>\n";
}

// The rank is the position in `table`, so the caller's order decides it. `role` goes in unescaped
// and must be a literal without markup. The loc class lets the style sheet hide the location
// column on narrow screens.
std::string FameTable(const char* role, const std::vector<FameEntry>& table) {
  std::string t = "<table>\n<caption>" + std::string(role) + "</caption>\n<thead><tr><th class=\"n\" scope=\"col\">#</th>"
                  "<th scope=\"col\">Name</th><th class=\"loc\" scope=\"col\">Location</th><th class=\"n\" scope=\"col\">Bytes</th>"
                  "<th class=\"n\" scope=\"col\">Weeks</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < table.size(); ++i) {
    const FameEntry& e = table[i];
    t += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td>" + HtmlEscape(e.name) + "</td><td class=\"loc\">" +
         HtmlEscape(e.location) + "</td><td class=\"n\">" + GroupedNumber(e.bytes) + "</td><td class=\"n\">" +
         std::to_string(e.weeks) + "</td></tr>\n";
  }
  return t + "</tbody>\n</table>\n";
}

// The list numbers itself, so here too the order of `table` is the ranking.
std::string SpanPlaces(const char* role, const std::vector<FameEntry>& table) {
  std::string out = "<h3>" + std::string(role) + "</h3>\n";
  if (table.empty()) return out + "<p>None.</p>\n";
  out += "<ol>\n";
  for (const FameEntry& e : table)
    out += "<li>" + HtmlEscape(e.name) + " <span class=\"bytes\">" + GroupedNumber(e.bytes) + " bytes</span></li>\n";
  return out + "</ol>\n";
}

// A month or a year: its weeks and totals and its ten best of each table.
std::string SpanSection(const char* which, const SpanTop& top) {
  std::string out = "<section class=\"span\">\n<h2>" + std::string(which) + ", " + HtmlEscape(SpanTitle(top.span)) + "</h2>\n";
  out += "<p>" + std::to_string(top.weeks) + (top.weeks == 1 ? " week" : " weeks") + ", " +
         GroupedNumber(top.upload_megs) + " MB up, " + GroupedNumber(top.download_megs) + " MB down.</p>\n";
  out += SpanPlaces("Uploaders", top.uploaders) + SpanPlaces("Downloaders", top.downloaders);
  return out + "</section>\n";
}

// A late week and a week of several run days, in words under the heading; nothing for others.
std::string LateNote(const HistoryRun& week) {
  std::string note;
  if (week.late)
    note = "Published late, on " + HtmlEscape(week.date) + ": the run day " + HtmlEscape(week.run_day) +
           " passed without a run.";
  if (week.run_days > 1)
    note += std::string(note.empty() ? "" : " ") + "One week for " + std::to_string(week.run_days) +
            " run days: the run days before it passed without a run.";
  return note.empty() ? "" : "<p class=\"late\">" + note + "</p>\n";
}

}  // namespace

std::string RenderWebPage(const HistoryRun& week, std::string_view ansi_bulletin, const HallOfFame* fame,
                          const std::vector<HistoryRun>& recent, const PageExtras& extras) {
  // The chart's blue is lighter than the text screen's, so that its legend reads on black.
  std::string css =
      "body{background:#000;color:#aaa;font-family:monospace;margin:.5em}"
      "main{max-width:100%}"
      "h1,h2,h3{font-size:1.1em;color:#5ff;margin:.6em 0 .3em}h3{font-size:1em}"
      ".week-and-spans{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}"
      ".bulletin{max-width:100%;min-width:0}"
      "pre.week{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;line-height:1.15;"
      "background:#000;padding:.5em;margin:0;max-width:100%;overflow-x:auto;box-sizing:border-box}"
      ".span{min-width:14em;flex:1 1 14em}.span ol{margin:.2em 0;padding-left:2.5em}.span p{margin:.2em 0}"
      ".bytes{color:#aaa;white-space:nowrap}"
      ".scroll{max-width:100%;overflow-x:auto}.tables{display:flex;flex-wrap:wrap;gap:0 2em}"
      "table{border-collapse:collapse;margin:.5em 0}caption{text-align:left;color:#5ff;font-weight:bold}"
      "th,td{padding:.1em .6em;text-align:left}"
      "td.n,th.n{text-align:right}th{color:#5ff}tr:nth-child(even) td{background:#111}"
      "figure{margin:.5em 0}svg{max-width:100%;height:auto}"
      "svg .up{fill:#77f}svg .down{fill:#5f5}svg .grid{stroke:#333}svg .axisline{stroke:#aaa}"
      "svg text{fill:#aaa;font-family:monospace;font-size:11px}.key-up{color:#77f}.key-down{color:#5f5}"
      "@media (max-width:40em){.loc{display:none}}";
  // Sixteen text colours but eight backgrounds, because bold adds 8 to the foreground alone. These
  // ranges must cover the classes that AnsiToHtml can write.
  for (int n = 0; n < 16; ++n) css += ".f" + std::to_string(n) + "{color:" + CssColor(n) + "}";
  for (int n = 0; n < 8; ++n) css += ".b" + std::to_string(n) + "{background:" + CssColor(n) + "}";
  const std::string date = HtmlEscape(week.date);
  const std::string board = HtmlEscape(extras.board);
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<meta name=\"generator\" content=\"Lumitor " + HtmlEscape(plat::kVersion) + "\">\n"
                     // A title of at most 70 characters with a board's name of 40.
                     "<title>" + (board.empty() ? "Top uploaders and downloaders" : board) +
                     ", week of " + date + "</title>\n<style>" + css +
                     "</style>\n</head>\n<body>\n<main>\n";
  // The heading of a late week names the day it was due, while the title keeps the date it ran;
  // LateNote explains the difference below the heading.
  const std::string run_day = week.late ? HtmlEscape(week.run_day) : date;
  html += "<h1>" + (board.empty() ? "The week of " : board + ": the week of ") + run_day + "</h1>\n" + LateNote(week);
  html += "<div class=\"week-and-spans\">\n<div class=\"bulletin\">\n<pre class=\"week\" tabindex=\"0\" "
          "aria-label=\"The week's bulletin\">" +
          AnsiToHtml(ansi_bulletin) + "</pre>\n</div>\n";
  // Either span may be missing; the surrounding block is closed in any case.
  if (extras.month != nullptr) html += SpanSection("This month", *extras.month);
  if (extras.year != nullptr) html += SpanSection("This year", *extras.year);
  html += "</div>\n";
  if (fame != nullptr) {
    html += "<h2>Hall of fame: " + std::to_string(fame->weeks) + (fame->weeks == 1 ? " week" : " weeks");
    if (!fame->since.empty()) html += " since " + HtmlEscape(fame->since);
    html += "</h2>\n<div class=\"tables\">\n" + Scrolling("Hall of fame, uploaders", FameTable("Uploaders", fame->uploaders)) +
            Scrolling("Hall of fame, downloaders", FameTable("Downloaders", fame->downloaders)) + "</div>\n";
    // The rows are gathered first, so that a hall of fame without records gets no empty table.
    std::string records;
    const struct {
      const char* role;
      const FameRecords& r;
    } kinds[] = {{"uploader", fame->upload_records}, {"downloader", fame->download_records}};
    for (const auto& rec : kinds) {
      // An empty name means that there is no such record. The row ends in an empty cell to match
      // the four columns of the best-week row, which has a date.
      if (!rec.r.most_name.empty())
        records += "<tr><th scope=\"row\">Most weeks first, " + std::string(rec.role) + "</th><td>" +
                   HtmlEscape(rec.r.most_name) + "</td><td class=\"n\">" + std::to_string(rec.r.most_weeks) +
                   (rec.r.most_weeks == 1 ? " week" : " weeks") + "</td><td></td></tr>\n";
      if (!rec.r.best_name.empty())
        records += "<tr><th scope=\"row\">Best week, " + std::string(rec.role) + "</th><td>" + HtmlEscape(rec.r.best_name) +
                   "</td><td class=\"n\">" + GroupedNumber(rec.r.best_bytes) + " bytes</td><td>" +
                   HtmlEscape(rec.r.best_date) + "</td></tr>\n";
    }
    if (!records.empty())
      html += Scrolling("Hall of fame, records", "<table>\n<caption>Records</caption>\n<tbody>\n" + records + "</tbody>\n</table>\n");
  }
  if (!recent.empty()) {
    html += "<h2>Weekly totals of the last " + std::to_string(recent.size()) +
            (recent.size() == 1 ? " run" : " runs") + " (<span class=\"key-up\">up</span>, " +
            "<span class=\"key-down\">down</span>)</h2>\n<figure>\n" + TotalsChart(recent) + "</figure>\n";
  }
  html += "</main>\n</body>\n</html>\n";
  return html;
}

}  // namespace lumi
