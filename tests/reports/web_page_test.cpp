// The web page and the JSON file: escaped, valid HTML5 by a validator, read by a real browser
// (headless Chromium), and JSON that parsers take.
#include "reports/web_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fake_platform_test.h"
#include "bbs_run.h"
#include "fixtures.h"
#include "shell_tools.h"
#include "reports/bulletins.h"
#include "reports/web_text.h"
#include "reports/week_json.h"
#include "history/history_span.h"

namespace lumi {
namespace {

namespace fs = std::filesystem;

using fixture::Count;
using fixture::Have;
using fixture::RunShell;
using fixture::Shell;

class WebPageTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    std::string templ = (fs::temp_directory_path() / "lumitor-web-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    // The week: names that HTML must show as typed, and a name in code page 437.
    ranking.TopUploaders[1].Name = "<script>";
    ranking.TopUploaders[1].Location = "&amp;";
    ranking.TopUploaders[1].WeekUpload = 5000000;
    ranking.TopUploaders[2].Name = "\x8F" "SA";  // ÅSA
    ranking.TopUploaders[2].WeekUpload = 20;
    ranking.TopDownloaders[1].Name = "BO \"Q\"";
    ranking.TopDownloaders[1].WeekDownload = 7000000;
    ranking.WeekUploadMegs = 5;
    ranking.WeekDownloadMegs = 7;
    ShowProgress = false;
    StagedFiles files;
    WriteBulletins(files, ranking);
    SwapInBulletins(files);
    ansi = env.FileBytes("/bbs/lumitor.ans");
    week = PlanHistoryRun("2024-03-04", false, ranking, HistoryReward{5000000, "UPLOAD"});
    for (int i = 0; i < 52; ++i) {
      HistoryRun r;
      r.date = IsoDate(2024, 3 - i / 5, 28 - (i % 5) * 6);
      r.upload_megs = 10 + i;
      r.download_megs = 100 - i;
      recent.push_back(r);
    }
    recent.front() = week;
    fame.weeks = 52;
    fame.since = recent.back().date;
    fame.uploaders = {{"<script>", "&amp;", 123456789, 3}};
    fame.downloaders = {{"BO \"Q\"", "", 99, 1}};
    fame.upload_records = {"<script>", 3, "<script>", 5000000, "2024-03-04"};
    page = RenderWebPage(week, ansi, &fame, recent);
  }
  void TearDown() override {
    fs::remove_all(dir);
    FakePlatformTest::TearDown();
  }
  std::string Save(const std::string& name, const std::string& bytes) {
    fixture::WriteFile(dir + "/" + name, bytes);
    return dir + "/" + name;
  }
  // Chromium opens the file and answers the document it built; its log, script messages
  // included, goes to `log`.
  std::string Browse(const std::string& file, std::string* log) {
    int code = -1;
    std::string dom = fixture::BrowseDom(file, dir, log, &code);
    EXPECT_EQ(code, 0);
    return dom;
  }
  // The pixels of one colour in a screenshot of the page as Chromium draws it.
  long PixelsOf(const std::string& file, const std::string& hex) {
    const std::string shot = dir + "/shot.png";
    fs::remove(shot);
    Shell r = RunShell("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1400,1600 "
                       "--user-data-dir=" + fixture::ShellQuote(dir + "/profile") + " --screenshot=" +
                       fixture::ShellQuote(shot) + " " + fixture::ShellQuote("file://" + file));
    EXPECT_TRUE(fs::exists(shot)) << r.out;
    Shell h = RunShell("convert " + fixture::ShellQuote(shot) + " -format %c histogram:info:-", false);
    // Lines of "  COUNT: (R,G,B) #RRGGBB ...".
    size_t at = h.out.find(" " + hex + " ");
    if (at == std::string::npos) return 0;
    size_t start = h.out.rfind('\n', at);
    return std::atol(h.out.c_str() + (start == std::string::npos ? 0 : start + 1));
  }
  std::string dir, ansi, page;
  HistoryRun week;
  std::vector<HistoryRun> recent;
  HallOfFame fame;
};

TEST(AnsiToHtml, ColoursAndCharactersAsTheBulletinDrawsThem) {
  EXPECT_EQ(AnsiToHtml("\f\x1b[2J\x1b[0m\r\n\x1b[1;36m-\x1b[0;36m=\xCD<&\x1b[1m-\r\n \x1b[44;33mA\x1b[0m\x01\r\n"),
            "\n<span class=\"f11 b0\">-</span><span class=\"f3 b0\">=\xE2\x95\x90&lt;&amp;</span>"
            // Bold stays on from line to line until ESC [ 0 m, as on a terminal.
            "<span class=\"f11 b0\">-</span>\n<span class=\"f11 b0\"> </span><span class=\"f14 b1\">A</span>"
            "<span class=\"f7 b0\">\xE2\x98\xBA</span>\n");
}

TEST(WebText, AnyBytesComeOutAsValidUtf8Escaped) {
  EXPECT_EQ(HtmlEscape("<a href='x'>&amp;\"\x1b\xff"), "&lt;a href=&#39;x&#39;&gt;&amp;amp;&quot;\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(JsonString("a\"b\\c\n\x1b\xc3\xa5\xc0\xaf"), "\"a\\\"b\\\\c\\u000a\\u001b\xc3\xa5\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(GroupedNumber(-1234567), "-1,234,567");
  EXPECT_EQ(Utf8ToCp437Lossy("\xc3\x85SA \xe2\x82\xac"), "\x8FSA ?");
}

TEST_F(WebPageTest, EveryNameIsEscapedAndNothingComesFromElsewhere) {
  EXPECT_EQ(Count(page, "<script"), 0u);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&amp;amp;"), std::string::npos);
  EXPECT_NE(page.find("BO &quot;Q&quot;"), std::string::npos);
  EXPECT_NE(page.find("\xC3\x85SA"), std::string::npos);  // Å from code page 437
  for (const char* outside : {"src=", "href=", "url(", "@import", "<link", "<img", "<iframe", "<object"})
    EXPECT_EQ(Count(page, outside), 0u) << outside;
  EXPECT_EQ(Count(page, "<rect class=\"up\""), 52u);
  EXPECT_EQ(Count(page, "<rect class=\"down\""), 52u);
  // The megabyte axis and the dates under the bars.
  EXPECT_NE(page.find(">0 MB</text>"), std::string::npos);
  EXPECT_NE(page.find(">100 MB</text>"), std::string::npos);
  EXPECT_NE(page.find(">2024-03-04</text>"), std::string::npos);
  // Without a history: the week alone.
  const std::string alone = RenderWebPage(week, ansi, nullptr, {});
  EXPECT_EQ(Count(alone, "<svg"), 0u);
  EXPECT_EQ(Count(alone, "<table"), 0u);
  EXPECT_NE(alone.find("&lt;script&gt;"), std::string::npos);
}

TEST_F(WebPageTest, TheValidatorFindsNothingAndFindsAPlantedFault) {
  if (!Have("tidy")) GTEST_SKIP() << "tidy is not installed";
  for (const std::string& html : {page, RenderWebPage(week, ansi, nullptr, {})}) {
    Shell r = RunShell("tidy -q -e " + fixture::ShellQuote(Save("page.html", html)));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "");
  }
  std::string broken = page;
  broken.replace(broken.find("</pre>"), 6, "</div>");
  EXPECT_NE(RunShell("tidy -q -e " + fixture::ShellQuote(Save("broken.html", broken))).code, 0);
}

TEST_F(WebPageTest, ABrowserShowsTheWeekAndTheChartWithoutScriptErrors) {
  if (!Have("chromium")) GTEST_SKIP() << "chromium is not installed";
  std::string log;
  const std::string dom = Browse(Save("page.html", page), &log);
  EXPECT_EQ(Count(log, ":CONSOLE"), 0u) << log;
  // The week's first name as a text of the document, not an element.
  EXPECT_NE(dom.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(Count(dom, "<script"), 0u);
  EXPECT_EQ(Count(dom, "<rect class=\"up\""), 52u);
  EXPECT_EQ(Count(dom, "<rect class=\"down\""), 52u);
  // The bars are drawn: their colours are on the screenshot, and not on the page without a history.
  if (Have("convert")) {
    EXPECT_GT(PixelsOf(Save("page.html", page), "#7777FF"), 5000);
    EXPECT_GT(PixelsOf(Save("page.html", page), "#55FF55"), 5000);
    EXPECT_EQ(PixelsOf(Save("alone.html", RenderWebPage(week, ansi, nullptr, {})), "#7777FF"), 0);
  }
  // A script error is seen where there is one.
  Browse(Save("scripted.html", "<!DOCTYPE html><title>x</title><script>nosuch();</script>"), &log);
  EXPECT_NE(log.find(":CONSOLE"), std::string::npos) << log;
}

// The checker: headless Chromium at a phone's width (390 px, as a phone's browser lays out a page)
// and a desktop's (1280 px), with axe-core put into the page, and html-validate. One line per
// width and one for the validator; the screenshots go to `out`.
std::string CheckPage(const std::string& page, const std::string& out, std::string* skip) {
  Shell tools = RunShell(fixture::ShellQuote(LUMITOR_SOURCE_DIR "/tests/reports/web_tools.sh") + " " +
                         fixture::ShellQuote(WEB_TOOLS_DIR));
  if (tools.code != 0) {
    *skip = "the page checker's npm packages cannot be had: " + tools.out;
    return "";
  }
  fs::create_directories(out);
  const std::string json = out + "/check.json";
  Shell r = RunShell("node " + fixture::ShellQuote(LUMITOR_SOURCE_DIR "/tests/reports/page_check.mjs") + " " +
                     fixture::ShellQuote(page) + " " + fixture::ShellQuote(out) + " " +
                     fixture::ShellQuote(WEB_TOOLS_DIR "/node_modules") + " >" + fixture::ShellQuote(json));
  EXPECT_EQ(r.code, 0) << r.out;
  Shell summary = RunShell(
      "python3 -c 'import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "for k,w in d[\"widths\"].items():\n"
      "  print(k, w[\"width\"], \"fits\" if w[\"fits\"] else \"does not fit: %d px wide\" % max(w[\"innerWidth\"], w[\"scrollWidth\"]),"
      " \"axe\", [v[\"id\"] for v in w[\"axe\"]], \"scripts\", w[\"scripts\"], \"console\", w[\"console\"],"
      " \"requests\", w[\"requests\"], \"text\", w[\"smallestText\"] >= 12)\n"
      "print(\"html-validate\", d[\"htmlValidate\"])' " + fixture::ShellQuote(json));
  return summary.out;
}

// The page as a visitor's phone and desktop show it: no zoom and no sideways scroll of the page
// (the bulletin and the tables scroll inside their own blocks), text of 12 px or more, nothing
// that axe-core finds at either width, nothing that html-validate finds, no script and nothing
// fetched. A page laid out wider than a phone, a legend in the text screen's blue and a stray
// element show that the checker sees each fault.
TEST_F(WebPageTest, FitsAPhoneAndADesktopWithNoViolation) {
  if (!Have("chromium") || !Have("node")) GTEST_SKIP() << "chromium or node is not installed";
  const SpanTop month = {*ParseMonthSpan("2024-03"), 1, "2024-03-04", "2024-03-04", 5, 7,
                         {{"<script>", "&amp;", 5000000, 1}, {"\xC3\x85SA", "", 20, 1}}, {{"BO \"Q\"", "", 7000000, 1}}};
  SpanTop year = month;
  year.span = *ParseYearSpan("2024");
  year.weeks = 10;
  // A board's name as long as the setting takes: 40 characters.
  const std::string full = RenderWebPage(week, ansi, &fame, recent, {"Nordic Star \xC3\x85 <BBS>" + std::string(21, '.'), &month, &year});
  EXPECT_NE(full.find("<title>Nordic Star \xC3\x85 &lt;BBS&gt;" + std::string(21, '.') + ", week of 2024-03-04</title>"), std::string::npos);
  EXPECT_NE(full.find("<h1>Nordic Star \xC3\x85 &lt;BBS&gt;" + std::string(21, '.') + ": the week of 2024-03-04</h1>"), std::string::npos);
  EXPECT_NE(full.find("<h2>This month, March 2024</h2>\n<p>1 week, 5 MB up, 7 MB down.</p>"), std::string::npos);
  EXPECT_NE(full.find("<h2>This year, 2024</h2>\n<p>10 weeks,"), std::string::npos);
  const std::string fine =
      "phone 390 fits axe [] scripts 0 console [] requests [] text True\n"
      "desktop 1280 fits axe [] scripts 0 console [] requests [] text True\n"
      "html-validate []\n";
  std::string skip;
  // The week with a history, and alone; the screenshots of the first stay in the build tree.
  const struct {
    std::string name, html;
  } pages[] = {{"history", full}, {"alone", RenderWebPage(week, ansi, nullptr, {})}};
  for (const auto& p : pages) {
    std::string got = CheckPage(Save(p.name + ".html", p.html), std::string(WEB_CHECK_DIR) + "/" + p.name, &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(got, fine) << p.name;
  }
  for (const char* shot : {"phone-390.png", "desktop-1280.png"})
    EXPECT_TRUE(fs::exists(std::string(WEB_CHECK_DIR) + "/history/" + shot)) << shot;

  std::string wide = full;
  wide.replace(wide.find("<main>"), 6, "<main><div style=\"width:790px\">x</div>");
  std::string blue = full;
  blue.replace(blue.find(".key-up{color:#77f}"), 19, ".key-up{color:#55f}");
  std::string stray = full;
  stray.replace(stray.find("</main>"), 7, "</main></p>");
  const std::string faults = CheckPage(Save("wide.html", wide), dir + "/wide", &skip) +
                             CheckPage(Save("blue.html", blue), dir + "/blue", &skip) +
                             CheckPage(Save("stray.html", stray), dir + "/stray", &skip);
  EXPECT_NE(faults.find("phone 390 does not fit"), std::string::npos) << faults;
  EXPECT_NE(faults.find("desktop 1280 fits axe ['color-contrast']"), std::string::npos) << faults;
  EXPECT_NE(faults.find("html-validate ['"), std::string::npos) << faults;
}

TEST_F(WebPageTest, TheJsonFileIsParsedWithItsSchema) {
  const std::string with = Save("with.json", RenderWeekJson(week, &recent));
  const std::string without = Save("without.json", RenderWeekJson(week, nullptr));
  for (const std::string& f : {with, without}) {
    Shell r = RunShell("python3 -m json.tool " + fixture::ShellQuote(f) + " >/dev/null");
    EXPECT_EQ(r.code, 0) << r.out;
  }
  if (!Have("jq")) GTEST_SKIP() << "jq is not installed";
  Shell r = RunShell("jq -c '[.version, .week.date, .week.forced, .week.totals, .week.uploaders[0], "
                     ".week.uploaders[1].name, .week.downloaders[0].name, .week.winner, .week.reward, "
                     "(.history | length), .history[1].date, .history[1].winner, .history[1].reward]' " +
                     fixture::ShellQuote(with));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "[2,\"2024-03-04\",false,{\"upload_megs\":5,\"download_megs\":7},"
            "{\"place\":1,\"name\":\"<script>\",\"location\":\"&amp;\",\"bytes\":5000000},"
            "\"\xC3\x85SA\",\"BO \\\"Q\\\"\",\"<script>\",{\"amount\":5000000,\"counter\":\"UPLOAD\"},"
            "52,\"" + recent[1].date + "\",null,null]\n");
  EXPECT_EQ(RunShell("jq -c '[has(\"history\"), has(\"month\"), has(\"year\"), .board]' " + fixture::ShellQuote(without)).out,
            "[false,false,false,null]\n");
  // The board's name, the month and the year beside the week.
  const SpanTop month = {*ParseMonthSpan("2024-03"), 2, "2024-03-04", "2024-03-11", 5, 7,
                         {{"<script>", "&amp;", 5000000, 2}}, {}};
  SpanTop year = month;
  year.span = *ParseYearSpan("2024");
  const std::string spans = Save("spans.json", RenderWeekJson(week, &recent, {"Nordic \xC3\x85", &month, &year}));
  EXPECT_EQ(RunShell("jq -c '[.board, .month, .year.name, .year.weeks, (.history | length)]' " + fixture::ShellQuote(spans)).out,
            "[\"Nordic \xC3\x85\",{\"name\":\"2024-03\",\"weeks\":2,\"first\":\"2024-03-04\",\"last\":\"2024-03-11\","
            "\"totals\":{\"upload_megs\":5,\"download_megs\":7},\"uploaders\":[{\"place\":1,\"name\":\"<script>\","
            "\"location\":\"&amp;\",\"bytes\":5000000,\"weeks\":2}],\"downloaders\":[]},\"2024\",2,52]\n");
}

}  // namespace
}  // namespace lumi
