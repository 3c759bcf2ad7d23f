#include "reports/fame.h"

#include "console/credits.h"
#include "reports/format.h"
#include "reports/web_text.h"

namespace lumi {

namespace {

// The labels of the records are this wide, so that their colons line up.
constexpr uint8_t kLabelWidth = 27;
// A line of a bulletin fits the callers' 80 columns without a wrap: 79 characters at most, the
// last column left free, as the weekly bulletins leave it.
constexpr size_t kMaxColumns = 79;
// The host's names are 30 characters long at most; a longer one in the history is cut there.
constexpr size_t kMaxName = 30;

// An ISO date of the history as the bulletins write dates: 2024-04-15 is 15-04-2024.
std::string BulletinDate(std::string_view iso) {
  const bool digits = iso.size() == 10 && iso[4] == '-' && iso[7] == '-';
  // A date that someone else wrote into the history is shown as far as a date goes.
  if (!digits) return SafeText(iso.substr(0, 10));
  return std::string(iso.substr(8, 2)) + "-" + std::string(iso.substr(5, 2)) + "-" + std::string(iso.substr(0, 4));
}

std::string Fitted(std::string_view utf8, uint8_t width) {
  std::string s = SafeText(Utf8ToCp437Lossy(utf8));
  PadText(s, width, 0, ' ');
  return s;
}

// A sum too long for the column is shown in whole megabytes of 1,000,000 bytes, as the weekly
// totals count them, then in gigabytes and terabytes; a number is never cut.
std::string Bytes(int64_t value, uint8_t width) {
  std::string s = GroupedNumber(value);
  for (const char* unit : {" MB", " GB", " TB"}) {
    if (s.size() <= width) break;
    value /= unit[1] == 'M' ? 1000000 : 1000;
    s = GroupedNumber(value) + unit;
  }
  PadText(s, width, 1, ' ');
  return s;
}

// Place p of both tables side by side, 77 characters, as the weekly bulletin draws it.
std::string BothFameLine(const HallOfFame& fame, int place) {
  auto half = [&](const std::vector<FameEntry>& table) {
    size_t i = static_cast<size_t>(place - 1);
    // An empty place shows the weekly bulletin's filler.
    const FameEntry none{&table == &fame.uploaders ? "NO UPLOAD" : "NO DOWNLOAD", "", 0, 0};
    const FameEntry& e = i < table.size() ? table[i] : none;
    return PlaceText(place) + ". " + Fitted(e.name, 19) + " " + Bytes(e.bytes, 13) + " ";
  };
  return " " + half(fame.uploaders) + half(fame.downloaders);
}

// One record: a label, a value in brackets and what follows it. The ANSI form shows the capital
// that starts a word bright and the rest in cyan, the value bright.
struct Record {
  std::string label;
  std::string value;
  std::string tail;
  bool continued = false;  // only the tail of the record before, on a line of its own
};

// The record as one line when it fits the columns, else its tail on a line below, under the value.
void AddRecord(std::vector<Record>* records, Record r) {
  if (r.value.size() > kMaxName) r.value.resize(kMaxName);
  const size_t width = 1 + kLabelWidth + 3 + r.value.size() + 1 + (r.tail.empty() ? 0 : 1 + r.tail.size());
  if (width <= kMaxColumns || r.tail.empty()) {
    records->push_back(std::move(r));
    return;
  }
  Record tail{"", "", r.tail, true};
  r.tail.clear();
  records->push_back(std::move(r));
  records->push_back(std::move(tail));
}

std::string Capitals(std::string_view words) {
  std::string out;
  bool first = true;
  for (char c : words) {
    if (first && c >= 'A' && c <= 'Z') out += "\x1b[1m" + std::string(1, c) + "\x1b[0;36m";
    else out += c;
    first = c == ' ';
  }
  return out;
}

std::vector<Record> Records(const HallOfFame& fame, std::string_view since) {
  std::vector<Record> records;
  auto weeks = [](int n) { return std::to_string(n) + (n == 1 ? " week." : " weeks."); };
  const struct {
    const char* role;
    const FameRecords& r;
  } tables[] = {{"Uploader", fame.upload_records}, {"Downloader", fame.download_records}};
  // Of callers with as many weeks at place 1, the first to get there is named, and the others counted.
  auto most = [&](const FameRecords& r) {
    std::string tail = weeks(r.most_weeks);
    if (r.most_ties > 0) tail.insert(tail.size() - 1, ", and " + std::to_string(r.most_ties) + " more");
    return tail;
  };
  for (const auto& t : tables)
    AddRecord(&records, {std::string("Most Weeks First ") + t.role, SafeText(Utf8ToCp437Lossy(t.r.most_name)),
                         t.r.most_name.empty() ? "" : most(t.r)});
  for (const auto& t : tables)
    AddRecord(&records, {std::string("Best Week ") + t.role, SafeText(Utf8ToCp437Lossy(t.r.best_name)),
                         t.r.best_name.empty() ? ""
                                               : GroupedNumber(t.r.best_bytes) + " bytes on " + BulletinDate(t.r.best_date) + "."});
  AddRecord(&records, {"Weeks Counted", std::to_string(fame.weeks), since.empty() ? "" : "since " + BulletinDate(since) + "."});
  return records;
}

std::string PlainRecord(const Record& r) {
  if (r.continued) return std::string(1 + kLabelWidth + 3, ' ') + r.tail;
  std::string label = r.label;
  PadText(label, kLabelWidth, 0, ' ');
  return " " + label + ": [" + r.value + "]" + (r.tail.empty() ? "" : " " + r.tail);
}

std::string AnsiRecord(const Record& r) {
  if (r.continued) return std::string(1 + kLabelWidth + 3, ' ') + "\x1b[0;36m" + Capitals(r.tail);
  std::string label = r.label;
  PadText(label, kLabelWidth, 0, ' ');
  return " \x1b[1;36m" + Capitals(label) + "\x1b[1m: \x1b[0;36m[\x1b[1m" + r.value + "\x1b[0;36m]" +
         (r.tail.empty() ? "" : " " + Capitals(r.tail));
}

std::string Title(std::string_view today) {
  std::string line = "          Lumitor v" + CreditVersion + "  -  Hall of Fame  -  Updated on " + BulletinDate(today);
  if (line.size() > kMaxText) line.resize(kMaxText);
  return line;
}

// What sets the two bulletins of the hall of fame apart; the lines between them are the same.
struct FameStyle {
  std::string_view first, prefix, header, separator;
  std::string (*record)(const Record&);
  std::string coded_by;
  const char* last;  // a closing line, or none
};

std::vector<std::string> FameLines(const HallOfFame& fame, std::string_view today, const FameStyle& style) {
  std::vector<std::string> out;
  out.emplace_back(style.first);
  out.push_back(std::string(style.prefix) + Title(today));
  out.emplace_back();
  out.emplace_back(style.header);
  out.emplace_back(style.separator);
  for (int place = 1; place <= 10; ++place) out.push_back(std::string(style.prefix) + BothFameLine(fame, place));
  out.emplace_back(style.separator);
  std::vector<Record> records = Records(fame, SafeText(fame.since));
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].label == "Weeks Counted") out.emplace_back(style.separator);
    out.push_back(style.record(records[i]));
  }
  out.emplace_back(style.separator);
  out.push_back(style.coded_by);
  if (style.last != nullptr) out.emplace_back(style.last);
  return out;
}

}  // namespace

std::vector<std::string> FameAnsiLines(const HallOfFame& fame, std::string_view today) {
  return FameLines(fame, today,
                   {"\f\x1b[2J\x1b[0m", kAnsiLinePrefix, kAnsiBothHeader, kAnsiSeparator, AnsiRecord,
                    " Coded by : " + CreditCoder + " -=[" + CreditGroup + "]=-", "\x1b[0m"});
}

std::vector<std::string> FamePlainLines(const HallOfFame& fame, std::string_view today) {
  return FameLines(fame, today,
                   {"\f", "", kPlainBothHeader, kPlainSeparator, PlainRecord,
                    " Coded by : " + CreditCoder + " [" + CreditGroup + "]", nullptr});
}

std::string FameBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace lumi
