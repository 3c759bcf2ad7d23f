#include "journal/journal.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "console/io_errors.h"
#include "console/output.h"
#include "os/byte_io.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "os/env.h"
#include "dos/pstring.h"
#include "term/text.h"

namespace lumi {

namespace {

constexpr uint8_t kBegin = 1, kRestore = 2, kTakeBack = 3, kCutBack = 4, kRemove = 5, kRenameBack = 6, kNote = 7,
                  kPatched = 8, kTakenBack = 9, kCutOwn = 10, kCutAppended = 11;
constexpr uint8_t kVersion = 2;
// lumitor.kpt keeps the frame and kind that it has always had.
constexpr uint8_t kKeptKind = 6, kKeptVersion = 1;
constexpr size_t kFrame = 8;  // magic, kind, version, payload length
// Files are compared and written back in pieces of this size, so that a patch writes only what
// changed, and never one system call per record.
constexpr uint64_t kPatchPiece = 256 * 1024;

// ---- Encoding.
using Out = plat::ByteWriter;

std::string Frame(uint8_t kind, const std::string& payload, uint8_t version = kVersion) {
  Out o;
  o.U8('L');
  o.U8('J');
  o.U8(kind);
  o.U8(version);
  o.U32(static_cast<uint32_t>(payload.size()));
  o.b += payload;
  o.U32(Crc32(o.b));
  return o.b;
}

struct Encoder {
  std::string operator()(const RestoreBytes& r) const {
    Out o;
    o.Str(r.path);
    o.U64(r.offset);
    o.U32(r.stride);
    o.U64(r.count);
    o.U8(static_cast<uint8_t>(r.fields.size()));
    for (const FieldSpan& f : r.fields) {
      o.U32(f.offset);
      o.U32(f.length);
    }
    o.b += r.bytes;
    return Frame(kRestore, o.b);
  }
  std::string operator()(const TakeBack& t) const {
    Out o;
    o.Str(t.path);
    o.U64(t.offset);
    o.U32(t.before);
    o.U32(t.added);
    o.U64(t.witness);
    o.Str(t.witness_before);
    o.Str(t.witness_after);
    return Frame(kTakeBack, o.b);
  }
  std::string operator()(const CutBack& c) const {
    Out o;
    o.U8(c.mark);
    o.U8(static_cast<uint8_t>(c.files.size()));
    // The bytes that the run writes go along, so that the undo knows its own: a group whose bytes
    // are not all there (an entry of an earlier run's) keeps the older kind.
    bool own = std::all_of(c.files.begin(), c.files.end(), [](const CutFile& f) { return f.bytes.size() == f.end - f.from; });
    for (const CutFile& f : c.files) {
      o.Str(f.path);
      o.U64(f.length);
      o.U64(f.from);
      o.U64(f.end);
      o.U32(f.crc);
      if (own) {
        o.U32(static_cast<uint32_t>(f.bytes.size()));
        o.b += f.bytes;
      }
      if (own && c.appended) {
        o.U8(static_cast<uint8_t>(f.numbers.size()));
        for (const LandedNumber& n : f.numbers) {
          o.U32(n.at);
          o.U8(n.file);
          o.U32(n.unit);
        }
      }
    }
    return Frame(!own ? kCutBack : c.appended ? kCutAppended : kCutOwn, o.b);
  }
  std::string operator()(const RemoveFile& r) const {
    Out o;
    o.Str(r.path);
    return Frame(kRemove, o.b);
  }
  std::string operator()(const RenameBack& r) const {
    Out o;
    o.Str(r.staged);
    o.Str(r.target);
    o.Str(r.backup);
    o.U8(r.had_old ? 1 : 0);
    return Frame(kRenameBack, o.b);
  }
  std::string operator()(const JournalNote& n) const {
    Out o;
    o.Str(n.tag);
    o.U32(static_cast<uint32_t>(n.bytes.size()));
    o.b += n.bytes;
    return Frame(kNote, o.b);
  }
};

// ---- Decoding; every read past the end marks the reader bad.
using In = plat::ByteReader;

// The next whole, checked entry at `at`: its kind, version and payload; false at a torn or failing
// one.
bool NextEntry(std::string_view bytes, size_t* at, uint8_t* kind, uint8_t* version, std::string_view* payload) {
  std::string_view rest = bytes.substr(std::min(*at, bytes.size()));
  if (rest.size() < kFrame + 4 || rest[0] != 'L' || rest[1] != 'J') return false;
  In head{rest.substr(4, 4)};
  uint64_t len = head.U32();
  if (rest.size() - kFrame - 4 < len) return false;
  In crc{rest.substr(kFrame + len, 4)};
  if (crc.U32() != Crc32(rest.substr(0, kFrame + len))) return false;
  *kind = static_cast<uint8_t>(rest[2]);
  *version = static_cast<uint8_t>(rest[3]);
  *payload = rest.substr(kFrame, len);
  *at += kFrame + len + 4;
  return true;
}

// A file's length or offset as no file may have it: beyond what a signed 64-bit size holds.
constexpr uint64_t kMaxOffset = uint64_t{1} << 62;
// The most bytes that one restore may span (users.dat of eight million records spans 2.5 GB), and
// that one cut back may find as the run's own (a message is some 20 KB).
constexpr uint64_t kMaxRestoreSpan = uint64_t{1} << 32;
constexpr uint64_t kMaxCutBytes = kMaxJournalSize;
constexpr size_t kMaxWitness = 64;

// Decodes one operation; false for an entry that no lumitor writes. Every count is checked against
// the bytes that are there before any room is taken for it, never multiplied first.
bool DecodeOp(uint8_t kind, std::string_view payload, JournalOp* op) {
  In e{payload};
  switch (kind) {
    case kRestore: {
      RestoreBytes r;
      r.path = e.Str();
      r.offset = e.U64();
      r.stride = e.U32();
      r.count = e.U64();
      uint8_t fields = e.U8();
      uint64_t width = 0;
      for (uint8_t i = 0; i < fields && e.ok; ++i) {
        FieldSpan f{e.U32(), e.U32()};
        if (uint64_t{f.offset} + f.length > r.stride) return false;
        width += f.length;
        r.fields.push_back(f);
      }
      if (!e.ok || r.stride == 0 || width == 0 || r.offset > kMaxOffset || r.count > kMaxRestoreSpan / r.stride)
        return false;
      if (r.count > (payload.size() - e.at) / width || r.count * width != payload.size() - e.at) return false;
      r.bytes.assign(payload.substr(e.at));
      *op = std::move(r);
      return true;
    }
    case kTakeBack: {
      TakeBack t;
      t.path = e.Str();
      t.offset = e.U64();
      t.before = e.U32();
      t.added = e.U32();
      t.witness = e.U64();
      t.witness_before = e.Str();
      t.witness_after = e.Str();
      if (!e.ok || e.at != payload.size() || t.offset > kMaxOffset || t.witness > kMaxOffset ||
          t.witness_before.size() != t.witness_after.size() || t.witness_before.size() > kMaxWitness)
        return false;
      *op = std::move(t);
      return true;
    }
    case kCutBack:
    case kCutOwn:
    case kCutAppended: {
      CutBack c;
      c.mark = e.U8();
      c.appended = kind == kCutAppended;
      uint8_t files = e.U8();
      for (uint8_t i = 0; i < files && e.ok; ++i) {
        CutFile f;
        f.path = e.Str();
        f.length = e.U64();
        f.from = e.U64();
        f.end = e.U64();
        f.crc = e.U32();
        if (f.from > f.length || f.end < f.from || f.end > kMaxOffset || f.end - f.from > kMaxCutBytes) return false;
        if (kind != kCutBack) {
          uint32_t n = e.U32();
          if (!e.ok || n != f.end - f.from || n > payload.size() - e.at) return false;
          f.bytes.assign(payload.substr(e.at, n));
          e.at += n;
        }
        // Each number lies in the file's bytes and counts the records of a file before it.
        for (uint8_t k = 0, count = c.appended ? e.U8() : uint8_t{0}; k < count && e.ok; ++k) {
          LandedNumber n{e.U32(), e.U8(), e.U32()};
          if (!e.ok || n.file >= i || n.unit == 0 || uint64_t{n.at} + 4 > f.bytes.size()) return false;
          f.numbers.push_back(n);
        }
        c.files.push_back(std::move(f));
      }
      if (!e.ok || (kind != kCutBack && e.at != payload.size())) return false;
      *op = std::move(c);
      return true;
    }
    case kRemove: {
      RemoveFile r{e.Str()};
      if (!e.ok) return false;
      *op = std::move(r);
      return true;
    }
    case kRenameBack: {
      RenameBack r;
      r.staged = e.Str();
      r.target = e.Str();
      r.backup = e.Str();
      r.had_old = e.U8() != 0;
      if (!e.ok) return false;
      *op = std::move(r);
      return true;
    }
    case kNote: {
      JournalNote n;
      n.tag = e.Str();
      uint32_t len = e.U32();
      if (!e.ok || len != payload.size() - e.at) return false;
      n.bytes.assign(payload.substr(e.at));
      *op = std::move(n);
      return true;
    }
    default:
      return false;
  }
}

[[noreturn]] void JournalFails() {
  // A run that cannot write what it must ends with the code of a failed write.
  std::string line = "Cannot write " + std::string(kJournalFile) + ".";
  std::string cause = CreateCauseLine(std::string(kJournalFile));
  if (cause.empty()) FatalLines(5, {line});
  FatalLines(5, {line, cause});
}


// ---- lumitor's own files, each opened once: what is checked is the open file, and that same
// handle is locked and read.
// What refuses one of lumitor's own files, as the open file's facts tell it: "" when it is a plain
// file of the running user's that no other user may write. Root too takes only its own.
std::string Distrust(const std::string& path, const plat::EntryInfo& info) {
  std::string owner = "user " + std::to_string(info.uid);
  if (info.kind != plat::EntryKind::File)
    return path + " is no plain file (" + owner + "); remove it if no lumitor is running, and start again.";
  if (info.uid != plat::TheEnv().UserId())
    return path + " belongs to " + owner + ", not to this user; check it, remove it, and start again.";
  if ((info.mode & 022) != 0)
    return path + " of " + owner + " may be written by other users; check it, remove it, and start again.";
  return "";
}

// Opens one of lumitor's own files for reading and checks it on that handle: kOk with *h open,
// kFileNotFound (or kPathNotFound) when nothing has the name, and otherwise kAccessDenied with
// *refusal, the handle closed.
plat::Status OpenTrusted(const std::string& path, plat::Handle* h, plat::EntryInfo* info) {
  plat::Env& env = plat::TheEnv();
  int code = env.OpenOwn(path, false, h, info);
  if (code == plat::kFileNotFound || code == plat::kPathNotFound) return plat::Status::Code(code);
  if (code != plat::kOk && info->inode == 0) {
    // Not opened at all: its owner, as the name shows it, is only for the line.
    plat::EntryInfo named;
    if (env.Inspect(path, &named) == plat::kOk && named.uid != env.UserId()) *info = named;
    else return plat::Refused(path + " cannot be opened; check it, remove it, and start again.");
  }
  std::string refusal = Distrust(path, *info);
  if (code == plat::kOk && refusal.empty()) return {};
  if (*h >= 0) env.Close(*h);
  *h = -1;
  return plat::Status(plat::kAccessDenied, std::move(refusal));
}

// A read of all `n` bytes at `at`: a file that holds fewer fails as a read.
int ReadWhole(plat::Handle h, uint64_t at, void* buf, size_t n) {
  size_t got = 0;
  const int code = plat::TheEnv().ReadAt(h, at, buf, n, &got);
  return code != plat::kOk ? code : got == n ? plat::kOk : plat::kDiskRead;
}

// Reads a whole open file of at most `max` bytes; a bigger one is not read at all.
bool ReadHandle(plat::Handle h, std::string* bytes, uint64_t max) {
  uint64_t size = 0;
  bool ok = plat::TheEnv().Size(h, &size) == plat::kOk && size <= max;
  if (ok) {
    bytes->resize(size);
    ok = ReadWhole(h, 0, bytes->data(), bytes->size()) == plat::kOk;
  }
  return ok;
}

// Reads one of lumitor's own files, trusted as OwnFileTrusted trusts it, of at most `max` bytes.
bool ReadAll(const std::string& path, std::string* bytes, uint64_t max = kMaxJournalSize) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  plat::EntryInfo info;
  if (!OpenTrusted(path, &h, &info).ok()) return false;
  bool ok = ReadHandle(h, bytes, max);
  env.Close(h);
  return ok;
}

plat::Status RemoveIfThere(const std::string& path) {
  plat::Env& env = plat::TheEnv();
  return plat::Status::Code(env.Exists(path) ? env.Remove(path) : plat::kOk);
}

// What a recovery that goes on past a failed step answers: the code of the first step that
// failed, with no cause (the caller's line says what it means).
class FirstFailure {
 public:
  void Keep(int code) {
    if (code_ == plat::kOk) code_ = code;
  }
  void Keep(const plat::Status& s) { Keep(s.code()); }
  bool ok() const { return code_ == plat::kOk; }
  plat::Status status() const { return plat::Status::Code(code_); }

 private:
  int code_ = plat::kOk;
};

// The bytes [from, to) of a file that its restores may touch.
void PatchRange(const JournalOp& op, uint64_t* from, uint64_t* to) {
  if (const auto* r = std::get_if<RestoreBytes>(&op)) {
    *from = std::min(*from, r->offset);
    *to = std::max(*to, r->offset + r->count * r->stride);
  }
}

// The bytes of a file that is being patched, read and written back in pieces of kPatchPiece: only
// the pieces that a patch touches are read, and only those that change are written, so that
// patches far apart (in a file that may be sparse and huge) never take memory for what lies
// between them. At most kHeldPieces are held; more are written back as they come.
class PatchedFile {
 public:
  PatchedFile(plat::Handle h, uint64_t size) : h_(h), size_(size) {}

  // Whether [at, at + n) lies inside the file.
  bool Holds(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
  // Answers the code of the first read or write of the file that failed, kOk when none did.
  int Put(uint64_t at, const char* in, size_t n) {
    for (size_t i = 0; code_ == plat::kOk && i < n;) {
      Piece* piece = Load((at + i) / kPatchPiece);
      if (piece == nullptr) return code_;
      uint64_t in_piece = (at + i) % kPatchPiece;
      for (; i < n && in_piece < piece->after.size(); ++i, ++in_piece) piece->after[in_piece] = in[i];
    }
    return code_;
  }
  // Writes back what changed in every held piece, from its first changed byte to its last, so that
  // no byte outside the patches' own range (and their record lock) is written; *wrote says whether
  // anything was written.
  int Flush(bool* wrote) {
    for (auto& [index, piece] : pieces_) {
      if (code_ != plat::kOk || piece.after == piece.before) continue;
      auto diff = std::mismatch(piece.after.begin(), piece.after.end(), piece.before.begin());
      size_t first = static_cast<size_t>(diff.first - piece.after.begin());
      auto rdiff = std::mismatch(piece.after.rbegin(), piece.after.rend(), piece.before.rbegin());
      size_t last = piece.after.size() - static_cast<size_t>(rdiff.first - piece.after.rbegin());
      code_ = plat::TheEnv().WriteAt(h_, index * kPatchPiece + first, piece.after.data() + first, last - first);
      *wrote = true;
    }
    pieces_.clear();
    return code_;
  }

 private:
  static constexpr size_t kHeldPieces = 64;
  struct Piece {
    std::string before, after;
  };

  Piece* Load(uint64_t index) {
    auto it = pieces_.find(index);
    if (it != pieces_.end()) return &it->second;
    bool wrote = false;
    if (pieces_.size() >= kHeldPieces && Flush(&wrote) != plat::kOk) return nullptr;
    uint64_t at = index * kPatchPiece;
    Piece piece;
    piece.before.resize(std::min<uint64_t>(kPatchPiece, size_ - at));
    code_ = ReadWhole(h_, at, piece.before.data(), piece.before.size());
    if (code_ != plat::kOk) return nullptr;
    piece.after = piece.before;
    return &pieces_.emplace(index, std::move(piece)).first->second;
  }

  plat::Handle h_;
  uint64_t size_;
  int code_ = plat::kOk;
  std::map<uint64_t, Piece> pieces_;
};

// Makes the restores of one file on `file`, last entry first; answers the code of the file's read
// or write that failed.
int ApplyRestores(const std::vector<const JournalOp*>& patches, PatchedFile* file) {
  int code = plat::kOk;
  for (auto it = patches.rbegin(); code == plat::kOk && it != patches.rend(); ++it) {
    const auto& r = std::get<RestoreBytes>(**it);
    size_t from = 0;
    for (uint64_t n = 0; code == plat::kOk && n < r.count; ++n) {
      uint64_t block = r.offset + n * r.stride;
      // Only a block that the file still holds whole is put back.
      bool whole = file->Holds(block, r.stride);
      for (const FieldSpan& f : r.fields) {
        if (whole && code == plat::kOk) code = file->Put(block + f.offset, r.bytes.data() + from, f.length);
        from += f.length;
      }
    }
  }
  return code;
}

// Takes back one addition, under a record lock of the bytes from the counter to the witness alone,
// which are read under it and written in one write. Only the difference the addition made is taken
// back, from the counter as it is now, so that what another program wrote to it since stays. The
// witness is put back in the same write, so that a take back that ran once (and the undo ended
// before it was noted) is seen as one that need not run: a witness that shows its bytes before
// says that the addition is not there, whatever the host wrote to the counter since. A counter
// that holds its value before was not added to either (the run ended between the entry and the
// write), whatever the witness shows.
plat::Status TakeBackOne(plat::Handle h, uint64_t size, const TakeBack& t, bool* wrote) {
  plat::Env& env = plat::TheEnv();
  if (t.offset > size || size - t.offset < 4) return {};
  bool witness = t.witness_before != t.witness_after && t.witness <= size && size - t.witness >= t.witness_before.size();
  uint64_t lo = t.offset, hi = t.offset + 4;
  if (witness) {
    lo = std::min(lo, t.witness);
    hi = std::max<uint64_t>(hi, t.witness + t.witness_before.size());
  }
  if (int code = env.LockRange(h, lo, hi - lo); code != plat::kOk) return plat::Status::Code(code);
  std::string span(hi - lo, '\0');
  int code = ReadWhole(h, lo, span.data(), span.size());
  auto* counter = reinterpret_cast<uint8_t*>(span.data() + (t.offset - lo));
  auto now = static_cast<uint32_t>(plat::GetLE32(counter));
  bool given = code == plat::kOk && now != t.before;
  if (given && witness && span.compare(t.witness - lo, t.witness_before.size(), t.witness_before) == 0) given = false;
  if (given) {
    plat::SetLE32(counter, static_cast<int32_t>(now - t.added));
    if (witness) span.replace(t.witness - lo, t.witness_before.size(), t.witness_before);
    code = env.WriteAt(h, lo, span.data(), span.size());
    *wrote = true;
  }
  const int unlocked = env.UnlockRange(h, lo, hi - lo);
  return plat::Status::Code(code != plat::kOk ? code : unlocked);
}

// Makes every take back of one file (last first), each under its own record lock, or every restore
// under one record lock over the bytes they touch, as the host takes its; then syncs the file once.
plat::Status PatchFile(const std::string& path, const std::vector<const JournalOp*>& patches, bool take_backs) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(path, true, &h); code != plat::kOk) return plat::Status::Code(code);
  uint64_t size = 0;
  FirstFailure failed;
  failed.Keep(env.Size(h, &size));
  if (take_backs) {
    bool wrote = false;
    for (auto it = patches.rbegin(); failed.ok() && it != patches.rend(); ++it)
      failed.Keep(TakeBackOne(h, size, std::get<TakeBack>(**it), &wrote));
    if (failed.ok() && wrote) failed.Keep(env.Sync(h));
    failed.Keep(env.Close(h));
    return failed.status();
  }
  uint64_t from = UINT64_MAX, to = 0;
  for (const JournalOp* op : patches) PatchRange(*op, &from, &to);
  to = std::min(to, size);
  if (failed.ok() && from < to) {
    failed.Keep(env.LockRange(h, from, to - from));
    PatchedFile file(h, size);
    bool wrote = false;
    if (failed.ok()) failed.Keep(ApplyRestores(patches, &file));
    failed.Keep(file.Flush(&wrote));
    if (failed.ok() && wrote) failed.Keep(env.Sync(h));
  }
  failed.Keep(env.Close(h));
  return failed.status();
}

// Notes in the journal that the take backs (or all the patches) of `file` are made: the entry goes
// at *at, behind the whole entries read (over whatever torn one followed them), and is synced.
plat::Status NotePatched(const std::string& journal, const std::string& file, bool take_backs, size_t* at) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(journal, true, &h); code != plat::kOk) return plat::Status::Code(code);
  std::string entry = EncodePatched(file, take_backs);
  FirstFailure failed;
  failed.Keep(env.Truncate(h, *at));
  if (failed.ok()) failed.Keep(env.WriteAt(h, *at, entry.data(), entry.size()));
  if (failed.ok()) failed.Keep(env.Sync(h));
  if (failed.ok()) *at += entry.size();
  failed.Keep(env.Close(h));
  return failed.status();
}

bool Listed(const std::vector<std::string>& files, const std::string& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

// The patches of each file: first its take backs, synced and noted in the journal, then its
// restores, synced and noted. A take back tells by its witness whether it ran already; the notes
// spare a later undo of the same journal the reading, and keep the restores from running before
// the take backs that look at what they put back.
plat::Status UndoPatches(const std::string& journal, const JournalContents& j) {
  std::map<std::string, std::pair<std::vector<const JournalOp*>, std::vector<const JournalOp*>>> by_file;
  for (const JournalOp& op : j.ops) {
    if (const auto* t = std::get_if<TakeBack>(&op)) by_file[t->path].first.push_back(&op);
    if (const auto* r = std::get_if<RestoreBytes>(&op)) by_file[r->path].second.push_back(&op);
  }
  FirstFailure failed;
  size_t at = j.whole;
  for (const auto& [path, patches] : by_file) {
    if (Listed(j.patched, path)) continue;
    const auto& [take_backs, restores] = patches;
    if (!take_backs.empty() && !Listed(j.taken_back, path)) {
      plat::Status taken = PatchFile(path, take_backs, true);
      if (taken.ok()) taken = NotePatched(journal, path, true, &at);
      if (!taken.ok()) {
        failed.Keep(taken);
        continue;
      }
    }
    plat::Status restored = PatchFile(path, restores, false);
    if (restored.ok()) restored = NotePatched(journal, path, false, &at);
    failed.Keep(restored);
  }
  return failed.status();
}

// The CRC-32 of [off, off + len), read in pieces; *whole is false when the file does not hold all.
uint32_t CrcAt(plat::Handle h, uint64_t off, uint64_t len, bool* whole) {
  uint32_t crc = 0;
  std::string piece;
  *whole = true;
  for (uint64_t done = 0; *whole && done < len; done += piece.size()) {
    piece.resize(std::min<uint64_t>(kPatchPiece, len - done));
    *whole = ReadWhole(h, off + done, piece.data(), piece.size()) == plat::kOk;
    crc = Crc32(piece, crc);
  }
  return *whole ? crc : 0;
}

// Whether the bytes of a file of `size` behind its length before the run are the run's own: each is
// the byte that the run wrote there or a zero that a cut power left of an append. Another program
// that wrote where the run's post would have gone (the run ended before it) wrote other bytes. An
// entry without the run's bytes counts everything up to the run's end as its own. A read that fails
// sets *code.
bool OnlyOwnBytes(plat::Handle h, const CutFile& f, uint64_t size, int* code) {
  if (size <= f.length || f.bytes.size() != f.end - f.from) return true;
  std::string piece;
  for (uint64_t at = f.length; at < size; at += piece.size()) {
    piece.resize(std::min<uint64_t>(kPatchPiece, size - at));
    if (int read = ReadWhole(h, at, piece.data(), piece.size()); read != plat::kOk) {
      *code = read;
      return false;
    }
    for (size_t i = 0; i < piece.size(); ++i)
      if (piece[i] != '\0' && piece[i] != f.bytes[at - f.from + i]) return false;
  }
  return true;
}

// Cuts each file back to cut_to[i] (nullopt: the file stays) and syncs it, in the reverse order of
// the writes, so that no file is left pointing past another's end; answers the first failed code.
int CutFiles(const std::vector<plat::Handle>& handles, const std::vector<uint64_t>& sizes,
             const std::vector<std::optional<uint64_t>>& cut_to) {
  plat::Env& env = plat::TheEnv();
  int code = plat::kOk;
  for (size_t i = handles.size(); code == plat::kOk && i-- > 0;)
    if (cut_to[i] && sizes[i] > *cut_to[i]) {
      code = env.Truncate(handles[i], *cut_to[i]);
      if (code == plat::kOk) code = env.Sync(handles[i]);
    }
  return code;
}

// The bytes that a file of an appended group holds where the run's landed at `landed`, given where
// the files before it landed (nullopt: not found, taken as planned).
std::string LandedBytes(const CutBack& c, size_t i, const std::vector<std::optional<uint64_t>>& landed) {
  const CutFile& f = c.files[i];
  std::string bytes = f.bytes;
  for (const LandedNumber& n : f.numbers) {
    const CutFile& counted = c.files[n.file];
    if (!landed[n.file]) continue;
    const auto moved = static_cast<int64_t>(*landed[n.file] / n.unit) - static_cast<int64_t>(counted.from / n.unit);
    auto* at = reinterpret_cast<uint8_t*>(bytes.data()) + n.at;
    plat::SetLE32(at, static_cast<int32_t>(static_cast<uint32_t>(plat::GetLE32(at)) + static_cast<uint32_t>(moved)));
  }
  return bytes;
}

// Where `want`, whole, lies in the file of `size` at `from` or, when `anywhere`, at the first place
// behind it: an append goes at the end as it is at the write, behind what another program added
// since the plan. The search spans what one cut back may find. A read that fails sets *code.
std::optional<uint64_t> FindLanded(plat::Handle h, uint64_t from, uint64_t size, const std::string& want, bool anywhere,
                                   int* code) {
  if (want.empty() || size < from || size - from < want.size()) return std::nullopt;
  const uint64_t last = anywhere ? std::min(size - want.size(), from + kMaxCutBytes) : from;
  std::string window;
  for (uint64_t at = from; at <= last;) {
    window.resize(static_cast<size_t>(std::min<uint64_t>(kPatchPiece + want.size(), size - at)));
    if (int read = ReadWhole(h, at, window.data(), window.size()); read != plat::kOk) {
      *code = read;
      return std::nullopt;
    }
    const size_t found = window.find(want);
    if (found != std::string::npos) return at + found <= last ? std::optional<uint64_t>(at + found) : std::nullopt;
    if (window.size() < kPatchPiece + want.size()) break;
    at += kPatchPiece + 1;
  }
  return std::nullopt;
}

// The undo of a group that the run appended at each file's end as it was at the write: each file's
// bytes are found where they landed, behind whatever another program added since the plan. A file
// whose bytes, whole, are its end is cut back to where they landed; when all are whole and another
// program wrote behind one of them, the group is posted and stays, with its mark. Otherwise each
// file that ends in the run's bytes (or, at the planned place, in a prefix of them or zeros that a
// cut power left) is cut back, and the others stay: the bytes of another program never go, and no
// file is left pointing past another's end.
plat::Status UndoAppendedCutBack(const CutBack& c, const std::vector<plat::Handle>& handles,
                                 const std::vector<uint64_t>& sizes, uint8_t* kept) {
  int code = plat::kOk;
  const size_t n = c.files.size();
  std::vector<std::optional<uint64_t>> landed(n), cut_to(n);
  bool whole = true, behind = false;
  for (size_t i = 0; code == plat::kOk && i < n; ++i) {
    const CutFile& f = c.files[i];
    // Over a torn last record the run wrote at its planned place; otherwise at the end.
    landed[i] = FindLanded(handles[i], f.from, sizes[i], LandedBytes(c, i, landed), f.from == f.length, &code);
    if (landed[i] && *landed[i] + f.bytes.size() == sizes[i]) {
      cut_to[i] = *landed[i] == f.from ? f.length : *landed[i];
    } else if (landed[i]) {
      behind = true;
    } else {
      whole = false;
      bool only_ours = sizes[i] <= f.end && OnlyOwnBytes(handles[i], f, sizes[i], &code);
      if (only_ours) cut_to[i] = f.length;
    }
  }
  if (code != plat::kOk) return plat::Status::Code(code);
  if (whole && behind) {
    *kept |= c.mark;
    return {};
  }
  return plat::Status::Code(CutFiles(handles, sizes, cut_to));
}

// Cuts the group's files back to their lengths before the run, when all that follows is the run's
// own (a prefix of what it wrote, or the zeros of an append that a cut power left). Otherwise
// another program wrote behind or in place of the run's bytes: the group stays, and a whole one
// sets its mark in *kept. Nothing may be cut from under another program's bytes, and what is left
// of a torn group is nothing that another file points at.
plat::Status UndoCutBack(const CutBack& c, uint8_t* kept) {
  plat::Env& env = plat::TheEnv();
  std::vector<plat::Handle> handles;
  int code = plat::kOk;
  for (const CutFile& f : c.files) {
    plat::Handle h = -1;
    if ((code = env.Open(f.path, true, &h)) != plat::kOk) break;
    handles.push_back(h);
  }
  std::vector<uint64_t> sizes(handles.size());
  for (size_t i = 0; code == plat::kOk && i < handles.size(); ++i) code = env.Size(handles[i], &sizes[i]);
  if (code == plat::kOk && c.appended) {
    FirstFailure failed;
    failed.Keep(UndoAppendedCutBack(c, handles, sizes, kept));
    for (plat::Handle h : handles) failed.Keep(env.Close(h));
    return failed.status();
  }
  bool only_ours = code == plat::kOk;
  for (size_t i = 0; only_ours && i < handles.size(); ++i)
    only_ours = sizes[i] <= c.files[i].end && OnlyOwnBytes(handles[i], c.files[i], sizes[i], &code);
  if (only_ours) {
    std::vector<std::optional<uint64_t>> lengths;
    for (const CutFile& f : c.files) lengths.emplace_back(f.length);
    code = CutFiles(handles, sizes, lengths);
  } else if (code == plat::kOk) {
    bool ours = true;
    for (size_t i = 0; ours && i < handles.size(); ++i) {
      bool whole = false;
      const CutFile& f = c.files[i];
      ours = f.end <= sizes[i] && CrcAt(handles[i], f.from, f.end - f.from, &whole) == f.crc && whole;
    }
    if (ours) *kept |= c.mark;
  }
  FirstFailure failed;
  failed.Keep(code);
  for (plat::Handle h : handles) failed.Keep(env.Close(h));
  return failed.status();
}

// A file whose new file is still there had not taken its name; one whose new file is gone did, and
// the old file comes back from its backup name (or the new one goes, where none was). Where the
// system refused the backup's link, the old file was renamed to the backup name: a target that is
// gone while its new file is still there comes back from the backup too.
plat::Status UndoRename(const RenameBack& b) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(b.staged)) {
    if (b.had_old && !env.Exists(b.target) && env.Exists(b.backup))
      if (int code = env.Rename(b.backup, b.target); code != plat::kOk) return plat::Status::Code(code);
    plat::Status removed = RemoveIfThere(b.staged);
    return removed.ok() ? RemoveIfThere(b.backup) : removed;
  }
  if (!b.had_old) return RemoveIfThere(b.target);
  if (!env.Exists(b.backup)) return {};
  // A backup that is still a second name of the target (the new file never took the name) only
  // goes: a rename onto a link of the same file changes nothing.
  plat::EntryInfo target, backup;
  if (env.Inspect(b.target, &target) == plat::kOk && env.Inspect(b.backup, &backup) == plat::kOk &&
      target.kind == plat::EntryKind::File && backup.kind == plat::EntryKind::File && target.device == backup.device &&
      target.inode == backup.inode)
    return plat::Status::Code(env.Remove(b.backup));
  return plat::Status::Code(env.Rename(b.backup, b.target));
}

// A note that nothing undoes is no change that this lumitor makes.
plat::Status UndoNote(const JournalNote& n, const RecoveryHandlers& handlers) {
  auto it = handlers.notes.find(n.tag);
  if (it == handlers.notes.end() || !it->second.undo) return plat::Status::Code(plat::kInvalidFormat);
  return it->second.undo(n.bytes);
}

// Each folder of `folders` once ("" is the BBS folder), and the BBS folder, which comes first.
std::vector<std::string> DistinctFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> distinct = {"."};
  for (const std::string& folder : folders) {
    std::string name = folder.empty() ? "." : folder;
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(name);
  }
  return distinct;
}

// The folders of the names that the undo or the finish renames or removes, each once, the BBS
// folder among them.
std::vector<std::string> NamedFolders(const JournalContents& j) {
  std::vector<std::string> folders;
  for (const JournalOp& op : j.ops) {
    if (const auto* r = std::get_if<RemoveFile>(&op)) folders.push_back(plat::FolderOf(r->path));
    if (const auto* r = std::get_if<RenameBack>(&op)) folders.push_back(plat::FolderOf(r->target));
  }
  return DistinctFolders(folders);
}

// A folder that is gone (a web folder removed or unmounted since) holds nothing left to make last.
// Fails with the code of the first sync that failed, after every folder was tried.
plat::Status SyncAll(const std::vector<std::string>& folders) {
  plat::Env& env = plat::TheEnv();
  int failed = plat::kOk;
  for (const std::string& folder : folders) {
    plat::EntryInfo info;
    if (env.Inspect(folder, &info) != plat::kOk) continue;
    if (int code = env.SyncDir(folder); code != plat::kOk && failed == plat::kOk) failed = code;
  }
  return plat::Status::Code(failed);
}

// A committed run had every new file written and synced before its commit: a file that has not
// taken its target's name yet takes it now. Then the commit and those names last before the first
// backup goes, and the backups' removals before the journal's. *left says whether anything was
// left to do beyond removing the journal. Every step is tried; the first that failed gives the code.
plat::Status Finish(const JournalContents& j, const std::string& path, const RecoveryHandlers& handlers, bool* left) {
  plat::Env& env = plat::TheEnv();
  FirstFailure failed;
  *left = false;
  for (const JournalOp& op : j.ops) {
    const auto* r = std::get_if<RenameBack>(&op);
    if (r == nullptr || !env.Exists(r->staged)) continue;
    *left = true;
    failed.Keep(env.Rename(r->staged, r->target));
  }
  for (const JournalOp& op : j.ops)
    if (const auto* n = std::get_if<JournalNote>(&op)) {
      auto it = handlers.notes.find(n->tag);
      if (it != handlers.notes.end() && it->second.finish) failed.Keep(it->second.finish(n->bytes, j.run_id));
    }
  if (failed.ok()) failed.Keep(SyncAll(NamedFolders(j)));
  for (const JournalOp& op : j.ops)
    if (const auto* r = std::get_if<RenameBack>(&op); r != nullptr && r->had_old && env.Exists(r->backup)) {
      *left = true;
      failed.Keep(env.Remove(r->backup));
    }
  if (failed.ok()) failed.Keep(SyncAll(NamedFolders(j)));
  // lumitor.kpt is gone for good before the journal goes, or a cut power could bring it back
  // without the journal that explains it.
  if (env.Exists(std::string(kKeptFile))) *left = true;
  if (failed.ok()) failed.Keep(RemoveIfThere(std::string(kKeptFile)));
  if (failed.ok()) failed.Keep(env.SyncDir("."));
  if (failed.ok()) failed.Keep(RemoveIfThere(path));
  if (failed.ok()) failed.Keep(env.SyncDir("."));
  return failed.status();
}

// Every step is tried but a cut's (see below); the first that failed gives the code.
plat::Status Undo(const JournalContents& j, const std::string& path, const RecoveryHandlers& handlers) {
  plat::Env& env = plat::TheEnv();
  FirstFailure failed;
  failed.Keep(UndoPatches(path, j));
  uint8_t kept = 0;
  for (auto it = j.ops.rbegin(); it != j.ops.rend(); ++it) {
    if (const auto* n = std::get_if<JournalNote>(&*it)) failed.Keep(UndoNote(*n, handlers));
    // A cut that fails stops the undo: an earlier group would otherwise find the file longer than
    // its end, and be kept (and marked) for the bytes that this one still holds.
    if (const auto* c = std::get_if<CutBack>(&*it))
      if (plat::Status cut = UndoCutBack(*c, &kept); !cut.ok()) {
        failed.Keep(cut);
        return failed.status();
      }
    if (const auto* r = std::get_if<RenameBack>(&*it)) failed.Keep(UndoRename(*r));
    if (const auto* r = std::get_if<RemoveFile>(&*it)) failed.Keep(RemoveIfThere(r->path));
  }
  // A journal whose undo did not finish stays, so that the next start does it again: every step
  // above may run twice. Marks come only from an undo that went through.
  if (!failed.ok()) return failed.status();
  // lumitor.kpt holds what it held when the run began (the run removes it with its renames) and what
  // this undo left in place, and nothing that an undo cut short may have written there.
  std::string old;
  uint8_t there = ReadAll(std::string(kKeptFile), &old) ? DecodeKept(old, j.run_id) : 0;
  auto marks = static_cast<uint8_t>(kept | j.kept_before);
  if (marks != there) failed.Keep(WriteOwnFile(std::string(kKeptFile), EncodeKept(j.run_id, marks)));
  if (failed.ok()) failed.Keep(SyncAll(NamedFolders(j)));
  if (failed.ok()) failed.Keep(env.Remove(path));
  if (!failed.ok()) return failed.status();
  env.SyncDir(".");
  return {};
}

// Every path that a journal names, and those of lumitor's own making that it renames or removes.
void NamedPaths(const JournalContents& j, std::vector<std::string>* named, std::vector<std::string>* own) {
  for (const JournalOp& op : j.ops) {
    if (const auto* r = std::get_if<RestoreBytes>(&op)) named->push_back(r->path);
    if (const auto* t = std::get_if<TakeBack>(&op)) named->push_back(t->path);
    if (const auto* c = std::get_if<CutBack>(&op))
      for (const CutFile& f : c->files) named->push_back(f.path);
    if (const auto* r = std::get_if<RemoveFile>(&op)) {
      named->push_back(r->path);
      own->push_back(r->path);
    }
    if (const auto* r = std::get_if<RenameBack>(&op)) {
      named->insert(named->end(), {r->staged, r->target, r->backup});
      own->insert(own->end(), {r->staged, r->backup});
    }
  }
}

}  // namespace

// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320), so that the program needs no
// library beyond the compiler's for its journal.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  static constexpr auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc ^= 0xFFFFFFFFu;
  for (char ch : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string EncodeBegin(int32_t run_id, uint8_t kept_before) {
  Out o;
  o.I32(run_id);
  o.U8(kept_before);
  return Frame(kBegin, o.b);
}

std::string EncodeOp(const JournalOp& op) { return std::visit(Encoder{}, op); }

std::string EncodePatched(std::string_view path, bool take_backs_only) {
  Out o;
  o.Str(path);
  return Frame(take_backs_only ? kTakenBack : kPatched, o.b);
}

std::string EncodeKept(int32_t run_id, uint8_t marks) {
  Out o;
  o.I32(run_id);
  o.U8(marks);
  return Frame(kKeptKind, o.b, kKeptVersion);
}

JournalContents DecodeJournal(std::string_view bytes) {
  JournalContents j;
  size_t at = 0;
  uint8_t kind = 0, version = 0;
  std::string_view payload;
  if (!NextEntry(bytes, &at, &kind, &version, &payload)) return j;
  if (version != kVersion) {
    j.other_version = true;
    return j;
  }
  In b{payload};
  j.run_id = b.I32();
  j.kept_before = b.U8();
  if (kind != kBegin || !b.ok || b.at != payload.size()) return j;
  j.valid = true;
  j.whole = at;
  while (NextEntry(bytes, &at, &kind, &version, &payload)) {
    JournalOp op;
    bool progress = ReadUndoProgress(kind, version, payload, &j);
    if (!progress && !(version == kVersion && DecodeOp(kind, payload, &op))) {
      j.foreign = true;
      break;
    }
    if (!progress) j.ops.push_back(std::move(op));
    j.whole = at;
  }
  return j;
}

plat::Status WriteOwnFile(const std::string& path, std::string_view bytes) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(path))
    if (int code = env.Remove(path); code != plat::kOk) return plat::Status::Code(code);
  plat::Handle h = -1;
  if (int code = env.CreateFresh(path, &h); code != plat::kOk) return plat::Status::Code(code);
  int code = env.WriteAt(h, 0, bytes.data(), bytes.size());
  if (code == plat::kOk) code = env.Sync(h);
  const int closed = env.Close(h);
  return plat::Status::Code(code != plat::kOk ? code : closed);
}

bool DecodeRenameBack(std::string_view payload, RenameBack* r) {
  JournalOp op;
  if (!DecodeOp(kRenameBack, payload, &op)) return false;
  *r = std::get<RenameBack>(std::move(op));
  return true;
}

bool NextJournalEntry(std::string_view bytes, size_t* at, uint8_t* kind, uint8_t* version, std::string_view* payload) {
  return NextEntry(bytes, at, kind, version, payload);
}

bool ReadUndoProgress(uint8_t kind, uint8_t version, std::string_view payload, JournalContents* j) {
  In e{payload};
  std::string path = e.Str();
  if (version != kVersion || (kind != kPatched && kind != kTakenBack) || !e.ok || e.at != payload.size()) return false;
  (kind == kPatched ? j->patched : j->taken_back).push_back(std::move(path));
  return true;
}

uint8_t DecodeKept(std::string_view bytes, int32_t run_id) {
  size_t at = 0;
  uint8_t kind = 0, version = 0;
  std::string_view payload;
  if (!NextEntry(bytes, &at, &kind, &version, &payload) || kind != kKeptKind || version != kKeptVersion) return 0;
  In e{payload};
  int32_t id = e.I32();
  uint8_t marks = e.U8();
  return e.ok && id == run_id ? marks : 0;
}

RunJournal::~RunJournal() { Close(); }

void RunJournal::Close() {
  if (file_ >= 0) plat::TheEnv().Close(file_);
  if (lock_ >= 0) plat::TheEnv().Close(lock_);
  lock_ = -1;
  file_ = -1;
  size_ = 0;
  gathering_ = false;
  pending_.clear();
}

void RunJournal::WriteEntries(const std::string& entries) {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  if (env.WriteAt(file_, size_, entries.data(), entries.size()) != plat::kOk ||
      env.Sync(file_) != plat::kOk) {
    // Whatever part of the entries reached the file goes again; when even that fails, the last
    // entry is torn or whole, and either is read as the undo expects.
    if (env.Truncate(file_, size_) == plat::kOk) env.Sync(file_);
    JournalFails();
  }
  size_ += entries.size();
}

void RunJournal::Plan(int32_t run_id, uint8_t kept_before) {
  plat::Env& env = plat::TheEnv();
  Close();
  plat::CheckStop();
  // The file is made now, empty, so that a folder where it cannot be made fails before anything
  // else is tried, and a second start finds it locked; an empty journal undoes nothing.
  if (env.CreateFresh(std::string(kJournalFile), &file_) != plat::kOk) {
    file_ = -1;
    JournalFails();
  }
  if (env.LockFolderFile(std::string(kJournalFile), &lock_) != plat::kOk) lock_ = -1;
  pending_ = EncodeBegin(run_id, kept_before);
  gathering_ = true;
}

void RunJournal::Begin(int32_t run_id) {
  Plan(run_id, KeptMarks(run_id));
  Seal();
}

void RunJournal::Seal(const std::function<std::vector<std::string>()>& names) {
  if (!gathering_) return;
  plat::CheckStop();
  gathering_ = false;
  std::string entries = std::move(pending_);
  pending_.clear();
  WriteEntries(entries);
  std::vector<std::string> folders = names ? names() : std::vector<std::string>{};
  for (const std::string& folder : DistinctFolders(folders))
    if (plat::TheEnv().SyncDir(folder) != plat::kOk) JournalFails();
}

void RunJournal::Append(const JournalOp& op) {
  if (gathering_) {
    pending_ += EncodeOp(op);
    return;
  }
  WriteEntries(EncodeOp(op));
}

void RunJournal::SyncRenames(const std::vector<std::string>& folders) {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  // lumitor.kpt goes with the renames, so that the folder's sync makes it gone for good before the
  // journal goes: a cut power never brings it back without the journal that explains it.
  if (env.Exists(std::string(kKeptFile)) && env.Remove(std::string(kKeptFile)) != plat::kOk) JournalFails();
  for (const std::string& folder : DistinctFolders(folders))
    if (env.SyncDir(folder) != plat::kOk) JournalFails();
}

void RunJournal::CommitByRename() {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  Close();
  if (env.Rename(std::string(kJournalFile), std::string(kCommittedFile)) != plat::kOk) JournalFails();
}

void JournalRemoveCommitted() { plat::TheEnv().Remove(std::string(kCommittedFile)); }

plat::Status RunJournal::CommitWithRenames(const std::vector<std::string>& folders) {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  if (env.Exists(std::string(kKeptFile)) && env.Remove(std::string(kKeptFile)) != plat::kOk) JournalFails();
  Close();
  if (env.Rename(std::string(kJournalFile), std::string(kCommittedFile)) != plat::kOk) JournalFails();
  int failed = plat::kOk;
  for (const std::string& folder : DistinctFolders(folders))
    if (int code = env.SyncDir(folder); code != plat::kOk && failed == plat::kOk) failed = code;
  return plat::Status::Code(failed);
}

plat::Status JournalEndCommitted(const std::vector<std::string>& backup_folders) {
  if (plat::Status synced = SyncAll(backup_folders); !synced.ok()) return synced;
  plat::TheEnv().Remove(std::string(kCommittedFile));
  return {};
}

void SyncFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : DistinctFolders(folders)) plat::TheEnv().SyncDir(folder);
}

plat::Status PublishedSideTrusted(const std::string& path, bool named_by_journal) {
  plat::Env& env = plat::TheEnv();
  // Opened as lumitor's own files are, so that no symlink at the name or on the way is followed.
  plat::Handle h = -1;
  plat::EntryInfo info;
  const int code = env.OpenOwn(path, false, &h, &info);
  if (h >= 0) env.Close(h);
  if (code == plat::kFileNotFound || code == plat::kPathNotFound) return {};
  // Only the mode is a published file's own; a stale one's owner is checked as for lumitor's files.
  if (code == plat::kOk && info.kind == plat::EntryKind::File && (named_by_journal || info.uid == env.UserId()))
    return {};
  return OwnFileTrusted(path);
}

plat::Status OwnFileTrusted(const std::string& path) {
  plat::Handle h = -1;
  plat::EntryInfo info;
  plat::Status opened = OpenTrusted(path, &h, &info);
  if (opened.ok()) plat::TheEnv().Close(h);
  return opened == plat::kAccessDenied ? opened : plat::Status();
}

plat::Status ReadOwnFile(const std::string& path, uint64_t max, std::string* bytes) {
  plat::Handle h = -1;
  plat::EntryInfo info;
  if (plat::Status opened = OpenTrusted(path, &h, &info); !opened.ok()) return opened;
  bool ok = ReadHandle(h, bytes, max);
  plat::TheEnv().Close(h);
  return ok ? plat::Status() : plat::Status::Code(plat::kDiskRead);
}

plat::Status RecoverFromJournal(const ReachablePath& reachable, const RecoveryHandlers& handlers, Recovered* done) {
  plat::StopHold hold;
  plat::Env& env = plat::TheEnv();
  std::string path(kJournalFile);
  Recovered ignored;
  if (done == nullptr) done = &ignored;
  *done = {};
  bool committed = false;
  if (!env.Exists(path)) {
    path = std::string(kCommittedFile);
    committed = true;
    if (!env.Exists(path)) return {};
  }
  // The journal is opened once: its owner, kind, mode and size are checked on that handle, which
  // is then locked and read, so that no name swapped in between is obeyed.
  plat::Handle lock = -1;
  plat::EntryInfo info;
  plat::Status opened = OpenTrusted(path, &lock, &info);
  if (opened == plat::kAccessDenied) return opened;
  if (!opened.ok()) return plat::Status::Code(opened.code());
  struct Unlock {
    plat::Handle h;
    ~Unlock() {
      if (h >= 0) plat::TheEnv().Close(h);
    }
  } unlock{lock};
  if (plat::Status kept = OwnFileTrusted(std::string(kKeptFile)); !kept.ok()) return kept;
  if (info.size > kMaxJournalSize)
    return plat::Refused(path + " is " + std::to_string(info.size) +
                         " bytes, more than any run writes; check it, remove it, and start again.");
  // The journal of a run that is still under way is locked by it.
  if (env.LockHandle(lock) == plat::kAccessDenied) return plat::Refused(std::string(plat::kLockedText));
  std::string bytes;
  if (!ReadHandle(lock, &bytes, kMaxJournalSize)) return plat::Status::Code(plat::kDiskRead);
  JournalContents j = DecodeJournal(bytes);
  if (j.other_version) {
    JournalContents earlier;
    if (!handlers.earlier || !handlers.earlier(bytes, &earlier))
      return plat::Refused(path + " was written by another version of lumitor, which must undo it: start that version "
                           "once, or remove the file and check the BBS.");
    j = std::move(earlier);
  }
  if (!j.valid) {
    // Torn before its begin entry was on the disk: the run had changed nothing.
    return plat::Status::Code(env.Remove(path));
  }
  // Every file it names must be one the run reaches itself, and each of lumitor's own that it
  // renames or removes must be trusted as the journal is.
  std::vector<std::string> named, own;
  NamedPaths(j, &named, &own);
  auto names = [&](const std::string& what) {
    return plat::Refused(path + " names " + what +
                         ", which no run of lumitor's in this folder reaches; check it, remove it, and start again.");
  };
  if (j.foreign) return names("changes that lumitor never makes");
  for (const std::string& n : named)
    if (!reachable(n)) return names(n);
  for (const std::string& n : own)
    if (plat::Status side = PublishedSideTrusted(n, true); !side.ok()) return side;
  // The journal under its committed name belongs to a run that was complete: it is finished.
  // A committed journal with nothing left to do but its own removal (a cut power brought its name
  // back) is removed without a word.
  // A step that fails answers its code, without a cause.
  bool left = false;
  if (committed || j.committed) {
    if (plat::Status finished = Finish(j, path, handlers, &left); !finished.ok()) return finished;
    *done = {left ? Recovery::Finished : Recovery::None, j.run_id};
  } else {
    if (plat::Status undone = Undo(j, path, handlers); !undone.ok()) return undone;
    *done = {Recovery::Undone, j.run_id};
  }
  return {};
}

uint8_t KeptMarks(int32_t run_id) {
  std::string bytes;
  if (!plat::TheEnv().Exists(std::string(kKeptFile))) return 0;
  plat::Handle h = -1;
  plat::EntryInfo info;
  plat::Status opened = OpenTrusted(std::string(kKeptFile), &h, &info);
  if (opened == plat::kAccessDenied) Fatal(opened.cause());
  if (!opened.ok()) return 0;
  bool ok = ReadHandle(h, &bytes, 4096);
  plat::TheEnv().Close(h);
  if (!ok) return 0;
  return DecodeKept(bytes, run_id);
}

}  // namespace lumi
