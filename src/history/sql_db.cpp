#include "history/sql_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// Why the last open through the library was refused; empty: none was.
std::string g_refused;

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The library's one way to open a file, in place of its own open(): no link is followed, nothing
// waits, and the descriptor is checked before the library sees it. The library opens folders too
// (read-only, to sync them after a journal goes), and the system's /dev/urandom and /dev/null.
// A file it may create is opened as it is when it is there, and made only as a new one otherwise, so
// that nothing put at the name in between is opened with it.
int OpenOrMake(const char* path, int flags, mode_t mode) {
  flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) return ::open(path, flags, mode);
  for (int tries = 0;; ++tries) {
    int fd = ::open(path, flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path, flags | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST || tries == 8) return fd;
  }
}

int GuardedOpen(const char* path, int flags, int mode) {
  const int fd = OpenOrMake(path, flags, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == ELOOP) g_refused = BaseName(path) + " is a symbolic link";
    return fd;
  }
  struct stat st {};
  std::string why;
  const bool read_only = (flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0;
  if (::fstat(fd, &st) != 0) {
    why = BaseName(path) + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode) || (S_ISCHR(st.st_mode) && (std::strcmp(path, "/dev/urandom") == 0 ||
                                                              std::strcmp(path, "/dev/null") == 0))) {
    if (!read_only) why = BaseName(path) + " is no plain file";
  } else if (!S_ISREG(st.st_mode)) {
    why = BaseName(path) + " is no plain file";
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    why = BaseName(path) + " belongs to user " + std::to_string(st.st_uid) + ", not to this account";
  } else if (st.st_nlink != 1) {
    why = BaseName(path) + " has " + std::to_string(st.st_nlink) + " names";
  }
  if (!why.empty()) {
    ::close(fd);
    g_refused = why;
    errno = EPERM;
    return -1;
  }
  // Reads and locks of a plain file never wait anyway; the flag goes for the library's sake.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

sqlite3_vfs* GuardedVfs() {
  static sqlite3_vfs* vfs = [] {
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    if (unix_vfs == nullptr || unix_vfs->xSetSystemCall == nullptr ||
        unix_vfs->xSetSystemCall(unix_vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&GuardedOpen)) != SQLITE_OK)
      return static_cast<sqlite3_vfs*>(nullptr);
    return unix_vfs;
  }();
  return vfs;
}

}  // namespace

std::string SqlDb::Open(const std::string& path, Mode mode, int busy_ms, Limits limits) {
  Close();
  sqlite3_vfs* vfs = GuardedVfs();
  if (vfs == nullptr) return "the SQLite library lets no file be checked before it is opened";
  int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Each connection belongs to one thread; the library's own mutexes are not needed. A symbolic
  // link at the name is refused, so that a link planted in the folder sends no write elsewhere.
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  g_refused.clear();
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs->zName);
  if (rc != SQLITE_OK) {
    std::string why = !g_refused.empty() ? g_refused : db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    return why;
  }
  busy_ms_ = busy_ms;
  limits_ = std::move(limits);
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_handler(db_, &SqlDb::OnBusy, this);
  sqlite3_progress_handler(db_, 1000, &SqlDb::OnProgress, this);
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

bool SqlDb::Starting() {
  g_refused.clear();
  ended_.clear();
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.statement_ms);
  // A short statement may end before the progress handler is first called: a stop is asked here too.
  if (Stopping()) ended_ = "stopped by a signal";
  return ended_.empty();
}

bool SqlDb::Stopping() const { return stoppable_ && limits_.stop && limits_.stop(); }

int SqlDb::OnProgress(void* self) {
  auto* db = static_cast<SqlDb*>(self);
  if (db->Stopping()) {
    db->ended_ = "stopped by a signal";
    return 1;
  }
  if (std::chrono::steady_clock::now() > db->deadline_) {
    const int ms = db->limits_.statement_ms;
    db->ended_ = "a statement took longer than " +
                 (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms");
    return 1;
  }
  return 0;
}

int SqlDb::OnBusy(void* self, int count) {
  auto* db = static_cast<SqlDb*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) db->busy_since_ = now;
  if (db->Stopping()) {
    db->ended_ = "stopped by a signal";
    return 0;
  }
  if (now - db->busy_since_ >= std::chrono::milliseconds(db->busy_ms_)) return 0;
  sqlite3_sleep(count < 10 ? 2 : 20);
  return 1;
}

std::string SqlDb::Exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  // A rollback puts back what a stopped statement began: nothing stops it.
  stoppable_ = sql != "ROLLBACK";
  const bool go = Starting();
  stoppable_ = true;
  if (!go) return ended_;
  if (sql == "ROLLBACK") stoppable_ = false;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  stoppable_ = true;
  if (rc == SQLITE_OK) return "";
  std::string why = !ended_.empty()     ? ended_
                    : !g_refused.empty() ? g_refused
                    : message != nullptr ? message
                                         : sqlite3_errstr(rc);
  sqlite3_free(message);
  return why;
}

std::string SqlDb::LastError() const {
  if (db_ == nullptr) return "no database is open";
  if (!ended_.empty()) return ended_;
  if (!g_refused.empty()) return g_refused;
  return sqlite3_errmsg(db_);
}

int64_t SqlDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

SqlStatement::~SqlStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

std::string SqlStatement::Prepare(SqlDb& db, std::string_view sql) {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  db_ = &db;
  started_ = false;
  // Preparing reads the schema from the file the first time.
  if (!db.Starting()) return db.ended_;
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
  if (!started_) {
    if (!db_->Starting()) return Step::Failed;
    deadline_ = db_->deadline_;
    started_ = true;
  }
  // Statements run by turns (one gives rows while another runs for each of them): each keeps its
  // own time.
  db_->deadline_ = deadline_;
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
  started_ = false;
}

int64_t SqlStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqlStatement::Text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool SqlStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace plat
