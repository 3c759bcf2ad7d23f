// One SQLite database file through the system's SQLite library: the only code that calls it. The
// library does its own file I/O and locking, beside the Env; callers see texts and numbers only.
// Every failure is a message, never an exception: "database is locked", "file is not a database",
// "database or disk is full" as the library words them.
//
// The file lies in a folder that other accounts may write, so nothing about it is trusted:
// - Every file the library opens for it (the database, its rollback journal, and the -wal and -shm
//   files of a database in WAL mode) is opened without following a link and without waiting (a
//   FIFO would wait for a writer for ever), and is checked on that same descriptor before the
//   library reads a byte: a plain file with one name, of the running account or of root. Anything
//   else fails as "NAME is no plain file of this account" and the like.
// - Every statement is bounded in time, and so is every wait for a lock; a stop asked for from
//   outside (the caller's `stop`) ends the statement that runs and the wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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
  };
  SqlDb() = default;
  SqlDb(const SqlDb&) = delete;
  SqlDb& operator=(const SqlDb&) = delete;
  ~SqlDb() { Close(); }

  // Opens the file (ReadWrite creates it when it is missing); a symbolic link is not followed. A
  // statement that finds the file locked by another connection waits up to busy_ms for it, then
  // fails with "database is locked". Returns the empty text, or why it could not be opened (nothing
  // is open then). ":memory:" is a database in memory only.
  std::string Open(const std::string& path, Mode mode, int busy_ms) { return Open(path, mode, busy_ms, Limits{}); }
  std::string Open(const std::string& path, Mode mode, int busy_ms, Limits limits);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // Runs statements that give no rows; the empty text or the library's message.
  std::string Exec(std::string_view sql);
  // The library's message for the last failure, or why the guards ended it.
  std::string LastError() const;
  int64_t LastInsertId() const;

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
};

// One prepared statement; parameters count from 1, columns from 0.
class SqlStatement {
 public:
  enum class Step { Row, Done, Failed };
  SqlStatement() = default;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  ~SqlStatement();

  std::string Prepare(SqlDb& db, std::string_view sql);
  void Bind(int index, int64_t value);
  void Bind(int index, std::string_view text);
  void BindNull(int index);
  // The next row, the end, or a failure (its message in LastError of the database).
  Step Next();
  // Runs it to its end; the empty text or the message. Then ready to run again with new values.
  std::string Run();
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
