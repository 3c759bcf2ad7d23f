/*
 * Writes the Atom feed as one string: the feed's own data first, then an entry for each run in the
 * order given. The address passed to RenderWeekFeed serves as feed id, self link and start of the
 * entry ids, so a change of address makes them all new to a reader. FileUrl makes such an address
 * from a path. Content builds an entry's HTML with the help of Places and escapes the result as a
 * whole.
 */
#include "reports/week_feed.h"

#include "console/credits.h"
#include "reports/web_text.h"

namespace lumi {

namespace {

// Atom wants a full timestamp, so the date must already have the form 2024-03-04.
std::string Stamp(const std::string& date) { return HtmlEscape(date) + "T00:00:00Z"; }

std::string Places(const char* role, const std::vector<HistoryPlace>& places, const char* verb) {
  std::string out = "<h3>" + std::string(role) + "</h3>";
  if (places.empty()) return out + "<p>None.</p>";
  out += "<ol>";
  for (const HistoryPlace& p : places)
    out += "<li>" + HtmlEscape(p.name) + (p.location.empty() ? "" : " (" + HtmlEscape(p.location) + ")") + ", " +
           GroupedNumber(p.bytes) + " bytes " + verb + "</li>";
  return out + "</ol>";
}

// The entry's content as HTML, which the feed carries escaped.
std::string Content(const HistoryRun& r) {
  std::string html = "<p>" + GroupedNumber(r.upload_megs) + " MB uploaded, " + GroupedNumber(r.download_megs) +
                     " MB downloaded" + (r.forced ? "; a run forced on another day" : "") + ".</p>";
  // The sign of the amount picks the verb, and the number is printed without it: -500 reads "lost
  // 500 bytes".
  if (r.reward)
    html += "<p>" + HtmlEscape(r.winner) + (r.reward->amount < 0 ? " lost " : " won ") +
            GroupedNumber(r.reward->amount < 0 ? -r.reward->amount : r.reward->amount) + " bytes of " +
            HtmlEscape(r.reward->counter) + ".</p>";
  html += Places("Uploaders", r.uploaders, "up") + Places("Downloaders", r.downloaders, "down");
  // Names are escaped twice on purpose, once for the HTML and once for the XML around it: &
  // becomes &amp;amp; here, and the feed reader undoes one layer.
  return HtmlEscape(html);
}

}  // namespace

std::string FileUrl(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char ch : absolute_path) {
    // Where char is signed, a byte above 127 would be a negative index into kHex without this.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string RenderWeekFeed(const std::vector<HistoryRun>& runs, const std::string& board, const std::string& feed_url) {
  const std::string name = board.empty() ? std::string("Lumitor") : board;
  const std::string id = HtmlEscape(feed_url);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
  xml += "<id>" + id + "</id>\n<title>" + HtmlEscape(board.empty() ? "" : board + ": ") +
         "Top uploaders and downloaders</title>\n";
  xml += "<link rel=\"self\" href=\"" + id + "\"/>\n";
  // The first run is the newest, so its date is the feed's; without runs a fixed date keeps the
  // required element there.
  xml += "<updated>" + (runs.empty() ? std::string("1980-01-01T00:00:00Z") : Stamp(runs.front().date)) + "</updated>\n";
  xml += "<author><name>" + HtmlEscape(name) + "</name></author>\n";
  xml += "<generator version=\"" + HtmlEscape(CreditVersion) + "\">Lumitor</generator>\n";
  for (const HistoryRun& r : runs) {
    const std::string date = HtmlEscape(r.date);
    xml += "<entry>\n<id>" + id + "#" + date + "</id>\n<title>Week of " + date + ": " +
           (r.winner.empty() ? std::string("no uploads") : HtmlEscape(r.winner) + " uploaded most") + "</title>\n";
    xml += "<updated>" + Stamp(r.date) + "</updated>\n";
    xml += "<summary>" + GroupedNumber(r.upload_megs) + " MB up, " + GroupedNumber(r.download_megs) + " MB down</summary>\n";
    xml += "<content type=\"html\">" + Content(r) + "</content>\n</entry>\n";
  }
  return xml + "</feed>\n";
}

}  // namespace lumi
