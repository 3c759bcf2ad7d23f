// The /C menu as a terminal receives it: every key of the menu on a sample settings set, each
// screen drawn by the renderer into a terminal model, which must then show exactly the menu, and
// each key's bytes counted.
#include <cstring>
#include <string>
#include <vector>

#include "term/cp437.h"
#include "term/render.h"
#include "screen_fixture.h"
#include "settings/config_screen.h"
#include "vterm_view.h"

namespace lumi {
namespace {

#ifdef LUMITOR_HAVE_VTERM
struct ConfigScreenOnATerminal : ScreenTest {
  void SetUp() override {
    ScreenTest::SetUp();
    env.keep_frames = true;
    // The executable image, for S: the stored area's bytes at offset 100 of a file of 1000.
    env.image.assign(1000, 0xAA);
    env.image_base = &StoredArea;
    env.image_offset = 100;
    std::memcpy(env.image.data() + 100, &StoredArea, sizeof StoredArea);
  }
};

char32_t CodePoint(uint8_t ch) {
  std::string g = plat::Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
  auto u = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(g[i])); };
  if (g.size() == 1) return u(0);
  if (g.size() == 2) return (u(0) & 0x1F) << 6 | (u(1) & 0x3F);
  return (u(0) & 0x0F) << 12 | (u(1) & 0x3F) << 6 | (u(2) & 0x3F);
}

int Ansi(int dos) { return (dos & 2) | (dos & 1) << 2 | (dos & 4) >> 2 | (dos & 8); }

// Every cell of the terminal against the model: glyph, foreground and background; and the cursor.
::testing::AssertionResult ShowsTheModel(const fixture::VtermView& vt, const plat::TextScreen& s) {
  for (int y = 0; y < plat::kScreenRows; ++y) {
    for (int x = 0; x < plat::kScreenCols; ++x) {
      plat::Cell want = s.at(x, y);
      VTermScreenCell got = vt.CellAt(y, x);
      char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      if (shown != CodePoint(want.ch) || !VTERM_COLOR_IS_INDEXED(&got.fg) || !VTERM_COLOR_IS_INDEXED(&got.bg) ||
          got.fg.indexed.idx != Ansi(want.attr & 15) || got.bg.indexed.idx != Ansi((want.attr >> 4) & 7))
        return ::testing::AssertionFailure() << "cell at row " << y + 1 << " column " << x + 1 << " differs; row "
                                             << y + 1 << " shows \"" << vt.Row(y) << "\"";
    }
  }
  VTermPos cur = vt.Cursor();
  if (cur.row != s.y || cur.col != s.x)
    return ::testing::AssertionFailure() << "cursor at " << cur.row << "," << cur.col;
  return ::testing::AssertionSuccess();
}

TEST_F(ConfigScreenOnATerminal, EveryKeyIsDrawnExactlyInFewerThan300Bytes) {
  // Every key of the menu: the toggles that hide and show rows in both directions, every edit
  // (typed into, left by Enter and by ESC), the steps, the save, and the hidden sequence.
  struct Key {
    std::string bytes;
    const char* what;
  } keys[] = {
      {"W", "run day"},       {"1", "message off"},  {"2", "files off"},   {"3", "ansi"},        {"4", "ascii"},
      {"5", "week megs"},     {"2", "files on"},     {"3", "ansi"},        {"4", "ascii"},       {"5", "week megs"},
      {"1", "message on"},    {"2", "conference"},   {"\b", "backspace"},  {"7", "digit"},       {"\r", "enter"},
      {"3", "from"},          {"\b", "backspace"},   {"x", "letter"},      {"\r", "enter"},      {"4", "to"},
      {"\x1b", "esc"},        {"5", "subject"},      {"y", "letter"},      {"\x1b", "esc"},      {"6", "private"},
      {"7", "week megs"},     {"8", "files off"},    {"8", "files on"},    {"9", "ansi"},        {"0", "ascii"},
      {"A", "week megs"},     {"B", "reward on"},    {"C", "give/take"},   {"D", "target"},      {"D", "target"},
      {"D", "target"},        {"E", "amount"},       {"9", "digit"},       {"\r", "enter"},      {"F", "winner on"},
      {"G", "conference"},    {"\x1b", "esc"},       {"H", "from"},        {"\x1b", "esc"},      {"I", "to"},
      {"\x1b", "esc"},        {"J", "subject"},      {"\x1b", "esc"},      {"K", "private"},     {"F", "winner off"},
      {"F", "winner on"},     {"B", "reward off"},   {"L", "show"},        {"L", "show"},        {"L", "show"},
      {"1", "message off"},   {"B", "reward on"},    {"1", "message on"},  {"B", "reward off"},  {"S", "save"},
      {"x", "not a key"},     {std::string("\0A", 2), "F7"}, {"K", "hidden K"}, {"Q", "hidden Q"}, {"Z", "hidden Z"},
  };
  std::string script;
  std::vector<const char*> read;  // what each key read stands for
  for (const Key& k : keys) {
    script += k.bytes;
    for (size_t b = 0; b < k.bytes.size(); ++b) read.push_back(k.what);
  }
  env.Type(script);
  env.Type("q");  // the key that leaves the hidden screen, and the one that leaves the menu
  plat::LeaveFullScreen();
  ConfigurationScreen();

  // One frame at every key read (and pause): the first is the menu as drawn at the start.
  ASSERT_GE(env.frames.size(), script.size() + 1);
  fixture::VtermView vt;
  plat::TermView view;
  plat::RenderOptions opt;
  // The first draw: the screen erased in the menu's colours, then only what differs from that.
  std::string first = plat::RenderFrame(env.frames[0], view, opt);
  vt.Feed(first);
  ASSERT_TRUE(ShowsTheModel(vt, env.frames[0]));
  size_t bound = plat::FullDrawBound(env.frames[0]);
  EXPECT_LT(first.size() * 2, bound * 3) << first.size() << " bytes for a bound of " << bound;
  RecordProperty("first_draw_bytes", static_cast<int>(first.size()));
  RecordProperty("first_draw_bound", static_cast<int>(bound));
  size_t worst = 0;
  for (size_t i = 1; i < env.frames.size(); ++i) {
    std::string bytes = plat::RenderFrame(env.frames[i], view, opt);
    vt.Feed(bytes);
    ASSERT_TRUE(ShowsTheModel(vt, env.frames[i])) << "frame " << i;
    // The key that leaves the hidden screen brings back the whole menu: no key of the menu.
    if (i == env.frames.size() - 1) break;
    worst = std::max(worst, bytes.size());
    // A character typed into a field is that character alone: no colour, no cursor move.
    if (i - 1 < read.size() && (std::strcmp(read[i - 1], "letter") == 0 || std::strcmp(read[i - 1], "digit") == 0)) {
      EXPECT_EQ(bytes, std::string(1, script[i - 1])) << "after key read " << i << " (" << read[i - 1] << ")";
    }
    EXPECT_LT(bytes.size(), 300u) << "after key read " << i << " (" << (i - 1 < read.size() ? read[i - 1] : "?")
                                  << ")";
  }
  RecordProperty("most_bytes_for_a_key", static_cast<int>(worst));
}
#endif

}  // namespace
}  // namespace lumi
