// The message base reader of lumitor-view reads what it shows and no more: one message costs its
// header and its lines, whatever the size of the base, and the listing reads the headers in pieces.
#include "view/message_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures.h"
#include "os/fake_env.h"

namespace {

// The fake platform, counting what is read.
struct CountingEnv : plat::FakeEnv {
  uint64_t bytes_read = 0;
  size_t largest_read = 0;
  int ReadAt(plat::Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    int code = FakeEnv::ReadAt(h, off, buf, n, got);
    bytes_read += *got;
    largest_read = std::max(largest_read, *got);
    return code;
  }
};

class MessageReading : public ::testing::Test {
 protected:
  static constexpr int kMessages = 5000;
  void SetUp() override {
    std::string headers, text;
    for (int n = 1; n <= kMessages; ++n) {
      fixture::Header h;
      h.from = "Caller " + std::to_string(n);
      h.text_start = (n - 1) * 3;
      h.text_end = h.text_start + 3;
      headers += fixture::MessageHeader(h, n);
      text += fixture::MessageLines({"Line one of " + std::to_string(n), "two", "three"});
    }
    env.AddDir("/bbs/CONF2/msgbase");
    env.AddFile("/bbs/CONF2/msgbase/headers.dat", headers);
    env.AddFile("/bbs/CONF2/msgbase/msgtext.dat", text);
    plat::SetEnv(&env);
    ASSERT_EQ(view::ReadMessageBase("/bbs/CONF2", &base), plat::kOk);
    env.bytes_read = 0;
  }
  void TearDown() override { plat::SetEnv(nullptr); }
  CountingEnv env;
  view::MessageBase base;
};

TEST_F(MessageReading, OneMessageReadsItsHeaderAndItsLinesAlone) {
  EXPECT_EQ(base.Count(), uint64_t{kMessages});
  EXPECT_EQ(env.bytes_read, 0u);  // the sizes are enough to know the base
  for (uint64_t n : {uint64_t{1}, uint64_t{2500}, uint64_t{kMessages}}) {
    env.bytes_read = 0;
    std::string shown;
    EXPECT_EQ(view::ShowMessage(base, 2, n, &shown), plat::kOk);
    EXPECT_NE(shown.find("From    : Caller " + std::to_string(n) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nLine one of " + std::to_string(n) + "\ntwo\nthree\n"), std::string::npos) << shown;
    EXPECT_EQ(env.bytes_read, uint64_t{lumi::kMessageHeaderSize + 3 * lumi::kMessageLineSize}) << n;
  }
}

TEST_F(MessageReading, TheListingReadsTheHeadersInPiecesAndNoText) {
  std::string list = view::ListMessages(base, 2);
  EXPECT_NE(list.find("\n 5000 Caller 5000 "), std::string::npos);
  EXPECT_EQ(list.find("Damaged"), std::string::npos);
  EXPECT_EQ(env.bytes_read, uint64_t{kMessages} * lumi::kMessageHeaderSize);
  // In pieces of some 64 KiB, of a headers.dat of 770,000 bytes.
  EXPECT_LE(env.largest_read, size_t{68 << 10});
}

// A header that claims more text than there is, or none of it: its lines as far as they go, and
// never more read than the file holds.
TEST_F(MessageReading, AHeaderThatReachesPastTheTextReadsOnlyWhatIsThere) {
  std::string headers = env.FileBytes("/bbs/CONF2/msgbase/headers.dat");
  fixture::Header h;
  h.text_start = 3 * kMessages - 1;
  h.text_end = 2000000000;
  headers += fixture::MessageHeader(h);
  env.AddFile("/bbs/CONF2/msgbase/headers.dat", headers);
  ASSERT_EQ(view::ReadMessageBase("/bbs/CONF2", &base), plat::kOk);
  env.bytes_read = 0;
  std::string shown;
  EXPECT_EQ(view::ShowMessage(base, 2, kMessages + 1, &shown), plat::kOk);
  EXPECT_NE(shown.find("\nthree\nDamaged: message 5001: its text, records 14999 to 1999999999, stops at record 15000"),
            std::string::npos)
      << shown;
  EXPECT_EQ(env.bytes_read, uint64_t{lumi::kMessageHeaderSize + lumi::kMessageLineSize});
}

}  // namespace
