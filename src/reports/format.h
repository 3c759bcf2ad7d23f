// Text routines that the bulletin files and the messages share: fitting a text to a column, digit
// groups, today's date and time, the week number, and the composed title and ranking lines.
// Texts are code page 437, at most 255 characters, as the length-prefixed strings that hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ranking/ranking.h"
#include "term/cp437.h"

namespace lumi {

inline constexpr size_t kMaxText = 255;

// The bulletins' frame, the same in the weekly files and the hall of fame: the separator line in
// both forms, the colour of a ranking line, and the heading of the side-by-side tables.
inline constexpr std::string_view kAnsiSeparator =
    "\x1b[1;36m-\x1b[0;36m=============================================================================\x1b[1m-";
inline constexpr std::string_view kPlainSeparator =
    "-=============================================================================-";
inline constexpr std::string_view kAnsiLinePrefix = "\x1b[1;37m";
inline constexpr std::string_view kAnsiBothHeader =
    "  \x1b[1;36m#  U\x1b[0;36mPLOADER            \x1b[1mB\x1b[0;36mYTES          \x1b[1m#  D\x1b[0;36mOWNLOADER          "
    "\x1b[1mB\x1b[0;36mYTES     ";
inline constexpr std::string_view kPlainBothHeader =
    "  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     ";

// Brings `text` to exactly `width` characters. A longer text is cut, whatever the mode. A shorter
// one is filled: mode 0 on the right, 1 on the left, 2 on both sides (the odd one on the right);
// any other mode leaves it as it is.
void PadText(std::string& text, uint8_t width, uint8_t mode, char fill);
// Puts `separator` between groups of three digits from the right; a leading minus is no digit.
void GroupDigits(std::string& text, char separator);
// Today's date by the letters at positions 2, 4 and 6 of the template: Y a four-digit year, M the
// month, D the day, each followed by the separator, the last separator dropped. "DDMMYY" gives
// 21-12-1996.
std::string DateText(std::string_view templ, char separator);
// The time of day, HH:MM:SS on the 24-hour clock.
std::string TimeText();
// The day number of a calendar date (the Julian day number: 2451545 for 1 January 2000).
int32_t DayNumber(int32_t year, int32_t month, int32_t day);
// Today's day within the year, 1 on 1 January.
uint16_t DayOfYear();
// The week number: the day of the year over 7, rounded to the nearest whole number.
std::string WeekText();
// The decimal text, with a "0" in front of a single digit.
std::string TwoDigits(uint16_t value);
// " 1" to "10".
std::string PlaceText(int place);
// A byte count with digit groups, right-aligned to `width` (a longer text loses its last characters).
std::string ByteText(int32_t value, uint8_t width);

// A caller's name or location as the reports may show it: every control character becomes '?'.
using plat::SafeText;

// "          Lumitor v3.0  -  Updated on 21-12-1996 23:05:09 (Week 51)", read from the clock anew.
std::string TitleLine();
// Place p of both top-ten tables side by side, 77 characters.
std::string BothLine(const WeekFigures& week, int place);
// Place p of the uploaders with the location, 75 characters.
std::string UploaderLine(const WeekFigures& week, int place);
// Place p of the downloaders with the location, 75 characters.
std::string DownloaderLine(const WeekFigures& week, int place);

}  // namespace lumi
