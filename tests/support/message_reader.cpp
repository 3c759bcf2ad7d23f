/*
 * Turns a conference's two message files into PostedMessage values, and those into printable text.
 * ReadMessages locates the files through Find, loads both whole, cuts the headers at fixed offsets
 * and follows each one's record range into the text. Strings stay in CP437 until FormatMessage
 * converts them to UTF-8.
 */
#include "message_reader.h"

#include <filesystem>
#include <stdexcept>

#include "fixtures.h"
#include "term/cp437.h"

namespace fixture {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The entry of `dir` named `name` in any case; the name as given when there is none.
std::string Find(const std::string& dir, const std::string& name) {
  // With the error code a missing folder does not throw here: the loop sees no entries, and
  // ReadMessages then reports headers.dat as missing.
  std::error_code ec;
  if (std::filesystem::exists(dir + "/" + name, ec)) return dir + "/" + name;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (Lower(e.path().filename().string()) == Lower(name)) return e.path().string();
  return dir + "/" + name;
}

}  // namespace

std::vector<PostedMessage> ReadMessages(const std::string& conference_folder) {
  std::string base = Find(conference_folder, "msgbase");
  std::string headers_path = Find(base, "headers.dat");
  if (!std::filesystem::exists(headers_path)) throw std::runtime_error("no " + headers_path);
  std::string headers = ReadFile(headers_path);
  std::string text = ReadFile(Find(base, "msgtext.dat"));
  std::vector<PostedMessage> out;
  // A cut-off header at the end is skipped: 400 bytes give two messages.
  for (size_t off = 0; off + 154 <= headers.size(); off += 154) {
    PostedMessage m;
    m.header = headers.substr(off, 154);
    m.to = Text(m.header, 0, 30);
    m.from = Text(m.header, 31, 30);
    m.subject = Text(m.header, 62, 30);
    m.posted_at = Text(m.header, 93, 24);
    m.is_private = m.header[143] != 0;
    m.text_start = Le32(m.header, 146);
    m.text_end = Le32(m.header, 150);
    // The end is exclusive, and records beyond the file's end are left out: a range of 2 to 4
    // reads records 2 and 3, bytes 162 to 323. The 64-bit counter keeps r + 1 from overflowing.
    for (int64_t r = m.text_start; r >= 0 && r < m.text_end && static_cast<size_t>(r + 1) * 81 <= text.size(); ++r)
      m.lines.push_back(Text(text, static_cast<size_t>(r) * 81, 80));
    out.push_back(std::move(m));
  }
  return out;
}

std::string FormatMessage(const PostedMessage& m) {
  std::string out;
  out += "From    : " + plat::Cp437ToUtf8(m.from) + "\n";
  out += "To      : " + plat::Cp437ToUtf8(m.to) + (m.is_private ? " (private)" : "") + "\n";
  out += "Subject : " + plat::Cp437ToUtf8(m.subject) + "\n";
  out += "Date    : " + plat::Cp437ToUtf8(m.posted_at) + "\n";
  out += "Records : " + std::to_string(m.text_start) + " to " + std::to_string(m.text_end - 1) + " of msgtext.dat\n";
  out += "\n";
  for (const std::string& line : m.lines) out += plat::Cp437ToUtf8(line) + "\n";
  return out;
}

}  // namespace fixture
