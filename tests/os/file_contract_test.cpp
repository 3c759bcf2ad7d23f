// One contract for the file layer, held by both the in-memory Env and the POSIX one: every case runs
// against each of them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "dos/dos.h"
#include "os/env.h"
#include "os/fake_env.h"
#include "os/posix_env.h"

namespace {

using namespace plat;

// A BBS folder to work in, as the Env under test sees it: the current folder.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual Env& env() = 0;
  virtual void Put(const std::string& name, const std::string& bytes) = 0;
  virtual std::string Get(const std::string& name) = 0;
  virtual void MakeDir(const std::string& name) = 0;
  // A symlink `name` to `target` of the given owner, and another owner and mode for an entry;
  // false where the Env cannot make them (another owner needs root on the disk).
  virtual bool MakeLink(const std::string& name, const std::string& target, uint32_t owner) = 0;
  virtual bool Own(const std::string& name, uint32_t owner, uint32_t mode) = 0;
  // Another process takes the lock on `name` and holds it until ReleaseElsewhere; answers what
  // LockHolderOf is to tell about it.
  virtual LockHolder HoldLockElsewhere(const std::string& name) = 0;
  virtual void ReleaseElsewhere() = 0;
  // What `write` puts on the standard error.
  virtual std::string Stderr(const std::function<void()>& write) = 0;
  // The process's umask, as the sysop's shell leaves it, until the folder goes.
  virtual void SetUmask(uint32_t mask) = 0;
};

class FakeFolder : public Folder {
 public:
  Env& env() override { return fake_; }
  void Put(const std::string& name, const std::string& bytes) override { fake_.AddFile(name, bytes); }
  std::string Get(const std::string& name) override { return fake_.FileBytes(name); }
  void MakeDir(const std::string& name) override { fake_.AddDir(name); }
  bool MakeLink(const std::string& name, const std::string& target, uint32_t owner) override {
    fake_.AddSymlink(name, target, owner);
    return true;
  }
  bool Own(const std::string& name, uint32_t owner, uint32_t mode) override {
    fake_.SetOwner(name, owner, mode);
    return true;
  }
  LockHolder HoldLockElsewhere(const std::string& name) override {
    held_ = fake_.Absolute(name);
    if (!fake_.HasFile(held_)) fake_.AddFile(held_, "");
    fake_.foreign_locks.insert(held_);
    return fake_.lock_holders[held_] = LockHolder{4242, {"./lumitor", "/W"}};
  }
  void ReleaseElsewhere() override { fake_.foreign_locks.erase(held_); }
  std::string Stderr(const std::function<void()>& write) override {
    fake_.errors.clear();
    write();
    return fake_.errors;
  }
  void SetUmask(uint32_t mask) override { fake_.umask = mask; }

 private:
  FakeEnv fake_;
  std::string held_;
};

class PosixFolder : public Folder {
 public:
  PosixFolder() : env_(MakePosixEnv()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumitor-contract-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~PosixFolder() override {
    if (umask_set_) ::umask(old_umask_);
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Env& env() override { return *env_; }
  void Put(const std::string& name, const std::string& bytes) override { fixture::WriteFile(dir_ + "/" + name, bytes); }
  std::string Get(const std::string& name) override { return fixture::ReadFile(dir_ + "/" + name); }
  void MakeDir(const std::string& name) override { std::filesystem::create_directories(dir_ + "/" + name); }
  bool MakeLink(const std::string& name, const std::string& target, uint32_t owner) override {
    std::string path = dir_ + "/" + name;
    return symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0;
  }
  bool Own(const std::string& name, uint32_t owner, uint32_t mode) override {
    std::string path = dir_ + "/" + name;
    return chown(path.c_str(), owner, owner) == 0 && chmod(path.c_str(), mode) == 0;
  }
  // A shell that holds the lock through a descriptor it inherits, and says so once it runs, so that
  // its command line is its own by then; it ends when its input does.
  LockHolder HoldLockElsewhere(const std::string& name) override {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    const std::string path = dir_ + "/" + name;
    child_ = fork();
    if (child_ == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/bin/sh", "sh", "-c", "echo ready; read x", static_cast<char*>(nullptr));
      _exit(1);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    char ready[6] = {};
    EXPECT_EQ(read(out[0], ready, sizeof ready), 6);
    close(out[0]);
    return LockHolder{child_, {"sh", "-c", "echo ready; read x"}};
  }
  void ReleaseElsewhere() override {
    close(to_child_);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  std::string Stderr(const std::function<void()>& write) override {
    const std::string file = dir_ + "/../" + std::filesystem::path(dir_).filename().string() + ".stderr";
    int saved = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    write();
    dup2(saved, 2);
    close(saved);
    std::string bytes = fixture::ReadFile(file);
    std::filesystem::remove(file);
    return bytes;
  }
  void SetUmask(uint32_t mask) override {
    mode_t before = ::umask(static_cast<mode_t>(mask));
    if (!umask_set_) old_umask_ = before;
    umask_set_ = true;
  }

 private:
  bool umask_set_ = false;
  mode_t old_umask_ = 022;
  pid_t child_ = -1;
  int to_child_ = -1;
  std::unique_ptr<Env> env_;
  std::string dir_;
  std::filesystem::path old_;
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Folder>()> make;
};

// ctest shows a parameter's printed value: its name, not its bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class FileContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    folder_ = GetParam().make();
    SetEnv(&folder_->env());
    IoResult();
  }
  void TearDown() override { SetEnv(nullptr); }

  std::vector<std::string> Names() {
    std::vector<DirEntry> entries;
    EXPECT_EQ(folder_->env().ListDir(".", &entries), kOk);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<Folder> folder_;
};

std::string Rec(char c) { return std::string(10, c); }

TEST_P(FileContract, RecordsAreWrittenReadAndSoughtByNumber) {
  folder_->Put("recs.dat", "");
  RecordFile f;
  ASSERT_TRUE(OpenRecordFile(f, "recs.dat", 10));
  for (char c : {'a', 'b', 'c'}) ASSERT_TRUE(WriteRecord(f, Rec(c).data()));
  uint64_t count = 0;
  ASSERT_TRUE(RecordCount(f, &count));
  EXPECT_EQ(count, 3u);
  ASSERT_TRUE(SeekRecord(f, 1));
  char buf[10];
  ASSERT_TRUE(ReadRecord(f, buf));
  EXPECT_EQ(std::string(buf, 10), Rec('b'));
  ASSERT_TRUE(WriteRecord(f, Rec('C').data()));  // over record 2
  EXPECT_TRUE(AtEnd(f));
  ASSERT_TRUE(CloseFile(f));
  EXPECT_EQ(folder_->Get("recs.dat"), Rec('a') + Rec('b') + Rec('C'));

  ASSERT_TRUE(OpenRecordFile(f, "recs.dat", 10));
  EXPECT_FALSE(AtEnd(f));
  ASSERT_TRUE(ReadRecord(f, buf));
  EXPECT_EQ(std::string(buf, 10), Rec('a'));
  ASSERT_TRUE(CloseFile(f));
  EXPECT_EQ(IoResult(), 0);
}

TEST_P(FileContract, RecordWrittenThroughOneHandleIsSeenAtOnceThroughAnother) {
  folder_->Put("users.dat", Rec('a') + Rec('b'));
  RecordFile writer, reader;
  ASSERT_TRUE(OpenRecordFile(writer, "users.dat", 10));
  ASSERT_TRUE(OpenRecordFile(reader, "users.dat", 10));
  char buf[10];
  ASSERT_TRUE(ReadRecord(reader, buf));  // the reader has looked before the write
  ASSERT_TRUE(SeekRecord(writer, 1));
  ASSERT_TRUE(WriteRecord(writer, Rec('X').data()));
  ASSERT_TRUE(ReadRecord(reader, buf));
  EXPECT_EQ(std::string(buf, 10), Rec('X'));
  // A record appended through one handle counts at once for the other.
  ASSERT_TRUE(WriteRecord(writer, Rec('Y').data()));
  uint64_t count = 0;
  ASSERT_TRUE(RecordCount(reader, &count));
  EXPECT_EQ(count, 3u);
  CloseFile(writer);
  CloseFile(reader);
}

TEST_P(FileContract, TrailingPartialRecordDoesNotCount) {
  folder_->Put("users.dat", Rec('a') + Rec('b') + "tail!");
  RecordFile f;
  ASSERT_TRUE(OpenRecordFile(f, "users.dat", 10));
  uint64_t count = 0;
  ASSERT_TRUE(RecordCount(f, &count));
  EXPECT_EQ(count, 2u);
  char buf[10];
  ASSERT_TRUE(ReadRecord(f, buf));
  ASSERT_TRUE(ReadRecord(f, buf));
  EXPECT_TRUE(AtEnd(f));
  // Reading the partial record anyway is a short read.
  EXPECT_FALSE(ReadRecord(f, buf));
  EXPECT_EQ(IoResult(), kDiskRead);
  EXPECT_EQ(f.position, 2u);
  CloseFile(f);
  EXPECT_EQ(folder_->Get("users.dat"), Rec('a') + Rec('b') + "tail!");
}

struct TextCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_P(FileContract, TextLinesEndWithCrLfOrLfAndCtrlZEndsTheFile) {
  const std::string longer(5000, 'x');  // crosses the read-ahead
  const std::vector<TextCase> cases = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"mixed, last line without end", "one\ntwo\r\nthree", {"one", "two", "three"}},
      {"empty lines", "\r\n\nx\r\n", {"", "", "x"}},
      {"Ctrl-Z after the last line", "one\r\n\x1aghost\r\n", {"one"}},
      {"Ctrl-Z inside a line", "on\x1a" "e\r\ntwo\r\n", {"on"}},
      {"empty file reads one empty line", "", {""}},
      {"only Ctrl-Z", "\x1a", {""}},
      {"a long line keeps its first 255 bytes", longer + "\r\nend", {longer.substr(0, 255), "end"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    folder_->Put("leechers.dat", c.bytes);
    TextFile f;
    ASSERT_TRUE(OpenTextFile(f, "leechers.dat"));
    std::vector<std::string> got;
    std::string line;
    do {
      ASSERT_TRUE(ReadLine(f, &line));
      got.push_back(line);
    } while (!TextEof(f) && got.size() < 10);
    EXPECT_EQ(got, c.lines);
    // Rewinding starts over.
    ASSERT_TRUE(RewindText(f));
    ASSERT_TRUE(ReadLine(f, &line));
    EXPECT_EQ(line, c.lines[0]);
    ASSERT_TRUE(CloseText(f));
    EXPECT_EQ(IoResult(), 0);
  }
}

TEST_P(FileContract, MissingFileAndMissingFolder) {
  struct Case {
    const char* path;
    int code;
  };
  folder_->Put("plain.dat", "x");
  for (const Case& c : {Case{"nothere.dat", kFileNotFound}, Case{"nodir/users.dat", kPathNotFound},
                        Case{"nodir/deeper/users.dat", kPathNotFound}, Case{"plain.dat/users.dat", kPathNotFound}}) {
    SCOPED_TRACE(c.path);
    RecordFile f;
    EXPECT_FALSE(OpenRecordFile(f, c.path, 10));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(IoResult(), c.code);
    TextFile t;
    EXPECT_FALSE(OpenTextFile(t, c.path));
    EXPECT_EQ(IoResult(), c.code);
  }
  Handle h = 7;
  EXPECT_EQ(folder_->env().CreateShared("nodir/lumitor.ans", &h), kPathNotFound);
  EXPECT_EQ(h, -1);
}

TEST_P(FileContract, ListingAndRemoving) {
  Env& env = folder_->env();
  folder_->Put("CONF2/MSGBASE/HEADERS.DAT", "h");
  folder_->Put("plain.dat", "x");
  std::vector<DirEntry> entries;
  ASSERT_EQ(env.ListDir("CONF2", &entries), kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "MSGBASE");
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(env.ListDir("nodir", &entries), kPathNotFound);
  EXPECT_EQ(env.ListDir("nodir/deeper", &entries), kPathNotFound);
  EXPECT_EQ(env.ListDir("plain.dat", &entries), kPathNotFound);
  EXPECT_TRUE(entries.empty());

  EXPECT_EQ(env.Remove("CONF2"), kAccessDenied);  // a folder is no file
  EXPECT_EQ(env.Remove("nothere.dat"), kFileNotFound);
  EXPECT_EQ(env.Remove("plain.dat"), kOk);
  EXPECT_FALSE(env.Exists("plain.dat"));
  EXPECT_EQ(Names(), std::vector<std::string>{"CONF2"});
}

TEST_P(FileContract, AccessDenied) {
  folder_->MakeDir("express.cf0");
  RecordFile f;
  // A folder is no file: opening it finds nothing there, creating it is refused.
  EXPECT_FALSE(OpenRecordFile(f, "express.cf0", 1));
  EXPECT_EQ(IoResult(), kFileNotFound);
  EXPECT_FALSE(OpenRecordFile(f, "express.cf0", 1, /*write=*/false));
  EXPECT_EQ(IoResult(), kFileNotFound);
  Handle h = 7;
  EXPECT_EQ(folder_->env().CreateFresh("express.cf0", &h), kAccessDenied);
  EXPECT_EQ(folder_->env().CreateShared("express.cf0", &h), kAccessDenied);
  EXPECT_EQ(h, -1);

  // A file opened for reading only refuses writes.
  folder_->Put("users.dat", Rec('a'));
  ASSERT_TRUE(OpenRecordFile(f, "users.dat", 10, /*write=*/false));
  EXPECT_FALSE(WriteRecord(f, Rec('b').data()));
  EXPECT_EQ(IoResult(), kAccessDenied);
  CloseFile(f);
  EXPECT_EQ(folder_->Get("users.dat"), Rec('a'));
}

TEST_P(FileContract, HandlesThatAreNotOpen) {
  RecordFile f;
  char buf[10];
  EXPECT_FALSE(ReadRecord(f, buf));
  EXPECT_EQ(IoResult(), kFileNotOpen);
  EXPECT_FALSE(CloseFile(f));
  EXPECT_EQ(IoResult(), kFileNotOpen);
  // A handle number that the Env never gave out.
  uint64_t size = 0;
  EXPECT_EQ(folder_->env().Size(9999, &size), kInvalidHandle);
  EXPECT_EQ(folder_->env().Close(9999), kInvalidHandle);
}

TEST_P(FileContract, NamesAreFoundWithoutRegardToCaseExactMatchFirst) {
  folder_->Put("USERS.DAT", Rec('U'));
  RecordFile f;
  ASSERT_TRUE(OpenRecordFile(f, "users.dat", 10));
  char buf[10];
  ASSERT_TRUE(ReadRecord(f, buf));
  EXPECT_EQ(std::string(buf, 10), Rec('U'));
  CloseFile(f);
  EXPECT_EQ(LocalPath("Users.Dat"), "USERS.DAT");

  folder_->Put("users.dat", Rec('u'));
  EXPECT_EQ(LocalPath("users.dat"), "users.dat");
  EXPECT_EQ(LocalPath("USERS.DAT"), "USERS.DAT");
  EXPECT_EQ(LocalPath("missing.dat"), "missing.dat");

  // In a folder given relative to the current one.
  folder_->Put("CONF2/MSGBASE/HEADERS.DAT", "h");
  EXPECT_EQ(LocalPath("CONF2/MSGBASE/headers.dat"), "CONF2/MSGBASE/HEADERS.DAT");
}

// A file is replaced as a bulletin is: a new file beside it takes the name that LocalPath finds,
// so a variant of the name in another case is replaced, never joined by a second file.
TEST_P(FileContract, CreatedFileReplacesAVariantInAnotherCase) {
  Env& env = folder_->env();
  folder_->Put("LUMITOR.ANS", "old contents");
  const std::string target = LocalPath("lumitor.ans");
  EXPECT_EQ(target, "LUMITOR.ANS");
  Handle h = -1;
  ASSERT_EQ(env.CreateShared("lumitor.ans.new", &h), kOk);
  ASSERT_EQ(env.WriteAt(h, 0, "new\r\n", 5), kOk);
  ASSERT_EQ(env.Close(h), kOk);
  ASSERT_EQ(env.Rename("lumitor.ans.new", target), kOk);
  EXPECT_EQ(Names(), std::vector<std::string>{"LUMITOR.ANS"});
  EXPECT_EQ(folder_->Get("LUMITOR.ANS"), "new\r\n");
}

TEST_P(FileContract, ExistsSeesFilesAndFolders) {
  Env& env = folder_->env();
  EXPECT_FALSE(env.Exists("express.cf0"));
  folder_->MakeDir("express.cf0");
  EXPECT_TRUE(env.Exists("express.cf0"));
  folder_->Put(".hidden", "");
  EXPECT_TRUE(env.Exists(".hidden"));
  EXPECT_FALSE(env.Exists(""));
}

// A folder text of express.cf0 read only in part holds zero bytes; a name with one names nothing
// rather than whatever its part before the zero names.
TEST_P(FileContract, NameWithAZeroByteNamesNothing) {
  using namespace std::string_literals;
  Env& env = folder_->env();
  folder_->Put("CONF2/MSGBASE/HEADERS.DAT", "h");
  EXPECT_FALSE(env.Exists("CONF2\0\0"s));
  EXPECT_FALSE(env.Exists("CONF2/MSGBASE/HEADERS.DAT\0x"s));
  std::vector<DirEntry> entries;
  EXPECT_EQ(env.ListDir("CONF2\0\0"s, &entries), kPathNotFound);
  RecordFile f;
  EXPECT_FALSE(OpenRecordFile(f, "CONF2/MSGBASE/HEADERS.DAT\0x"s, 1));
  EXPECT_EQ(IoResult(), kFileNotFound);
  EXPECT_FALSE(OpenRecordFile(f, "CONF2\0\0/MSGBASE/HEADERS.DAT"s, 1));
  EXPECT_EQ(IoResult(), kPathNotFound);
  Handle h = 7;
  EXPECT_EQ(env.CreateFresh("CONF2/new.dat\0x"s, &h), kFileNotFound);
  EXPECT_EQ(env.CreateShared("CONF2/new.dat\0x"s, &h), kFileNotFound);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(Names(), std::vector<std::string>{"CONF2"});
  EXPECT_EQ(folder_->Get("CONF2/MSGBASE/HEADERS.DAT"), "h");
}

TEST_P(FileContract, TheFolderLockIsHeldByOneHandleAtATime) {
  Env& env = folder_->env();
  Handle first = -1, second = -1;
  ASSERT_EQ(env.LockFolderFile("lumitor.lck", &first), kOk);  // created when missing
  EXPECT_EQ(Names(), std::vector<std::string>{"lumitor.lck"});
  EXPECT_EQ(env.LockFolderFile("lumitor.lck", &second), kAccessDenied);
  EXPECT_EQ(second, -1);
  ASSERT_EQ(env.Close(first), kOk);
  ASSERT_EQ(env.LockFolderFile("lumitor.lck", &second), kOk);  // free again, and never removed
  EXPECT_EQ(env.Close(second), kOk);
  EXPECT_EQ(Names(), std::vector<std::string>{"lumitor.lck"});
  EXPECT_EQ(env.LockFolderFile("missing/lumitor.lck", &first), kPathNotFound);
}

// Lumitor's own files are made fresh: for the running user alone, never over an entry that is
// there, and never through a symlink, dangling or not.
TEST_P(FileContract, AFreshFileIsNewPrivateAndNeverMadeThroughALink) {
  Env& env = folder_->env();
  Handle h = -1;
  ASSERT_EQ(env.CreateFresh("own.jnl", &h), kOk);
  ASSERT_EQ(env.WriteAt(h, 0, "ab", 2), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  EntryInfo info;
  ASSERT_EQ(env.Inspect("own.jnl", &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::File);
  EXPECT_EQ(info.mode, 0600u);
  EXPECT_EQ(info.uid, env.UserId());
  EXPECT_EQ(info.size, 2u);
  EXPECT_EQ(info.links, 1u);
  EXPECT_EQ(env.CreateFresh("own.jnl", &h), kAccessDenied);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(folder_->Get("own.jnl"), "ab");
  ASSERT_TRUE(folder_->MakeLink("dangling", "target", env.UserId()));
  EXPECT_EQ(env.CreateFresh("dangling", &h), kAccessDenied);
  EXPECT_EQ(h, -1);
  EXPECT_FALSE(env.Exists("target"));
  // A link to a file that is there is no way to it either: the file keeps its bytes.
  folder_->Put("target", "old");
  EXPECT_EQ(env.CreateFresh("dangling", &h), kAccessDenied);
  EXPECT_EQ(folder_->Get("target"), "old");
  EXPECT_EQ(env.CreateFresh("missing/own.jnl", &h), kPathNotFound);
  // The lock's file too: a symlink at its name is refused, and its target never made.
  Handle lock = -1;
  ASSERT_TRUE(folder_->MakeLink("lumitor.lck", "made-by-lock", env.UserId()));
  EXPECT_EQ(env.LockFolderFile("lumitor.lck", &lock), kAccessDenied);
  EXPECT_EQ(lock, -1);
  EXPECT_FALSE(env.Exists("made-by-lock"));
  ASSERT_EQ(env.Remove("lumitor.lck"), kOk);
  ASSERT_EQ(env.LockFolderFile("lumitor.lck", &lock), kOk);
  ASSERT_EQ(env.Inspect("lumitor.lck", &info), kOk);
  EXPECT_EQ(info.mode, 0600u);
  EXPECT_EQ(env.Close(lock), kOk);
}

// A file for others to read is made as every program's output: 0666 less the umask, whatever the
// umask is; it is as fresh as lumitor's own.
TEST_P(FileContract, ASharedFileTakesTheUmaskAndIsNeverMadeOverAnEntry) {
  Env& env = folder_->env();
  for (uint32_t mask : {022u, 002u, 027u, 077u}) {
    folder_->SetUmask(mask);
    const std::string name = "page" + std::to_string(mask) + ".htm";
    Handle h = -1;
    ASSERT_EQ(env.CreateShared(name, &h), kOk);
    ASSERT_EQ(env.WriteAt(h, 0, "ab", 2), kOk);
    EXPECT_EQ(env.Close(h), kOk);
    EntryInfo info;
    ASSERT_EQ(env.Inspect(name, &info), kOk);
    EXPECT_EQ(info.kind, EntryKind::File);
    EXPECT_EQ(info.mode, 0666u & ~mask) << mask;
    EXPECT_EQ(info.uid, env.UserId());
    EXPECT_EQ(env.CreateShared(name, &h), kAccessDenied);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(folder_->Get(name), "ab");
  }
  Handle h = -1;
  ASSERT_TRUE(folder_->MakeLink("dangling", "target", env.UserId()));
  EXPECT_EQ(env.CreateShared("dangling", &h), kAccessDenied);
  EXPECT_FALSE(env.Exists("target"));
  EXPECT_EQ(env.CreateShared("missing/page.htm", &h), kPathNotFound);
  EXPECT_EQ(h, -1);
}

TEST_P(FileContract, InspectLooksAtTheNameItselfAndTellsItsKindAndOwner) {
  Env& env = folder_->env();
  folder_->Put("file", "12345");
  folder_->MakeDir("dir");
  ASSERT_TRUE(folder_->MakeLink("link", "file", env.UserId()));
  EntryInfo file, dir, link, second;
  ASSERT_EQ(env.Inspect("file", &file), kOk);
  ASSERT_EQ(env.Inspect("dir", &dir), kOk);
  ASSERT_EQ(env.Inspect("link", &link), kOk);
  EXPECT_EQ(file.kind, EntryKind::File);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(dir.kind, EntryKind::Folder);
  EXPECT_EQ(link.kind, EntryKind::Link);
  EXPECT_NE(link.inode, file.inode);
  ASSERT_EQ(env.Link("file", "second"), kOk);
  ASSERT_EQ(env.Inspect("second", &second), kOk);
  EXPECT_EQ(second.inode, file.inode);
  EXPECT_EQ(second.device, file.device);
  EXPECT_EQ(second.links, 2u);
  EXPECT_EQ(env.Inspect("missing", &file), kFileNotFound);
  EXPECT_EQ(file.inode, 0u);
  EXPECT_EQ(env.Inspect("nowhere/missing", &file), kPathNotFound);
}

// A symlink, at the name or at a folder on the way, is followed only when it is the running user's
// (or root's): the folder's owner counts for nothing, since on a board that is the BBS's account.
TEST_P(FileContract, OnlyALinkOfTheRunningUserIsFollowedWhoeverOwnsTheFolder) {
  Env& env = folder_->env();
  const uint32_t other = 4242;
  if (!folder_->Own(".", other, 0777)) GTEST_SKIP() << "giving entries other owners needs root";
  folder_->MakeDir("conf");
  folder_->Put("conf/msgtext.dat", "records");
  ASSERT_TRUE(folder_->MakeLink("mine", "conf/msgtext.dat", env.UserId()));
  ASSERT_TRUE(folder_->MakeLink("mine-folder", "conf", env.UserId()));
  ASSERT_TRUE(folder_->MakeLink("folders", "conf/msgtext.dat", other));
  ASSERT_TRUE(folder_->MakeLink("folder-link", "conf", other));
  for (const char* name : {"mine", "mine-folder/msgtext.dat"}) {
    Handle h = -1;
    EXPECT_EQ(env.Open(name, true, &h), kOk) << name;
    EXPECT_EQ(env.Close(h), kOk);
    EXPECT_EQ(env.RefusedLink(), "");
  }
  struct Case {
    const char* path;
    const char* link;
  } cases[] = {{"folders", "folders"}, {"folder-link/msgtext.dat", "folder-link"}};
  for (const Case& c : cases) {
    Handle h = -1;
    EXPECT_EQ(env.Open(c.path, false, &h), kAccessDenied) << c.path;
    EXPECT_EQ(h, -1);
    EXPECT_EQ(env.RefusedLink(), c.link);
    EXPECT_EQ(env.RefusedLink(), "");
    // Behind another account's folder link no fresh file is made, and nothing is renamed, linked
    // or removed.
    if (std::string(c.path).find('/') != std::string::npos) {
      const std::string fresh = std::string(c.path) + ".new";
      EXPECT_EQ(env.CreateFresh(fresh, &h), kAccessDenied) << fresh;
      EXPECT_EQ(env.RefusedLink(), c.link);
      folder_->Put("mine.txt", "mine");
      struct Step {
        const char* what;
        std::function<int()> call;
      } steps[] = {{"remove", [&] { return env.Remove(c.path); }},
                   {"rename over", [&] { return env.Rename("mine.txt", c.path); }},
                   {"rename from", [&] { return env.Rename(c.path, "mine.txt"); }},
                   {"link to", [&] { return env.Link("mine.txt", fresh); }},
                   {"link from", [&] { return env.Link(c.path, "other.txt"); }}};
      for (const Step& s : steps) {
        EXPECT_EQ(s.call(), kAccessDenied) << s.what;
        EXPECT_EQ(env.RefusedLink(), c.link) << s.what;
      }
      EXPECT_EQ(folder_->Get("mine.txt"), "mine");
    }
    EntryInfo info;
    EXPECT_EQ(env.OpenOwn(c.path, false, &h, &info), kAccessDenied) << c.path;
    env.RefusedLink();
  }
  // A new file in a folder reached through the running user's own link is made there.
  Handle h = -1;
  ASSERT_EQ(env.CreateShared("mine-folder/new.txt", &h), kOk);
  env.Close(h);
  EXPECT_EQ(folder_->Get("conf/new.txt"), "");
  ASSERT_EQ(env.CreateFresh("mine-folder/fresh.txt", &h), kOk);
  env.Close(h);
  EXPECT_EQ(folder_->Get("conf/fresh.txt"), "");
  EXPECT_FALSE(folder_->Get("conf/msgtext.dat").empty());
  EXPECT_EQ(folder_->Get("conf/msgtext.dat"), "records");
  folder_->Own(".", env.UserId(), 0755);
}

// One of the program's own files is opened once: the facts come from the open file, a symlink or
// anything else that is no regular file is told and never opened, and the handle takes the lock.
TEST_P(FileContract, AnOwnFileIsOpenedOnceToldByItsFactsAndLockedOnItsHandle) {
  Env& env = folder_->env();
  folder_->Put("lumitor.jnl", "journal");
  folder_->MakeDir("dir");
  ASSERT_TRUE(folder_->MakeLink("lumitor.kpt", "lumitor.jnl", env.UserId()));
  Handle h = -1;
  EntryInfo info;
  ASSERT_EQ(env.OpenOwn("lumitor.jnl", false, &h, &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::File);
  EXPECT_EQ(info.size, 7u);
  EXPECT_EQ(info.uid, env.UserId());
  EntryInfo named;
  ASSERT_EQ(env.Inspect("lumitor.jnl", &named), kOk);
  EXPECT_EQ(info.inode, named.inode);
  char buf[8] = {};
  size_t got = 0;
  EXPECT_EQ(env.ReadAt(h, 0, buf, sizeof buf, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "journal");
  // The lock is the one LockFolderFile takes: either way round, the second is refused.
  ASSERT_EQ(env.LockHandle(h), kOk);
  Handle other = -1;
  EXPECT_EQ(env.LockFolderFile("lumitor.jnl", &other), kAccessDenied);
  EXPECT_EQ(env.Close(h), kOk);
  ASSERT_EQ(env.LockFolderFile("lumitor.jnl", &other), kOk);
  ASSERT_EQ(env.OpenOwn("lumitor.jnl", false, &h, &info), kOk);
  EXPECT_EQ(env.LockHandle(h), kAccessDenied);
  env.Close(h);
  env.Close(other);
  EXPECT_EQ(env.LockHandle(h), kInvalidHandle);
  struct Case {
    const char* name;
    EntryKind kind;
    int code;
  } cases[] = {{"lumitor.kpt", EntryKind::Link, kAccessDenied},
               {"dir", EntryKind::Folder, kAccessDenied},
               {"missing", EntryKind::File, kFileNotFound},
               {"nowhere/missing", EntryKind::File, kPathNotFound}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.OpenOwn(c.name, true, &h, &info), c.code) << c.name;
    EXPECT_EQ(h, -1);
    EXPECT_EQ(info.kind, c.kind) << c.name;
  }
  EXPECT_EQ(folder_->Get("lumitor.jnl"), "journal");
}

TEST_P(FileContract, RecordLocksAreTakenOnWritableHandlesAndLetGo) {
  Env& env = folder_->env();
  folder_->Put("users.dat", std::string(638, 'u'));
  Handle w = -1, r = -1;
  ASSERT_EQ(env.Open("users.dat", true, &w), kOk);
  ASSERT_EQ(env.Open("users.dat", false, &r), kOk);
  EXPECT_EQ(env.LockRange(w, 319, 319), kOk);
  EXPECT_EQ(env.LockRange(w, 0, 0), kOk);  // the handle's own locks never hold it off
  EXPECT_EQ(env.UnlockRange(w, 0, 0), kOk);
  EXPECT_EQ(env.LockRange(r, 0, 319), kAccessDenied);
  EXPECT_EQ(env.Close(w), kOk);
  EXPECT_EQ(env.Close(r), kOk);
  EXPECT_EQ(env.LockRange(w, 0, 1), kInvalidHandle);
  EXPECT_EQ(env.UnlockRange(w, 0, 1), kInvalidHandle);
}

// The locks of a database library: shared and exclusive, tried without waiting, between two
// handles of one process as between processes, and changed in place part by part.
TEST_P(FileContract, TriedRecordLocksShareReadsAndHoldOffWrites) {
  using K = Env::RangeKind;
  Env& env = folder_->env();
  folder_->Put("lumitor.db", std::string(4096, 'd'));
  Handle a = -1, b = -1, r = -1;
  ASSERT_EQ(env.Open("lumitor.db", true, &a), kOk);
  ASSERT_EQ(env.Open("lumitor.db", true, &b), kOk);
  ASSERT_EQ(env.Open("lumitor.db", false, &r), kOk);
  const uint64_t pending = 0x40000000;  // far past the end: locks need no bytes there
  struct Step {
    Handle h;
    uint64_t off, len;
    K kind;
    int code;
  } steps[] = {
      {a, pending, 512, K::Read, kOk},
      {r, pending, 512, K::Read, kOk},         // reads share
      {b, pending + 1, 1, K::Write, kAccessDenied},
      {r, pending + 1, 1, K::Write, kAccessDenied},  // no write lock on a handle for reading
      {r, 0, 0, K::None, kOk},                 // let go of all its bytes
      {a, pending + 1, 1, K::Write, kOk},      // its own read lock holds it off not
      {b, pending + 2, 510, K::Read, kOk},     // beside the write lock
      {b, pending, 1, K::Read, kOk},
      {b, pending + 1, 1, K::Read, kAccessDenied},
      {a, pending + 1, 1, K::Read, kOk},       // a write lock made a read one
      {b, pending + 1, 1, K::Read, kOk},
      {b, 0, 0, K::None, kOk},
      {a, pending, 0, K::Write, kOk},          // to any end
      {b, pending + 100, 1, K::Read, kAccessDenied},
      {b, pending - 1, 1, K::Write, kOk},      // the byte before is free
      {a, pending + 50, 1, K::None, kOk},      // a hole in the middle of a's lock
      {b, pending + 50, 1, K::Write, kOk},
      {b, pending + 51, 1, K::Write, kAccessDenied},
  };
  for (const Step& s : steps)
    EXPECT_EQ(env.TryLockRange(s.h, s.off, s.len, s.kind), s.code) << &s - steps;
  // A close lets go of every lock of the handle.
  EXPECT_EQ(env.Close(a), kOk);
  EXPECT_EQ(env.TryLockRange(b, pending, 0, K::Write), kOk);
  EXPECT_EQ(env.TryLockRange(a, pending, 1, K::Read), kInvalidHandle);
  EXPECT_EQ(env.Close(b), kOk);
  EXPECT_EQ(env.Close(r), kOk);
}

TEST_P(FileContract, TheHolderOfALockIsTold) {
  Env& env = folder_->env();
  EXPECT_FALSE(env.LockHolderOf("lumitor.lck").has_value());  // no such file
  LockHolder want = folder_->HoldLockElsewhere("lumitor.lck");
  Handle h = -1;
  EXPECT_EQ(env.LockFolderFile("lumitor.lck", &h), kAccessDenied);
  std::optional<LockHolder> got = env.LockHolderOf("lumitor.lck");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->pid, want.pid);
  EXPECT_EQ(got->command, want.command);
  folder_->ReleaseElsewhere();
  EXPECT_FALSE(env.LockHolderOf("lumitor.lck").has_value());  // the file stays, the lock is gone
  ASSERT_EQ(env.LockFolderFile("lumitor.lck", &h), kOk);
  EXPECT_EQ(env.Close(h), kOk);
}

TEST_P(FileContract, TheCauseOfAFileThatCannotBeOpened) {
  Env& env = folder_->env();
  folder_->Put("plain.dat", "x");
  folder_->MakeDir("sub");
  const std::string here = env.CurrentDir();
  const struct {
    const char* path;
    bool write;
    std::string cause;
  } cases[] = {
      {"nothere.dat", false, "is not in " + here},
      {"nodir/users.dat", true, "is in a folder that is not there"},
      {"plain.dat/users.dat", true, "is in a folder that is not there"},
      {"sub", false, "is a folder, not a file"},
      {"plain.dat", false, ""},
      {"plain.dat", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(env.OpenCause(c.path, c.write), c.cause) << c.path;
}

TEST_P(FileContract, ErrorWritePutsTheBytesOnStderrAsTheyAre) {
  Env& env = folder_->env();
  const std::string line = "lumitor: week of 2024-03-04 published: winner \xC3\xA5\\x01\n";
  EXPECT_EQ(folder_->Stderr([&] { env.ErrorWrite(line); }), line);
}

TEST_P(FileContract, RenameLinkAndTruncate) {
  Env& env = folder_->env();
  folder_->Put("old", "old bytes");
  folder_->Put("new", "new bytes");
  ASSERT_EQ(env.Link("old", "backup"), kOk);
  EXPECT_NE(env.Link("new", "backup"), kOk);  // the second name must be free
  ASSERT_EQ(env.Rename("new", "old"), kOk);   // over an existing name
  EXPECT_EQ(folder_->Get("old"), "new bytes");
  EXPECT_EQ(folder_->Get("backup"), "old bytes");
  EXPECT_EQ(env.Rename("new", "old"), kFileNotFound);
  Handle h = -1;
  ASSERT_EQ(env.Open("old", true, &h), kOk);
  ASSERT_EQ(env.Truncate(h, 3), kOk);
  EXPECT_EQ(env.Sync(h), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(folder_->Get("old"), "new");
  EXPECT_EQ(env.SyncDir("."), kOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"backup", "old"}));
}

// An undo that renames a backup back over a name that is still a link of the same file must see
// that the backup stays.
TEST_P(FileContract, ARenameOntoALinkOfTheSameFileChangesNothing) {
  Env& env = folder_->env();
  folder_->Put("file", "bytes");
  ASSERT_EQ(env.Link("file", "file.old"), kOk);
  EXPECT_EQ(env.Rename("file.old", "file"), kOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "file.old"}));
  EXPECT_EQ(folder_->Get("file"), "bytes");
}

TEST_P(FileContract, ReadsPastTheEndAreShortAndWritesPastItLeaveZeros) {
  Env& env = folder_->env();
  folder_->Put("data", "abcdef");
  Handle h = -1;
  ASSERT_EQ(env.Open("data", true, &h), kOk);
  struct Case {
    uint64_t off;
    size_t n;
    std::string bytes;
  };
  for (const Case& c : {Case{0, 6, "abcdef"}, Case{4, 10, "ef"}, Case{6, 4, ""}, Case{100, 4, ""}}) {
    SCOPED_TRACE(c.off);
    char buf[16];
    size_t got = 99;
    EXPECT_EQ(env.ReadAt(h, c.off, buf, c.n, &got), kOk);
    EXPECT_EQ(std::string(buf, got), c.bytes);
  }
  ASSERT_EQ(env.WriteAt(h, 8, "XY", 2), kOk);
  uint64_t size = 0;
  EXPECT_EQ(env.Size(h, &size), kOk);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(env.Truncate(h, 12), kOk);  // lengthened with zeros too
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(folder_->Get("data"), std::string("abcdef\0\0XY\0\0", 12));
  // A new file starts empty.
  ASSERT_EQ(env.CreateShared("new", &h), kOk);
  EXPECT_EQ(env.Size(h, &size), kOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(env.Close(h), kOk);
}

// Many pieces, more than one batch of the POSIX Env's ring, each at its own offset: the bytes
// between them are what another handle wrote there after this one last looked.
TEST_P(FileContract, WriteFieldsWritesEachPieceAndNoByteBetween) {
  Env& env = folder_->env();
  constexpr size_t kRecords = 700, kSize = 11;
  folder_->Put("recs", std::string(kRecords * kSize, '.'));
  Handle mine = -1, host = -1;
  ASSERT_EQ(env.Open("recs", true, &mine), kOk);
  ASSERT_EQ(env.Open("recs", true, &host), kOk);
  std::string host_bytes(kRecords * kSize, 'h');
  ASSERT_EQ(env.WriteAt(host, 0, host_bytes.data(), host_bytes.size()), kOk);
  std::vector<std::string> fields(kRecords);
  std::vector<FieldWrite> pieces;
  std::string want = host_bytes;
  for (size_t i = 0; i < kRecords; ++i) {
    fields[i] = std::to_string(i % 100 + 100);  // three bytes
    pieces.push_back({i * kSize + 4, fields[i].data(), fields[i].size()});
    want.replace(i * kSize + 4, 3, fields[i]);
  }
  // One piece beyond the end grows the file, with zeros before it.
  const std::string tail = "end";
  pieces.push_back({kRecords * kSize + 2, tail.data(), tail.size()});
  want += std::string(2, '\0') + tail;
  ASSERT_EQ(env.WriteFields(mine, pieces.data(), pieces.size()), kOk);
  EXPECT_EQ(env.WriteFields(mine, pieces.data(), 0), kOk);
  EXPECT_EQ(env.Close(mine), kOk);
  EXPECT_EQ(env.Close(host), kOk);
  EXPECT_EQ(folder_->Get("recs"), want);

  // A handle for reading, or none: the failure of the write, and nothing written.
  Handle reading = -1;
  ASSERT_EQ(env.Open("recs", false, &reading), kOk);
  EXPECT_EQ(env.WriteFields(reading, pieces.data(), 2), kAccessDenied);
  EXPECT_EQ(env.WriteFields(reading, pieces.data(), pieces.size()), kAccessDenied);
  EXPECT_EQ(env.Close(reading), kOk);
  EXPECT_EQ(env.WriteFields(reading, pieces.data(), pieces.size()), kInvalidHandle);
  EXPECT_EQ(folder_->Get("recs"), want);
}

// An append goes behind what another handle added after this one measured the file, and says where.
TEST_P(FileContract, AppendGoesToTheEndAsItIsAtTheWrite) {
  Env& env = folder_->env();
  folder_->Put("log", "abc");
  Handle mine = -1, host = -1;
  ASSERT_EQ(env.Open("log", true, &mine), kOk);
  ASSERT_EQ(env.Open("log", true, &host), kOk);
  uint64_t size = 0, at = 99;
  ASSERT_EQ(env.Size(mine, &size), kOk);
  ASSERT_EQ(env.WriteAt(host, size, "HOST", 4), kOk);
  ASSERT_EQ(env.Append(mine, "mine", 4, &at), kOk);
  EXPECT_EQ(at, 7u);
  ASSERT_EQ(env.Append(mine, "2", 1, &at), kOk);
  EXPECT_EQ(at, 11u);
  // A write at an offset after an append still goes to that offset.
  ASSERT_EQ(env.WriteAt(mine, 0, "A", 1), kOk);
  EXPECT_EQ(env.Close(mine), kOk);
  EXPECT_EQ(env.Close(host), kOk);
  EXPECT_EQ(folder_->Get("log"), "AbcHOSTmine2");

  Handle reading = -1;
  ASSERT_EQ(env.Open("log", false, &reading), kOk);
  EXPECT_EQ(env.Append(reading, "x", 1, &at), kAccessDenied);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(env.Close(reading), kOk);
  at = 99;
  EXPECT_EQ(env.Append(reading, "x", 1, &at), kInvalidHandle);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(folder_->Get("log"), "AbcHOSTmine2");
}

TEST_P(FileContract, EveryCallOnAHandleThatIsNotOpenFailsWithInvalidHandle) {
  Env& env = folder_->env();
  folder_->Put("data", "abc");
  Handle closed = -1;
  ASSERT_EQ(env.Open("data", true, &closed), kOk);
  ASSERT_EQ(env.Close(closed), kOk);
  for (Handle h : {Handle{9999}, closed}) {
    SCOPED_TRACE(h);
    char buf[4];
    size_t got = 99;
    uint64_t size = 99;
    EXPECT_EQ(env.ReadAt(h, 0, buf, sizeof buf, &got), kInvalidHandle);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(env.WriteAt(h, 0, "x", 1), kInvalidHandle);
    EXPECT_EQ(env.Size(h, &size), kInvalidHandle);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(env.Truncate(h, 0), kInvalidHandle);
    EXPECT_EQ(env.Sync(h), kInvalidHandle);
    EXPECT_EQ(env.Close(h), kInvalidHandle);
  }
  EXPECT_EQ(folder_->Get("data"), "abc");
}

TEST_P(FileContract, AHandleForReadingRefusesEveryChange) {
  Env& env = folder_->env();
  folder_->Put("data", "abc");
  Handle h = -1;
  ASSERT_EQ(env.Open("data", false, &h), kOk);
  EXPECT_EQ(env.WriteAt(h, 0, "x", 1), kAccessDenied);
  EXPECT_EQ(env.Truncate(h, 1), kAccessDenied);
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(folder_->Get("data"), "abc");
}

TEST_P(FileContract, FailedCallsAnswerTheirCodeAndChangeNothing) {
  Env& env = folder_->env();
  folder_->Put("file", "bytes");
  folder_->Put("taken", "kept");
  folder_->MakeDir("folder");
  // A second name of a file, as one of another account's can be given in the BBS folder.
  ASSERT_EQ(env.Link("taken", "second"), kOk);
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
    bool opens;  // a failed open leaves no handle
  };
  Handle h = 7;
  const Case cases[] = {
      {"open a missing file", [&] { return env.Open("missing", false, &h); }, kFileNotFound, true},
      {"open in a missing folder", [&] { return env.Open("nodir/file", true, &h); }, kPathNotFound, true},
      {"open a folder", [&] { return env.Open("folder", true, &h); }, kFileNotFound, true},
      {"create in a missing folder", [&] { return env.CreateFresh("nodir/file", &h); }, kPathNotFound, true},
      {"create over a folder", [&] { return env.CreateFresh("folder", &h); }, kAccessDenied, true},
      {"create over a file", [&] { return env.CreateFresh("taken", &h); }, kAccessDenied, true},
      {"create over a second name", [&] { return env.CreateFresh("second", &h); }, kAccessDenied, true},
      {"share in a missing folder", [&] { return env.CreateShared("nodir/file", &h); }, kPathNotFound, true},
      {"share over a folder", [&] { return env.CreateShared("folder", &h); }, kAccessDenied, true},
      {"share over a file", [&] { return env.CreateShared("taken", &h); }, kAccessDenied, true},
      {"share over a second name", [&] { return env.CreateShared("second", &h); }, kAccessDenied, true},
      {"rename a missing file", [&] { return env.Rename("missing", "file"); }, kFileNotFound, false},
      {"rename over a folder", [&] { return env.Rename("file", "folder"); }, kAccessDenied, false},
      {"link a missing file", [&] { return env.Link("missing", "other"); }, kFileNotFound, false},
      {"sync a missing folder", [&] { return env.SyncDir("nodir"); }, kPathNotFound, false},
      {"sync a folder below a missing one", [&] { return env.SyncDir("nodir/deeper"); }, kPathNotFound, false},
      {"sync a file as a folder", [&] { return env.SyncDir("file"); }, kPathNotFound, false},
      {"link over a taken name", [&] { return env.Link("file", "taken"); }, kAccessDenied, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h = 7;
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(h, c.opens ? -1 : 7);
  }
  EXPECT_EQ(folder_->Get("file"), "bytes");
  EXPECT_EQ(folder_->Get("taken"), "kept");
  EXPECT_EQ(folder_->Get("second"), "kept");
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "folder", "second", "taken"}));
  EXPECT_EQ(env.SyncDir(""), kOk);  // the current folder
  EXPECT_EQ(env.SyncDir("folder"), kOk);
}

INSTANTIATE_TEST_SUITE_P(BothEnvs, FileContract,
                         ::testing::Values(Kind{"Fake", [] { return std::unique_ptr<Folder>(new FakeFolder); }},
                                           Kind{"Posix", [] { return std::unique_ptr<Folder>(new PosixFolder); }}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Permissions hold only for an unprivileged user; root may write anywhere.
TEST(PosixFiles, ReadOnlyFileRefusesOpeningForWriting) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  PosixFolder folder;
  SetEnv(&folder.env());
  folder.Put("users.dat", Rec('a'));
  ASSERT_EQ(chmod("users.dat", 0444), 0);
  RecordFile f;
  EXPECT_FALSE(OpenRecordFile(f, "users.dat", 10));
  EXPECT_EQ(IoResult(), kAccessDenied);
  ASSERT_TRUE(OpenRecordFile(f, "users.dat", 10, /*write=*/false));
  CloseFile(f);
  SetEnv(nullptr);
}

TEST(DosCodeFromErrno, MapsEveryErrnoOfTheDosLayer) {
  struct Case {
    int err;
    bool writing;
    int code;
  };
  const Case cases[] = {
      {0, false, kOk},
      {ENOENT, false, kFileNotFound},
      {ENOTDIR, false, kPathNotFound},
      {EMFILE, false, kTooManyOpenFiles},
      {ENFILE, true, kTooManyOpenFiles},
      {EACCES, true, kAccessDenied},
      {EPERM, true, kAccessDenied},
      {EISDIR, true, kAccessDenied},
      {EEXIST, true, kAccessDenied},
      {EBADF, false, kInvalidHandle},
      {EROFS, true, kWriteProtected},
      {ENOSPC, true, kDiskWrite},
      {EDQUOT, true, kDiskWrite},
      {EIO, true, kDiskWrite},
      {EIO, false, kDiskRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(DosCodeFromErrno(c.err, c.writing), c.code);
  }
}

}  // namespace

namespace {

// Whether another process could take a classic POSIX record lock on the bytes now, as the host's
// DOS emulator would.
bool AnotherProcessCouldLock(const std::string& path, off_t off, off_t len) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off;
    fl.l_len = len;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(PosixFiles, ARecordLockHoldsOffTheHostsRecordLocksOnThoseBytesAlone) {
  PosixFolder folder;
  SetEnv(&folder.env());
  folder.Put("users.dat", std::string(638, 'u'));
  Env& env = folder.env();
  Handle h = -1;
  ASSERT_EQ(env.Open("users.dat", true, &h), kOk);
  ASSERT_EQ(env.LockRange(h, 319, 319), kOk);
  EXPECT_FALSE(AnotherProcessCouldLock("users.dat", 319, 10));
  EXPECT_TRUE(AnotherProcessCouldLock("users.dat", 0, 319));
  ASSERT_EQ(env.UnlockRange(h, 319, 319), kOk);
  EXPECT_TRUE(AnotherProcessCouldLock("users.dat", 319, 10));
  ASSERT_EQ(env.LockRange(h, 0, 0), kOk);
  EXPECT_FALSE(AnotherProcessCouldLock("users.dat", 5000, 1));
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_TRUE(AnotherProcessCouldLock("users.dat", 5000, 1));
  SetEnv(nullptr);
}
