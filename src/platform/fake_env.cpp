/*
 * Imitates a file system, locks, keys and the program's own executable with maps and strings in
 * memory. Paths go through Absolute, and nodes_ maps the result to a folder or to a shared byte
 * string. Open handles and linked names hold that same string, so a write through one shows in the
 * others, and a handle outlives the removal of its name. entries_ is keyed by the string too,
 * which lets owner and mode follow a file through Rename and Link. Locks go by path instead:
 * locked holds those taken through handles here, foreign_locks those of others.
 */
#include "platform/fake_env.h"

#include <cstring>

#include "platform/text.h"

namespace plat {

// Create refuses a path whose parent has no node, so the root and the current folder must exist
// from the start.
FakeEnv::FakeEnv() {
  AddDir("/");
  AddDir(cwd);
}

// Works on the text alone and does not ask whether the path exists. With cwd /a/b, "../c" gives
// /a/c, an empty path gives /a/b, and ".." at the root stays there.
std::string FakeEnv::Absolute(const std::string& path) const {
  std::string p = path.empty() || path[0] != '/' ? cwd + "/" + path : path;
  // Fold "." and ".." and repeated slashes.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Expects a path already folded by Absolute. The root is its own parent.
std::string FakeEnv::Parent(const std::string& abs) const {
  auto slash = abs.rfind('/');
  return slash == 0 ? "/" : abs.substr(0, slash);
}

// Looks at the immediate parent alone: with /a in read_only, /a/x is refused but /a/b/x is not.
bool FakeEnv::WritableFolder(const std::string& abs) const { return read_only.count(Parent(abs)) == 0; }

void FakeEnv::AddDir(const std::string& path) {
  std::string abs = Absolute(path);
  // The root ends the recursion; as its own parent it would otherwise recurse without end.
  if (abs != "/") AddDir(Parent(abs));
  nodes_[abs].is_dir = true;
}

void FakeEnv::AddFile(const std::string& path, std::string bytes) {
  std::string abs = Absolute(path);
  AddDir(Parent(abs));
  // A new string replaces the old one, so handles opened earlier keep the former contents. Create,
  // by contrast, empties the string in place.
  nodes_[abs] = Node{false, std::make_shared<std::string>(std::move(bytes))};
}

bool FakeEnv::HasFile(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it != nodes_.end() && !it->second.is_dir;
}

// A missing path, a folder and an empty file all give an empty string; HasFile tells them apart.
std::string FakeEnv::FileBytes(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it == nodes_.end() || it->second.is_dir ? std::string() : *it->second.bytes;
}

int FakeEnv::Open(const std::string& path, bool write, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) {
    auto parent = nodes_.find(Parent(abs));
    return parent == nodes_.end() || !parent->second.is_dir ? kPathNotFound : kFileNotFound;
  }
  if (it->second.is_dir) return kFileNotFound;  // only a regular file opens
  // SetEntry can mark a node as something other than a regular file. A node without an entry
  // counts as regular.
  if (auto e = entries_.find(it->second.bytes); e != entries_.end() && e->second.kind != EntryKind::File)
    return kFileNotFound;
  if (write && !WritableFolder(abs)) return kAccessDenied;
  *h = next_++;
  handles_[*h] = Open_{it->second.bytes, write, {}};
  return kOk;
}

int FakeEnv::Create(const std::string& path, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  auto parent = nodes_.find(Parent(abs));
  if (parent == nodes_.end() || !parent->second.is_dir) return kPathNotFound;
  if (abs.find('\0') != std::string::npos) return kFileNotFound;  // no name holds a zero byte
  auto it = nodes_.find(abs);
  if (it != nodes_.end() && it->second.is_dir) return kAccessDenied;
  if (!WritableFolder(abs)) return kAccessDenied;
  if (it == nodes_.end()) {
    nodes_[abs] = Node{false, std::make_shared<std::string>()};
  } else {
    // Clearing the shared string, rather than replacing it, truncates the file for its other names
    // and open handles too, and keeps its entry.
    it->second.bytes->clear();
  }
  *h = next_++;
  handles_[*h] = Open_{nodes_[abs].bytes, true, {}};
  return kOk;
}

int FakeEnv::ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) {
  *got = 0;
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  const std::string& b = *it->second.bytes;
  // Reading at or past the end succeeds with *got 0, and the subtraction below cannot wrap. In a
  // 10-byte file, 5 bytes asked at offset 8 give 2.
  if (off >= b.size()) return kOk;
  *got = std::min<size_t>(n, b.size() - off);
  std::memcpy(buf, b.data() + off, *got);
  return kOk;
}

int FakeEnv::WriteAt(Handle h, uint64_t off, const void* buf, size_t n) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.write) return kAccessDenied;
  std::string& b = *it->second.bytes;
  // A gap before off is filled with zeros: 2 bytes written at offset 5 of a 3-byte file make it 7
  // long, with bytes 3 and 4 zero.
  if (b.size() < off + n) b.resize(off + n, '\0');
  std::memcpy(b.data() + off, buf, n);
  return kOk;
}

int FakeEnv::Size(Handle h, uint64_t* size) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return *size = 0, kInvalidHandle;
  *size = it->second.bytes->size();
  return kOk;
}

int FakeEnv::Close(Handle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  // LockFolderFile and CreateLocked leave the path on the handle; dropping it here lets the file
  // be locked again.
  if (!it->second.lock.empty()) locked.erase(it->second.lock);
  handles_.erase(it);
  return kOk;
}

int FakeEnv::Rename(const std::string& from, const std::string& to) {
  std::string a = Absolute(from), b = Absolute(to);
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return kFileNotFound;
  if (!WritableFolder(a) || !WritableFolder(b)) return kAccessDenied;
  auto target = nodes_.find(b);
  if (target != nodes_.end() && target->second.is_dir) return kAccessDenied;
  if (nodes_.find(Parent(b)) == nodes_.end()) return kPathNotFound;
  // The copy is needed because erase ends the iterator. Erasing before storing also keeps the file
  // when both paths are the same; the other order would delete it.
  Node n = it->second;
  nodes_.erase(it);
  nodes_[b] = n;
  return kOk;
}

int FakeEnv::Link(const std::string& from, const std::string& to) {
  std::string a = Absolute(from), b = Absolute(to);
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return kFileNotFound;
  // Unlike Rename, a name already taken is refused, not replaced.
  if (it->second.is_dir || nodes_.count(b) || !WritableFolder(b)) return kAccessDenied;
  if (nodes_.find(Parent(b)) == nodes_.end()) return kPathNotFound;
  nodes_[b] = it->second;  // the same bytes under two names
  return kOk;
}

int FakeEnv::Truncate(Handle h, uint64_t size) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.write) return kAccessDenied;
  // A size past the present end lengthens the file with zero bytes.
  it->second.bytes->resize(size, '\0');
  return kOk;
}

int FakeEnv::LockFolderFile(const std::string& path, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  if (!HasFile(abs)) {
    Handle c;
    // kAccessDenied must mean that another holds the lock, so a refusal to create the file is
    // reported under a different code.
    if (int code = Create(abs, &c); code != kOk) return code == kAccessDenied ? kWriteProtected : code;
    Close(c);
  }
  if (locked.count(abs) || foreign_locks.count(abs)) return kAccessDenied;
  // Opening for reading lets an existing file be locked even in a read-only folder.
  if (int code = Open(abs, false, h); code != kOk) return code;
  handles_[*h].lock = abs;
  locked.insert(abs);
  return kOk;
}

int FakeEnv::ListDir(const std::string& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  std::string abs = Absolute(dir);
  auto it = nodes_.find(abs);
  if (it == nodes_.end() || !it->second.is_dir) return kPathNotFound;
  std::string prefix = abs == "/" ? "/" : abs + "/";
  for (auto& [path, node] : nodes_) {
    // The prefix ends in a slash, so listing /a does not pick up /ab. The size test leaves out the
    // root itself, and the search for a further slash leaves out /a/b/c.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos)
      entries->push_back({path.substr(prefix.size()), node.is_dir});
  }
  return kOk;
}

// Absolute turns an empty path into the current folder, which exists, so it is ruled out first.
bool FakeEnv::Exists(const std::string& path) { return !path.empty() && nodes_.count(Absolute(path)) != 0; }

int FakeEnv::Remove(const std::string& path) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end()) return kFileNotFound;
  if (it->second.is_dir || !WritableFolder(it->first)) return kAccessDenied;
  // Only this name goes; other links and open handles keep the bytes.
  nodes_.erase(it);
  return kOk;
}

std::optional<std::string> FakeEnv::DriveFolder(char letter) {
  char up = UpperAscii(letter);
  auto it = drives.find(up);
  if (it == drives.end()) return std::nullopt;
  return it->second;
}

int FakeEnv::ReadKey() {
  // An empty queue answers at once instead of waiting, so a run that reads past its prepared keys
  // does not hang.
  if (keys.empty()) return 27;
  int k = keys.front();
  keys.pop_front();
  return k;
}

// Models two of the five steps: opening, by image_writable, and locating. The place in image is
// image_offset plus the distance of addr from image_base, so 10 bytes past the base with
// image_offset 64 lands at 74. The range is checked before the copy, so a refusal leaves image
// unchanged.
int FakeEnv::ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) {
  *position = 0;
  hint->clear();
  if (!image_writable) return *position = 1, kAccessDenied;
  auto delta = static_cast<const char*>(addr) - static_cast<const char*>(image_base);
  uint64_t offset = image_offset + static_cast<uint64_t>(delta);
  if (image_base == nullptr || delta < 0 || offset + n > image.size()) return *position = 4, kInvalidFormat;
  std::memcpy(image.data() + offset, addr, n);
  return kOk;
}

// A missing path or a folder is ignored without a sign. The entry applies to every name linked to
// the same bytes.
void FakeEnv::SetEntry(const std::string& path, const EntryInfo& info) {
  auto it = nodes_.find(Absolute(path));
  if (it != nodes_.end() && !it->second.is_dir) entries_[it->second.bytes] = info;
}

int FakeEnv::Inspect(const std::string& path, EntryInfo* info) {
  *info = EntryInfo{};
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) {
    auto parent = nodes_.find(Parent(abs));
    return parent == nodes_.end() || !parent->second.is_dir ? kPathNotFound : kFileNotFound;
  }
  if (it->second.is_dir) {
    *info = EntryInfo{EntryKind::Folder, 0, user_id, user_id, 0755};
    return kOk;
  }
  const uint64_t size = it->second.bytes->size();
  auto e = entries_.find(it->second.bytes);
  *info = e != entries_.end() ? e->second : EntryInfo{EntryKind::File, size, user_id, user_id, 0644};
  // A recorded size may exceed the stored bytes, which lets a small string pass for a large file,
  // but may not fall short of them. CreateLocked records 0; after 10 bytes are written, 10 is
  // reported.
  if (info->kind == EntryKind::File && info->size < size) info->size = size;
  return kOk;
}

// The path must be free. Creating and locking happen in one call, so the file is never seen
// unlocked in between, and Close releases the lock.
int FakeEnv::CreateLocked(const std::string& path, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  auto parent = nodes_.find(Parent(abs));
  if (parent == nodes_.end() || !parent->second.is_dir) return kPathNotFound;
  if (nodes_.count(abs) || !WritableFolder(abs)) return kAccessDenied;
  auto bytes = std::make_shared<std::string>();
  nodes_[abs] = Node{false, bytes};
  entries_[bytes] = EntryInfo{EntryKind::File, 0, user_id, user_id, 0600};
  *h = next_++;
  handles_[*h] = Open_{bytes, true, abs};
  locked.insert(abs);
  return kOk;
}

int FakeEnv::RemoveStale(const std::string& path) {
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return kFileNotFound;
  EntryInfo info;
  Inspect(abs, &info);
  if (info.kind != EntryKind::File || info.uid != user_id || locked.count(abs) || foreign_locks.count(abs) ||
      !WritableFolder(abs))
    return kAccessDenied;
  // The entry goes first, since its key is read through the iterator that the next erase ends.
  entries_.erase(it->second.bytes);
  nodes_.erase(it);
  return kOk;
}

int FakeEnv::SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  auto e = entries_.find(it->second.bytes);
  // Starting from the existing entry keeps its kind and size, and its owner when the user is not
  // root; that case still answers kOk.
  EntryInfo info = e != entries_.end() ? e->second : EntryInfo{EntryKind::File, 0, user_id, user_id, 0644};
  // Only root gives a file away; here every other user keeps their own user and group.
  if (user_id == 0) {
    info.uid = uid;
    info.gid = gid;
  }
  info.mode = mode & 07777;
  entries_[it->second.bytes] = info;
  return kOk;
}

std::optional<LockHolder> FakeEnv::LockHolderOf(const std::string& path) {
  auto it = lock_holders.find(Absolute(path));
  // A holder counts only while its path is in foreign_locks; a lock taken through a handle here
  // gives nothing.
  if (it == lock_holders.end() || !foreign_locks.count(it->first)) return std::nullopt;
  return it->second;
}

// Tests in the same order as Open and words the cause as the rest of a sentence that begins with
// the file. An empty answer means that none of these causes applies.
std::string FakeEnv::OpenCause(const std::string& path, bool write) {
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) {
    auto parent = nodes_.find(Parent(abs));
    if (parent == nodes_.end() || !parent->second.is_dir) return "is in a folder that is not there";
    return "is not in " + Parent(abs);
  }
  if (it->second.is_dir) return "is a folder, not a file";
  if (write && !WritableFolder(abs)) return "is on a read-only file system";
  return "";
}

}  // namespace plat
