#include "dos/dos.h"

#include <algorithm>
#include <cstring>

#include "term/text.h"

namespace plat {

namespace {

int g_io_result = 0;
int g_stops_held = 0;

bool Fail(int code) {
  g_io_result = code;
  return false;
}

bool Check(int code) { return code == kOk ? true : Fail(code); }

}  // namespace

void CheckStop() {
  if (g_stops_held > 0) return;
  if (int sig = TheEnv().StopSignal()) throw Stopped{sig};
}

StopHold::StopHold() { ++g_stops_held; }
StopHold::~StopHold() { --g_stops_held; }

int LockBbsFolder(Handle* h) { return TheEnv().LockFolderFile(std::string(kLockFile), h); }

std::string ForeignLockLine(const std::string& lock_path, std::string_view program) {
  Env& env = TheEnv();
  EntryInfo info;
  if (env.Inspect(lock_path, &info) != kOk) return "";
  std::string owner = "user " + std::to_string(info.uid);
  if (info.uid == env.UserId())
    return EscapedText(lock_path) + " cannot be opened by its owner, this user; check its mode, and start again.";
  return EscapedText(lock_path) + " belongs to " + owner + ", and this user cannot open it: run " + std::string(program) +
         " as " + owner + ".";
}

int IoResult() {
  int code = g_io_result;
  g_io_result = 0;
  return code;
}

void SetIoResult(int code) { g_io_result = code; }

bool IoPending() { return g_io_result != 0; }

void ForgetEndedIoResult() { g_io_result = 0; }

std::optional<std::string> FindEntry(const std::string& dir, std::string_view name, std::string_view also) {
  Env& env = TheEnv();
  if (env.Exists(dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name))) return std::string(name);
  std::vector<DirEntry> entries;
  if (env.ListDir(dir, &entries) != kOk) return std::nullopt;
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& e : entries)
    if (SameNoCase(e.name, name) || (!also.empty() && SameNoCase(e.name, also))) return e.name;
  return std::nullopt;
}

std::string LocalPath(std::string_view name) {
  std::string given(name);
  if (given.empty()) return given;
  std::string dir = ".";
  std::string base = given;
  if (auto slash = given.rfind('/'); slash != std::string::npos) {
    dir = given.substr(0, slash);
    if (dir.empty()) dir = "/";
    base = given.substr(slash + 1);
  }
  auto entry = FindEntry(dir, base);
  if (!entry) return given;
  return dir == "." ? *entry : (dir == "/" ? "/" : dir + "/") + *entry;
}

bool OpenRecordFile(RecordFile& f, const std::string& host_path, uint32_t record_size, bool write) {
  f = RecordFile{};
  f.record_size = record_size;
  f.path = LocalPath(host_path);
  CheckStop();
  return Check(TheEnv().Open(f.path, write, &f.handle)) || (f.handle = -1, false);
}

bool ReadRecords(RecordFile& f, void* records, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!f.is_open()) return Fail(kFileNotOpen);
  CheckStop();
  size_t want = size_t{count} * f.record_size;
  size_t n = 0;
  if (!Check(TheEnv().ReadAt(f.handle, f.position * f.record_size, records, want, &n))) return false;
  *got = static_cast<uint32_t>(n / f.record_size);
  f.position += *got;
  return n == want ? true : Fail(kDiskRead);
}

bool ReadRecord(RecordFile& f, void* record) {
  uint32_t got = 0;
  return ReadRecords(f, record, 1, &got);
}

bool WriteRecord(RecordFile& f, const void* record) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  CheckStop();
  if (!Check(TheEnv().WriteAt(f.handle, f.position * f.record_size, record, f.record_size))) return false;
  ++f.position;
  return true;
}

bool WriteRecords(RecordFile& f, const void* records, uint32_t count) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  CheckStop();
  if (!Check(TheEnv().WriteAt(f.handle, f.position * f.record_size, records, size_t{count} * f.record_size)))
    return false;
  f.position += count;
  return true;
}

bool RecordCount(RecordFile& f, uint64_t* count) {
  *count = 0;
  if (!f.is_open()) return Fail(kFileNotOpen);
  uint64_t size = 0;
  if (!Check(TheEnv().Size(f.handle, &size))) return false;
  *count = size / f.record_size;
  return true;
}

bool SeekRecord(RecordFile& f, uint64_t record) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  // The position only ever moves over records that were there, so a step back needs no size.
  if (record <= f.position) {
    f.position = record;
    return true;
  }
  uint64_t count = 0;
  if (!RecordCount(f, &count)) return false;
  // DOS refuses a seek beyond the end of a file that is open for reading.
  if (record > count) return Fail(kDiskRead);
  f.position = record;
  return true;
}

bool AtEnd(RecordFile& f) {
  uint64_t count = 0;
  if (!RecordCount(f, &count)) return true;
  return f.position >= count;
}

bool CloseFile(RecordFile& f) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  int code = TheEnv().Close(f.handle);
  f.handle = -1;
  return Check(code);
}

void CloseQuietly(RecordFile& f) {
  if (!f.is_open()) return;
  TheEnv().Close(f.handle);
  f.handle = -1;
}

// ---- Text files.

namespace {

// Text files are read in large pieces straight into the line buffer: a list of a few hundred names
// costs one read, and a list of any length a read for every 64 KiB of it.
constexpr size_t kTextChunk = 65536;

// Reads the next piece of the file behind what the buffer holds, first dropping what was taken.
bool ReadChunk(TextFile& f) {
  if (f.pos > 0) f.whole = false;
  f.buffer.erase(0, f.pos);
  f.pos = 0;
  size_t had = f.buffer.size();
  f.buffer.resize(had + kTextChunk);
  size_t got = 0;
  int code = TheEnv().ReadAt(f.handle, f.offset, f.buffer.data() + had, kTextChunk, &got);
  f.buffer.resize(had + got);
  f.fill = ++f.fills;
  if (!Check(code)) return false;
  f.offset += got;
  if (auto z = f.buffer.find('\x1a', had); z != std::string::npos) {
    f.buffer.resize(z);
    f.eof = true;
  }
  if (got < kTextChunk) f.eof = true;
  return true;
}

// Makes sure the unread part of the buffer holds a line end, the file's end or more than `limit`
// bytes; answers false on a read failure. Lines are taken from the buffer by moving `pos`; what was
// taken is dropped only when more is read, so a line costs no copying of the rest.
bool FillLine(TextFile& f, size_t limit) {
  size_t scanned = f.pos;
  while (!f.eof && f.buffer.size() - f.pos <= limit && f.buffer.find('\n', scanned) == std::string::npos) {
    CheckStop();
    scanned = f.buffer.size() - f.pos;
    if (!ReadChunk(f)) return false;
  }
  return true;
}

// Moves past the next line end, or to the file's end, keeping no more than a piece of the file.
bool SkipLine(TextFile& f) {
  for (;;) {
    if (size_t nl = f.buffer.find('\n', f.pos); nl != std::string::npos) {
      f.pos = nl + 1;
      return true;
    }
    f.pos = f.buffer.size();
    if (f.eof) return true;
    if (!ReadChunk(f)) return false;
  }
}

}  // namespace

bool OpenTextFile(TextFile& f, const std::string& host_path) {
  const uint64_t fills = f.fills;
  f = TextFile{};
  f.fills = fills;
  f.path = LocalPath(host_path);
  return Check(TheEnv().Open(f.path, false, &f.handle)) || (f.handle = -1, false);
}

bool RewindText(TextFile& f) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  // A file that was read to its end in one piece is read again from memory.
  f.pos = 0;
  if (f.eof && f.whole) return true;
  f.whole = true;
  f.offset = 0;
  f.buffer.clear();
  f.eof = false;
  return true;
}

bool ReadLineView(TextFile& f, std::string_view* line, size_t capacity) {
  *line = {};
  if (!f.is_open()) return Fail(kFileNotOpen);
  // One byte more than the line may keep: a CR that ends it is not counted.
  if (!FillLine(f, capacity + 1)) return false;
  size_t nl = f.buffer.find('\n', f.pos);
  if (nl == std::string::npos && !f.eof) {
    // Longer than the line may be: its first bytes, the rest skipped unread into the line.
    f.cut.assign(f.buffer, f.pos, capacity);
    f.pos += capacity;
    *line = f.cut;
    return SkipLine(f);
  }
  size_t end = nl == std::string::npos ? f.buffer.size() : nl;
  size_t length = end - f.pos;
  if (length > 0 && f.buffer[end - 1] == '\r') --length;
  *line = std::string_view(f.buffer).substr(f.pos, std::min(length, capacity));
  f.pos = nl == std::string::npos ? end : nl + 1;
  return true;
}

bool ReadLine(TextFile& f, std::string* line, size_t capacity) {
  std::string_view view;
  bool ok = ReadLineView(f, &view, capacity);
  line->assign(view);
  return ok;
}

bool TextEof(TextFile& f) {
  if (!f.is_open()) return true;
  if (f.pos < f.buffer.size()) return false;
  if (!f.eof && !FillLine(f, 0)) return true;
  return f.pos >= f.buffer.size() && f.eof;
}

bool CloseText(TextFile& f) {
  if (!f.is_open()) return Fail(kFileNotOpen);
  int code = TheEnv().Close(f.handle);
  f.handle = -1;
  return Check(code);
}

void CloseQuietly(TextFile& f) {
  if (!f.is_open()) return;
  TheEnv().Close(f.handle);
  f.handle = -1;
}

}  // namespace plat
