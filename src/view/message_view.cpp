/*
 * Reads a conference's message base, two files of fixed-size records, and shows it as a list or as
 * one message. ReadMessageBase notes the paths and sizes first; the other functions work out
 * counts and offsets from those sizes and open the files again for each pass or piece. A header
 * names the range of text records that holds its message. Damage does not stop the output where
 * something can still be shown: it is gathered and added as lines at the end.
 */
#include "view/message_view.h"

#include <algorithm>

#include "console/io_errors.h"
#include "term/cp437.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "dos/pstring.h"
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
  // Text that is already wider is not cut. The callers cap a field at one less than its column,
  // such as 30 in 31, so at least one space follows it.
  if (cp437.size() < width) cp437.append(width - cp437.size(), ' ');
  return plat::Cp437ToUtf8(cp437);
}

std::string Number(uint64_t n) { return std::to_string(n); }

}  // namespace

// Gets the DOS path of the conference and resolves it to a host path. *folder is set only on
// success, and the two failures share a code but tell their causes apart in the text.
plat::Status ConferenceFolder(uint8_t conference, std::string* folder) {
  std::string dos = lumi::ConferencePath(conference);
  if (dos.empty())
    return plat::Status(plat::kPathNotFound, "conference " + std::to_string(conference) + " has no folder in express.cf0");
  auto resolved = plat::ResolveDosPath(dos);
  if (!resolved) return plat::Status(plat::kPathNotFound, plat::Cp437ToUtf8(plat::UnresolvedDosPathHint(dos)));
  *folder = *resolved;
  return {};
}

namespace {

// The size of the file at `path`.
plat::Status FileSize(const std::string& path, uint64_t* size) {
  *size = 0;
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(path, false, &h); code != plat::kOk) return plat::Status::Code(code);
  int code = env.Size(h, size);
  env.Close(h);
  return plat::Status::Code(code);
}

// Reads `n` bytes at `off` of the file at `path` into *bytes, as far as the file reaches.
plat::Status ReadPiece(const std::string& path, uint64_t off, size_t n, std::string* bytes) {
  bytes->clear();
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(path, false, &h); code != plat::kOk) return plat::Status::Code(code);
  bytes->resize(n);
  size_t got = 0;
  int code = env.ReadAt(h, off, bytes->data(), n, &got);
  // Cut to what arrived, so the caller must compare the size with what it asked for; a short piece
  // is no error here.
  bytes->resize(got);
  env.Close(h);
  return plat::Status::Code(code);
}

// The headers that the listing reads at a time: 64 KiB and a little more.
constexpr size_t kHeadersAtATime = 432;
// The text records that a message's lines are read in at a time.
constexpr size_t kRecordsAtATime = 1024;

}  // namespace

// Fails only when the size of headers.dat cannot be had. A failure with msgtext.dat is kept in the
// base, so that the headers can still be listed without their texts.
plat::Status ReadMessageBase(const std::string& folder, MessageBase* base) {
  *base = MessageBase{};
  base->headers_path = plat::DosChildPath(folder, "msgbase\\headers.dat");
  base->text_path = plat::DosChildPath(folder, "msgbase\\msgtext.dat");
  if (plat::Status s = FileSize(base->headers_path, &base->headers_bytes); !s.ok())
    return plat::Status(s.code(), CannotRead(base->headers_path, s.code()));
  if (plat::Status s = FileSize(base->text_path, &base->text_bytes); !s.ok()) {
    base->text_readable = false;
    base->text_error = s.code();
    // Zero bytes make zero text records, so MessageLines ends before it tries to open the file.
    base->text_bytes = 0;
  }
  return {};
}

plat::Status ReadHeader(const MessageBase& base, uint64_t n, lumi::MessageHeader* h) {
  std::string bytes;
  // Messages count from 1, so message 3 starts after two headers. A number outside the base gets
  // kDiskRead without a read, which also keeps n - 1 from wrapping around at 0.
  int code =
      n < 1 || n > base.Count()
          ? plat::kDiskRead
          : ReadPiece(base.headers_path, (n - 1) * kMessageHeaderSize, kMessageHeaderSize, &bytes).code();
  if (code == plat::kOk && bytes.size() < kMessageHeaderSize) code = plat::kDiskRead;
  if (code != plat::kOk) return plat::Status(code, CannotRead(base.headers_path, code));
  std::copy_n(bytes.data(), kMessageHeaderSize, reinterpret_cast<char*>(h->bytes.data()));
  return {};
}

// Calls `each` in file order with one header object that is filled anew each time, so a callee
// that wants to keep a header must copy it. A failure may come after many calls have been made.
plat::Status ForEachHeader(const MessageBase& base,
                           const std::function<void(uint64_t n, const lumi::MessageHeader&)>& each) {
  plat::Env& env = plat::TheEnv();
  plat::Handle handle = -1;
  if (int code = env.Open(base.headers_path, false, &handle); code != plat::kOk)
    return plat::Status(code, CannotRead(base.headers_path, code));
  std::string piece(kHeadersAtATime * kMessageHeaderSize, '\0');
  lumi::MessageHeader h;
  int code = plat::kOk;
  for (uint64_t first = 1; first <= base.Count() && code == plat::kOk; first += kHeadersAtATime) {
    // The last piece is usually smaller: 1000 messages are read as 432, 432 and 136, the last one
    // starting at message 865.
    size_t want = static_cast<size_t>(std::min<uint64_t>(kHeadersAtATime, base.Count() - first + 1)) * kMessageHeaderSize;
    size_t got = 0;
    code = env.ReadAt(handle, (first - 1) * kMessageHeaderSize, piece.data(), want, &got);
    // A file cut shorter since its size was asked ends the listing there.
    if (code == plat::kOk && got < want) code = plat::kDiskRead;
    // Runs after a short read too: the whole headers that did arrive are passed on before the loop
    // ends with the error, and a partial one is left out.
    for (size_t at = 0; at + kMessageHeaderSize <= got; at += kMessageHeaderSize) {
      std::copy_n(piece.data() + at, kMessageHeaderSize, reinterpret_cast<char*>(h.bytes.data()));
      each(first + at / kMessageHeaderSize, h);
    }
  }
  env.Close(handle);
  if (code != plat::kOk) return plat::Status(code, CannotRead(base.headers_path, code));
  return {};
}

// Returns the lines that can be read and reports no failure; TextDamage says what is wrong with
// the range.
std::vector<std::string> MessageLines(const MessageBase& base, const lumi::MessageHeader& h) {
  std::vector<std::string> out;
  // The range is clamped to the file: with 100 records, -5 to 120 becomes 0 to 100. The end is
  // exclusive, so an empty or reversed range gives no lines.
  int64_t start = std::max<int64_t>(h.Get(header::TextStart), 0);
  int64_t end = std::min<int64_t>(h.Get(header::TextEnd), static_cast<int64_t>(base.TextRecords()));
  std::string piece;
  for (int64_t r = start; r < end;) {
    size_t records = static_cast<size_t>(std::min<int64_t>(end - r, kRecordsAtATime));
    if (!ReadPiece(base.text_path, static_cast<uint64_t>(r) * kMessageLineSize, records * kMessageLineSize, &piece).ok())
      break;
    const auto* text = reinterpret_cast<const uint8_t*>(piece.data());
    size_t whole = piece.size() / kMessageLineSize;
    for (size_t i = 0; i < whole; ++i) out.emplace_back(plat::FieldText(text + i * kMessageLineSize, 0, kMessageLineSize - 1));
    // Fewer records than asked for means that the file got shorter meanwhile; going on would skip
    // the gap or ask again past the end.
    if (whole < records) break;
    r += static_cast<int64_t>(records);
  }
  return out;
}

// Checks the range as the header gives it, before any clamping, and returns an empty string when
// nothing is wrong. An unreadable msgtext.dat is left to the callers, which would otherwise repeat
// it for each message.
std::string TextDamage(const MessageBase& base, uint64_t n, const lumi::MessageHeader& h) {
  if (!base.text_readable) return {};
  int64_t start = h.Get(header::TextStart);
  int64_t end = h.Get(header::TextEnd);
  auto records = static_cast<int64_t>(base.TextRecords());
  std::string range = "records " + std::to_string(start) + " to " + std::to_string(end - 1);
  std::string what = "message " + Number(n) + ": its text, " + range + ", ";
  // Must come first: a range such as -5 to 10 would pass the next test as lying inside the file.
  if (start < 0 || end < start) return what + "is no range of msgtext.dat";
  // The end is exclusive, so with 100 records an end of 100 is still whole. A range of 90 to 120
  // stops at record 100, and one of 100 to 110 lies outside.
  if (end <= records) return {};
  if (start >= records)
    return what + "lies outside msgtext.dat, which holds " + std::to_string(records) + " records";
  return what + "stops at record " + std::to_string(records) + ", where msgtext.dat ends";
}

// Reports faults of the files themselves, which no single header shows: a last record that is cut
// off, or a text file that cannot be read.
std::vector<std::string> FileDamage(const MessageBase& base) {
  std::vector<std::string> out;
  if (uint64_t torn = base.headers_bytes % kMessageHeaderSize) {
    out.push_back("headers.dat stops inside message " + Number(base.Count() + 1) + ": " + Number(torn) +
                  " of its " + Number(kMessageHeaderSize) + " bytes are there");
  }
  if (!base.text_readable) {
    out.push_back(CannotRead(base.text_path, base.text_error));
  } else if (uint64_t torn = base.text_bytes % kMessageLineSize) {
    // Records count from 0, unlike messages: after 10 whole records, 0 to 9, the torn one is
    // record 10, so nothing is added here.
    out.push_back("msgtext.dat stops inside record " + Number(base.TextRecords()) + ": " + Number(torn) + " of its " +
                  Number(kMessageLineSize) + " bytes are there");
  }
  return out;
}

std::string ListMessages(const MessageBase& base, int conference) {
  std::string out = "Conference " + std::to_string(conference) + ": " + Number(base.Count()) +
                    (base.Count() == 1 ? " message" : " messages") + " in " + Escaped(base.headers_path) + "\n";
  if (base.Count() > 0) {
    out += "    # " + Column("From", 31) + Column("To", 31) + Column("Subject", 31) + Column("Date", 25) +
           "Private\n";
  }
  // Kept apart until the table is done, so that no damage line falls between its rows.
  std::vector<std::string> damage;
  plat::Status whole = ForEachHeader(
      base,
      [&](uint64_t n, const lumi::MessageHeader& h) {
        std::string number = Number(n);
        // Five columns match the "    # " of the heading; a longer number is not cut and moves its
        // row to the right.
        if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
        std::string line = number + " " + Column(Field(h, header::FromName, 30), 31) +
                           Column(Field(h, header::ToName, 30), 31) + Column(Field(h, header::Subject, 30), 31) +
                           Column(Field(h, header::PostedAt, 24), 25) + (h.bytes[header::Private] ? "yes" : "no");
        out += line + "\n";
        if (std::string d = TextDamage(base, n, h); !d.empty()) damage.push_back(d);
      });
  // A listing that broke off keeps the rows it has and tells the cause as damage, so this function
  // has no failure of its own.
  if (!whole.ok()) damage.push_back(whole.cause());
  for (const std::string& d : FileDamage(base)) damage.push_back(d);
  for (const std::string& d : damage) out += "Damaged: " + d + ".\n";
  return out;
}

plat::Status ShowMessage(const MessageBase& base, int conference, uint64_t n, std::string* shown) {
  shown->clear();
  lumi::MessageHeader h;
  // A header that cannot be read is the one failure here, and it leaves *shown empty.
  if (plat::Status read = ReadHeader(base, n, &h); !read.ok()) return read;
  std::string& out = *shown;
  out = "Message " + Number(n) + " of " + Number(base.Count()) + " in conference " +
                    std::to_string(conference) + "\n";
  out += "From    : " + plat::Cp437ToUtf8(Field(h, header::FromName, 30)) + "\n";
  out += "To      : " + plat::Cp437ToUtf8(Field(h, header::ToName, 30)) + "\n";
  out += "Subject : " + plat::Cp437ToUtf8(Field(h, header::Subject, 30)) + "\n";
  out += "Date    : " + plat::Cp437ToUtf8(Field(h, header::PostedAt, 24)) + "\n";
  out += std::string("Private : ") + (h.bytes[header::Private] ? "yes" : "no") + "\n";
  out += "\n";
  // The lines that can be read are shown even when the range is damaged; the damage follows below
  // them.
  for (const std::string& line : MessageLines(base, h)) out += plat::Cp437ToUtf8(line) + "\n";
  std::vector<std::string> damage;
  // At most one of these two adds a line, since TextDamage is silent when the text file is
  // unreadable.
  if (std::string d = TextDamage(base, n, h); !d.empty()) damage.push_back(d);
  if (!base.text_readable) damage.push_back(CannotRead(base.text_path, base.text_error));
  for (const std::string& d : damage) out += "Damaged: " + d + ".\n";
  return {};
}

}  // namespace view
