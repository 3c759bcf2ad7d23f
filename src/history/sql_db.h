// One SQLite database file through the system's SQLite library: the only code that calls it. The
// library reads, writes, syncs and locks the file through a VFS of ours over the Env in use
// (TheEnv, or the POSIX one when none is set), so that the in-memory Env's power cuts and the
// fault Env's failures reach it as they reach every other file; callers see texts and numbers only.
// Every failure is a Status, never an exception: the cause as the library words it ("database is
// locked", "file is not a database", "database or disk is full") with the DOS code nearest to it
// (kAccessDenied for a lock or a refusal, kInvalidFormat for a damaged file, kDiskWrite for a full
// one). What the Env itself throws is thrown on
// once the library's call has returned, and the library's files then change nothing more.
//
// The file lies in a folder that other accounts may write, so nothing about it is trusted:
// - Every file the library opens for it (the database and its rollback journal) is opened with
//   OpenOwn, without following a link at the name and without waiting (a FIFO is never opened),
//   and is checked on that same handle before the library reads a byte: a plain file with one name,
//   of the running account or of root. Anything else fails as "NAME is no plain file of this
//   account" and the like. A file that the library creates is made only as a new one. The library's
//   temporary files (a statement's journal, a sort) stay in memory.
// - Locks: the library's SHARED, RESERVED, PENDING and EXCLUSIVE are the Env's record locks on the
//   bytes where the library's unix files take them (TryLockRange, open file descriptions' locks, so
//   that two connections of one process hold each other off too). The sysop's sqlite3 and lumitor
//   therefore keep each other out as two sqlite3 do, and lumitor-view's read locks wait for no one
//   and let no writer past them.
// - A database in WAL mode is not opened: the Env has no shared memory to give the library.
// - Every statement is bounded in time, and so is every wait for a lock; a stop asked for from
//   outside (the caller's `stop`) ends the statement that runs and the wait.
// - With a short journal name, the rollback journal of X.db is X.dbj, a name that DOS can show; a
//   journal at X.db-journal (an earlier lumitor's, or the sysop's sqlite3's) is still found, and the
//   library rolls back what it holds. Every opener of one database must agree on the name; the
//   sysop's sqlite3 sees no X.dbj, so a change cut short waits for lumitor's next open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

// How long one statement may run, work only (a wait for a lock is bounded on its own).
inline constexpr int kStatementMs = 10000;

class SqlDb {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  struct Limits {
    int statement_ms = kStatementMs;  // a statement that runs longer fails, "took too long"
    // Asked while a statement runs or waits for a lock; true ends it, "stopped by a signal".
    std::function<bool()> stop;
    bool short_journal_name = false;  // the rollback journal of X.db is X.dbj
    // The writes to the database (ReadWrite) are held in memory, and the library reads them back
    // from there: nothing of the file changes, and a missing file is not made, until WriteHeld.
    // Meant with `PRAGMA journal_mode = MEMORY` (a commit is then the held writes alone) and
    // `PRAGMA locking_mode = EXCLUSIVE` (the lock of the first write is kept until the close, so
    // that no one else writes before WriteHeld).
    bool hold_writes = false;
  };
  // What the held writes change in the file: its size, and each piece that differs, with the bytes
  // it replaces (fewer, or none, where it lies past the old end). A piece is the bytes that differ
  // and the few alike between them, not the whole of a page that the library wrote.
  struct HeldChange {
    bool created = false;  // the file was not there
    uint64_t size_before = 0, size_after = 0;
    struct Piece {
      uint64_t off = 0;
      std::string before, after;
    };
    std::vector<Piece> pieces;
  };
  struct Held;
  SqlDb() = default;
  SqlDb(const SqlDb&) = delete;
  SqlDb& operator=(const SqlDb&) = delete;
  ~SqlDb();

  // Opens the file (ReadWrite creates it when it is missing); a symbolic link is not followed. A
  // statement that finds the file locked by another connection waits up to busy_ms for it, then
  // fails with "database is locked". A failure says why it could not be opened (nothing is open
  // then). ":memory:" is a database in memory only.
  Status Open(const std::string& path, Mode mode, int busy_ms) { return Open(path, mode, busy_ms, Limits{}); }
  Status Open(const std::string& path, Mode mode, int busy_ms, Limits limits);
  // Closes the database; throws on what the Env threw in it (the destructor does not).
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // Runs statements that give no rows; a failure has the library's message.
  Status Exec(std::string_view sql);
  // Takes back the open transaction, which nothing stops. Its failure leaves the transaction to
  // the close, which takes it back as well: there is nothing else to do about it.
  void Rollback() { static_cast<void>(Exec("ROLLBACK")); }
  // The last failure: the library's message, or why the guards ended it.
  Status LastError() const;
  int64_t LastInsertId() const;
  // With hold_writes: what the writes held so far change, or why they cannot tell.
  Status HeldChanges(HeldChange* change) const;
  // Writes them to the file (made as a new one when it was not there), cuts it to its size and
  // syncs it once; a failure has the code of the step that failed, and may have written a part.
  Status WriteHeld();

 private:
  friend class SqlStatement;
  static int OnProgress(void* self);
  static int OnBusy(void* self, int count);
  // A statement starts: its time runs from now. False when a stop has been asked for.
  bool Starting();
  bool Stopping() const;
  sqlite3* db_ = nullptr;
  int busy_ms_ = 0;
  Limits limits_;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::steady_clock::time_point busy_since_{};
  bool stoppable_ = true;  // false while a rollback runs
  std::string ended_;  // why a guard ended the last statement; empty: none did
  std::shared_ptr<Held> held_;
};

// One prepared statement; parameters count from 1, columns from 0.
class SqlStatement {
 public:
  enum class Step { Row, Done, Failed };
  SqlStatement() = default;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  ~SqlStatement();

  Status Prepare(SqlDb& db, std::string_view sql);
  void Bind(int index, int64_t value);
  void Bind(int index, std::string_view text);
  void BindNull(int index);
  // The next row, the end, or a failure (its message in LastError of the database).
  Step Next();
  // Runs it to its end, or fails with the message. Then ready to run again with new values.
  Status Run();
  void Reset();
  int64_t Int(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  SqlDb* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool started_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace plat
