#include "platform/sql_db.h"

#include <sqlite3.h>

namespace plat {

std::string SqlDb::Open(const std::string& path, Mode mode, int busy_ms) {
  Close();
  int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Each connection belongs to one thread; the library's own mutexes are not needed. A symbolic
  // link at the name is refused, so that a link planted in the folder sends no write elsewhere.
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    return why;
  }
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, busy_ms);
  // The database lies in a folder that others may write, so its schema is not trusted: triggers and
  // views may call no function with side effects, and the file cannot be changed past the library's
  // own checks (writes to its schema table, a corrupting page size).
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return "";
}

void SqlDb::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string SqlDb::Exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return "";
  std::string why = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return why;
}

std::string SqlDb::LastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database is open"; }

int64_t SqlDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

SqlStatement::~SqlStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

std::string SqlStatement::Prepare(SqlDb& db, std::string_view sql) {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  db_ = &db;
  if (sqlite3_prepare_v2(db.db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    return db.LastError();
  return "";
}

void SqlStatement::Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void SqlStatement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqlStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

SqlStatement::Step SqlStatement::Next() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Failed;
  }
}

std::string SqlStatement::Run() {
  Step s;
  do s = Next();
  while (s == Step::Row);
  std::string why = s == Step::Failed ? db_->LastError() : "";
  Reset();
  return why;
}

void SqlStatement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t SqlStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqlStatement::Text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool SqlStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace plat
