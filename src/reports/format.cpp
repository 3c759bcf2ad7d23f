/*
 * Turns names, numbers and the clock into texts of fixed width for the bulletins. PadText
 * underlies the columns: it cuts or fills to the exact width, so a ranking line keeps its length
 * whatever the user's data. Names pass through SafeText before they are fitted, and byte counts
 * are grouped before they are padded. Nothing is kept between calls; date and time come from
 * plat::TheEnv() anew each time.
 */
#include "reports/format.h"

#include "console/credits.h"
#include "os/env.h"
#include "term/text.h"
#include "ranking/ranking.h"

namespace lumi {

void PadText(std::string& text, uint8_t width, uint8_t mode, char fill) {
  if (text.size() == width) return;
  if (text.size() > width) {
    text.resize(width);
    return;
  }
  size_t d = width - text.size();
  switch (mode) {
    case 0:
      text.append(d, fill);
      break;
    case 1:
      text.insert(0, d, fill);
      break;
    case 2:
      // With 2 characters in a width of 7, d is 5: 2 fillers go in front and 3 behind.
      text.insert(0, d / 2, fill);
      text.append(d - d / 2, fill);
      break;
    default:
      break;
  }
}

void GroupDigits(std::string& text, char separator) {
  size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
  std::string out = text.substr(0, first);
  size_t digits = text.size() - first;
  for (size_t i = 0; i < digits; ++i) {
    // The digits still to come decide: -1234567 has 7, so separators fall before the second and
    // the fifth, giving -1,234,567. The test i > 0 keeps one from leading a text such as 123456.
    if (i > 0 && (digits - i) % 3 == 0) out += separator;
    out += text[first + i];
  }
  if (out.size() > kMaxText) out.resize(kMaxText);
  text = out;
}

namespace {

// Zeros in front up to `width` digits.
std::string Digits(int32_t value, size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}


// A place outside 1 to 10 reads the zero entry at index 0 instead of going past the array.
const TopEntry& Place(const TopTable& table, int place) {
  return (place >= 1 && place <= 10) ? table[static_cast<size_t>(place)] : table[0];
}

std::string Fitted(std::string_view text, uint8_t width) {
  std::string s = SafeText(text);
  PadText(s, width, 0, ' ');
  return s;
}

std::string SingleLine(const TopEntry& e, int place, int32_t value) {
  return " " + PlaceText(place) + ". " + Fitted(e.Name.view(), 25) + " " + Fitted(e.Location.view(), 25) + " " +
         ByteText(value, 18);
}

}  // namespace

std::string DateText(std::string_view templ, char separator) {
  plat::DosDate d = plat::TheEnv().Today();
  std::string out;
  for (size_t pos : {size_t{1}, size_t{3}, size_t{5}}) {
    if (pos >= templ.size()) continue;
    switch (plat::UpperAscii(templ[pos])) {
      case 'Y':
        out += Digits(d.year, 4);
        out += separator;
        break;
      case 'M':
        out += Digits(d.month, 2);
        out += separator;
        break;
      case 'D':
        out += Digits(d.day, 2);
        out += separator;
        break;
      default:
        break;
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string TimeText() {
  plat::DosTime t = plat::TheEnv().Now();
  return Digits(t.hour, 2) + ":" + Digits(t.minute, 2) + ":" + Digits(t.second, 2);
}

int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
  // January and February count as months 10 and 11 of the year before, so the leap day comes last
  // and needs no case of its own. 1 January 2000 becomes year 1999, month 10: 693960 + 36159 + 306
  // + 1 + 1721119 = 2451545.
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  month -= 3;
  int32_t c = year / 100;
  int32_t a = year % 100;
  return (146097 * c) / 4 + (1461 * a) / 4 + (153 * month + 2) / 5 + day + 1721119;
}

uint16_t DayOfYear() {
  plat::DosDate d = plat::TheEnv().Today();
  return static_cast<uint16_t>(DayNumber(d.year, d.month, d.day) - DayNumber(d.year - 1, 12, 31));
}

std::string WeekText() {
  // Rounding n / 7 to the nearest whole number; a seventh never lies halfway.
  uint32_t day = DayOfYear();
  // Day 356 gives 719 / 14 = 51. Days 1 to 3 give week 0, and day 366 gives 52.
  return std::to_string((2 * day + 7) / 14);
}

std::string TwoDigits(uint16_t value) {
  std::string s = std::to_string(value);
  if (s.size() == 1) s.insert(0, 1, '0');
  return s;
}

std::string PlaceText(int place) {
  std::string s = std::to_string(place);
  PadText(s, 2, 1, ' ');
  return s;
}

// The largest int32_t, 2,147,483,647, takes 13 characters, just the width that BothLine gives it.
std::string ByteText(int32_t value, uint8_t width) {
  std::string s = std::to_string(value);
  GroupDigits(s, ',');
  PadText(s, width, 1, ' ');
  return s;
}

std::string TitleLine() {
  std::string line = "          Lumitor v" + CreditVersion + "  -  Updated on " + DateText("DDMMYY", '-') + " " +
                     TimeText() + " (Week " + WeekText() + ")";
  if (line.size() > kMaxText) line.resize(kMaxText);
  return line;
}

std::string BothLine(const WeekFigures& week, int place) {
  const TopEntry& up = Place(week.TopUploaders, place);
  const TopEntry& down = Place(week.TopDownloaders, place);
  // Each half is 2 + 2 + 19 + 1 + 13 + 1 = 38 characters; the leading space makes 77.
  return " " + PlaceText(place) + ". " + Fitted(up.Name.view(), 19) + " " + ByteText(up.WeekUpload, 13) + " " +
         PlaceText(place) + ". " + Fitted(down.Name.view(), 19) + " " + ByteText(down.WeekDownload, 13) + " ";
}

std::string UploaderLine(const WeekFigures& week, int place) {
  const TopEntry& e = Place(week.TopUploaders, place);
  return SingleLine(e, place, e.WeekUpload);
}

std::string DownloaderLine(const WeekFigures& week, int place) {
  const TopEntry& e = Place(week.TopDownloaders, place);
  return SingleLine(e, place, e.WeekDownload);
}

}  // namespace lumi
