// The durable floor of a weekly run: one process that does the I/O that no run which survives a
// power cut can leave out, and nothing else. It runs in the BBS folder, as lumitor does:
//
//   1. reads users.dat and leechers.dat, each in one read;
//   2. writes an undo journal of both week baselines of every record, syncs it and the folder;
//   3. writes users.dat once, with every baseline reset to its total, and syncs it;
//   4. appends the message (its lines to msgtext.dat, a copy of the last header to headers.dat)
//      and syncs both message files;
//   5. writes both bulletins as new files and syncs each;
//   6. copies the executable and syncs the copy;
//   7. renames the three into place and syncs the folder;
//   8. removes the journal and syncs the folder.
//
// That is ten syncs. The extras floor adds what a run with its extra files cannot avoid beside
// that: each --stage=PATH:N is one more file of N bytes written new beside PATH, synced, and renamed
// over PATH in step 7, its folder synced there once with the others; each --append=PATH:N appends
// N bytes to the file PATH (the row that a history adds) after step 4 and syncs it, the size it had
// kept in the journal. A folder other than the BBS folder is synced once more, before any rename
// there: a cut power keeps any part of a folder's unsynced names, so a rename over PATH may last
// before the commit does, or the commit before the rename; either way a durable run needs a name
// there that lasted before the swap, for the old file (its backup) or the new one (what the finish
// renames), unless it writes the file's bytes a second time. In the BBS folder that name lasts with
// the journal's by the folder's sync in step 2; in another folder only that folder's own sync makes
// it last. Two staged files in the BBS folder, two in a folder of their own and one row: seventeen
// syncs.
// It counts its own (every fsync goes through Sync) and, with --report, prints "N syncs" on its
// standard output.
//
//   lumitor_floor [--report] --msgbase=DIR --ans-bytes=N --asc-bytes=N --message-lines=N
//                 [--stage=PATH:N]... [--append=PATH:N]...
//
// DIR is the conference's msgbase folder, relative to the BBS folder; the sizes are those of what a
// real run writes (bulletins of N bytes, a message of N lines), so that both write as much.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kUserRecord = 319;
constexpr size_t kUploadBytes = 211;
constexpr size_t kDownloadBytes = 215;
constexpr size_t kWeekUploadBase = 289;
constexpr size_t kWeekDownloadBase = 293;
constexpr size_t kHeader = 154;
constexpr size_t kLine = 81;

// Names of the floor's own; the three staged files replace the bulletins and the executable.
constexpr const char* kJournal = "floor.jnl";
constexpr const char* kAnsNew = "floor-ans.new";
constexpr const char* kAscNew = "floor-asc.new";
constexpr const char* kExeNew = "floor-exe.new";

int g_syncs = 0;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "lumitor_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void Sync(int fd, const std::string& what) {
  if (fsync(fd) != 0) Die("syncing " + what);
  ++g_syncs;
}

void SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) Die("opening folder " + dir);
  Sync(fd, "folder " + dir);
  close(fd);
}

int OpenOrDie(const std::string& path, int flags, mode_t mode = 0) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) Die("opening " + path);
  return fd;
}

// A fresh file of the floor's own: never through a link, never over an existing file.
int CreateOrDie(const std::string& path, mode_t mode) {
  unlink(path.c_str());
  return OpenOrDie(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// The whole file in one read (a read for each piece the kernel hands out, which for a regular
// file is one).
std::string ReadAll(int fd, const std::string& what) {
  struct stat st{};
  if (fstat(fd, &st) != 0) Die("measuring " + what);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0) Die("reading " + what);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  int fd = OpenOrDie(path, O_RDONLY);
  std::string bytes = ReadAll(fd, path);
  close(fd);
  return bytes;
}

void WriteAt(int fd, std::string_view bytes, uint64_t at, const std::string& what) {
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(at + put));
    if (n <= 0) Die("writing " + what);
    put += static_cast<size_t>(n);
  }
}

// A new file of `bytes`, synced.
void WriteNew(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = CreateOrDie(path, mode);
  WriteAt(fd, bytes, 0, path);
  Sync(fd, path);
  close(fd);
}

void Rename(const char* from, const char* to) {
  if (rename(from, to) != 0) Die(std::string("renaming ") + from + " to " + to);
}

uint64_t Number(const char* arg, const char* flag) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(arg + std::strlen(flag), &end, 10);
  if (end == nullptr || *end != '\0') {
    std::fprintf(stderr, "lumitor_floor: bad number in %s\n", arg);
    std::exit(2);
  }
  return v;
}

// A file of an extra option, PATH:N, and its N bytes.
struct Extra {
  std::string path;
  uint64_t bytes = 0;
};

Extra ExtraOf(const char* arg, const char* flag) {
  std::string_view value = arg + std::strlen(flag);
  size_t colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    std::fprintf(stderr, "lumitor_floor: %s is not PATH:N\n", arg);
    std::exit(2);
  }
  std::string number(value.substr(colon + 1));
  return {std::string(value.substr(0, colon)), Number(number.c_str(), "")};
}

// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  bool report = false;
  std::string msgbase;
  uint64_t ans_bytes = 0, asc_bytes = 0, message_lines = 0;
  std::vector<Extra> staged, appended;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--report") == 0) report = true;
    else if (std::strncmp(a, "--msgbase=", 10) == 0) msgbase = a + 10;
    else if (std::strncmp(a, "--ans-bytes=", 12) == 0) ans_bytes = Number(a, "--ans-bytes=");
    else if (std::strncmp(a, "--asc-bytes=", 12) == 0) asc_bytes = Number(a, "--asc-bytes=");
    else if (std::strncmp(a, "--message-lines=", 16) == 0) message_lines = Number(a, "--message-lines=");
    else if (std::strncmp(a, "--stage=", 8) == 0) staged.push_back(ExtraOf(a, "--stage="));
    else if (std::strncmp(a, "--append=", 9) == 0) appended.push_back(ExtraOf(a, "--append="));
    else {
      std::fprintf(stderr, "usage: lumitor_floor [--report] --msgbase=DIR --ans-bytes=N --asc-bytes=N --message-lines=N "
                           "[--stage=PATH:N]... [--append=PATH:N]...\n");
      return 2;
    }
  }
  if (msgbase.empty()) {
    std::fprintf(stderr, "lumitor_floor: --msgbase=DIR is needed\n");
    return 2;
  }

  // 1. The user file and the exclusion list, each in one read.
  int users_fd = OpenOrDie("users.dat", O_RDWR);
  std::string users = ReadAll(users_fd, "users.dat");
  std::string leechers = ReadFile("leechers.dat");
  const size_t records = users.size() / kUserRecord;

  // 2. The undo journal: a count, then both baselines of every record, as they were, then the size
  // of each file that gets a row.
  std::string journal = "FLOORJNL";
  journal.append(reinterpret_cast<const char*>(&records), sizeof(uint64_t));
  journal.reserve(journal.size() + records * 8);
  for (size_t r = 0; r < records; ++r) {
    const char* rec = users.data() + r * kUserRecord;
    journal.append(rec + kWeekUploadBase, 4);
    journal.append(rec + kWeekDownloadBase, 4);
  }
  std::vector<int> appended_fds;
  for (const Extra& e : appended) {
    int fd = OpenOrDie(e.path, O_RDWR);
    struct stat st{};
    if (fstat(fd, &st) != 0) Die("measuring " + e.path);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    journal.append(reinterpret_cast<const char*>(&size), sizeof size);
    appended_fds.push_back(fd);
  }
  WriteNew(kJournal, journal, 0600);
  SyncFolder(".");

  // 3. users.dat in one write: every baseline set to its total.
  for (size_t r = 0; r < records; ++r) {
    char* rec = users.data() + r * kUserRecord;
    std::memcpy(rec + kWeekUploadBase, rec + kUploadBytes, 4);
    std::memcpy(rec + kWeekDownloadBase, rec + kDownloadBytes, 4);
  }
  WriteAt(users_fd, std::string_view(users.data(), records * kUserRecord), 0, "users.dat");
  Sync(users_fd, "users.dat");
  close(users_fd);

  // 4. The message: its lines behind the last one, and the last header copied behind the last one.
  const std::string text_path = msgbase + "/msgtext.dat";
  const std::string headers_path = msgbase + "/headers.dat";
  int text_fd = OpenOrDie(text_path, O_RDWR);
  int headers_fd = OpenOrDie(headers_path, O_RDWR);
  struct stat text_st{}, headers_st{};
  if (fstat(text_fd, &text_st) != 0 || fstat(headers_fd, &headers_st) != 0) Die("measuring the message base");
  const uint64_t text_end = static_cast<uint64_t>(text_st.st_size) / kLine * kLine;
  const uint64_t headers_end = static_cast<uint64_t>(headers_st.st_size) / kHeader * kHeader;
  std::string header(kHeader, '\0');
  if (headers_end >= kHeader &&
      pread(headers_fd, header.data(), kHeader, static_cast<off_t>(headers_end - kHeader)) != static_cast<ssize_t>(kHeader))
    Die("reading the last header");
  std::string lines;
  lines.reserve(message_lines * kLine);
  for (uint64_t i = 0; i < message_lines; ++i) {
    char line[kLine] = {};
    int n = std::snprintf(line + 1, kLine - 1, "Line %llu of the week's message", static_cast<unsigned long long>(i));
    line[0] = static_cast<char>(n);
    lines.append(line, kLine);
  }
  WriteAt(text_fd, lines, text_end, text_path);
  Sync(text_fd, text_path);
  WriteAt(headers_fd, header, headers_end, headers_path);
  Sync(headers_fd, headers_path);
  close(text_fd);
  close(headers_fd);

  // 4b. The rows, each behind the end of its file.
  for (size_t i = 0; i < appended.size(); ++i) {
    struct stat st{};
    if (fstat(appended_fds[i], &st) != 0) Die("measuring " + appended[i].path);
    WriteAt(appended_fds[i], std::string(appended[i].bytes, 'r'), static_cast<uint64_t>(st.st_size), appended[i].path);
    Sync(appended_fds[i], appended[i].path);
    close(appended_fds[i]);
  }

  // 5. Both bulletins, new.
  WriteNew(kAnsNew, std::string(ans_bytes, 'A'), 0644);
  WriteNew(kAscNew, std::string(asc_bytes, 'a'), 0644);

  // 5b. The extra files, new, each beside its place, and each folder other than the BBS folder that
  // holds them, once, so that their names last before any rename there.
  std::vector<std::string> stage_names;
  for (size_t i = 0; i < staged.size(); ++i) {
    std::string folder = FolderOf(staged[i].path);
    stage_names.push_back((folder == "." ? "" : folder + "/") + "floor-stage-" + std::to_string(i) + ".new");
    WriteNew(stage_names.back(), std::string(staged[i].bytes, 's'), 0644);
  }
  std::vector<std::string> other_folders;
  for (const Extra& e : staged) {
    std::string folder = FolderOf(e.path);
    bool listed = folder == ".";
    for (const std::string& f : other_folders) listed = listed || f == folder;
    if (!listed) other_folders.push_back(folder);
  }
  for (const std::string& f : other_folders) SyncFolder(f);

  // 6. The executable, copied whole.
  WriteNew(kExeNew, ReadFile("lumitor"), 0700);

  // 7. All of them into place, and each folder that holds them, once.
  Rename(kAnsNew, "lumitor.ans");
  Rename(kAscNew, "lumitor.asc");
  Rename(kExeNew, "lumitor");
  std::vector<std::string> folders = {"."};
  for (size_t i = 0; i < staged.size(); ++i) {
    Rename(stage_names[i].c_str(), staged[i].path.c_str());
    std::string folder = FolderOf(staged[i].path);
    bool listed = false;
    for (const std::string& f : folders) listed = listed || f == folder;
    if (!listed) folders.push_back(folder);
  }
  for (const std::string& f : folders) SyncFolder(f);

  // 8. The commit: the journal goes.
  if (unlink(kJournal) != 0) Die("removing the journal");
  SyncFolder(".");

  if (report) std::printf("%d syncs\n", g_syncs);
  return 0;
}
