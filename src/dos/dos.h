// DOS file semantics over the Env: a pending I/O result, files of fixed-size records, text files read
// line by line, and the name lookup of files that came from a DOS drive.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/env.h"

namespace plat {

// The pending I/O result: a failed operation leaves its DOS code behind, later operations still run,
// and the code stays until a check takes it. Taking it clears it.
int IoResult();
void SetIoResult(int code);
// Whether a result is pending, without taking it: for the end-of-file tests, which answer a truth
// value and leave a failure behind.
bool IoPending();
// For the callers of the host's procedures that go on where those ended (a start of lumitor that
// returns to its caller, the viewer and the preview that run the procedures inside them): what
// the procedures left pending belonged to them, and is dropped so that the next start begins
// with none.
void ForgetEndedIoResult();

// Ends the program with plat::Stopped when a stop signal has arrived: every file operation here
// asks first, so a run stops at its next I/O step. While a StopHold lives (an undo that must not be
// cut short), signals stay recorded and nothing stops.
void CheckStop();
struct StopHold {
  StopHold();
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;
};

// The BBS folder's lock: every start that writes holds it on this file in the current folder, which
// is created when missing and never removed.
inline constexpr std::string_view kLockFile = "lumitor.lck";
// kOk with the handle that holds the lock until it is closed, kAccessDenied while another start
// holds it, or the code of the failure to create the file.
int LockBbsFolder(Handle* h);
// After a lock that answered kWriteProtected: a lock file at `lock_path` that is there but cannot
// be opened belongs to another account, whose runs the lock keeps apart from this one's, so the
// start is refused with this line, which names the owner and the account to run `program` as.
// "" when nothing is at the name (a folder where none can be made, which is not written either).
std::string ForeignLockLine(const std::string& lock_path, std::string_view program);
// The line that a start refused by the lock writes.
inline constexpr std::string_view kLockedText = "Another lumitor is running in this folder.";

// Finds a file named without a path in the current folder, or a path given relative to it: an exact
// match first, otherwise the one name that matches without regard to case. Returns the host path to
// use; for a name that does not exist, the path as given.
std::string LocalPath(std::string_view name);
// The name of the entry of folder `dir` that `name` stands for: the exact name first, otherwise the
// first name in sorted order that matches it without regard to the case of A to Z, as given or as
// `also` (another spelling of it, such as its UTF-8 form). nullopt when there is none.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name, std::string_view also = {});

// A file of fixed-size records, opened with DOS semantics. The position counts records.
struct RecordFile {
  Handle handle = -1;
  uint32_t record_size = 1;
  uint64_t position = 0;
  std::string path;
  bool is_open() const { return handle >= 0; }
};

// Opens an existing file for reading and writing (or reading only). Sets the pending result and
// answers false on failure.
bool OpenRecordFile(RecordFile& f, const std::string& host_path, uint32_t record_size, bool write = true);
// Reads one whole record at the position and moves on; a short read leaves code 100.
bool ReadRecord(RecordFile& f, void* record);
// Reads up to `count` records; *got tells how many whole records arrived. A short read leaves 100.
bool ReadRecords(RecordFile& f, void* records, uint32_t count, uint32_t* got);
bool WriteRecord(RecordFile& f, const void* record);
// Writes `count` whole records from the position on in one write and moves behind them.
bool WriteRecords(RecordFile& f, const void* records, uint32_t count);
bool SeekRecord(RecordFile& f, uint64_t record);
// The file size in whole records; a trailing partial record does not count.
bool RecordCount(RecordFile& f, uint64_t* count);
// True when the position is at or behind the last whole record.
bool AtEnd(RecordFile& f);
bool CloseFile(RecordFile& f);
// Closes a file whose close can lose nothing (it was only read, its writes are synced, or the run
// fails anyway) through the Env, leaving no pending result; a file not open stays so.
void CloseQuietly(RecordFile& f);

// A text file read line by line. CR LF or LF ends a line; Ctrl-Z ends the file.
struct TextFile {
  Handle handle = -1;
  std::string path;
  uint64_t offset = 0;  // of the next byte to read from the file
  std::string buffer;   // bytes read ahead
  size_t pos = 0;       // of the next unread byte in the buffer
  bool eof = false;     // Ctrl-Z or the end of the file reached
  bool whole = true;    // the buffer starts at the file's first byte: with `eof`, it holds all of it
  // Stamp of the last read into the buffer (0 = none): never the same twice for this object, also
  // across its openings, so that what was learnt of one reading is known to be stale.
  uint64_t fill = 0;
  uint64_t fills = 0;   // the reads into the buffer since the object was made
  std::string cut;      // the kept part of the last line that was cut to its capacity
  bool is_open() const { return handle >= 0; }
};

bool OpenTextFile(TextFile& f, const std::string& host_path);
bool RewindText(TextFile& f);
// Reads the next line without its line end; at the end of the file an empty line. A line longer
// than `capacity` bytes gives its first `capacity` bytes, and the rest of it is skipped without
// being kept, so a file without line ends costs no more memory than a piece of it.
bool ReadLine(TextFile& f, std::string* line, size_t capacity = 255);
// The same line, left where it lies: `*line` views the file's buffer (a line cut to its capacity:
// a copy of its kept part) until the next call on the file. A list of millions of lines is read
// without copying each.
bool ReadLineView(TextFile& f, std::string_view* line, size_t capacity = 255);
bool TextEof(TextFile& f);
namespace detail {
// Bit i is set when p[i] is a line feed, for the 64 bytes from p.
inline uint64_t LineFeeds64(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * k);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= uint64_t{p[i] == '\n'} << i;
  return bits;
#endif
}
}  // namespace detail

// Shows every line from the position to the end, in the file's order and as EachLineView would,
// the lines that the buffer holds whole in runs: `run(buffer, begin, end)` is shown the bytes
// buffer[begin, end), one or more whole lines, each ended by its line feed (a CR before it belongs
// to the line, which a line longer than `capacity` also keeps: `run` cuts them itself); the rest
// of `buffer` may be read but holds no line of the run. `line(view)` is shown each other line, as
// ReadLineView gives it: one that the buffer does not hold whole, or the empty rest of the file.
// Neither may use the file. False on a failed read or end-of-file test, its code pending.
template <class Run, class Line>
bool EachLineRun(TextFile& f, Run run, Line line, size_t capacity = 255) {
  if (IoPending()) return false;
  for (;;) {
    const std::string_view buffer = f.buffer;
    const size_t pos = f.pos;
    const void* last = pos < buffer.size() ? memrchr(buffer.data() + pos, '\n', buffer.size() - pos) : nullptr;
    const size_t end = last == nullptr ? pos : static_cast<size_t>(static_cast<const char*>(last) - buffer.data()) + 1;
    if (end > pos) run(buffer, pos, end);
    f.pos = end;
    if (end == pos || f.pos < f.buffer.size()) {
      // A line is due whose end the buffer does not hold: it is read on.
      std::string_view view;
      if (!ReadLineView(f, &view, capacity)) return false;
      line(view);
    }
    // Unread bytes in the buffer: TextEof would answer false without reading.
    if (f.pos < f.buffer.size()) continue;
    const bool at_end = TextEof(f);
    if (IoPending()) return false;
    if (at_end) return true;
  }
}

// Shows `seen(line)` every line from the position to the end, each as ReadLineView gives it, and
// the first before the end is tested (so that an empty rest is one empty line), as a loop of
// ReadLineView and TextEof would. `seen` must not use the file. The lines that the buffer holds
// whole are taken from it 64 bytes at a time, each line end found as a bit of one comparison: a
// list of millions of lines costs a few instructions a line. False on a failed read or end-of-file
// test, its code pending.
template <class Fn>
bool EachLineView(TextFile& f, Fn seen, size_t capacity = 255) {
  const auto run = [&seen, capacity](std::string_view buffer, size_t begin, size_t end) {
    const char* const base = buffer.data();
    size_t pos = begin;
    const auto show = [&](size_t nl) {
      size_t length = nl - pos;
      if (length > 0 && base[nl - 1] == '\r') --length;
      seen(std::string_view(base + pos, length < capacity ? length : capacity));
      pos = nl + 1;
    };
    size_t block = begin;
    for (; block + 64 <= end; block += 64) {
      for (uint64_t bits = detail::LineFeeds64(base + block); bits != 0; bits &= bits - 1)
        show(block + static_cast<size_t>(__builtin_ctzll(bits)));
    }
    for (const void* found; block < end && (found = std::memchr(base + block, '\n', end - block)) != nullptr;) {
      const size_t nl = static_cast<size_t>(static_cast<const char*>(found) - base);
      show(nl);
      block = nl + 1;
    }
  };
  return EachLineRun(f, run, seen, capacity);
}
bool CloseText(TextFile& f);
// As CloseQuietly of a record file: closes a text file through the Env, leaving no pending result.
void CloseQuietly(TextFile& f);

}  // namespace plat
