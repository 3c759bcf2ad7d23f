/*
 * Reads a conference's message base into memory and turns it into a listing or a single message.
 * ConferenceFolder finds the folder, ReadMessageBase fills a MessageBase, and the other functions
 * work from that alone without touching the disk again. Damage does not stop the output: whole
 * headers and whole text records are shown, and what is wrong follows as "Damaged:" lines.
 * Messages are numbered from 1, text records from 0.
 */
#include "view/message_view.h"

#include <algorithm>

#include "console/io_errors.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "platform/pstring.h"
#include "view/escaped.h"
#include "view/folder_env.h"

namespace view {

namespace {

using lumi::kMessageHeaderSize;
using lumi::kMessageLineSize;
namespace header = lumi::header;

std::string Field(const lumi::MessageHeader& h, size_t field, size_t cap) {
  return std::string(plat::FieldText(h.bytes.data(), field, cap));
}

// Padded in CP437, where every byte is one column, then shown in UTF-8.
std::string Column(std::string cp437, size_t width) {
  // Longer text is not cut. The fields are read with caps of 30 and 24 for columns of 31 and 25,
  // which keeps a blank between them.
  if (cp437.size() < width) cp437.append(width - cp437.size(), ' ');
  return plat::Cp437ToUtf8(cp437);
}

std::string Number(uint64_t n) { return std::to_string(n); }

}  // namespace

std::optional<std::string> ConferenceFolder(uint8_t conference, std::string* error) {
  std::string dos = lumi::ConferencePath(conference);
  if (dos.empty()) {
    *error = "conference " + std::to_string(conference) + " has no folder in express.cf0";
    return std::nullopt;
  }
  auto folder = plat::ResolveDosPath(dos);
  if (!folder) *error = plat::Cp437ToUtf8(plat::UnresolvedDosPathHint(dos));
  return folder;
}

bool ReadMessageBase(const std::string& folder, MessageBase* base, std::string* error) {
  *base = MessageBase{};
  base->headers_path = plat::DosChildPath(folder, "msgbase\\headers.dat");
  base->text_path = plat::DosChildPath(folder, "msgbase\\msgtext.dat");
  std::string bytes;
  if (int code = ReadWholeFile(base->headers_path, &bytes); code != plat::kOk) {
    *error = CannotRead(base->headers_path, code);
    return false;
  }
  base->headers_bytes = bytes.size();
  // Stops before a torn last header; headers_bytes keeps the full size, from which FileDamage
  // works out the remainder.
  for (size_t at = 0; at + kMessageHeaderSize <= bytes.size(); at += kMessageHeaderSize) {
    lumi::MessageHeader h;
    std::copy_n(bytes.data() + at, kMessageHeaderSize, reinterpret_cast<char*>(h.bytes.data()));
    base->headers.push_back(h);
  }
  // The headers are still worth listing without their text, so this failure is kept in the base
  // and the answer stays true. The cleared text makes TextRecords 0, so MessageLines finds no
  // lines.
  if (int code = ReadWholeFile(base->text_path, &base->text); code != plat::kOk) {
    base->text_readable = false;
    base->text_error = code;
    base->text.clear();
  }
  return true;
}

std::vector<std::string> MessageLines(const MessageBase& base, size_t n) {
  std::vector<std::string> out;
  if (n < 1 || n > base.headers.size()) return out;
  const lumi::MessageHeader& h = base.headers[n - 1];
  int64_t start = h.Get(header::TextStart);
  // TextEnd is exclusive and is cut to the whole records present. With 10 records, a text from 8
  // to 12 gives records 8 and 9.
  int64_t end = std::min<int64_t>(h.Get(header::TextEnd), static_cast<int64_t>(base.TextRecords()));
  const auto* text = reinterpret_cast<const uint8_t*>(base.text.data());
  // A negative start is raised to 0, so a damaged header cannot index before the text; TextDamage
  // reports it.
  for (int64_t r = std::max<int64_t>(start, 0); r < end; ++r)
    out.emplace_back(plat::FieldText(text + static_cast<uint64_t>(r) * kMessageLineSize, 0, kMessageLineSize - 1));
  return out;
}

std::string TextDamage(const MessageBase& base, size_t n) {
  // An unreadable msgtext.dat is left to the callers, which name it once instead of once per
  // message.
  if (n < 1 || n > base.headers.size() || !base.text_readable) return {};
  const lumi::MessageHeader& h = base.headers[n - 1];
  int64_t start = h.Get(header::TextStart);
  int64_t end = h.Get(header::TextEnd);
  auto records = static_cast<int64_t>(base.TextRecords());
  // The last record is named inclusively: TextStart 8 and TextEnd 12 read "records 8 to 11".
  std::string range = "records " + std::to_string(start) + " to " + std::to_string(end - 1);
  std::string what = "message " + Number(n) + ": its text, " + range + ", ";
  // Must come first, as the checks below compare only with the file's size. With 10 records, 8 to
  // 12 then "stops at record 10", while 10 to 12 "lies outside".
  if (start < 0 || end < start) return what + "is no range of msgtext.dat";
  if (end <= records) return {};
  if (start >= records)
    return what + "lies outside msgtext.dat, which holds " + std::to_string(records) + " records";
  return what + "stops at record " + std::to_string(records) + ", where msgtext.dat ends";
}

std::vector<std::string> FileDamage(const MessageBase& base) {
  std::vector<std::string> out;
  if (uint64_t torn = base.headers_bytes % kMessageHeaderSize) {
    // Messages count from 1, so the torn one is the number of whole headers plus 1.
    out.push_back("headers.dat stops inside message " + Number(base.headers.size() + 1) + ": " + Number(torn) +
                  " of its " + Number(kMessageHeaderSize) + " bytes are there");
  }
  if (!base.text_readable) {
    out.push_back(CannotRead(base.text_path, base.text_error));
  } else if (uint64_t torn = base.text.size() % kMessageLineSize) {
    // Records count from 0, so the number of whole ones is already the torn one's number.
    out.push_back("msgtext.dat stops inside record " + Number(base.TextRecords()) + ": " + Number(torn) + " of its " +
                  Number(kMessageLineSize) + " bytes are there");
  }
  return out;
}

std::string ListMessages(const MessageBase& base, int conference) {
  std::string out = "Conference " + std::to_string(conference) + ": " + Number(base.headers.size()) +
                    (base.headers.size() == 1 ? " message" : " messages") + " in " + Escaped(base.headers_path) + "\n";
  if (!base.headers.empty()) {
    out += "    # " + Column("From", 31) + Column("To", 31) + Column("Subject", 31) + Column("Date", 25) +
           "Private\n";
  }
  // Collected apart so that the damage follows the table instead of breaking its rows: first by
  // message, then by file.
  std::vector<std::string> damage;
  for (size_t n = 1; n <= base.headers.size(); ++n) {
    const lumi::MessageHeader& h = base.headers[n - 1];
    std::string number = Number(n);
    // Right-aligns in five columns under the "#"; a longer number pushes its row to the right.
    if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
    std::string line = number + " " + Column(Field(h, header::FromName, 30), 31) +
                       Column(Field(h, header::ToName, 30), 31) + Column(Field(h, header::Subject, 30), 31) +
                       Column(Field(h, header::PostedAt, 24), 25) + (h.bytes[header::Private] ? "yes" : "no");
    out += line + "\n";
    if (std::string d = TextDamage(base, n); !d.empty()) damage.push_back(d);
  }
  for (const std::string& d : FileDamage(base)) damage.push_back(d);
  for (const std::string& d : damage) out += "Damaged: " + d + ".\n";
  return out;
}

std::string ShowMessage(const MessageBase& base, int conference, size_t n) {
  // n must lie in 1 to headers.size(): at() throws std::out_of_range otherwise, also for 0, where
  // n - 1 wraps around.
  const lumi::MessageHeader& h = base.headers.at(n - 1);
  std::string out = "Message " + Number(n) + " of " + Number(base.headers.size()) + " in conference " +
                    std::to_string(conference) + "\n";
  out += "From    : " + plat::Cp437ToUtf8(Field(h, header::FromName, 30)) + "\n";
  out += "To      : " + plat::Cp437ToUtf8(Field(h, header::ToName, 30)) + "\n";
  out += "Subject : " + plat::Cp437ToUtf8(Field(h, header::Subject, 30)) + "\n";
  out += "Date    : " + plat::Cp437ToUtf8(Field(h, header::PostedAt, 24)) + "\n";
  out += std::string("Private : ") + (h.bytes[header::Private] ? "yes" : "no") + "\n";
  out += "\n";
  for (const std::string& line : MessageLines(base, n)) out += plat::Cp437ToUtf8(line) + "\n";
  std::vector<std::string> damage;
  if (std::string d = TextDamage(base, n); !d.empty()) damage.push_back(d);
  // Of the file damage only an unreadable text is named here, as it explains the missing lines;
  // torn ends appear in the listing.
  if (!base.text_readable) damage.push_back(CannotRead(base.text_path, base.text_error));
  for (const std::string& d : damage) out += "Damaged: " + d + ".\n";
  return out;
}

}  // namespace view
