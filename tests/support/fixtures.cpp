/*
 * Builds byte images of the host's files in memory, writes them to disk and reads single fields
 * back. A record starts as a full-length pattern and its known fields are then written over it, so
 * the pattern must come first. Strings are a length byte followed by text, numbers are four
 * little-endian bytes, and Text and Le32 decode these two forms. WriteSampleBbs passes the
 * builders' results to WriteFile, which makes the folders on the way.
 */
#include "fixtures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

// Lowest byte first, whatever the machine's own byte order: 300 is stored as 2C 01 00 00. The
// unsigned copy lets a negative value be shifted as its plain bit pattern.
void PutLe32(std::string& b, size_t off, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[off + static_cast<size_t>(i)] = static_cast<char>(u >> (8 * i));
}

// A text longer than `cap` is cut, and a shorter one leaves the pattern behind it, so only the
// length byte tells where it ends. The buffer needs 1 + `cap` bytes from `off`.
void PutText(std::string& b, size_t off, size_t cap, const std::string& text) {
  size_t n = std::min(text.size(), cap);
  b[off] = static_cast<char>(n);
  std::memcpy(b.data() + off + 1, text.data(), n);
}

// Seed 0 gives 1, 8, 15 and so on, seed 1 gives 14, 21, 28, so neighbouring records differ in the
// bytes that no field covers.
std::string Pattern(size_t size, int seed) {
  std::string b(size, '\0');
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13 + 1) & 0xFF);
  return b;
}

}  // namespace

std::string UserRecord(const User& u, int seed) {
  std::string b = Pattern(319, seed);
  PutText(b, 0, 30, u.name);
  PutText(b, 31, 30, u.location);
  PutLe32(b, 211, u.upload);
  PutLe32(b, 215, u.download);
  b[221] = static_cast<char>(u.excluded);
  PutLe32(b, 289, u.upload_base);
  PutLe32(b, 293, u.download_base);
  PutLe32(b, 302, u.free_bytes);
  return b;
}

std::string UsersDat(const std::vector<User>& users) {
  std::string out;
  int seed = 0;
  // The seed is the user's index, so two equal users still get different host bytes and a mix-up
  // of records shows.
  for (const User& u : users) out += UserRecord(u, seed++);
  return out;
}

std::string ExpressCf0(const std::map<int, std::string>& conference_folders, size_t size) {
  std::string b = Pattern(std::max<size_t>(size, 1), 99);
  b.resize(size);
  // Entries that are not given are empty, as the host leaves unused conferences.
  for (int c = 0; c < 256; ++c) {
    // Just the length byte is cleared and the pattern stays behind it. Entries that start past the
    // end of a shortened file are skipped.
    size_t off = 1993 + 67 * static_cast<size_t>(c);
    if (off < b.size()) b[off] = 0;
  }
  for (const auto& [c, folder] : conference_folders) {
    size_t off = 1993 + 67 * static_cast<size_t>(c);
    // A named entry must fit whole. In the default 10,521 bytes, conference 126 ends at 10,502 and
    // fits, while 127 would end at 10,569 and throws.
    if (off + 67 > b.size()) throw std::runtime_error("conference entry beyond express.cf0");
    PutText(b, off, 66, folder);
  }
  return b;
}

std::string MessageHeader(const Header& h, int seed) {
  std::string b = Pattern(154, seed + 50);
  PutText(b, 0, 30, h.to);
  PutText(b, 31, 30, h.from);
  PutText(b, 62, 30, h.subject);
  PutText(b, 93, 24, h.posted_at);
  b[143] = h.is_private ? 1 : 0;
  PutLe32(b, 146, h.text_start);
  PutLe32(b, 150, h.text_end);
  return b;
}

std::string MessageLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // out.size() / 81 is the number of records so far, so the padding behind each line varies with
    // its position.
    std::string rec = Pattern(81, static_cast<int>(out.size() / 81) + 7);
    PutText(rec, 0, 80, line);
    out += rec;
  }
  return out;
}

int32_t Le32(const std::string& bytes, size_t off) {
  uint32_t v = 0;
  // Goes from the highest byte down. Without the unsigned char, a byte of 0x80 or more would be
  // sign-extended and spoil the bytes above it. at() throws std::out_of_range past the end.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(off + static_cast<size_t>(i)));
  return static_cast<int32_t>(v);
}

std::string Text(const std::string& bytes, size_t off, size_t cap) {
  // The stored length is limited to `cap`, so a damaged length byte cannot pull in the next field.
  // Text that the end of `bytes` cuts short comes back shorter.
  size_t n = std::min<size_t>(static_cast<unsigned char>(bytes.at(off)), cap);
  return bytes.substr(off + 1, n);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error, so callers that must tell
  // missing from empty have to check first.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteSampleBbs(const std::string& dir) {
  // Made-up callers. Week figures are total minus baseline.
  const std::vector<User> users = {
      {"SYSOP", "THE BOARD", 900000000, 300000000, 880000000, 299000000, 1, 0},
      {"FIRST CALLER", "SMALLTOWN, NOWHERE", 52345678, 4000000, 40000000, 2765433, 0, 0},
      {"SECOND CALLER", "RIVERSIDE", 20000000, 9234567, 18000000, 8000000, 0, 0},
      {"NIGHT OWL", "HILLCREST", 15500000, 10000000, 5000000, 2500000, 0, 0},
      {"MODEM MIKE", "PORTVILLE", 7000000, 21000000, 6000000, 11000000, 0, 0},
      {"BAUD BARBARA", "LAKEWOOD", 3300000, 3000000, 1000000, 1000000, 0, 0},
      {"ZMODEM ZED", "OLDTOWN", 8800000, 700000, 800000, 600000, 0, 0},
      {"PIXEL PETE", "NEWFIELD", 1234567, 7654321, 0, 0, 0, 0},
      {"ANSI ANNA", "GREENVALE", 640000, 12000000, 40000, 2000000, 0, 0},
      {"LEECH LARRY", "NOWHERE", 0, 45000000, 0, 5000000, 0, 0},
      {"QUIET QUINN", "STILLWATER", 500000, 500000, 500000, 500000, 0, 0},
      {"ROBOT RITA", "STEELTOWN", 4100000, 2200000, 100000, 200000, 0, 0},
      {"DIALUP DAN", "FARAWAY", 2999999, 1999999, 999999, 999999, 0, 0},
      {"CARRIER CAROL", "SEASIDE", 11000000, 3000000, 1000000, 2500000, 0, 0},
      {"XMODEM XAVIER", "MIDDLETON", 700000, 150000, 0, 0, 0, 0},
      {"TERMINAL TOM", "EASTGATE", 9000000, 9000000, 8500000, 3000000, 0, 0},
      {"UPLOAD URSULA", "WESTBROOK", 16000000, 1000000, 4000000, 900000, 0, 0},
      {"KERMIT KIM", "NORTHPORT", 300000, 650000, 0, 0, 0, 0},
      {"BBS BOB", "SOUTHEND", 2500000, 4500000, 2000000, 500000, 0, 0},
      {"HOST HANNA", "CENTRAL", 6000000, 6000000, 6000100, 5000000, 0, 0},
  };
  WriteFile(dir + "/users.dat", UsersDat(users));
  WriteFile(dir + "/leechers.dat", "Leech Larry\r\n");
  WriteFile(dir + "/express.cf0", ExpressCf0({{0, "MAIN"}, {2, "CONF2"}}));
  Header welcome;
  welcome.subject = "Welcome to the board";
  welcome.text_start = 0;
  // The end is exclusive: records 0, 1 and 2 are the three lines written below, so the two must
  // change together.
  welcome.text_end = 3;
  WriteFile(dir + "/CONF2/msgbase/headers.dat", MessageHeader(welcome));
  WriteFile(dir + "/CONF2/msgbase/msgtext.dat", MessageLines({"Welcome, callers!", "Upload often.", ""}));
  // Conference 0 gets an empty message base folder, without headers.dat or msgtext.dat.
  std::filesystem::create_directories(dir + "/MAIN/msgbase");
}

// Missing and changed names come first, in name order, then the extra ones, so the text is the
// same for the same two snapshots.
std::string Diff(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) out += " missing:" + name;
    else if (it->second != bytes) out += " changed:" + name;
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) out += " extra:" + name;
  return out;
}

}  // namespace fixture
