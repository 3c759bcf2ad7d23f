/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys it hands back with DOS codes: a
 * plain character is one value, a function or cursor key is 0 followed by a scan code. Bytes go in
 * through Feed, finished keys wait behind HasKey and Next, and Timeout stands for the pause in
 * input that settles a sequence still open. A table covers whole inputs; the other tests look at
 * the decoder between bytes, or leave Timeout out.
 */
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat {
namespace {

// Each call makes a new decoder, so no half-read sequence carries over from one input to the next.
// With timeout_at_end false, bytes that are still undecided yield no key.
std::vector<int> Decode(const std::string& bytes, bool timeout_at_end = true) {
  KeyDecoder d;
  // Where char is signed, bytes from 0x80 up are negative; the cast passes 0xC3 as 195.
  for (char c : bytes) d.Feed(static_cast<unsigned char>(c));
  if (timeout_at_end) d.Timeout();
  std::vector<int> keys;
  while (d.HasKey()) keys.push_back(d.Next());
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomeScanCodes) {
  struct Case {
    const char* what;
    // A std::string with its own length, since the Ctrl-@ row holds a NUL byte.
    std::string bytes;
    // Empty when the bytes must be swallowed: ESC [ 99 ~ gives no key and leaves no stray "99~"
    // behind.
    std::vector<int> keys;
  } cases[] = {
      {"F1 xterm", "\x1bOP", {0, 59}},
      {"F4 xterm", "\x1bOS", {0, 62}},
      {"F1 old xterm", "\x1b[11~", {0, 59}},
      {"F1 linux", "\x1b[[A", {0, 59}},
      {"F5 linux", "\x1b[[E", {0, 63}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {0, 133}},
      {"F12", "\x1b[24~", {0, 134}},
      {"Up", "\x1b[A", {0, 72}},
      {"Up application mode", "\x1bOA", {0, 72}},
      {"Down", "\x1b[B", {0, 80}},
      {"Right", "\x1b[C", {0, 77}},
      {"Left", "\x1b[D", {0, 75}},
      {"Home", "\x1b[H", {0, 71}},
      {"Home tmux and linux", "\x1b[1~", {0, 71}},
      {"Home rxvt", "\x1b[7~", {0, 71}},
      {"End", "\x1b[F", {0, 79}},
      {"End tmux and linux", "\x1b[4~", {0, 79}},
      {"End application mode", "\x1bOF", {0, 79}},
      {"Ins", "\x1b[2~", {0, 82}},
      {"Del", "\x1b[3~", {0, 83}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Shift-F7", "\x1b[18;2~", {0, 90}},
      {"Ctrl-F7", "\x1b[18;5~", {0, 100}},
      {"Alt-F7", "\x1b[18;3~", {0, 110}},
      {"Shift-F1", "\x1b[1;2P", {0, 84}},
      {"Ctrl-Left", "\x1b[1;5D", {0, 115}},
      {"Ctrl-Right", "\x1b[1;5C", {0, 116}},
      {"Shift-Up keeps Up", "\x1b[1;2A", {0, 72}},
      {"Ctrl-PgDn", "\x1b[6;5~", {0, 118}},
      {"Alt-Del", "\x1b[3;3~", {0, 163}},
      {"Ctrl-F1 as SS3 with modifier", "\x1bO5P", {0, 94}},
      {"unknown tilde code", "\x1b[99~", {}},
      {"unknown final", "\x1b[5z", {}},
      {"private marker", "\x1b[?1;2c", {}},
      {"Alt and a letter", "\x1bx", {}},
      {"unknown dropped whole, then a key", "\x1b[200~a", {'a'}},
      {"lone ESC", "\x1b", {27}},
      {"ESC ESC", "\x1b\x1b", {27, 27}},
      {"ESC then F7", "\x1b\x1b[18~", {27, 0, 65}},
      {"unfinished sequence at the wait", "\x1b[1;5", {}},
      {"Enter", "\r", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\b", {8}},
      {"Ctrl-@", std::string("\0", 1), {0, 3}},
      {"letters", "aQ", {'a', 'Q'}},
      {"UTF-8 a-ring", "\xc3\xa5", {134}},
      {"UTF-8 O-umlaut", "\xc3\x96", {153}},
      {"UTF-8 block", "\xe2\x96\xa0", {254}},
      {"UTF-8 without a CP437 form", "\xe2\x82\xac", {}},
      {"broken UTF-8, then a key", "\xc3z", {'z'}},
      {"stray continuation byte", "\x80q", {'q'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsStillDecodes) {
  KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_TRUE(d.Pending());
  EXPECT_FALSE(d.HasKey());
  d.Feed('[');
  d.Feed('1');
  d.Feed('8');
  EXPECT_FALSE(d.HasKey());
  d.Feed('~');
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.Next(), 0);
  EXPECT_EQ(d.Next(), 65);
  // Timeout has not been called: the final ~ alone closes the sequence.
  EXPECT_FALSE(d.Pending());
  // A character split between reads too.
  d.Feed(0xc3);
  EXPECT_FALSE(d.HasKey());
  // 0xC3 0xA4 is U+00E4: 3 * 64 + 36 = 228, which CP437 has at 132.
  d.Feed(0xa4);
  EXPECT_EQ(d.Next(), 132);
}

TEST(KeyDecoder, AnEscWithoutFollowersIsOnlyDecidedAtTheWait) {
  // Without the wait an ESC could still start a sequence.
  EXPECT_EQ(Decode("\x1b", false), std::vector<int>{});
  EXPECT_EQ(Decode("\x1b", true), std::vector<int>{27});
}

}  // namespace
}  // namespace plat
