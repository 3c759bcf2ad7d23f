// The platform boundary. Everything the DOS program took from DOS, the BIOS and the VGA comes through
// one Env: the real one talks POSIX and the terminal, the fake one keeps everything in memory for tests.
// No code outside src/platform calls the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/text_screen.h"

namespace plat {

// DOS error codes, as the pending I/O result carries them.
enum DosCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidFormat = 11,
  kDiskRead = 100,
  kDiskWrite = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
};

// Thrown to end the program: main catches it, closes what is open, restores the terminal and exits.
// `text` is what the end wrote, its lines joined by blanks, for the one line that a scheduled start
// leaves on the standard error.
struct FatalExit {
  int code;
  std::string text = {};
};

// Thrown at the first I/O step after SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived while stop signals
// were caught: the run ends through its undo and exits with 128 + the signal's number.
struct Stopped {
  int signal;
};

struct DosDate {
  int year;
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 = Sunday
};

struct DosTime {
  int hour;
  int minute;
  int second;
  int hundredths;
};

using Handle = int;

// One piece of a WriteFields call: the n bytes at buf, for the file's offset `off`.
struct FieldWrite {
  uint64_t off = 0;
  const void* buf = nullptr;
  size_t n = 0;
};

struct DirEntry {
  std::string name;
  bool is_dir;
};

// What a name is, looked at without following a symlink, as Inspect tells it.
enum class EntryKind : uint8_t { File, Folder, Link, Other };  // Other: a FIFO, a device or a socket

struct EntryInfo {
  EntryKind kind = EntryKind::File;
  uint64_t size = 0;   // bytes of a file; what the system says for the others
  uint32_t uid = 0;    // owner
  uint32_t gid = 0;
  uint32_t mode = 0;   // permission bits, set-id and sticky bits included
  uint64_t device = 0, inode = 0;
  uint64_t links = 0;
};

// A process that holds a file's lock: its id and its command line, word by word, as the system
// keeps them (bytes that its owner chose: escape them before they are shown).
struct LockHolder {
  long pid = 0;
  std::vector<std::string> command;
};

// The calls of the platform. What each promises holds for the POSIX Env and the in-memory one alike
// (the file contract test runs its cases against both). A call that answers an int answers a DOS code:
// kOk on success, and on a failure the code that DOS would have given, never an errno. A failed call
// changes nothing that its success would have changed, unless its sentence says otherwise. Paths are
// host paths, relative to the current folder unless they start with "/"; a path that holds a zero byte
// names nothing (kFileNotFound, or kPathNotFound when a "/" follows the zero).
class Env {
 public:
  virtual ~Env() = default;

  // ---- Files.
  // Opens an existing regular file, for reading and writing when `write` is set, and puts its handle
  // in *h. Fails with kFileNotFound when the name is missing or is no regular file (a folder, FIFO or
  // device: none of them is opened, and a FIFO never blocks), kPathNotFound when a folder on the way
  // is missing, kAccessDenied when the file may not be opened so; *h is then -1.
  // A symlink on the way, at the name or at a folder before it, is followed only when the link
  // belongs to the running user or to root (root follows only root's): whose folder it lies in
  // counts for nothing. Any other is refused with kAccessDenied, and RefusedLink then answers its
  // path, as walked.
  virtual int Open(const std::string& path, bool write, Handle* h) = 0;
  // Creates a new file, readable and writable by the running user alone (0600), open for reading
  // and writing, with its handle in *h: never through a symlink at the name, and never over an
  // entry that is there (a file, a folder, a dangling symlink), which fails with kAccessDenied; so
  // no existing file, nor another name of one, is ever cut or written by it. A folder on the way is
  // walked as Open walks it: a symlink there that Open would not follow fails with kAccessDenied,
  // its path then in RefusedLink. Fails with kPathNotFound when the folder is missing, and with
  // kAccessDenied when it may not be written; *h is then -1.
  virtual int CreateFresh(const std::string& path, Handle* h) = 0;
  // Creates a new file as CreateFresh does, but for others to read: with the mode that every Unix
  // program gives its output, 0666 less the umask (or as the folder's default ACL says). Its other
  // promises and failures are CreateFresh's.
  virtual int CreateShared(const std::string& path, Handle* h) = 0;
  // Opens one of the program's own files (its journal, its lock, a copy it stages), once, so that
  // what is checked is what is read: never through a symlink at the name (openat2's RESOLVE_BENEATH
  // and RESOLVE_NO_SYMLINKS where the kernel has them, O_NOFOLLOW where not), a folder on the way
  // walked as Open walks it. *info gets the facts of the opened file itself, and the handle in *h
  // is the one to check, lock (LockHandle) and read. A name that is no regular file (a symlink, a
  // folder, a FIFO, a device) is never opened: kAccessDenied, with *info telling its kind and owner
  // and *h -1. Otherwise fails as Open does, *info then all zeros.
  virtual int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) = 0;
  // Takes the lock of LockFolderFile on a handle that is open, without waiting: kOk, or
  // kAccessDenied while another handle or process holds it, kInvalidHandle for one not open.
  virtual int LockHandle(Handle h) = 0;
  // Looks at the entry at `path` itself, a symlink not followed. Fails with kFileNotFound when it
  // is missing, kPathNotFound when a folder on the way is missing; *info is then all zeros.
  virtual int Inspect(const std::string& path, EntryInfo* info) = 0;
  // The id of the user the program runs as.
  virtual uint32_t UserId() = 0;
  // The path of the symlink that the last refused Open would not follow, then "" until the next.
  virtual std::string RefusedLink() = 0;
  // Reads up to n bytes from offset `off` into buf; *got tells how many arrived. At or past the end
  // of the file that is less than n, down to 0, and still kOk. Fails with kInvalidHandle for a handle
  // that is not open, kDiskRead when the device fails; *got is 0 after kInvalidHandle.
  virtual int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset `off`; a file shorter than off + n grows, and a gap before `off`
  // reads as zero bytes. The bytes are seen at once through every other handle on the file. Fails
  // with kAccessDenied on a handle opened for reading only, kInvalidHandle on one that is not open,
  // kDiskWrite when the disk is full or fails (a part may have been written then).
  virtual int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) = 0;
  // Writes each of the n pieces at its own offset, as WriteAt does, and no byte between them: what
  // another handle or process wrote between the pieces stays as it wrote it. The pieces do not
  // overlap. The POSIX Env hands the system many pieces at once, in far fewer system calls than
  // pieces. Fails as WriteAt does, for the first piece that fails; the others may have been written
  // then, each whole or in part.
  virtual int WriteFields(Handle h, const FieldWrite* pieces, size_t n);
  // Writes all n bytes at the end of the file as it is at the moment of the write, in one step (as
  // O_APPEND does): what another handle or process added to the file up to then stays in front of
  // them. *at is the offset where the first byte went. Fails as WriteAt does; a part may have been
  // written then, and *at is 0.
  virtual int Append(Handle h, const void* buf, size_t n, uint64_t* at);
  // Puts the file's size in bytes, as it is now, in *size. Fails with kInvalidHandle, *size then 0.
  virtual int Size(Handle h, uint64_t* size) = 0;
  // Releases the handle, even when it answers a failure. Fails with kInvalidHandle for a handle that
  // is not open.
  virtual int Close(Handle h) = 0;
  // Lists every entry of the folder, files and folders, hidden ones too, "." and ".." left out, in no
  // set order. Fails with kPathNotFound when the folder or any folder on the way is missing, or the
  // name is a file; *entries is then empty.
  virtual int ListDir(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  // Whether any entry (file, folder, symlink, hidden or read-only) has this path; never for "".
  virtual bool Exists(const std::string& path) = 0;
  // Removes a file. Fails with kFileNotFound when it is missing, kAccessDenied for a folder or a
  // folder that may not be written.
  virtual int Remove(const std::string& path) = 0;
  // Renames a file in one step: an entry at `to` that is no folder (a symlink too) is replaced, so the
  // name always holds the old file or the new one. Onto another name of the same file (a link) it
  // changes nothing and both names stay, as POSIX has it. Fails with kFileNotFound when `from` is
  // missing, kAccessDenied when a folder has the name `to`.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file (or symlink, not followed) at `from` a second name `to`. Fails with kFileNotFound
  // when `from` is missing, kAccessDenied when `to` is taken, which then keeps its file.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Remove, Rename and Link reach a name's folder as Open walks to it: a symlink of another
  // account's on the way is refused with kAccessDenied, and RefusedLink then answers it.
  // Cuts the file back to `size` bytes (or lengthens it with zero bytes). Fails with kAccessDenied on
  // a handle opened for reading only, kInvalidHandle on one that is not open.
  virtual int Truncate(Handle h, uint64_t size) = 0;
  // Puts a file's bytes on the disk before it answers. Fails with kInvalidHandle, or kDiskWrite when
  // the disk fails.
  virtual int Sync(Handle h) = 0;
  // Puts a folder's entries (creations, renames, removals) on the disk; "" is the current folder.
  // Fails with kPathNotFound when the folder, or one on the way, is missing, or the name is a file.
  virtual int SyncDir(const std::string& dir) = 0;
  // Takes an exclusive advisory lock on the file at `path`, created if missing (0600, never through
  // a symlink), without waiting: kOk with the handle that holds it until it is closed (the file is
  // never removed), kAccessDenied while another handle or process holds it, or when the name is a
  // symlink, kWriteProtected when the file can neither be made nor opened, kPathNotFound when its
  // folder is missing. The lock taken is on the file that has the name once it is held: a file
  // removed or replaced while the lock was being taken is let go and the new one locked. *h is -1
  // after every failure.
  virtual int LockFolderFile(const std::string& path, Handle* h) = 0;
  // Takes a record lock for writing on the `len` bytes from `off` of the file (len 0: from `off` to
  // any end), as the POSIX record locks that a DOS emulator maps the host's record locking to: an
  // open file description's lock, so that it belongs to the handle, waiting while another process
  // holds a lock over any of the bytes. It is held until UnlockRange or the handle's close. Fails
  // with kInvalidHandle for a handle that is not open, kAccessDenied for one opened for reading.
  virtual int LockRange(Handle h, uint64_t off, uint64_t len) = 0;
  // Lets go of the handle's lock on those bytes. Fails with kInvalidHandle.
  virtual int UnlockRange(Handle h, uint64_t off, uint64_t len) = 0;
  // Sets the handle's record lock on the `len` bytes from `off` (len 0: from `off` to any end) to
  // `kind`, without waiting, as a database library locks its file: a Read lock is shared with
  // other Read locks, a Write lock with none, and None lets go. Like LockRange's, the lock is an
  // open file description's: two handles on one file hold each other off even in one process, and
  // the POSIX Env's locks are the ones that any other process's fcntl record locks see. Setting a
  // kind replaces whatever the handle held on those bytes (a Write lock becomes a Read one, a part
  // of a range is let go) and leaves its other bytes as they were. Fails with kAccessDenied, the
  // handle's locks unchanged, while another handle or process holds a lock on any of the bytes
  // that the kind conflicts with, or for a Write lock on a handle opened for reading; with
  // kInvalidHandle for a handle that is not open.
  enum class RangeKind : uint8_t { None, Read, Write };
  virtual int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) = 0;
  // The process that holds the lock on the file at `path` when another process took it with
  // LockFolderFile, as far as the system can tell; nullopt when it cannot tell or nothing holds it.
  virtual std::optional<LockHolder> LockHolderOf(const std::string& path) = 0;
  // Why the file at `path` cannot be opened (for reading and writing when `write`), in words that
  // follow its name: "is a folder, not a file", "is not in /srv/bbs", "is not writable for user
  // sysop: owned by root, mode 0600". Empty when nothing the system shows is in the way.
  virtual std::string OpenCause(const std::string& path, bool write) = 0;
  // The current folder as an absolute path.
  virtual std::string CurrentDir() = 0;
  // The drive map: the host folder that a DOS drive letter (either case) stands for, when the sysop
  // set one; nullopt otherwise.
  virtual std::optional<std::string> DriveFolder(char letter) = 0;

  // ---- Stop signals. While caught, SIGINT, SIGTERM, SIGHUP and SIGQUIT are only recorded, and the
  // program goes on; uncaught, they end it as the system does.
  virtual void CatchStopSignals(bool on) = 0;
  // The first stop signal recorded since they were caught, or 0; 0 again once they are let go.
  virtual int StopSignal() = 0;

  // ---- Clock: local date and time, read anew at each call.
  virtual DosDate Today() = 0;
  virtual DosTime Now() = 0;
  // Waits ms milliseconds, after the console's pending bytes have gone out.
  virtual void Pause(int ms) = 0;

  // ---- Console in line mode: code page 437 bytes, translated for the terminal. A write never
  // fails the program: bytes for a reader that went away are dropped.
  virtual void ConsoleWrite(std::string_view cp437) = 0;
  virtual void ConsoleFlush() = 0;
  // Whether stdout is a terminal that takes 24-bit colour.
  virtual bool TrueColorTerminal() = 0;
  // Writes the bytes (UTF-8, as they are) to the standard error at once, after the console's
  // pending bytes: the line that a scheduled start leaves for the log. Never fails the program.
  virtual void ErrorWrite(std::string_view utf8) = 0;

  // ---- The full-screen text mode. Begin: on a terminal the alternate screen, autowrap off and the
  // keyboard raw (signals kept); End restores all of it, and does nothing when the mode is off. Show
  // draws what changed since the last Show.
  virtual void ScreenBegin() = 0;
  virtual void ScreenShow(const TextScreen& screen) = 0;
  virtual void ScreenEnd() = 0;

  // ---- Keyboard: one byte at a time, waiting for it; a cursor or function key comes as 0 and then
  // its scan code. The end of the input reads as ESC (27), again at every call, so every loop ends.
  virtual int ReadKey() = 0;
  // Whether ReadKey would answer at once.
  virtual bool KeyWaiting() = 0;

  // ---- The program's own executable, where the settings live.
  // Writes the n bytes at `addr`, which lie in the running program's settings, over their initial
  // value in its executable file, in five steps that *position numbers when one fails: 1 opening
  // the file, 2 reading its header, 3 checking it, 4 locating the bytes, 5 writing them. On success
  // *position is 0, the file holds the bytes, and a later call starts from that file. Fails with
  // kAccessDenied at 1 when the file may not be replaced or is no longer the one the program was
  // started from, kInvalidFormat at 4 for bytes that are not the settings' own, and with the code
  // of the failing step otherwise. A failure leaves the file as it was, and nothing of the attempt
  // behind; *hint is then a line that names the file and the cause, or empty.
  virtual int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) = 0;
  // ImageStore in two halves, for a caller that replaces the file together with others: the first
  // takes steps 1 to 5 up to the copy that holds the bytes, synced, and fails as ImageStore does,
  // leaving nothing; the second renames that copy over the file (a failure there is one of step
  // 5), without syncing the folder. *folder is then the copy's folder, or empty when it is the
  // working folder, which the caller syncs with its other renames. ImageAbandon drops a prepared
  // copy; a second ImagePrepare drops the earlier one. An Env that cannot hold a copy writes at once
  // in ImagePrepare, and its ImageCommit does nothing.
  virtual int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) {
    return ImageStore(addr, n, position, hint);
  }
  virtual int ImageCommit(std::string* folder, std::string* hint) {
    folder->clear();
    hint->clear();
    return kOk;
  }
  virtual void ImageAbandon() {}
  // The absolute path of the program's own executable file, links resolved, as the system named it
  // at the start; empty when the Env keeps the executable in memory (the fake one's image) or the
  // system does not tell.
  virtual std::string ImagePath() = 0;

  // ---- Whole files that a tool replaces by a copy renamed over them (lumitor-settings).
  // Creates a new regular file, mode 0600, open for reading and writing, and locked as by
  // LockFolderFile until its handle is closed. Never through a symlink: fails with kAccessDenied
  // when anything has the name already (a dangling symlink too) or the folder may not be written,
  // kPathNotFound when the folder is missing; *h is then -1.
  virtual int CreateLocked(const std::string& path, Handle* h) = 0;
  // Removes what a killed program left: the regular file at `path` when it belongs to the running
  // user and no handle or process holds its lock. kOk when it was removed, kFileNotFound when the
  // name is free, kAccessDenied (and it stays) when it is locked, another user's, or no regular file.
  virtual int RemoveStale(const std::string& path) = 0;
  // Gives the open file the owner `uid` and group `gid` where the system allows it, and then the
  // permission bits `mode`. Only root may give a file away; anyone else keeps their own user, and
  // the group when they belong to it, with no failure. Fails with kAccessDenied when root cannot
  // change the owner or the mode cannot be set, kInvalidHandle on a handle that is not open.
  virtual int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) = 0;
};

// The Env in use. main sets the POSIX one; tests set a fake.
Env& TheEnv();
// Whether one is set: a program that sets none (a test of the library alone) uses its own.
bool HasEnv();
void SetEnv(Env* env);
// Counts the calls of SetEnv: state kept above the Env for the Env in use (the text console's
// screen) starts afresh when the count it saw last has moved on.
uint64_t EnvGeneration();

}  // namespace plat
