/*
 * Turns the means of taking back a change of the history into bytes, reads them again and applies
 * them. There are two kinds: a HistoryUndo puts one date back through the database, a FileUndo
 * puts the file's earlier bytes back without opening it as a database. The list of missed weeks
 * reuses the HistoryUndo record for each of its runs. Each decoder must read the fields in the
 * order its encoder wrote them, fills a local value, and hands it over only when the whole input
 * has been used up exactly.
 */
#include "history/history_undo.h"

#include <algorithm>
#include <cstdint>

#include "history/history_db.h"
#include "journal/journal.h"
#include "os/byte_io.h"
#include "os/env.h"
#include "term/text.h"

namespace lumi {

namespace {

// Version 2 adds the late week's fields behind the places; version 1 is still read.
constexpr uint8_t kUndoVersion = 2;
// Bits of the second byte of a HistoryUndo. kBefore also tells the decoder that a run follows the
// date.
constexpr uint8_t kCreated = 1, kChanges = 2, kBefore = 4;
// The first byte of a FileUndo, which no version of a HistoryUndo has.
constexpr uint8_t kFileUndoMark = 'F';

using Out = plat::ByteWriter;
using In = plat::ByteReader;

}  // namespace

std::string EncodeHistoryUndo(const HistoryUndo& undo) {
  Out o;
  o.U8(kUndoVersion);
  // A rerun that replaced a week has changes and before set, which gives 2 | 4 = 6.
  o.U8(static_cast<uint8_t>((undo.created ? kCreated : 0) | (undo.changes ? kChanges : 0) |
                            (undo.before ? kBefore : 0)));
  o.Str(undo.date);
  if (!undo.before) return o.b;
  const HistoryRun& r = *undo.before;
  o.U8(r.forced ? 1 : 0);
  o.I64(r.upload_megs);
  o.I64(r.download_megs);
  o.Str(r.winner);
  // Without a reward, a zero amount and an empty counter are still written, so that the fields
  // behind them keep their order; the flag byte alone decides whether the decoder makes a reward.
  o.U8(r.reward ? 1 : 0);
  o.I64(r.reward ? r.reward->amount : 0);
  o.Str(r.reward ? r.reward->counter : "");
  // Both counts stand before both tables. They are capped at 10 just as the loop below is, so that
  // count and entries agree and the decoder, which refuses more than 10, accepts the record.
  o.U8(static_cast<uint8_t>(std::min<size_t>(r.uploaders.size(), 10)));
  o.U8(static_cast<uint8_t>(std::min<size_t>(r.downloaders.size(), 10)));
  for (const auto* table : {&r.uploaders, &r.downloaders}) {
    for (size_t i = 0; i < table->size() && i < 10; ++i) {
      const HistoryPlace& p = (*table)[i];
      o.U8(static_cast<uint8_t>(p.place));
      o.Str(p.name);
      o.Str(p.location);
      o.I64(p.bytes);
    }
  }
  o.U8(r.late ? 1 : 0);
  o.Str(r.run_day);
  o.I64(r.run_days);
  return o.b;
}

// The reads are not checked one by one: a record that ends too early is caught by in.ok at the
// end, and `undo` is untouched on every false.
bool DecodeHistoryUndo(std::string_view bytes, HistoryUndo* undo) {
  In in{bytes};
  HistoryUndo u;
  const uint8_t version = in.U8();
  if (version != 1 && version != kUndoVersion) return false;
  const uint8_t flags = in.U8();
  // An unknown bit is refused, since it could stand for fields that this code would misread.
  if ((flags & ~(kCreated | kChanges | kBefore)) != 0) return false;
  u.created = (flags & kCreated) != 0;
  u.changes = (flags & kChanges) != 0;
  u.date = in.Str();
  if ((flags & kBefore) != 0) {
    HistoryRun r;
    r.date = u.date;
    r.forced = in.U8() != 0;
    r.upload_megs = in.I64();
    r.download_megs = in.I64();
    r.winner = in.Str();
    const bool rewarded = in.U8() != 0;
    HistoryReward reward;
    reward.amount = in.I64();
    reward.counter = in.Str();
    if (rewarded) r.reward = reward;
    const uint8_t ups = in.U8(), downs = in.U8();
    if (ups > 10 || downs > 10) return false;
    for (int t = 0; t < 2; ++t) {
      for (uint8_t i = 0; i < (t == 0 ? ups : downs); ++i) {
        HistoryPlace p;
        p.place = in.U8();
        p.name = in.Str();
        p.location = in.Str();
        p.bytes = in.I64();
        if (p.place < 1 || p.place > 10) return false;
        (t == 0 ? r.uploaders : r.downloaders).push_back(std::move(p));
      }
    }
    // A version 1 record ends with its places, and the run then keeps the default values of these
    // three fields.
    if (version >= 2) {
      r.late = in.U8() != 0;
      r.run_day = in.Str();
      const int64_t days = in.I64();
      // Checked as 64 bits, before the cast to int could change the value.
      if (days < 0 || days > 100000) return false;
      r.run_days = static_cast<int>(days);
    }
    u.before = std::move(r);
  }
  if (!in.ok || in.at != bytes.size() || u.date.empty()) return false;
  *undo = std::move(u);
  return true;
}

// May be repeated after a success: a database that is gone counts as undone, and restoring a date
// a second time leaves the same rows.
plat::Status ApplyHistoryUndo(const std::string& path, const HistoryUndo& undo) {
  plat::Env& env = plat::TheEnv();
  plat::EntryInfo info;
  auto remove_journals = [&]() -> plat::Status {
    for (const std::string& rollback : HistoryJournals(path))
      if (int code = env.Exists(rollback) ? env.Remove(rollback) : plat::kOk; code != plat::kOk)
        return plat::Status(code, rollback + ": cannot remove");
    return {};
  };
  if (env.Inspect(path, &info) != plat::kOk) {
    // Nothing was made, or an earlier undo removed it; a journal of the library's without its
    // database would be rolled into the next one made at the name.
    return undo.created ? remove_journals() : plat::Status();
  }
  // Neither the removal nor the opening below may touch a folder or anything else that stands at
  // the name.
  if (info.kind != plat::EntryKind::File) return plat::Refused(path + ": no plain file");
  if (undo.created) {
    // Opened once first, so that the library rolls back a transaction that a kill cut short, and
    // its rollback journal is gone before the file goes.
    HistoryDb db;
    if (plat::Status why = db.Open(path); !why.ok()) return why;
    db.Close();
    if (plat::Status why = remove_journals(); !why.ok()) return why;
    if (int code = env.Remove(path); code != plat::kOk) return plat::Status(code, path + ": cannot remove");
    env.SyncDir(plat::FolderOf(path));
    return {};
  }
  if (!undo.changes) return {};
  HistoryDb db;
  if (plat::Status why = db.Open(path); !why.ok()) return why;
  // Without a `before`, the date held no run, and RestoreDate leaves it empty.
  return db.RestoreDate(undo.date, undo.before);
}

FileUndo FileUndoOf(const plat::SqlDb::HeldChange& change) {
  FileUndo undo;
  undo.created = change.created;
  undo.size_before = change.size_before;
  // A piece without earlier bytes has nothing to put back; ApplyFileUndo deals with growth of the
  // file by cutting it to size_before.
  for (const auto& p : change.pieces)
    if (!p.before.empty()) undo.pieces.emplace_back(p.off, p.before);
  return undo;
}

std::string EncodeFileUndo(const FileUndo& undo) {
  Out o;
  o.U8(kFileUndoMark);
  o.U8(undo.created ? 1 : 0);
  o.U64(undo.size_before);
  o.U32(static_cast<uint32_t>(undo.pieces.size()));
  for (const auto& [off, bytes] : undo.pieces) {
    o.U64(off);
    o.U32(static_cast<uint32_t>(bytes.size()));
    o.b += bytes;
  }
  return o.b;
}

bool DecodeFileUndo(std::string_view bytes, FileUndo* undo) {
  In in{bytes};
  FileUndo u;
  if (in.U8() != kFileUndoMark) return false;
  const uint8_t flags = in.U8();
  if ((flags & ~1) != 0) return false;
  u.created = (flags & 1) != 0;
  u.size_before = in.U64();
  const uint32_t n = in.U32();
  // Stops as soon as the reader fails, so that a large count in a short input does not keep the
  // loop going.
  for (uint32_t i = 0; i < n && in.ok; ++i) {
    const uint64_t off = in.U64();
    const uint32_t size = in.U32();
    if (!in.Has(size) || off + size > u.size_before) return false;
    u.pieces.emplace_back(off, std::string(bytes.substr(in.at, size)));
    // The bytes were copied from the view directly, so the reader has to be moved past them by
    // hand before it reads the next offset.
    in.at += size;
  }
  if (!in.ok || in.at != bytes.size()) return false;
  *undo = std::move(u);
  return true;
}

// Offsets and the old size are absolute, so applying the same undo again writes the same bytes and
// ends in the same file.
plat::Status ApplyFileUndo(const std::string& path, const FileUndo& undo) {
  plat::Env& env = plat::TheEnv();
  plat::EntryInfo info;
  if (undo.created) {
    std::vector<std::string> names = HistoryJournals(path);
    // The database goes last: a stop halfway then leaves no journal behind without its database.
    names.push_back(path);
    for (const std::string& name : names)
      if (int code = env.Exists(name) ? env.Remove(name) : plat::kOk; code != plat::kOk)
        return plat::Status(code, name + ": cannot remove");
    env.SyncDir(plat::FolderOf(path));
    return {};
  }
  plat::Handle h = -1;
  if (int code = env.OpenOwn(path, true, &h, &info); code != plat::kOk) {
    // Gone or never there: nothing of the run's is in it.
    return code == plat::kFileNotFound ? plat::Status() : plat::Status(code, path + ": cannot be opened to put it back");
  }
  plat::Status why;
  // After the first failure the remaining writes are skipped, but control still reaches the Close
  // below, and the first cause is the one returned.
  for (const auto& [off, bytes] : undo.pieces)
    if (int code = why.ok() ? env.WriteAt(h, off, bytes.data(), bytes.size()) : plat::kOk; code != plat::kOk)
      why = plat::Status(code, path + ": cannot be written");
  uint64_t size = 0;
  // Cuts off what the run appended: with size_before 8192 and a file of 12288 bytes, the last 4096
  // go. A file that has not grown is left at its length.
  if (why.ok() && env.Size(h, &size) == plat::kOk && size > undo.size_before)
    if (int code = env.Truncate(h, undo.size_before); code != plat::kOk) why = plat::Status(code, path + ": cannot be cut");
  if (why.ok())
    if (int code = env.Sync(h); code != plat::kOk) why = plat::Status(code, path + ": cannot be synced");
  env.Close(h);
  return why;
}

// Writes a mark, a version, the count, each week behind its size, and a checksum of all that.
// Beyond kMaxMissedWeeks the front of the vector is dropped and its last entries are kept.
std::string EncodeMissedWeeks(const std::vector<HistoryRun>& weeks) {
  Out o;
  o.b = "LH";
  o.U8(1);
  const size_t n = std::min(weeks.size(), kMaxMissedWeeks);
  // The count takes two bytes, the low one first: 300 would be 44 and then 1.
  o.U8(static_cast<uint8_t>(n));
  o.U8(static_cast<uint8_t>(n >> 8));
  for (size_t i = weeks.size() - n; i < weeks.size(); ++i) {
    HistoryUndo keep;
    keep.date = weeks[i].date;
    keep.before = weeks[i];
    const std::string week = EncodeHistoryUndo(keep);
    o.U32(static_cast<uint32_t>(week.size()));
    o.b += week;
  }
  o.U32(Crc32(o.b));
  return o.b;
}

bool DecodeMissedWeeks(std::string_view bytes, std::vector<HistoryRun>* weeks) {
  // The least possible length is 9: two bytes of mark, one of version, two of count and four of
  // checksum. This also keeps the subtractions of 4 below from wrapping.
  if (bytes.size() < 9 || bytes.substr(0, 2) != "LH") return false;
  In crc{bytes.substr(bytes.size() - 4)};
  if (crc.U32() != Crc32(bytes.substr(0, bytes.size() - 4))) return false;
  // The reader ends before the checksum, so no week can reach into it. Its positions still fit
  // `bytes`, because both views start at the same byte.
  In in{bytes.substr(0, bytes.size() - 4)};
  in.at = 2;
  if (in.U8() != 1) return false;
  size_t n = in.U8();
  n |= size_t{in.U8()} << 8;
  if (n > kMaxMissedWeeks) return false;
  std::vector<HistoryRun> found;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t size = in.U32();
    if (!in.Has(size)) return false;
    HistoryUndo keep;
    // The record must fill its stated size exactly, as DecodeHistoryUndo refuses leftover bytes.
    // It must also hold a run and carry neither of the other flags, which the encoder does not set
    // for a missed week.
    if (!DecodeHistoryUndo(bytes.substr(in.at, size), &keep) || !keep.before || keep.created || keep.changes)
      return false;
    in.at += size;
    found.push_back(std::move(*keep.before));
  }
  if (!in.ok || in.at != bytes.size() - 4) return false;
  *weeks = std::move(found);
  return true;
}

}  // namespace lumi
