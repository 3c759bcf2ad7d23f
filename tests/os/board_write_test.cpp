// Which files outside the BBS folder a run may write: those that every class of account that may
// write the BBS folder could change anyway.
#include "os/board_write.h"

#include <gtest/gtest.h>

namespace {

using plat::EntryInfo;
using plat::EntryKind;

EntryInfo Entry(uint32_t uid, uint32_t gid, uint32_t mode, EntryKind kind = EntryKind::File) {
  EntryInfo e;
  e.kind = kind;
  e.uid = uid;
  e.gid = gid;
  e.mode = mode;
  return e;
}

TEST(BoardWrite, OnlyWhatEveryWriterOfTheBbsFolderCouldChangeIsWritten) {
  const uint32_t sysop = 1000, bbs = 1001, shared = 2000;
  struct Case {
    const char* what;
    EntryInfo board;
    bool file_there;
    EntryInfo file, folder;
    const char* shut;
  } cases[] = {
      // A: the sysop's folder, shared with the BBS's account through its group.
      {"A: a base the group writes", Entry(sysop, shared, 0770, EntryKind::Folder), true, Entry(bbs, shared, 0660),
       Entry(sysop, shared, 0755, EntryKind::Folder), ""},
      {"A: the sysop's other board", Entry(sysop, shared, 0770, EntryKind::Folder), true, Entry(sysop, sysop, 0644),
       Entry(sysop, sysop, 0755, EntryKind::Folder), "group 2000"},
      {"A: a page in a folder the group writes", Entry(sysop, shared, 0770, EntryKind::Folder), false, {},
       Entry(sysop, shared, 0775, EntryKind::Folder), ""},
      // B and C: the BBS account's folder.
      {"B: root's file", Entry(bbs, bbs, 0755, EntryKind::Folder), true, Entry(0, 0, 0644),
       Entry(0, 0, 0755, EntryKind::Folder), "user 1001"},
      {"B: a file of the BBS account's", Entry(bbs, bbs, 0755, EntryKind::Folder), true, Entry(bbs, bbs, 0644),
       Entry(0, 0, 0755, EntryKind::Folder), ""},
      {"C: the sysop's page", Entry(bbs, shared, 0770, EntryKind::Folder), true, Entry(sysop, sysop, 0644),
       Entry(sysop, sysop, 0755, EntryKind::Folder), "user 1001 and group 2000"},
      // S: everyone writes the folder, so only what everyone may change is written.
      {"S: root's file", Entry(0, 0, 01777, EntryKind::Folder), true, Entry(0, 0, 0644),
       Entry(0, 0, 0755, EntryKind::Folder), "every user"},
      {"S: a folder everyone writes", Entry(0, 0, 0777, EntryKind::Folder), false, {},
       Entry(0, 0, 0777, EntryKind::Folder), ""},
      // A board of one account: the sysop's own folder, which no one else writes.
      {"one account", Entry(sysop, sysop, 0755, EntryKind::Folder), true, Entry(sysop, sysop, 0644),
       Entry(sysop, sysop, 0755, EntryKind::Folder), ""},
      {"root's own folder", Entry(0, 0, 0755, EntryKind::Folder), true, Entry(sysop, sysop, 0600),
       Entry(sysop, sysop, 0700, EntryKind::Folder), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::BoardWritersShut(c.board, c.file_there ? &c.file : nullptr, c.folder), c.shut) << c.what;
  }
}

}  // namespace
