// Every place that shows a name decides alike what is a character: the page, the JSON file,
// lumitor-view's lines and its JSON. A sequence that decodes to no Unicode scalar value is shown
// byte by byte: \xNN on a terminal, one U+FFFD each on the page and in JSON. Only a literal
// EF BF BD is U+FFFD itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/text.h"
#include "reports/web_text.h"
#include "view/escaped.h"
#include "view/history_list.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  return out;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Utf8Escape, EverySequenceThatIsNoScalarValueIsShownByteByByteEverywhere) {
  const std::vector<std::string> ill_formed = {
      "\xED\xA0\x80",          // U+D800, a surrogate
      "\xED\xBF\xBF",          // U+DFFF
      "\xED\xB2\x9B",          // a low surrogate
      "\xC0\x80",              // NUL, overlong in two bytes
      "\xC1\xBF",              // U+007F in two
      "\xE0\x80\xAF",          // '/' in three
      "\xE0\x82\x9B",          // the C1 CSI, overlong in three
      "\xE0\x9F\xBF",          // U+07FF in three
      "\xF0\x80\x80\xAF",      // '/' in four
      "\xF0\x8F\xBF\xBF",      // U+FFFF in four
      "\xF4\x90\x80\x80",      // U+110000
      "\xF5\x80\x80\x80",      // past it by its first byte
      "\xF7\xBF\xBF\xBF",      // U+1FFFFF
      "\xE2\x82",              // cut short
      "\x80",                  // a continuation byte alone
      "\xFF",
  };
  for (const std::string& bad : ill_formed) {
    SCOPED_TRACE(Hex(bad));
    const std::string name = "A" + bad + "B";
    const std::string replaced = "A" + Repeat(kFffd, bad.size()) + "B";
    EXPECT_EQ(lumi::ValidUtf8(name), replaced);
    EXPECT_EQ(lumi::HtmlEscape(name), replaced);
    EXPECT_EQ(lumi::JsonString(name), "\"" + replaced + "\"");
    EXPECT_EQ(plat::EscapedText(name), "A" + Hex(bad) + "B");
    EXPECT_EQ(view::Escaped(name), "A" + Hex(bad) + "B");
    EXPECT_EQ(lumi::Utf8ToCp437Lossy(name), "A" + std::string(bad.size(), '?') + "B");
  }
  // U+FFFD written as such, and the characters next to the edges, are characters.
  for (const std::string& good : {kFffd, std::string("\xED\x9F\xBF"), std::string("\xEE\x80\x80"),
                                  std::string("\xF4\x8F\xBF\xBF"), std::string("\xC2\xA0"), std::string("\xE0\xA0\x80")}) {
    SCOPED_TRACE(Hex(good));
    const std::string name = "A" + good + "B";
    EXPECT_EQ(lumi::ValidUtf8(name), name);
    EXPECT_EQ(lumi::HtmlEscape(name), name);
    EXPECT_EQ(lumi::JsonString(name), "\"" + name + "\"");
    EXPECT_EQ(plat::EscapedText(name), name);
    EXPECT_EQ(view::Escaped(name), name);
  }
}

}  // namespace
