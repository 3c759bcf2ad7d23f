#include "users/user_file.h"

#include "console/io_errors.h"
#include "console/output.h"
#include "platform/console.h"
#include "run/run_state.h"
#include "settings/stored_area.h"

namespace lumi {

bool OpenUserFile(plat::RecordFile& f) { return plat::OpenRecordFile(f, std::string(kUsersFile), kUserRecordSize); }

bool ReadUser(plat::RecordFile& f, UserRecord& rec) {
  bool at_end = plat::AtEnd(f);
  Must(!plat::IoPending());  // a failed size query is no end of the file
  if (at_end) return false;
  Must(plat::ReadRecord(f, rec.bytes.data()));
  return true;
}

void RewriteUser(plat::RecordFile& f, const UserRecord& rec) {
  Must(plat::SeekRecord(f, f.position - 1));
  Must(plat::WriteRecord(f, rec.bytes.data()));
}

char UpCaseChar(char c) {
  auto u = static_cast<unsigned char>(c);
  switch (u) {
    case 134:
      return static_cast<char>(143);
    case 132:
      return static_cast<char>(142);
    case 148:
      return static_cast<char>(153);
    default:
      break;
  }
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  return c;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

namespace {

// Whether `text` upper-cased equals `upper`, without building the upper-cased copy: the list is
// read again for every user, so this runs for every line of it.
bool SameUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (UpCaseChar(text[i]) != upper[i]) return false;
  return true;
}

}  // namespace

bool IsLeecher(std::string_view name) {
  std::string wanted = UpperCase(name.substr(0, 30));
  if (!Run.LeechersOpen) return false;
  plat::TextFile& f = Run.LeechersFile;
  Must(plat::RewindText(f));
  std::string line;
  // The first line is read before the end is tested, so an empty file lists the empty name.
  for (;;) {
    Must(plat::ReadLine(f, &line));
    if (line.size() > 255) line.resize(255);
    if (SameUpperCase(line, wanted)) return true;
    bool at_end = plat::TextEof(f);
    Must(!plat::IoPending());  // a failed read is no end of the file
    if (at_end) return false;
  }
}

int32_t UserPos(std::string_view name) {
  name = name.substr(0, 30);
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    plat::WriteLn("Something is wrong in UserPos.");
    return 10000;
  }
  int32_t answer = 10000;
  UserRecord rec;
  for (int32_t n = 0; ReadUser(f, rec); ++n) {
    if (rec.Name() == name) {
      answer = n;
      break;
    }
  }
  Must(plat::CloseFile(f));
  return answer;
}

void ResetWeekBaselines() {
  Progress("Reseting users");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    Fatal("Can't find users.dat.");
  }
  UserRecord rec;
  while (ReadUser(f, rec)) {
    rec.Set(user::WeekUploadBase, rec.Get(user::UploadBytes));
    rec.Set(user::WeekDownloadBase, rec.Get(user::DownloadBytes));
    RewriteUser(f, rec);
  }
  Must(plat::CloseFile(f));
}

}  // namespace lumi
