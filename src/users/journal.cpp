#include "users/journal.h"

#include <algorithm>
#include <array>

#include "console/io_errors.h"
#include "console/output.h"
#include "platform/byte_io.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/text.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace lumi {

namespace {

constexpr uint8_t kStart = 1, kReward = 2, kPost = 3, kBulletin = 4, kCommit = 5, kKept = 6, kSwap = 7,
                  kUsersUndone = 8, kHistory = 9;
constexpr uint8_t kVersion = 1;
constexpr size_t kFrame = 8;  // magic, kind, version, payload length

// ---- Encoding.
using Out = plat::ByteWriter;

std::string Frame(uint8_t kind, const std::string& payload) {
  Out o;
  o.U8('L');
  o.U8('J');
  o.U8(kind);
  o.U8(kVersion);
  o.U32(static_cast<uint32_t>(payload.size()));
  o.b += payload;
  o.U32(Crc32(o.b));
  return o.b;
}

// ---- Decoding; every read past the end marks the reader bad.
using In = plat::ByteReader;

// The next whole, checked entry at `at`: its kind and payload; false at a torn or failing one.
bool NextEntry(std::string_view bytes, size_t* at, uint8_t* kind, std::string_view* payload) {
  std::string_view rest = bytes.substr(std::min(*at, bytes.size()));
  if (rest.size() < kFrame + 4 || rest[0] != 'L' || rest[1] != 'J' || static_cast<uint8_t>(rest[3]) != kVersion)
    return false;
  In head{rest.substr(4, 4)};
  uint64_t len = head.U32();
  if (rest.size() - kFrame - 4 < len) return false;
  In crc{rest.substr(kFrame + len, 4)};
  if (crc.U32() != Crc32(rest.substr(0, kFrame + len))) return false;
  *kind = static_cast<uint8_t>(rest[2]);
  *payload = rest.substr(kFrame, len);
  *at += kFrame + len + 4;
  return true;
}

// ---- The journal of the run under way.
plat::Handle g_journal = -1;
uint64_t g_journal_size = 0;
// A lock on the journal, held while its run is under way: a start that finds the journal locked
// leaves it alone, even when the folder's lock file was removed from under the run.
plat::Handle g_journal_lock = -1;
// The entries of a run that plans before it changes anything, gathered in memory until JournalSeal
// writes them as the journal's first write.
bool g_gathering = false;
std::string g_pending;
int32_t g_recovered_stamp = 0;

[[noreturn]] void JournalFails() {
  plat::IoResult();
  // A run that cannot write what it must ends with the code of a failed write.
  std::string line = "Cannot write " + std::string(kJournalFile) + ".";
  std::string cause = CreateCauseLine(std::string(kJournalFile));
  if (cause.empty()) FatalLines(5, {line});
  FatalLines(5, {line, cause});
}

void CloseJournal() {
  if (g_journal >= 0) plat::TheEnv().Close(g_journal);
  if (g_journal_lock >= 0) plat::TheEnv().Close(g_journal_lock);
  g_journal_lock = -1;
  g_journal = -1;
  g_journal_size = 0;
  g_gathering = false;
  g_pending.clear();
}

// ---- Reading whole files for the undo.
// Reads a file of at most `max` bytes; a bigger one is not read at all.
bool ReadAll(const std::string& path, std::string* bytes, uint64_t max = kMaxJournalSize) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (env.Open(path, false, &h) != plat::kOk) return false;
  uint64_t size = 0;
  size_t got = 0;
  bool ok = env.Size(h, &size) == plat::kOk && size <= max;
  if (ok) {
    bytes->resize(size);
    ok = env.ReadAt(h, 0, bytes->data(), bytes->size(), &got) == plat::kOk && got == size;
  }
  env.Close(h);
  return ok;
}

// Writes a file of lumitor's own anew: a stale one goes first, and the new one is made fresh, so
// that no symlink planted at the name is followed.
bool WriteSynced(const std::string& path, const std::string& bytes) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(path) && env.Remove(path) != plat::kOk) return false;
  plat::Handle h = -1;
  if (env.CreateFresh(path, &h) != plat::kOk) return false;
  bool ok = env.WriteAt(h, 0, bytes.data(), bytes.size()) == plat::kOk && env.Sync(h) == plat::kOk;
  return env.Close(h) == plat::kOk && ok;
}

// Puts the two baselines of every record that was there back, and every rewarded counter: the
// records are read in one piece, and only the runs of them that change are written back.
bool UndoUsers(const JournalContents& j) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (env.Open(j.start.users_path, true, &h) != plat::kOk) return false;
  uint64_t size = 0;
  bool ok = env.Size(h, &size) == plat::kOk;
  uint64_t records = std::min<uint64_t>(size / kUserRecordSize, j.start.baselines.size() / 2);
  // The records are read and written back under a record lock over them, as the host takes its.
  ok = ok && env.LockRange(h, 0, records * kUserRecordSize) == plat::kOk;
  std::string before(records * kUserRecordSize, '\0');
  size_t got = 0;
  ok = ok && env.ReadAt(h, 0, before.data(), before.size(), &got) == plat::kOk && got == before.size();
  if (ok) {
    std::string after = before;
    auto* p = reinterpret_cast<uint8_t*>(after.data());
    // Of each reward only the difference it added is taken back, from the counter as it is now, so
    // that what the host wrote to it since stays. A counter that still holds its value before the
    // reward never got it (the run ended between the entry and the write) and stays as it is.
    for (const JournalReward& r : j.rewards)
      if (r.record < records && r.field <= kUserRecordSize - 4) {
        uint8_t* counter = p + r.record * kUserRecordSize + r.field;
        auto now = static_cast<uint32_t>(plat::GetLE32(counter));
        if (now != static_cast<uint32_t>(r.old_value))
          plat::SetLE32(counter, static_cast<int32_t>(now - static_cast<uint32_t>(r.added)));
      }
    for (uint64_t n = 0; n < records; ++n) {
      plat::SetLE32(p + n * kUserRecordSize + user::WeekUploadBase, j.start.baselines[2 * n]);
      plat::SetLE32(p + n * kUserRecordSize + user::WeekDownloadBase, j.start.baselines[2 * n + 1]);
    }
    constexpr uint64_t kRun = 1024 * kUserRecordSize;
    bool wrote = false;
    for (uint64_t off = 0; ok && off < after.size(); off += kRun) {
      uint64_t n = std::min<uint64_t>(kRun, after.size() - off);
      if (after.compare(off, n, before, off, n) == 0) continue;
      ok = env.WriteAt(h, off, after.data() + off, n) == plat::kOk;
      wrote = true;
    }
    if (ok && wrote) ok = env.Sync(h) == plat::kOk;
  }
  return env.Close(h) == plat::kOk && ok;
}

uint32_t CrcAt(plat::Handle h, uint64_t off, uint32_t len, bool* whole) {
  std::string bytes(len, '\0');
  size_t got = 0;
  *whole = plat::TheEnv().ReadAt(h, off, bytes.data(), len, &got) == plat::kOk && got == len;
  return *whole ? Crc32(bytes) : 0;
}

// Cuts both message files back to their sizes before the post. On a disk that keeps an append as
// its new size with zeros for data, what lies in the post's own area may be anything, so the only
// evidence of another program's message is a file longer than the post's end: then the post stays,
// and a whole one sets its bit in *kept. Nothing may be cut from under another message, and what
// is left of a torn post has no header that points at it.
bool UndoPost(const JournalPost& p, uint8_t* kept) {
  plat::Env& env = plat::TheEnv();
  plat::Handle hh = -1, th = -1;
  if (env.Open(p.headers_path, true, &hh) != plat::kOk) return false;
  if (env.Open(p.text_path, true, &th) != plat::kOk) {
    env.Close(hh);
    return false;
  }
  uint64_t hsize = 0, tsize = 0;
  bool ok = env.Size(hh, &hsize) == plat::kOk && env.Size(th, &tsize) == plat::kOk;
  bool only_ours = ok && hsize <= p.header_offset + p.header_len && tsize <= p.text_offset + p.text_len;
  if (ok && only_ours) {
    if (tsize > p.text_size) ok = env.Truncate(th, p.text_size) == plat::kOk && env.Sync(th) == plat::kOk;
    if (ok && hsize > p.headers_size) ok = env.Truncate(hh, p.headers_size) == plat::kOk && env.Sync(hh) == plat::kOk;
  } else if (ok) {
    bool whole_text = false, whole_header = false;
    bool ours = CrcAt(th, p.text_offset, p.text_len, &whole_text) == p.text_crc && whole_text &&
                CrcAt(hh, p.header_offset, p.header_len, &whole_header) == p.header_crc && whole_header;
    if (ours) *kept |= p.kind == PostKind::Top ? kKeptTop : kKeptWinner;
  }
  ok = env.Close(th) == plat::kOk && ok;
  return env.Close(hh) == plat::kOk && ok;
}

bool RemoveIfThere(const std::string& path) {
  plat::Env& env = plat::TheEnv();
  return !env.Exists(path) || env.Remove(path) == plat::kOk;
}

bool Finish(const JournalContents& j, const std::string& path) {
  plat::Env& env = plat::TheEnv();
  bool ok = true;
  for (const JournalBulletin& b : j.swaps)
    if (b.had_old) ok = RemoveIfThere(b.backup) && ok;
  ok = ok && env.SyncDir(".") == plat::kOk;
  // lumitor.kpt is gone for good before the journal goes, or a cut power could bring it back
  // without the journal that explains it.
  ok = ok && RemoveIfThere(std::string(kKeptFile)) && env.SyncDir(".") == plat::kOk;
  ok = ok && RemoveIfThere(path);
  return ok && env.SyncDir(".") == plat::kOk;
}

// A bulletin whose new file is still there had not taken its name; one whose new file is gone
// did, and the old file comes back from its backup name (or the new one goes, where none was).
// Where the system refused the backup's link, the old file was renamed to the backup name: a
// target that is gone while its new file is still there comes back from the backup too.
bool UndoSwap(const JournalBulletin& b) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(b.staged)) {
    if (b.had_old && !env.Exists(b.final) && env.Exists(b.backup) && env.Rename(b.backup, b.final) != plat::kOk)
      return false;
    return RemoveIfThere(b.staged) && RemoveIfThere(b.backup);
  }
  if (!b.had_old) return RemoveIfThere(b.final);
  return !env.Exists(b.backup) || env.Rename(b.backup, b.final) == plat::kOk;
}

// Notes in the journal that users.dat is back: the entry goes behind the whole entries read, over
// whatever torn one followed them, and is synced.
bool NoteUsersUndone(const JournalContents& j) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (env.Open(std::string(kJournalFile), true, &h) != plat::kOk) return false;
  std::string entry = EncodeUsersUndone();
  bool ok = env.Truncate(h, j.whole) == plat::kOk && env.WriteAt(h, j.whole, entry.data(), entry.size()) == plat::kOk &&
            env.Sync(h) == plat::kOk;
  return env.Close(h) == plat::kOk && ok;
}

HistoryUndoer g_history_undoer;

bool Undo(const JournalContents& j) {
  plat::Env& env = plat::TheEnv();
  bool ok = j.users_undone || (UndoUsers(j) && NoteUsersUndone(j));
  for (auto it = j.history.rbegin(); it != j.history.rend(); ++it) ok = g_history_undoer && g_history_undoer(*it) && ok;
  uint8_t kept = 0;
  for (auto it = j.posts.rbegin(); it != j.posts.rend(); ++it) ok = UndoPost(*it, &kept) && ok;
  for (auto it = j.swaps.rbegin(); it != j.swaps.rend(); ++it) ok = UndoSwap(*it) && ok;
  for (const JournalBulletin& b : j.bulletins) ok = RemoveIfThere(b.staged) && ok;
  if (StoredArea.LastRunDate.get() != j.start.last_run_date) {
    int32_t now = StoredArea.LastRunDate.get();
    StoredArea.LastRunDate.set(j.start.last_run_date);
    try {
      StoreInExecutable(&StoredArea.LastRunDate, sizeof StoredArea.LastRunDate);
    } catch (const plat::FatalExit&) {
      StoredArea.LastRunDate.set(now);
      ok = false;
    }
  }
  if (kept != 0) {
    std::string old;
    uint8_t before = ReadAll(std::string(kKeptFile), &old) ? DecodeKept(old, j.start.run_stamp) : 0;
    ok = WriteSynced(std::string(kKeptFile), EncodeKept(j.start.run_stamp, static_cast<uint8_t>(kept | before))) && ok;
  }
  // A journal whose undo did not finish stays, so that the next start does it again: every step
  // above puts back fixed values and may run twice.
  if (!ok) return false;
  if (env.SyncDir(".") != plat::kOk) return false;
  if (env.Remove(std::string(kJournalFile)) != plat::kOk) return false;
  env.SyncDir(".");
  return true;
}

}  // namespace

// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320), so that the program needs no
// library beyond the compiler's for its journal.
uint32_t Crc32(std::string_view bytes) {
  static constexpr auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string EncodeStart(const JournalStart& s) {
  Out o;
  o.I32(s.last_run_date);
  o.I32(s.run_stamp);
  o.Str(s.users_path);
  o.U64(s.users_size);
  o.U64(s.baselines.size() / 2);
  o.b.reserve(o.b.size() + s.baselines.size() * 4 + 16);
  for (int32_t v : s.baselines) o.I32(v);
  for (uint8_t v : s.settings) o.U8(v);
  return Frame(kStart, o.b);
}

std::string EncodeReward(const JournalReward& r) {
  Out o;
  o.U64(r.record);
  o.U32(r.field);
  o.I32(r.old_value);
  o.I32(r.added);
  return Frame(kReward, o.b);
}

std::string EncodePost(const JournalPost& p) {
  Out o;
  o.U8(static_cast<uint8_t>(p.kind));
  o.Str(p.headers_path);
  o.Str(p.text_path);
  o.U64(p.headers_size);
  o.U64(p.text_size);
  o.U64(p.header_offset);
  o.U64(p.text_offset);
  o.U32(p.header_len);
  o.U32(p.header_crc);
  o.U32(p.text_len);
  o.U32(p.text_crc);
  o.U32(static_cast<uint32_t>(p.line_crcs.size()));
  for (uint32_t c : p.line_crcs) o.U32(c);
  return Frame(kPost, o.b);
}

std::string EncodeBulletin(const JournalBulletin& b) {
  Out o;
  o.Str(b.staged);
  o.Str(b.final);
  return Frame(kBulletin, o.b);
}

std::string EncodeSwap(const JournalBulletin& b) {
  Out o;
  o.Str(b.staged);
  o.Str(b.final);
  o.Str(b.backup);
  o.U8(b.had_old ? 1 : 0);
  return Frame(kSwap, o.b);
}

std::string EncodeCommit() { return Frame(kCommit, {}); }

std::string EncodeUsersUndone() { return Frame(kUsersUndone, {}); }

std::string EncodeKept(int32_t stamp, uint8_t kept) {
  Out o;
  o.I32(stamp);
  o.U8(kept);
  return Frame(kKept, o.b);
}

std::string EncodeHistory(std::string_view undo) {
  Out o;
  o.U32(static_cast<uint32_t>(undo.size()));
  o.b.append(undo);
  return Frame(kHistory, o.b);
}

void SetHistoryUndoer(HistoryUndoer undoer) { g_history_undoer = std::move(undoer); }

JournalContents DecodeJournal(std::string_view bytes) {
  JournalContents j;
  size_t at = 0;
  uint8_t kind = 0;
  std::string_view payload;
  if (!NextEntry(bytes, &at, &kind, &payload) || kind != kStart) return j;
  In s{payload};
  j.start.last_run_date = s.I32();
  j.start.run_stamp = s.I32();
  j.start.users_path = s.Str();
  j.start.users_size = s.U64();
  uint64_t count = s.U64();
  // Two baselines of 4 bytes for each record, and 6 bytes of settings, must be there before any
  // room is taken for them: the count is checked against what is left, never multiplied first.
  if (!s.ok || count > (payload.size() - s.at) / 8) return j;
  j.start.baselines.reserve(count * 2);
  for (uint64_t i = 0; i < count * 2; ++i) j.start.baselines.push_back(s.I32());
  for (uint8_t& v : j.start.settings) v = s.U8();
  if (!s.ok) return j;
  j.valid = true;
  j.whole = at;
  while (!j.committed && NextEntry(bytes, &at, &kind, &payload)) {
    In e{payload};
    if (kind == kReward) {
      JournalReward r;
      r.record = e.U64();
      r.field = e.U32();
      r.old_value = e.I32();
      r.added = e.I32();
      // A counter lies inside its record; a field beyond it is no entry of this program's.
      if (e.ok && r.field <= kUserRecordSize - 4) {
        j.rewards.push_back(r);
      } else {
        j.foreign = true;
        break;
      }
    } else if (kind == kPost) {
      JournalPost p;
      p.kind = e.U8() == 2 ? PostKind::Winner : PostKind::Top;
      p.headers_path = e.Str();
      p.text_path = e.Str();
      p.headers_size = e.U64();
      p.text_size = e.U64();
      p.header_offset = e.U64();
      p.text_offset = e.U64();
      p.header_len = e.U32();
      p.header_crc = e.U32();
      p.text_len = e.U32();
      p.text_crc = e.U32();
      uint32_t lines = e.U32();
      if (e.ok && lines <= (payload.size() - e.at) / 4) {
        for (uint32_t i = 0; i < lines; ++i) p.line_crcs.push_back(e.U32());
      } else {
        e.ok = false;
      }
      if (e.ok) j.posts.push_back(p);
    } else if (kind == kBulletin) {
      JournalBulletin b;
      b.staged = e.Str();
      b.final = e.Str();
      if (e.ok) j.bulletins.push_back(b);
    } else if (kind == kSwap) {
      JournalBulletin b;
      b.staged = e.Str();
      b.final = e.Str();
      b.backup = e.Str();
      b.had_old = e.U8() != 0;
      if (e.ok) j.swaps.push_back(b);
    } else if (kind == kHistory) {
      uint32_t n = e.U32();
      if (e.ok && n == payload.size() - e.at) j.history.emplace_back(payload.substr(e.at, n));
    } else if (kind == kCommit) {
      j.committed = true;
    } else if (kind == kUsersUndone) {
      j.users_undone = true;
    }
    j.whole = at;
  }
  return j;
}

uint8_t DecodeKept(std::string_view bytes, int32_t stamp) {
  size_t at = 0;
  uint8_t kind = 0;
  std::string_view payload;
  if (!NextEntry(bytes, &at, &kind, &payload) || kind != kKept) return 0;
  In e{payload};
  int32_t s = e.I32();
  uint8_t kept = e.U8();
  return e.ok && s == stamp ? kept : 0;
}

void JournalPlan(const JournalStart& start) {
  plat::Env& env = plat::TheEnv();
  CloseJournal();
  plat::CheckStop();
  // The file is made now, empty, so that a folder where it cannot be made fails before anything
  // else is tried, and a second start finds it locked; an empty journal undoes nothing.
  if (env.CreateFresh(std::string(kJournalFile), &g_journal) != plat::kOk) {
    g_journal = -1;
    JournalFails();
  }
  if (env.LockFolderFile(std::string(kJournalFile), &g_journal_lock) != plat::kOk) g_journal_lock = -1;
  g_pending = EncodeStart(start);
  g_gathering = true;
}

void JournalBegin(const JournalStart& start) {
  JournalPlan(start);
  JournalSeal();
}

void JournalSeal() {
  plat::Env& env = plat::TheEnv();
  if (!g_gathering) return;
  plat::CheckStop();
  g_gathering = false;
  std::string entries = std::move(g_pending);
  g_pending.clear();
  JournalAppend(entries);
  if (env.SyncDir(".") != plat::kOk) JournalFails();
}

void JournalAppend(const std::string& entry) {
  plat::Env& env = plat::TheEnv();
  if (g_gathering) {
    g_pending += entry;
    return;
  }
  plat::CheckStop();
  if (env.WriteAt(g_journal, g_journal_size, entry.data(), entry.size()) != plat::kOk || env.Sync(g_journal) != plat::kOk) {
    // Whatever part of the entry reached the file goes again, so that the undo never reads a
    // commit whose sync failed; when even that fails, the entry is torn or whole, and either is
    // read as the undo expects.
    if (env.Truncate(g_journal, g_journal_size) == plat::kOk) env.Sync(g_journal);
    JournalFails();
  }
  g_journal_size += entry.size();
}

bool JournalOpen() { return g_journal >= 0 || g_gathering; }

bool JournalGathering() { return g_gathering; }

void JournalSyncRenames(const std::vector<std::string>& folders) {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  // lumitor.kpt goes with the renames, so that the folder's sync makes it gone for good before the
  // journal goes: a cut power never brings it back without the journal that explains it.
  if (env.Exists(std::string(kKeptFile)) && env.Remove(std::string(kKeptFile)) != plat::kOk) JournalFails();
  std::vector<std::string> synced;
  for (std::string folder : folders) {
    if (folder.empty()) folder = ".";
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    if (env.SyncDir(folder) != plat::kOk) JournalFails();
    synced.push_back(folder);
  }
  if (std::find(synced.begin(), synced.end(), ".") == synced.end() && env.SyncDir(".") != plat::kOk) JournalFails();
}

void JournalCommitByRename() {
  plat::Env& env = plat::TheEnv();
  plat::CheckStop();
  CloseJournal();
  if (env.Rename(std::string(kJournalFile), std::string(kCommittedFile)) != plat::kOk) JournalFails();
}

void JournalRemoveCommitted() { plat::TheEnv().Remove(std::string(kCommittedFile)); }

void SyncFolders(const std::vector<std::string>& folders) {
  plat::Env& env = plat::TheEnv();
  std::vector<std::string> synced;
  for (std::string folder : folders) {
    if (folder.empty()) folder = ".";
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    env.SyncDir(folder);
    synced.push_back(folder);
  }
  if (std::find(synced.begin(), synced.end(), ".") == synced.end()) env.SyncDir(".");
}

void JournalCommit() { JournalAppend(EncodeCommit()); }

void JournalFinish() {
  plat::Env& env = plat::TheEnv();
  CloseJournal();
  env.SyncDir(".");
  if (env.Exists(std::string(kKeptFile))) {
    RemoveIfThere(std::string(kKeptFile));
    env.SyncDir(".");
  }
  env.Remove(std::string(kJournalFile));
  env.SyncDir(".");
}

bool OwnFileTrusted(const std::string& path, std::string* refusal) {
  plat::Env& env = plat::TheEnv();
  plat::EntryInfo info;
  if (env.Inspect(path, &info) != plat::kOk) return true;
  uint32_t me = env.UserId();
  plat::EntryInfo folder;
  bool folder_owner = me == 0 && env.Inspect(plat::FolderOf(path), &folder) == plat::kOk && folder.uid == info.uid;
  std::string owner = "user " + std::to_string(info.uid);
  if (info.kind != plat::EntryKind::File)
    *refusal = path + " is no plain file (" + owner + "); remove it if no lumitor is running, and start again.";
  else if (info.uid != me && !folder_owner)
    *refusal = path + " belongs to " + owner + ", not to this user; check it, remove it, and start again.";
  else if ((info.mode & 022) != 0)
    *refusal = path + " of " + owner + " may be written by other users; check it, remove it, and start again.";
  else
    return true;
  return false;
}

Recovery RecoverFromJournal(const ReachablePath& reachable, std::string* refusal) {
  plat::StopHold hold;
  CloseJournal();
  plat::Env& env = plat::TheEnv();
  std::string path(kJournalFile);
  refusal->clear();
  g_recovered_stamp = 0;
  bool committed_name = false;
  if (!env.Exists(path)) {
    path = std::string(kCommittedFile);
    committed_name = true;
    if (!env.Exists(path)) return Recovery::None;
  }
  if (!OwnFileTrusted(path, refusal) || !OwnFileTrusted(std::string(kKeptFile), refusal)) return Recovery::Refused;
  plat::EntryInfo info;
  if (env.Inspect(path, &info) == plat::kOk && info.size > kMaxJournalSize) {
    *refusal = path + " is " + std::to_string(info.size) + " bytes, more than any run writes; check it, remove it, and start again.";
    return Recovery::Refused;
  }
  // The journal of a run that is still under way is locked by it.
  plat::Handle lock = -1;
  if (env.LockFolderFile(path, &lock) == plat::kAccessDenied) {
    *refusal = std::string(plat::kLockedText);
    return Recovery::Refused;
  }
  struct Unlock {
    plat::Handle h;
    ~Unlock() {
      if (h >= 0) plat::TheEnv().Close(h);
    }
  } unlock{lock};
  std::string bytes;
  if (!ReadAll(path, &bytes)) return plat::IoResult(), Recovery::Failed;
  JournalContents j = DecodeJournal(bytes);
  plat::IoResult();
  if (!j.valid) {
    // Torn before its start was on the disk: the run had changed nothing.
    return env.Remove(path) == plat::kOk ? Recovery::None : Recovery::Failed;
  }
  // Every file it names must be one the run reaches itself, and each of lumitor's own that it
  // renames or removes must be trusted as the journal is.
  std::vector<std::string> named = {j.start.users_path};
  for (const JournalPost& p : j.posts) named.insert(named.end(), {p.headers_path, p.text_path});
  std::vector<std::string> own;
  for (const JournalBulletin& b : j.bulletins) named.insert(named.end(), {b.staged, b.final});
  for (const JournalBulletin& b : j.swaps) named.insert(named.end(), {b.staged, b.final, b.backup});
  for (const JournalBulletin& b : j.bulletins) own.push_back(b.staged);
  for (const JournalBulletin& b : j.swaps) own.insert(own.end(), {b.staged, b.backup});
  for (const std::string& n : named)
    if (j.foreign || !reachable(n)) {
      *refusal = path + " names " + (j.foreign ? std::string("changes that lumitor never makes") : n) +
                 ", which no run of lumitor's in this folder reaches; check it, remove it, and start again.";
      return Recovery::Refused;
    }
  for (const std::string& n : own)
    if (!OwnFileTrusted(n, refusal)) return Recovery::Refused;
  // The journal under its committed name belongs to a run that was complete: it is finished.
  Recovery r = j.committed || committed_name ? (Finish(j, path) ? Recovery::Finished : Recovery::Failed)
                           : (Undo(j) ? Recovery::Undone : Recovery::Failed);
  if (r != Recovery::Failed) g_recovered_stamp = j.start.run_stamp;
  plat::IoResult();
  return r;
}

int32_t RecoveredRunStamp() { return g_recovered_stamp; }

uint8_t KeptPosts(int32_t stamp) {
  std::string bytes, refusal;
  if (!plat::TheEnv().Exists(std::string(kKeptFile))) return 0;
  if (!OwnFileTrusted(std::string(kKeptFile), &refusal)) Fatal(refusal);
  if (!ReadAll(std::string(kKeptFile), &bytes, 4096)) return plat::IoResult(), 0;
  return DecodeKept(bytes, stamp);
}

}  // namespace lumi
