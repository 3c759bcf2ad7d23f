#include "run/earlier_journal.h"

#include <string>

#include "msgbase/message_base.h"
#include "os/byte_io.h"
#include "users/user_file.h"

namespace lumi {

namespace {

constexpr uint8_t kStart = 1, kReward = 2, kPost = 3, kBulletin = 4, kCommit = 5, kSwap = 7, kUsersUndone = 8,
                  kHistory = 9;
constexpr uint8_t kEarlierVersion = 1;

// One entry after the start; false for one that this lumitor 3.0 never wrote.
bool ReadEntry(uint8_t kind, std::string_view payload, const std::string& users, JournalContents* j) {
  plat::ByteReader e{payload};
  switch (kind) {
    case kReward: {
      uint64_t record = e.U64();
      uint32_t field = e.U32();
      uint32_t before = e.U32(), added = e.U32();
      if (!e.ok || field > kUserRecordSize - 4 || record > (uint64_t{1} << 40)) return false;
      j->ops.push_back(TakeBack{users, record * kUserRecordSize + field, before, added, 0, "", ""});
      return true;
    }
    case kPost: {
      uint8_t post = e.U8();
      std::string headers = e.Str(), text = e.Str();
      uint64_t headers_size = e.U64(), text_size = e.U64(), header_offset = e.U64(), text_offset = e.U64();
      uint32_t header_len = e.U32(), header_crc = e.U32(), text_len = e.U32(), text_crc = e.U32();
      if (!e.ok || header_offset > headers_size || text_offset > text_size || headers_size > (uint64_t{1} << 60) ||
          text_size > (uint64_t{1} << 60))
        return false;
      // The text went first and its header after it; the mark is the one today's run sets.
      uint8_t mark = post == 2 ? 2 : 1;
      j->ops.push_back(CutBack{mark,
                               {{text, text_size, text_offset, text_offset + text_len, text_crc, {}},
                                {headers, headers_size, header_offset, header_offset + header_len, header_crc, {}}}});
      return true;
    }
    case kBulletin: {
      std::string staged = e.Str();
      e.Str();
      if (!e.ok) return false;
      j->ops.push_back(RemoveFile{staged});
      return true;
    }
    case kSwap: {
      RenameBack r;
      if (!DecodeRenameBack(payload, &r)) return false;
      j->ops.push_back(std::move(r));
      return true;
    }
    case kHistory: {
      uint32_t n = e.U32();
      if (!e.ok || n != payload.size() - e.at) return false;
      j->ops.push_back(JournalNote{std::string(kHistoryNote), std::string(payload.substr(e.at))});
      return true;
    }
    case kCommit:
      j->committed = true;
      return true;
    case kUsersUndone:
      j->patched.push_back(users);
      return true;
    default:
      return true;  // lumitor 3.0 read past a kind it did not know
  }
}

}  // namespace

bool ReadEarlierJournal(std::string_view bytes, JournalContents* j) {
  *j = JournalContents{};
  size_t at = 0;
  uint8_t kind = 0, version = 0;
  std::string_view payload;
  if (!NextJournalEntry(bytes, &at, &kind, &version, &payload)) return true;  // torn before its start
  if (version != kEarlierVersion || kind != kStart) return false;
  plat::ByteReader s{payload};
  int32_t last_run_date = s.I32();
  j->run_id = s.I32();
  std::string users = s.Str();
  s.U64();  // the size of users.dat, which the undo never needed
  uint64_t count = s.U64();
  // Two baselines of 4 bytes for each record, and 6 bytes of settings, must be there before any room
  // is taken for them: the count is checked against what is left, never multiplied first.
  if (!s.ok || count > (payload.size() - s.at) / 8 || count * 8 + 6 != payload.size() - s.at) return false;
  plat::ByteWriter date;
  date.I32(last_run_date);
  j->ops.push_back(JournalNote{std::string(kRunDateNote), date.b});
  // Each record's two baselines lie side by side, as the restore's one field of 8 bytes.
  static_assert(user::WeekDownloadBase == user::WeekUploadBase + 4);
  j->ops.push_back(RestoreBytes{users, 0, static_cast<uint32_t>(kUserRecordSize), count,
                                {{static_cast<uint32_t>(user::WeekUploadBase), 8}}, std::string(payload.substr(s.at, count * 8))});
  j->valid = true;
  j->whole = at;
  while (!j->committed && NextJournalEntry(bytes, &at, &kind, &version, &payload)) {
    if (!ReadUndoProgress(kind, version, payload, j) && (version != kEarlierVersion || !ReadEntry(kind, payload, users, j))) {
      j->foreign = true;
      break;
    }
    j->whole = at;
  }
  return true;
}

}  // namespace lumi
