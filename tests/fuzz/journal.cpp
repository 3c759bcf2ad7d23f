// lumitor.jnl as the fuzzer makes it, with every entry's CRC made good so that the decoder and the
// undo get past the check: the input is a list of entries, each a kind byte, a 16-bit length and
// that many payload bytes. The journal is decoded on its own, then found by a forced run.
#include "fuzz_bbs.h"
#include "journal/journal.h"
#include "run/earlier_journal.h"

namespace {

std::string Journal(const uint8_t* data, size_t size) {
  std::string out;
  size_t at = 0;
  while (at + 3 <= size) {
    // The top bit of the kind byte picks the earlier format, version 1.
    uint8_t kind = data[at] & 0x7F;
    char version = (data[at] & 0x80) != 0 ? 1 : 2;
    size_t len = data[at + 1] | size_t{data[at + 2]} << 8;
    at += 3;
    if (len > size - at) len = size - at;
    std::string e = {'L', 'J', static_cast<char>(kind), version};
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<char>(len >> (8 * i)));
    e.append(reinterpret_cast<const char*>(data + at), len);
    at += len;
    uint32_t crc = lumi::Crc32(e);
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<char>(crc >> (8 * i)));
    out += e;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string journal = Journal(data, size);
  lumi::DecodeJournal(journal);
  lumi::JournalContents earlier;
  lumi::ReadEarlierJournal(journal, &earlier);
  lumi::DecodeKept(journal, 0);
  fuzz::RunOn(fuzz::SampleFiles(), {"/F"}, [&](plat::FakeEnv& env) { env.AddFile("lumitor.jnl", journal); });
  return 0;
}
