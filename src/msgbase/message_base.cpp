#include "msgbase/message_base.h"

#include <algorithm>
#include <vector>

#include "console/io_errors.h"
#include "console/output.h"
#include "os/board_write.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "reports/format.h"
#include "users/user_file.h"

namespace lumi {

namespace {

constexpr std::string_view DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void CloseWriterFiles(MessageWriter::Parts& w) {
  plat::CloseQuietly(w.Headers);
  plat::CloseQuietly(w.Text);
}

// The host folder of a conference, or nullopt with the DOS path it tried.
std::optional<std::string> ConferenceFolder(MessageWriter::Parts& w, uint8_t conference, std::string* dos_folder) {
  *dos_folder = ConferencePath(conference);
  // A folder that express.cf0 may not choose ends the run with the one line that says why.
  if (std::string refusal = plat::DosPathRefusal(*dos_folder); !refusal.empty()) {
    CloseWriterFiles(w);
    Fatal(refusal);
  }
  return plat::ResolveDosPath(*dos_folder);
}

// `path` is the file that was not opened, when its folder was found.
[[noreturn]] void CannotFind(MessageWriter::Parts& w, std::string_view message, uint8_t conference,
                             const std::string& dos_folder, bool folder_found, std::string path = {}) {
  plat::IoResult();
  CloseWriterFiles(w);
  if (folder_found) FatalFile(message, path, true);
  // The line after says why the folder was not found.
  if (dos_folder.empty())
    FatalLines(1, {message, "Conference " + std::to_string(conference) + " has no folder in express.cf0."});
  FatalLines(1, {message, plat::UnresolvedDosPathHint(dos_folder)});
}

// Sets the fields of the open message in a header that starts as its template.
void SetMessageFields(const MessageWriter::Parts& w, MessageHeader& h) {
  h.SetText(header::ToName, 30, w.ToName);
  h.SetText(header::FromName, 30, w.FromName);
  h.SetText(header::Subject, 30, w.Subject);
  h.SetText(header::PostedAt, 24, w.PostedAt);
  h.bytes[header::Cleared118] = 0;
  h.bytes[header::Private] = w.Private ? 1 : 0;
  h.bytes[header::Cleared144] = 0;
  h.bytes[header::Cleared145] = 0;
}

// A message base outside the BBS folder that the accounts of the BBS folder could not change is
// not written for them.
void RefuseBoardShut(MessageWriter::Parts& w, const std::string& path) {
  std::string why = plat::BoardMayNotWrite(path);
  if (why.empty()) return;
  CloseWriterFiles(w);
  Fatal(why);
}

[[noreturn]] void FailOpen(std::string_view message) {
  plat::IoResult();
  Fatal(message);
}

[[noreturn]] void FailOpen(MessageWriter::Parts& w, std::string_view message) {
  CloseWriterFiles(w);
  FailOpen(message);
}

}  // namespace

std::string ConferencePath(uint8_t conference) {
  plat::RecordFile f;
  if (!plat::OpenRecordFile(f, "express.cf0", kHostConfigSize, false)) {
    plat::IoResult();
    FatalFile("Cannot find express.cf0.", plat::LocalPath("express.cf0"), false);
  }
  // A short file fills the buffer only partly; what was not read stays zero.
  std::vector<uint8_t> buf(kHostConfigSize, 0);
  plat::ReadRecord(f, buf.data());
  ReportIoError();
  // Entries from conference 127 on lie partly or wholly beyond the record: those bytes count as
  // zero too, and nothing is read outside the buffer.
  auto at = [&buf](size_t i) -> uint8_t { return i < buf.size() ? buf[i] : 0; };
  size_t off = kConferencePaths + kConferencePathSize * conference;
  size_t len = std::min<size_t>(at(off), kConferencePathSize - 1);
  std::string folder;
  for (size_t k = 1; k <= len; ++k) folder += static_cast<char>(at(off + k));
  Must(plat::CloseFile(f));
  return folder;
}

std::string MessageDateText() {
  plat::Env& env = plat::TheEnv();
  plat::DosTime t = env.Now();
  plat::DosDate d = env.Today();
  std::string_view day = DayNames[static_cast<unsigned>(d.weekday) % 7];
  std::string_view month = d.month >= 1 && d.month <= 12 ? MonthNames[d.month] : std::string_view("???");
  return std::string(day) + " " + std::string(month) + " " + TwoDigits(static_cast<uint16_t>(d.day)) + " " +
         TwoDigits(static_cast<uint16_t>(t.hour)) + ":" + TwoDigits(static_cast<uint16_t>(t.minute)) + ":" +
         TwoDigits(static_cast<uint16_t>(t.second)) + " " + std::to_string(d.year);
}

MessageWriter::~MessageWriter() { CloseWriterFiles(parts_); }

void MessageWriter::OpenMessage(uint8_t conference, bool is_private, std::string_view to_name,
                                std::string_view from_name, std::string_view subject, PostKind kind) {
  Parts& w = parts_;
  to_name = to_name.substr(0, 30);
  from_name = from_name.substr(0, 30);
  subject = subject.substr(0, 30);
  CloseWriterFiles(w);
  w = Parts{};
  w.Kind = kind;
  try {
    std::string dos_folder;
    auto folder = ConferenceFolder(w, conference, &dos_folder);
    if (!folder || !plat::OpenRecordFile(w.Headers, plat::DosChildPath(*folder, "msgbase\\headers.dat"),
                                         kMessageHeaderSize))
      CannotFind(w, "Cannot find headers.dat.", conference, dos_folder, folder.has_value(), w.Headers.path);
    RefuseBoardShut(w, w.Headers.path);

    uint64_t headers = 0;
    if (!plat::RecordCount(w.Headers, &headers) || (headers > 0 && !plat::SeekRecord(w.Headers, headers - 1)))
      FailOpen(w, "Cannot seek through file.");
    if (!plat::ReadRecord(w.Headers, w.Header.bytes.data()))
      FailOpen(w, "This program cannot handle headers.dat if its empty.");

    w.ToName = to_name;
    w.FromName = from_name;
    w.Subject = subject;
    w.PostedAt = MessageDateText();
    w.Private = is_private;
    SetMessageFields(w, w.Header);

    folder = ConferenceFolder(w, conference, &dos_folder);
    if (!folder ||
        !plat::OpenRecordFile(w.Text, plat::DosChildPath(*folder, "msgbase\\msgtext.dat"), kMessageLineSize))
      CannotFind(w, "Cannot find Msgtext.dat.", conference, dos_folder, folder.has_value(), w.Text.path);
    RefuseBoardShut(w, w.Text.path);
    uint64_t lines = 0;
    Must(plat::RecordCount(w.Text, &lines));
    w.Text.position = lines;
    w.FirstTextRecord = lines;
  } catch (...) {
    CloseWriterFiles(w);
    throw;
  }
}

PlannedPost::PlannedPost(PlannedPost&& other) noexcept
    : plan(std::move(other.plan)), headers(other.headers), text(other.text), files(other.files) {
  other.headers = plat::RecordFile{};
  other.text = plat::RecordFile{};
}

PlannedPost& PlannedPost::operator=(PlannedPost&& other) noexcept {
  if (this == &other) return *this;
  plat::CloseQuietly(headers);
  plat::CloseQuietly(text);
  plan = std::move(other.plan);
  headers = other.headers;
  text = other.text;
  files = other.files;
  other.headers = plat::RecordFile{};
  other.text = plat::RecordFile{};
  return *this;
}

PlannedPost::~PlannedPost() {
  plat::CloseQuietly(headers);
  plat::CloseQuietly(text);
}

namespace {

// Appends whole records to a file that held `size` bytes when the message was planned, its last
// whole record ending at `offset`: at the end as it is at the moment of the write, so that what
// another program appended since stays in front; *at is where they went. A file that ended in a
// torn record, and still ends there, gets them over it, at `offset`, as planned. False when the
// write failed, or when another program left a torn record in front of them: then nothing is
// written, since records behind a torn one would be read out of step.
bool AppendRecords(const plat::RecordFile& f, uint64_t size, uint64_t offset, const std::string& bytes,
                   uint32_t record, uint64_t* at) {
  plat::CheckStop();
  plat::Env& env = plat::TheEnv();
  if (size != offset) {
    // A host that takes no lock may have posted behind the torn record since the plan: its posts
    // are not written over.
    uint64_t now = 0;
    if (env.Size(f.handle, &now) != plat::kOk) return false;
    if (now != size) return false;
    *at = offset;
    return env.WriteAt(f.handle, offset, bytes.data(), bytes.size()) == plat::kOk;
  }
  return env.Append(f.handle, bytes.data(), bytes.size(), at) == plat::kOk && *at % record == 0;
}

}  // namespace

void AppendPosts(PostPlans& plans) {
  plat::Env& env = plat::TheEnv();
  // The messages into the same files lie one behind another: each file gets them in one write, so
  // that no end of the run leaves one of them posted and the next not.
  for (size_t first = 0; first < plans.posts.size(); ++first) {
    if (plans.posts[first].files != first) continue;
    plat::CheckStop();
    std::string text, headers;
    for (const PlannedPost& h : plans.posts)
      if (h.files == first) {
        text += h.plan.text;
        headers += h.plan.header;
      }
    const PlannedPost& files = plans.posts[first];
    uint64_t at = 0;
    if (!AppendRecords(files.text, files.plan.text_size, files.plan.text_offset, text, kMessageLineSize, &at))
      FailOpen("Cannot write to msgtext.dat.");
    // The headers count their text from where it went: behind what the host posted since the plan.
    const int64_t moved = static_cast<int64_t>(at / kMessageLineSize) -
                          static_cast<int64_t>(files.plan.text_offset / kMessageLineSize);
    if (moved != 0) {
      for (size_t k = 0; k < headers.size(); k += kMessageHeaderSize) {
        MessageHeader h;
        std::copy_n(headers.begin() + static_cast<std::ptrdiff_t>(k), kMessageHeaderSize, h.bytes.begin());
        h.Set(header::TextStart, Wrap32(h.Get(header::TextStart) + moved));
        h.Set(header::TextEnd, Wrap32(h.Get(header::TextEnd) + moved));
        std::copy(h.bytes.begin(), h.bytes.end(), headers.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    if (!AppendRecords(files.headers, files.plan.headers_size, files.plan.header_offset, headers, kMessageHeaderSize,
                       &at))
      FailOpen("Cannot write to Headers.dat.");
  }
  for (const PlannedPost& h : plans.posts) {
    if (!h.text.is_open()) continue;
    plat::CheckStop();
    if (env.Sync(h.text.handle) != plat::kOk) FailOpen("Cannot write to msgtext.dat.");
    if (env.Sync(h.headers.handle) != plat::kOk) FailOpen("Cannot write to Headers.dat.");
  }
  plans.posts.clear();
}

void MessageWriter::AddMessageLine(std::string_view line) {
  Parts& w = parts_;
  line = line.substr(0, 80);
  if (w.LineCount == 255) return;
  std::array<uint8_t, kMessageLineSize> rec{};
  plat::SetFieldText(rec.data(), 0, 80, line);
  w.Lines.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  ++w.LineCount;
}

namespace {

bool FileSize(plat::RecordFile& f, uint64_t* size) {
  plat::CheckStop();
  return plat::TheEnv().Size(f.handle, size) == plat::kOk;
}

bool Append(plat::RecordFile& f, uint64_t size, uint64_t offset, const std::string& bytes, uint32_t record,
            uint64_t* at) {
  return AppendRecords(f, size, offset, bytes, record, at) && plat::TheEnv().Sync(f.handle) == plat::kOk;
}

// Cuts both files back to their sizes before the post, each only where nothing but what the post
// may have written follows; a failure of that is left to the run's undo.
void CutBack(MessageWriter::Parts& w, const PostPlan& plan) {
  plat::Env& env = plat::TheEnv();
  auto cut = [&env](plat::RecordFile& f, uint64_t before, uint64_t end) {
    uint64_t size = 0;
    if (f.is_open() && env.Size(f.handle, &size) == plat::kOk && size > before && size <= end)
      env.Truncate(f.handle, before);
  };
  cut(w.Text, plan.text_size, plan.text_offset + plan.text.size());
  cut(w.Headers, plan.headers_size, plan.header_offset + plan.header.size());
}

}  // namespace

namespace {

// Ends the open message with the empty line that ends every message; false, with its files
// closed, for a message without lines, which leaves the base as it was.
bool EndMessage(MessageWriter::Parts& w) {
  if (w.LineCount == 0) {
    CloseWriterFiles(w);
    return false;
  }
  w.Lines.append(kMessageLineSize, '\0');
  ++w.LineCount;
  return true;
}

// The open message at the ends of both files as they are now, under a lock of both: a message
// that the host appended since this one was opened comes before it, never under it.
PostPlan PlanAtTheEnds(MessageWriter::Parts& w) {
  try {
    plat::Env& env = plat::TheEnv();
    plat::CheckStop();
    if (env.LockRange(w.Headers.handle, 0, 0) != plat::kOk || env.LockRange(w.Text.handle, 0, 0) != plat::kOk)
      FailOpen(w, "Cannot seek through file.");
    uint64_t headers = 0, lines = 0;
    if (!plat::RecordCount(w.Headers, &headers) || !plat::RecordCount(w.Text, &lines))
      FailOpen(w, "Cannot seek through file.");
    w.Headers.position = headers;
    w.FirstTextRecord = lines;
  } catch (...) {
    CloseWriterFiles(w);
    throw;
  }
  int32_t start = Wrap32(static_cast<int64_t>(w.FirstTextRecord));
  w.Header.Set(header::TextStart, start);
  w.Header.Set(header::TextEnd, Add32(start, w.LineCount));

  PostPlan plan;
  plan.kind = w.Kind;
  plan.headers_path = w.Headers.path;
  plan.text_path = w.Text.path;
  plan.header_offset = w.Headers.position * kMessageHeaderSize;
  plan.text_offset = w.FirstTextRecord * kMessageLineSize;
  plan.header.assign(reinterpret_cast<const char*>(w.Header.bytes.data()), w.Header.bytes.size());
  plan.text = std::move(w.Lines);
  w.Lines.clear();
  w.LineCount = 0;
  try {
    if (!FileSize(w.Headers, &plan.headers_size) || !FileSize(w.Text, &plan.text_size))
      FailOpen(w, "Cannot seek through file.");
  } catch (...) {
    CloseWriterFiles(w);
    throw;
  }
  return plan;
}

// The open message behind `first`, a planned message into the same files: its template is the
// header that `first` appends.
PostPlan PlanBehind(MessageWriter::Parts& w, const PostPlan& first) {
  if (first.headers_path != w.Headers.path || first.text_path != w.Text.path) {
    CloseWriterFiles(w);
    FailOpen(w, "Cannot seek through file.");
  }
  uint64_t headers = (first.header_offset + first.header.size()) / kMessageHeaderSize;
  uint64_t lines = (first.text_offset + first.text.size()) / kMessageLineSize;
  CloseWriterFiles(w);
  std::copy(first.header.begin(), first.header.end(), w.Header.bytes.begin());
  SetMessageFields(w, w.Header);
  int32_t start = Wrap32(static_cast<int64_t>(lines));
  w.Header.Set(header::TextStart, start);
  w.Header.Set(header::TextEnd, Add32(start, w.LineCount));
  PostPlan plan;
  plan.kind = w.Kind;
  plan.headers_path = first.headers_path;
  plan.text_path = first.text_path;
  plan.headers_size = first.header_offset + first.header.size();
  plan.text_size = first.text_offset + first.text.size();
  plan.header_offset = headers * kMessageHeaderSize;
  plan.text_offset = lines * kMessageLineSize;
  plan.header.assign(reinterpret_cast<const char*>(w.Header.bytes.data()), w.Header.bytes.size());
  plan.text = std::move(w.Lines);
  w = MessageWriter::Parts{};
  return plan;
}

}  // namespace

bool MessageWriter::PlanMessage(PostPlans& plans) {
  Parts& w = parts_;
  if (!EndMessage(w)) return false;
  auto behind = std::find_if(plans.posts.begin(), plans.posts.end(), [&w](const PlannedPost& h) {
    return h.text.is_open() && (h.plan.headers_path == w.Headers.path || h.plan.text_path == w.Text.path);
  });
  PlannedPost planned;
  if (behind != plans.posts.end()) {
    planned.files = static_cast<size_t>(behind - plans.posts.begin());
    planned.plan = PlanBehind(w, behind->plan);
  } else {
    planned.plan = PlanAtTheEnds(w);
    planned.headers = w.Headers;
    planned.text = w.Text;
    planned.files = plans.posts.size();
    w.Headers = plat::RecordFile{};
    w.Text = plat::RecordFile{};
  }
  plans.posts.push_back(std::move(planned));
  return true;
}

void MessageWriter::CloseMessage() {
  Parts& w = parts_;
  if (!EndMessage(w)) return;
  PostPlan plan = PlanAtTheEnds(w);
  try {
    uint64_t at = 0;
    if (!Append(w.Text, plan.text_size, plan.text_offset, plan.text, kMessageLineSize, &at)) {
      CutBack(w, plan);
      FailOpen(w, "Cannot write to msgtext.dat.");
    }
    if (at != plan.text_offset) {
      // Behind what another program appended since the plan: the header counts from there.
      const int32_t landed = Wrap32(static_cast<int64_t>(at / kMessageLineSize));
      w.Header.Set(header::TextStart, landed);
      w.Header.Set(header::TextEnd, Add32(landed, static_cast<int32_t>(plan.text.size() / kMessageLineSize)));
      plan.header.assign(reinterpret_cast<const char*>(w.Header.bytes.data()), w.Header.bytes.size());
    }
    if (!Append(w.Headers, plan.headers_size, plan.header_offset, plan.header, kMessageHeaderSize, &at)) {
      CutBack(w, plan);
      FailOpen(w, "Cannot write to Headers.dat.");
    }
  } catch (...) {
    CloseWriterFiles(w);
    throw;
  }
  // Both appends are synced: a failing close loses nothing.
  plat::CloseQuietly(w.Headers);
  plat::CloseQuietly(w.Text);
}

}  // namespace lumi
