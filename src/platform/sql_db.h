// One SQLite database file through the system's SQLite library: the only code that calls it. The
// library does its own file I/O and locking, beside the Env; callers see texts and numbers only.
// Every failure is a message, never an exception: "database is locked", "file is not a database",
// "database or disk is full" as the library words them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

class SqlDb {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  SqlDb() = default;
  SqlDb(const SqlDb&) = delete;
  SqlDb& operator=(const SqlDb&) = delete;
  ~SqlDb() { Close(); }

  // Opens the file (ReadWrite creates it when it is missing); a symbolic link is not followed. A statement that finds the file
  // locked by another connection waits up to busy_ms for it, then fails with "database is locked".
  // Returns the empty text, or why it could not be opened (nothing is open then).
  std::string Open(const std::string& path, Mode mode, int busy_ms);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // Runs statements that give no rows; the empty text or the library's message.
  std::string Exec(std::string_view sql);
  // The library's message for the last failure.
  std::string LastError() const;
  int64_t LastInsertId() const;

 private:
  friend class SqlStatement;
  sqlite3* db_ = nullptr;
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
};

}  // namespace plat
