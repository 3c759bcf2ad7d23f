/*
 * Pins the text pieces of the weekly bulletins to exact strings, from padding, digit grouping,
 * dates and week numbers up to whole title and ranking lines. PadText and GroupDigits change the
 * string they are given, so their tests work on a copy of the case's text; the other helpers
 * return theirs. Date and time come from the fixture's fake environment and must be set before the
 * call that reads them. The ranking lines take the fixture's ranking, whose places are filled
 * directly in each test. Expected lines mark their blanks visibly, and Blanks turns the marks back
 * before comparing.
 */
#include "reports/format.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "console/credits.h"
#include "os/fake_env.h"
#include "ranking/ranking.h"
#include "settings/stored_area.h"

namespace {

// The examples write a blank as "·", as the worked examples of the bulletin layout do.
std::string Blanks(std::string_view shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    // The mark is two bytes in UTF-8, so the extra step past the second byte keeps it from being
    // copied as a stray character. At the last byte substr returns just one, which cannot match.
    if (shown.substr(i, 2) == "\xC2\xB7") {
      out += ' ';
      ++i;
    } else {
      out += shown[i];
    }
  }
  return out;
}

lumi::TopEntry Entry(std::string_view name, std::string_view location, int32_t up, int32_t down) {
  lumi::TopEntry e{};
  e.Name = name;
  e.Location = location;
  e.WeekUpload = up;
  e.WeekDownload = down;
  return e;
}

class FormatTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }
  void SetDate(int y, int m, int d) { env.date = {y, m, d, 0}; }
};

// Mode 0 fills on the right, 1 on the left, and 2 on both sides with the odd character going
// right: "ab" in 7 needs five, two before and three after. Any other mode tried leaves a short
// text short, yet a text that is too long is cut to the width even then, as mode 7 shows. Width 0
// empties the text.
TEST_F(FormatTest, PadText) {
  struct Case {
    std::string text;
    int width, mode;
    char fill;
    std::string want;
  } cases[] = {
      {"abc", 3, 0, ' ', "abc"},     {"abc", 3, 1, '-', "abc"},       {"abc", 3, 2, '-', "abc"},
      {"abc", 3, 9, '-', "abc"},     {"abcdefgh", 5, 1, ' ', "abcde"}, {"abcdefgh", 5, 7, ' ', "abcde"},
      {"ab", 7, 2, '-', "--ab---"},  {"abc", 7, 2, '-', "--abc--"},   {"abc", 7, 3, '-', "abc"},
      {"abc", 7, 255, '-', "abc"},   {"ab", 5, 0, '.', "ab..."},      {"ab", 5, 1, '.', "...ab"},
      {"", 3, 2, '*', "*" "**"},     {"abc", 0, 1, ' ', ""},          {"", 0, 0, ' ', ""},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    lumi::PadText(s, static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.mode), c.fill);
    EXPECT_EQ(s, c.want) << c.text << " " << c.width << " " << c.mode;
  }
  // 255 is the largest width the uint8_t parameter can carry.
  std::string wide;
  lumi::PadText(wide, 255, 1, 'x');
  EXPECT_EQ(wide, std::string(255, 'x'));
}

// The sign must not count as a digit: "-123456" has six digits and gets one separator, not a
// second one right after the minus. An empty text and a lone minus come back unchanged.
TEST_F(FormatTest, GroupDigits) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"0", "0"},           {"12", "12"},           {"123", "123"},
      {"999", "999"},       {"-999", "-999"},       {"1234", "1,234"},
      {"-1234", "-1,234"},  {"123456", "123,456"},  {"-123456", "-123,456"},
      {"1234567", "1,234,567"}, {"2147483647", "2,147,483,647"}, {"-2147483648", "-2,147,483,648"},
      {"", ""},             {"-", "-"},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    lumi::GroupDigits(s, ',');
    EXPECT_EQ(s, c.want) << c.text;
  }
  std::string dots = "1234567";
  lumi::GroupDigits(dots, '.');
  EXPECT_EQ(dots, "1.234.567");
}

// The cases fit a template read in pairs where the second letter decides, in either case: "MDMY"
// is MD, the day, then MY, the year, giving 05-2024. A pair ending in another letter adds neither
// text nor separator, so "XDXMXQ" stops at 05.03. Years are filled to four digits.
TEST_F(FormatTest, DateText) {
  struct Case {
    int y, m, d;
    std::string templ;
    char sep;
    std::string want;
  } cases[] = {
      {1996, 12, 21, "DDMMYY", '-', "21-12-1996"}, {1996, 12, 21, "ddmmyy", '-', "21-12-1996"},
      {1996, 12, 21, "YYMMDD", '-', "1996-12-21"}, {2024, 3, 5, "DDMMYY", '-', "05-03-2024"},
      {987, 1, 2, "YYMMDD", '/', "0987/01/02"},    {2024, 3, 5, "XDXMXQ", '.', "05.03"},
      {2024, 3, 5, "DM", '-', "03"},                 {2024, 3, 5, "", '-', ""},
      {2024, 3, 5, "MDMY", '-', "05-2024"},        {2024, 3, 5, "aaaaaa", '-', ""},
  };
  for (const Case& c : cases) {
    SetDate(c.y, c.m, c.d);
    EXPECT_EQ(lumi::DateText(c.templ, c.sep), c.want) << c.templ << " " << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(FormatTest, TimeText) {
  struct Case {
    int h, m, s;
    std::string want;
  } cases[] = {{23, 5, 9, "23:05:09"}, {0, 0, 0, "00:00:00"}, {12, 34, 56, "12:34:56"}};
  for (const Case& c : cases) {
    // The last field is nonzero to show that it stays out of the text.
    env.time = {c.h, c.m, c.s, 99};
    EXPECT_EQ(lumi::TimeText(), c.want);
  }
}

TEST_F(FormatTest, DayOfYearAndWeek) {
  // This is the Julian day number of that date, a fixed point that catches a shifted epoch.
  EXPECT_EQ(lumi::DayNumber(2000, 1, 1), 2451545);
  // The week is the day of the year divided by 7 and rounded to the nearest whole number, not a
  // calendar week: day 3 gives 0.43 and week 0, day 4 gives 0.57 and week 1. The years 1900, 2000
  // and 2100 check the century leap rule, under which only 2000 has 366 days.
  struct Case {
    int y, m, d;
    int day;
    std::string week;
  } cases[] = {
      {2023, 1, 1, 1, "0"},     {2023, 1, 2, 2, "0"},     {2023, 1, 3, 3, "0"},     {2023, 1, 4, 4, "1"},
      {2023, 1, 10, 10, "1"},   {2023, 1, 11, 11, "2"},   {2023, 2, 28, 59, "8"},   {2023, 3, 1, 60, "9"},
      {1996, 3, 1, 61, "9"},    {1996, 12, 21, 356, "51"}, {1996, 12, 31, 366, "52"}, {2023, 12, 27, 361, "52"},
      {2023, 12, 31, 365, "52"}, {2000, 12, 31, 366, "52"}, {1900, 3, 1, 60, "9"},    {2100, 12, 31, 365, "52"},
  };
  for (const Case& c : cases) {
    SetDate(c.y, c.m, c.d);
    EXPECT_EQ(lumi::DayOfYear(), c.day) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(lumi::WeekText(), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(FormatTest, NumberTexts) {
  EXPECT_EQ(lumi::TwoDigits(0), "00");
  EXPECT_EQ(lumi::TwoDigits(7), "07");
  EXPECT_EQ(lumi::TwoDigits(12), "12");
  // Two digits are a minimum; longer numbers are not cut.
  EXPECT_EQ(lumi::TwoDigits(123), "123");
  EXPECT_EQ(lumi::TwoDigits(65535), "65535");
  EXPECT_EQ(lumi::PlaceText(1), " 1");
  EXPECT_EQ(lumi::PlaceText(9), " 9");
  EXPECT_EQ(lumi::PlaceText(10), "10");

  // Digits are grouped first, then the text is set to the right of the column: 12,345,678 takes 10
  // of 13 places and gets three blanks.
  struct Case {
    int32_t value;
    int width;
    std::string want;
  } cases[] = {
      {12345678, 13, "   12,345,678"},
      {0, 13, "            0"},
      {-300, 18, "              -300"},
      {2147483647, 13, "2,147,483,647"},
      {-999999999, 13, " -999,999,999"},
      {-1000000000, 13, "-1,000,000,00"},  // 14 characters lose the last one
      {-2147483647 - 1, 18, "    -2,147,483,648"},
      {2147483647, 18, "     2,147,483,647"},
  };
  for (const Case& c : cases) EXPECT_EQ(lumi::ByteText(c.value, static_cast<uint8_t>(c.width)), c.want) << c.value;
}

TEST_F(FormatTest, SafeTextReplacesEveryControlCharacter) {
  EXPECT_EQ(lumi::SafeText("A\x1b[2JB"), "A?[2JB");
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  EXPECT_EQ(lumi::SafeText(std::string("\x00\x01\x0c\r\n\x1f \x7f", 8)), "?????? ?");
  // Code page 437 letters and graphics stay as they are.
  EXPECT_EQ(lumi::SafeText("\x86\x84\x94\xfe\xff~"), "\x86\x84\x94\xfe\xff~");
}

// Two calls with different clocks show that no earlier date, time or week is reused.
TEST_F(FormatTest, TitleLineReadsTheClockAtEachCall) {
  SetDate(1996, 12, 21);
  env.time = {23, 5, 9, 0};
  EXPECT_EQ(lumi::TitleLine(), Blanks("··········Lumitor·v3.0··-··Updated·on·21-12-1996·23:05:09·(Week·51)"));
  SetDate(2024, 1, 2);
  env.time = {7, 0, 1, 0};
  EXPECT_EQ(lumi::TitleLine(), Blanks("··········Lumitor·v3.0··-··Updated·on·02-01-2024·07:00:01·(Week·0)"));
}

TEST_F(FormatTest, RankingLines) {
  ranking.TopUploaders[1] = Entry("FIRST CALLER", "SMALLTOWN, NOWHERE", 12345678, 99);
  ranking.TopDownloaders[1] = Entry("SECOND CALLER", "RIVERSIDE", 5, 1234567);
  ranking.TopUploaders[10] = Entry("NO UPLOAD", "", 0, 0);
  ranking.TopDownloaders[10] = Entry("NO DOWNLOAD", "", 0, 0);
  ranking.TopUploaders[2] = Entry("A NAME OF THIRTY CHARACTERS XY", "A LOCATION OF THIRTY CHARS XYZ", -1000000000, 0);
  ranking.TopDownloaders[2] = Entry("SHORT", "X", 0, -5);

  struct Case {
    std::string got, want;
  } cases[] = {
      {lumi::BothLine(ranking, 1), "··1.·FIRST·CALLER···········12,345,678··1.·SECOND·CALLER···········1,234,567·"},
      {lumi::BothLine(ranking, 10), "·10.·NO·UPLOAD·······················0·10.·NO·DOWNLOAD·····················0·"},
      {lumi::UploaderLine(ranking, 1), "··1.·FIRST·CALLER··············SMALLTOWN,·NOWHERE················12,345,678"},
      {lumi::DownloaderLine(ranking, 1), "··1.·SECOND·CALLER·············RIVERSIDE··························1,234,567"},
      {lumi::BothLine(ranking, 2), "··2.·A·NAME·OF·THIRTY·CH·-1,000,000,00··2.·SHORT··························-5·"},
      {lumi::UploaderLine(ranking, 2), "··2.·A·NAME·OF·THIRTY·CHARACTE·A·LOCATION·OF·THIRTY·CHAR·····-1,000,000,000"},
      {lumi::DownloaderLine(ranking, 10), "·10.·NO·DOWNLOAD··························································0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, Blanks(c.want));
  // Two halves of 38 (5 for the place, 20 for the name, 13 for the bytes) and a closing blank make
  // 77.
  EXPECT_EQ(lumi::BothLine(ranking, 1).size(), 77u);
  // 5 for the place, 26 each for name and location, and 18 for the bytes make 75.
  EXPECT_EQ(lumi::UploaderLine(ranking, 1).size(), 75u);
}

// Each control character becomes exactly one "?", so the columns after it stay aligned.
TEST_F(FormatTest, RankingLinesShowControlCharactersAsPlaceholders) {
  ranking.TopUploaders[3] = Entry("EVIL\x1b[2J", "TOWN\x07\r\n", 1, 0);
  ranking.TopDownloaders[3] = Entry("\x1b[5m\x7f", "", 0, 2);
  const std::string table = "··3.·EVIL?[2J························1··3.·?[5m?···························2·";
  EXPECT_EQ(lumi::BothLine(ranking, 3), Blanks(table));
  EXPECT_EQ(lumi::UploaderLine(ranking, 3), Blanks("··3.·EVIL?[2J··················TOWN???····································1"));
  EXPECT_EQ(lumi::DownloaderLine(ranking, 3).find('\x1b'), std::string::npos);
  // The tables keep what the user file holds.
  EXPECT_EQ(ranking.TopUploaders[3].Name.view(), "EVIL\x1b[2J");
}

}  // namespace
