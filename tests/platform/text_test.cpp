// Code page 437 and the length-prefixed strings of the host's records and the settings block.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/cp437.h"
#include "platform/pstring.h"

namespace {

// Both failure paths return "?", which is the glyph of no byte from 128 up, so a missing converter
// fails the comparison instead of passing it.
std::string IconvFromCp437(unsigned char c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(c)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  // iconv moves op past what it wrote and adds no terminator, so the length has to come from op -
  // out.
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
  // The euro sign has no place in code page 437; -1 lies outside the byte range and so can't be
  // mistaken for a character.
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

  // The 30 characters fill the capacity exactly, so a read clamped from 200 to 30 gives the whole
  // text back.
  plat::PString<30> name = plat::MakePString<30>("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  name.len = 200;  // damaged
  EXPECT_EQ(name.size(), 30u);
  EXPECT_EQ(name.str(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  // Source and destination overlap here: characters 3 to 7 move to the front of the same buffer.
  name = name.view().substr(3, 5);  // from a part of itself
  EXPECT_EQ(name.str(), "DEFGH");

  // The same inside a host record: never past the field.
  uint8_t rec[40];
  // The field has its length at rec[5] and its text in rec[6] to rec[35]; rec[36], a 'k', is the
  // first byte behind it and shows an overrun.
  for (int i = 0; i < 40; ++i) rec[i] = static_cast<uint8_t>('a' + i % 26);
  rec[5] = 255;
  EXPECT_EQ(plat::FieldText(rec, 5, 30).size(), 30u);
  plat::SetFieldText(rec, 5, 30, std::string(40, 'X'));
  EXPECT_EQ(rec[5], 30);
  EXPECT_EQ(rec[36], 'a' + 36 % 26);
  plat::SetFieldText(rec, 5, 30, "Y");
  EXPECT_EQ(plat::FieldText(rec, 5, 30), "Y");
  // The shorter text replaced only rec[6]; the rest isn't padded or cleared.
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

}  // namespace
