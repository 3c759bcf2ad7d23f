// Code page 437 and the length-prefixed strings of the host's records and the settings block.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <utility>

#include "term/cp437.h"
#include "dos/pstring.h"
#include "term/text.h"

namespace {

std::string IconvFromCp437(unsigned char c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(c)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) ? "?" : std::string(out, static_cast<size_t>(op - out));
}

TEST(Cp437, UpperHalfAgreesWithIconvAndMapsBack) {
  for (int c = 128; c < 256; ++c) {
    std::string glyph(plat::Cp437Glyph(static_cast<unsigned char>(c)));
    EXPECT_EQ(glyph, IconvFromCp437(static_cast<unsigned char>(c))) << c;
  }
  EXPECT_EQ(plat::Cp437ToUtf8("\xFE \x86\x84\x94 ok"), "■ åäö ok");
  EXPECT_EQ(plat::UnicodeToCp437(U'■'), 254);
  EXPECT_EQ(plat::UnicodeToCp437(U'å'), 134);
  EXPECT_EQ(plat::UnicodeToCp437(U'\n'), '\n');
  EXPECT_EQ(plat::UnicodeToCp437(U'€'), -1);
}

TEST(PString, AssignmentTruncatesAndADamagedLengthReadsAsTheCapacity) {
  plat::PString<4> mode{};
  mode = "DOWNLOAD";
  EXPECT_EQ(mode.str(), "DOWN");
  EXPECT_EQ(mode.len, 4);
  mode = "GI";
  EXPECT_EQ(mode.str(), "GI");
  EXPECT_EQ(std::string(mode.chars, 4), "GIWN");  // the bytes behind the length stay as they were

  plat::PString<30> name = plat::MakePString<30>("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  name.len = 200;  // damaged
  EXPECT_EQ(name.size(), 30u);
  EXPECT_EQ(name.str(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  name = name.view().substr(3, 5);  // from a part of itself
  EXPECT_EQ(name.str(), "DEFGH");

  // The same inside a host record: never past the field.
  uint8_t rec[40];
  for (int i = 0; i < 40; ++i) rec[i] = static_cast<uint8_t>('a' + i % 26);
  rec[5] = 255;
  EXPECT_EQ(plat::FieldText(rec, 5, 30).size(), 30u);
  plat::SetFieldText(rec, 5, 30, std::string(40, 'X'));
  EXPECT_EQ(rec[5], 30);
  EXPECT_EQ(rec[36], 'a' + 36 % 26);
  plat::SetFieldText(rec, 5, 30, "Y");
  EXPECT_EQ(plat::FieldText(rec, 5, 30), "Y");
  EXPECT_EQ(rec[7], 'X');
}

TEST(Le32, LittleEndianSigned) {
  plat::Le32 v;
  v.set(-2);
  EXPECT_EQ(v.b[0], 0xFE);
  EXPECT_EQ(v.b[3], 0xFF);
  EXPECT_EQ(v.get(), -2);
  v.set(0x58650820);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.b), 4), "\x20\x08\x65\x58");
}

TEST(Text, UpCaseCharChangesOnlyAsciiLettersAndThreeNordicOnes) {
  for (int c = 0; c < 256; ++c) {
    int want = c;
    if (c >= 'a' && c <= 'z') want = c - 32;
    if (c == 134) want = 143;  // å Å
    if (c == 132) want = 142;  // ä Ä
    if (c == 148) want = 153;  // ö Ö
    EXPECT_EQ(static_cast<unsigned char>(plat::UpCaseChar(static_cast<char>(c))), want) << c;
  }
  // é, ü, æ, ç and the upper-case forms stay as they are.
  EXPECT_EQ(plat::UpperCase("b\x82\x81\x91\x87\x90\x8f"), "B\x82\x81\x91\x87\x90\x8f");
  EXPECT_EQ(plat::UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));  // the length is kept
  EXPECT_EQ(plat::UpperCase("/f"), "/F");
}

TEST(Text, AsciiFoldingLeavesEveryOtherByte) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    EXPECT_EQ(plat::LowerAscii(ch), c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : ch) << c;
    EXPECT_EQ(plat::UpperAscii(ch), c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : ch) << c;
  }
  EXPECT_TRUE(plat::SameNoCase("Users.DAT", "USERS.dat"));
  EXPECT_FALSE(plat::SameNoCase("users.dat", "users.da"));
  EXPECT_FALSE(plat::SameNoCase("\x86", "\x8F"));  // å and Å are different names
}

TEST(Text, DecimalValue) {
  struct Case {
    std::string_view text;
    int32_t value;
  };
  const Case cases[] = {
      {"", 0},           {"   ", 0},          {"-", 0},       {"42", 42},
      {"  -17", -17},    {"+5", 5},           {"1 ", 0},      {"12a", 0},
      {"2147483647", 2147483647},             {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},       {"-2147483649", 0},
      {"99999999999999999999", 0},            {"0007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::DecimalValue(c.text), c.value) << "'" << c.text << "'";
}

TEST(Text, Utf8Sequences) {
  struct Case {
    std::string_view bytes;
    int length;
    char32_t code_point;
  };
  const Case cases[] = {
      {"A", 0, U'A'},
      {"\xC3\xA5", 2, U'\u00E5'},         // å
      {"\xE2\x96\xA0", 3, U'\u25A0'},     // ■
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::Utf8Length(static_cast<unsigned char>(c.bytes[0])), c.length) << c.bytes;
    EXPECT_EQ(plat::Utf8CodePoint(c.bytes), c.code_point) << c.bytes;
  }
  // Bytes that cannot start a sequence: continuation bytes, overlong starts and those past U+10FFFF.
  for (int b : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF}) EXPECT_EQ(plat::Utf8Length(static_cast<unsigned char>(b)), 0) << b;
}

// Every form that is not the one shortest encoding of a scalar value decodes to no character.
TEST(Text, IllFormedUtf8DecodesToNoCharacter) {
  const std::string_view ill[] = {
      "\xC1\x81",          // "A" in two bytes
      "\xE0\x81\x81",      // "A" in three
      "\xE0\x9F\xBF",      // U+07FF in three
      "\xF0\x80\x81\x81",  // "A" in four
      "\xF0\x8F\xBF\xBF",  // U+FFFF in four
      "\xED\xA0\x80",      // U+D800, a surrogate
      "\xED\xBF\xBF",      // U+DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xC3\x41",          // no continuation byte
      "\xE2\x82",          // cut short
      "\x81",              // a lone continuation byte
  };
  for (std::string_view s : ill) {
    EXPECT_EQ(plat::Utf8CodePoint(s), plat::kNoCodePoint) << plat::EscapedText(s);
    EXPECT_EQ(plat::Utf8SequenceAt(s), 0u) << plat::EscapedText(s);
  }
  // The edges that are well-formed.
  const std::pair<std::string_view, char32_t> good[] = {
      {"\xC2\x80", 0x80}, {"\xE0\xA0\x80", 0x800}, {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000}, {"\xF0\x90\x80\x80", 0x10000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [s, cp] : good) {
    EXPECT_EQ(plat::Utf8CodePoint(s), cp) << plat::EscapedText(s);
    EXPECT_EQ(plat::Utf8SequenceAt(s), s.size());
  }
}

TEST(Text, EscapedTextKeepsCharactersAndShowsEveryOtherByte) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain /srv/bbs", "plain /srv/bbs"},
      {"\xC3\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", "\\xFF"},
      {"a\x1B[2Jb\x7F", "a\\x1B[2Jb\\x7F"},
      {"\xC2\x9B", "\\xC2\\x9B"},  // CSI, a C1 control
      {"\xE0\x81\x81", "\\xE0\\x81\\x81"},
      {"\xC3\xA5\xE2", "\xC3\xA5\\xE2"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plat::EscapedText(in), out) << out;
}

TEST(Text, FolderOfAHostPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"lumitor", "."}, {"/lumitor", "/"}, {"/srv/bbs/lumitor", "/srv/bbs"}, {"bbs/lumitor", "bbs"}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(plat::FolderOf(path), folder) << path;
}

}  // namespace
