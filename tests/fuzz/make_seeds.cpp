// Writes the seed corpus of every fuzz target, one folder each under the folder given, from the
// fixture builders and the picture viewer as built.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "os/byte_io.h"
#include "fuzz_bbs.h"
#include "picture.h"
#include "settings/stored_area.h"
#include "journal/journal.h"

namespace {

// Low byte first, as the journal and message base targets read a length: 319 becomes 3F 01. Bits
// above the sixteenth are dropped, so n must stay below 65536.
std::string TwoBytes(size_t n) { return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF)}; }

// A journal as the journal target takes it: each entry's kind, payload length and payload, without
// the frame and the CRC that the target adds.
std::string JournalSeed(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) {
    // Eight bytes of frame stand before the payload (two letters, kind, version, a four-byte
    // length) and four of CRC behind it. An entry of 20 bytes thus yields 8 of payload, and one
    // under 12 bytes must not come here.
    std::string payload = e.substr(8, e.size() - 12);
    // The target's kind byte has its top bit set for an entry of the earlier format, version 1.
    out += static_cast<char>(e[2] | (e[3] == 1 ? 0x80 : 0)) + TwoBytes(payload.size()) + payload;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_fuzz_seeds FOLDER PICSHOW\n";
    return 2;
  }
  const std::string root = argv[1];
  const fuzz::BbsFiles f = fuzz::SampleFiles();
  // The raw bytes of the struct, since the settings target copies its input straight over one. The
  // seed fits only the layout it was built with, so write the corpus again when SettingsBlock
  // changes.
  const std::string settings(reinterpret_cast<const char*>(&lumi::DefaultStoredArea.Settings), sizeof(lumi::SettingsBlock));
  picshow::PictureBlock block;
  for (size_t i = 0; i < block.palette.size(); ++i) block.palette[i] = static_cast<uint8_t>(i % 64);
  // The cast wraps at 256, so pixel 37 (259) becomes 3; as 7 is odd, 256 pixels in a row take 256
  // different values.
  for (size_t i = 0; i < block.pixels.size(); ++i) block.pixels[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> picture = picshow::BlockBytes(block);

  // Each key names a target's folder. Where a target reads control bytes first, the seed starts
  // with them: 05 in dos_path sets the bits for drives C and E. Literals such as "\x01" "C:" are
  // split because C is a hex digit and would otherwise join the escape.
  const std::map<std::string, std::vector<std::string>> seeds = {
      {"users_dat", {f.users, f.users + "partial record"}},
      {"express_cf0",
       {f.express, fixture::ExpressCf0({{2, "C:\\..\\CONF2"}}), fixture::ExpressCf0({{2, "\\.\\CONF2\\..\\..\\CONF2"}}, 2200)}},
      {"message_base", {TwoBytes(f.headers.size()) + f.headers + f.msgtext}},
      {"leechers", {f.leechers, "first\r\nsecond\nLEECH LARRY\x1a" "after"}},
      {"settings", {settings, settings + "\0B\x1b"}},
      {"journal",
       [&] {
         const uint64_t records = f.users.size() / 319;
         // Eight bytes at offset 289 of each 319-byte record, so the saved string has to hold
         // records * 8 bytes.
         lumi::RestoreBytes baselines{"users.dat", 0, 319, records, {{289, 8}}, std::string(records * 8, '\x01')};
         lumi::CutBack post{1,
                            {{"CONF2/msgbase/msgtext.dat", 243, 243, 405, 2, {}}, {"CONF2/msgbase/headers.dat", 154, 154, 308, 1, {}}}};
         return std::vector<std::string>{
             JournalSeed({lumi::EncodeBegin(1), lumi::EncodeOp(lumi::JournalNote{"run date", "\x01\x02\x03\x04"}),
                          lumi::EncodeOp(baselines), lumi::EncodeOp(lumi::TakeBack{"users.dat", 319 + 211, 5, 7, 0, "", ""}),
                          lumi::EncodeOp(post), lumi::EncodeOp(lumi::RemoveFile{"lumitor.ans.new"}),
                          lumi::EncodeOp(lumi::RenameBack{"lumitor.ans.new", "lumitor.ans", "lumitor.ans.old", true})}),
             JournalSeed({lumi::EncodeBegin(1), lumi::EncodeOp(baselines), lumi::EncodePatched("users.dat")}),
             // lumitor 3.0's start: the dates, users.dat, its size, the records' baselines, six settings.
             [&] {
               plat::ByteWriter start;
               start.I32(0);
               start.I32(1);
               start.Str("users.dat");
               start.U64(f.users.size());
               start.U64(records);
               start.b += std::string(records * 8 + 6, '\x01');
               // Kind 1, version 1. The length and the CRC can stay zero because JournalSeed cuts
               // them off and the target works out its own; the kind byte goes into the seed as 81
               // hex.
               std::string e = "LJ\x01\x01" + std::string(4, '\0') + start.b + std::string(4, '\0');
               return JournalSeed({e});
             }(),
         };
       }()},
      {"reward_amount", {std::string("\0C5000000", 9), "\x01UL1*2", "\x05" "DL3", "\x0b" "C-7"}},
      {"key_decoder", {"\x03\x1b[A\x1bOP\x1b[15~abc\xc3\xa4", "\x00\x1b\x1b[1;5D"}},
      {"elf_image", {fixture::ReadFile(argv[2])}},
      {"picture_block", {"\x50\x30" + std::string(picture.begin(), picture.end())}},
      {"dos_path", {"\x01" "C:\\BBS\\CONF2", "\x03" "\\..\\CONF2", "\x08" "..\\..\\CONF2", "\x02" "D:\\BBS\\CONF2\\",
                    "\x01" "/CONF2", "\x05" "E:..\\FILES", "\x08" "C:\\FILES\\..\\..\\BBS\\CONF2"}},
      {"web_text", {"<b>\xc3\xa5\x8f&amp;\x1b[1;36m\xcd\r\n\xff\x01", "ANNA2024-03-04\x1b[0;44;33m-\r\n"}},
  };
  for (const auto& [target, files] : seeds) {
    std::filesystem::create_directories(root + "/" + target);
    // Seeds are numbered from 0 in list order. Files already in the folder under higher numbers
    // stay there when a list gets shorter.
    for (size_t i = 0; i < files.size(); ++i) fixture::WriteFile(root + "/" + target + "/seed" + std::to_string(i), files[i]);
  }
  return 0;
}
