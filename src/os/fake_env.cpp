/*
 * Simulates files, folders, symlinks, locks and an executable image in memory, so that code
 * written against Env runs without a disk. nodes_ maps absolute paths to nodes, and a file's bytes
 * are shared by pointer between its names and its open handles, so a write through one shows in
 * the others. Paths go through Absolute before a lookup, and the opening and name-changing calls
 * use Follow where symlinks count. After TrackDurability, name changes queue in pending_ while
 * Sync and SyncDir record what lasts, and CutPower rebuilds nodes_ from that record. The host
 * callback gets its turn after reads, unlocks and closes that release ranges.
 */
#include "os/fake_env.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "term/text.h"

namespace plat {

// Only the cwd of this moment gets a folder; if cwd changes later, AddDir has to make the new one
// before the create calls accept names in it.
FakeEnv::FakeEnv() {
  AddDir("/");
  AddDir(cwd);
}

// Gives the key form of nodes_. With cwd "/w", "a" becomes "/w/a"; the empty path is taken from
// cwd too.
std::string FakeEnv::Absolute(const std::string& path) const {
  std::string p = path.empty() || path[0] != '/' ? cwd + "/" + path : path;
  return FoldedPath(p);
}

// Expects an absolute path: "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so a
// walk upwards has to stop there by itself, as AddDir does.
std::string FakeEnv::Parent(const std::string& abs) const {
  auto slash = abs.rfind('/');
  return slash == 0 ? "/" : abs.substr(0, slash);
}

// Looks at the direct parent only: with "/a" in read_only, "/a/x" is refused but "/a/b/x" is not.
bool FakeEnv::WritableFolder(const std::string& abs) const { return read_only.count(Parent(abs)) == 0; }

// Uses up an inode number on each call. Files get a bytes object at once, even when empty, because
// null bytes mark a folder or a symlink.
FakeEnv::Node FakeEnv::MakeNode(bool is_dir) {
  Node n;
  n.is_dir = is_dir;
  n.owner = user_id;
  n.group = user_id;
  n.mode = is_dir ? 0755 : 0644;
  n.inode = next_inode_++;
  if (!is_dir) n.bytes = std::make_shared<std::string>();
  return n;
}

// Makes missing parents first. A folder already there keeps its node, while a file or symlink of
// that name is replaced by a folder.
void FakeEnv::AddDir(const std::string& path) {
  std::string abs = Absolute(path);
  if (abs != "/") AddDir(Parent(abs));
  if (!nodes_.count(abs) || !nodes_[abs].is_dir) nodes_[abs] = MakeNode(true);
}

// Replaces whatever had the name and ignores read_only. Nothing is queued in pending_, so a new
// name added after TrackDurability is lost in CutPower unless SyncDir ran on its folder.
void FakeEnv::AddFile(const std::string& path, std::string bytes) {
  std::string abs = Absolute(path);
  AddDir(Parent(abs));
  Node n = MakeNode(false);
  *n.bytes = std::move(bytes);
  nodes_[abs] = n;
}

void FakeEnv::AddSymlink(const std::string& path, const std::string& target, uint32_t owner) {
  std::string abs = Absolute(path);
  AddDir(Parent(abs));
  Node n = MakeNode(false);
  // Without bytes the node cannot be opened as a file; the non-empty link is what Follow looks
  // for.
  n.bytes = nullptr;
  n.link = target;
  n.owner = owner;
  n.mode = 0777;
  nodes_[abs] = n;
}

void FakeEnv::SetOwner(const std::string& path, uint32_t owner, uint32_t mode) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end()) return;
  it->second.owner = owner;
  it->second.mode = mode;
}

// Puts an absolute path back into the form the caller used. With cwd "/w", a link at "/w/d" is "d"
// to a caller who gave "d/f", and "/w/d" to one who gave "/w/d/f". The slash at the end of the
// prefix keeps "/work" from passing as inside "/w".
std::string FakeEnv::AsGiven(const std::string& path, const std::string& abs) const {
  std::string prefix = cwd == "/" ? "/" : cwd + "/";
  if (!path.empty() && path[0] != '/' && abs.compare(0, prefix.size(), prefix) == 0) return abs.substr(prefix.size());
  return abs;
}

// Returns the path with its links replaced, or "" after storing the refused link in refused_link_.
// Parts that do not exist are passed over, so the caller still has to look up the result.
std::string FakeEnv::Follow(const std::string& start) {
  // Every symlink on the way, at a folder or at the name, is followed only when it is the running
  // user's or root's.
  std::string abs = start;
  // The limit ends a cycle of links. The path then comes back with a link still in it, which the
  // callers fail to open as a file or use as a folder.
  for (int hops = 0; hops < 40; ++hops) {
    std::string at;
    bool linked = false;
    // Tries each leading part in turn: for "/a/b" first "/a", then "/a/b". After a replacement the
    // walk starts again at the front, as the target may lead through further links.
    for (size_t i = 1; i <= abs.size() && !linked;) {
      size_t j = std::min(abs.find('/', i), abs.size());
      at = abs.substr(0, j);
      auto it = nodes_.find(at);
      if (it != nodes_.end() && !it->second.link.empty()) {
        if (it->second.owner != user_id && it->second.owner != 0) {
          refused_link_ = at;
          return "";
        }
        const std::string& t = it->second.link;
        // A relative target counts from the folder of the link: "/d/a" linking to "b" turns
        // "/d/a/x" into "/d/b/x".
        abs = Absolute((t[0] == '/' ? t : Parent(at) + "/" + t) + abs.substr(j));
        linked = true;
      }
      i = j + 1;
    }
    if (!linked) return abs;
  }
  return abs;
}

int FakeEnv::CreateFresh(const std::string& path, Handle* h) { return CreateNew(path, 0600, h); }

// With a umask of 022 the mode is 0666 & ~022 = 0644.
int FakeEnv::CreateShared(const std::string& path, Handle* h) { return CreateNew(path, 0666 & ~umask, h); }

// Fails on a name that exists in any form, a dangling symlink included, so a success means that
// this call made the file.
int FakeEnv::CreateNew(const std::string& path, uint32_t mode, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  // The folder as Open walks to it; the name itself is never followed.
  std::string folder = Follow(Parent(abs));
  if (folder.empty()) return refused_link_ = AsGiven(path, refused_link_), kAccessDenied;
  // The root already ends in the slash that the name begins with, so it is left out to avoid
  // "//x".
  abs = (folder == "/" ? "" : folder) + abs.substr(abs.rfind('/'));
  auto parent = nodes_.find(folder);
  if (parent == nodes_.end() || !parent->second.is_dir) return kPathNotFound;
  if (abs.find('\0') != std::string::npos) return kFileNotFound;
  if (nodes_.count(abs) || !WritableFolder(abs)) return kAccessDenied;
  Node n = MakeNode(false);
  n.mode = mode & 0777;
  nodes_[abs] = n;
  Pending(abs, n);
  *h = next_++;
  // The handle shares the node's bytes and stays usable after the name is removed or renamed. Its
  // path stays the one from the opening, and the lock checks compare that.
  handles_[*h] = Open_{n.bytes, true, {}, abs, {}, {}};
  return kOk;
}

// Follows no symlinks, neither at the name nor in its folders; OpenOwn resolves the folder before
// it calls this.
int FakeEnv::Inspect(const std::string& path, EntryInfo* info) {
  *info = {};
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) {
    auto parent = nodes_.find(Parent(abs));
    return parent == nodes_.end() || !parent->second.is_dir ? kPathNotFound : kFileNotFound;
  }
  const Node& n = it->second;
  info->kind = !n.link.empty() ? EntryKind::Link : n.is_dir ? EntryKind::Folder : EntryKind::File;
  info->uid = n.owner;
  info->gid = n.group;
  info->mode = n.mode;
  info->device = 1;
  info->inode = n.inode;
  info->size = n.bytes ? n.bytes->size() : n.link.size();
  info->links = 1;
  if (n.bytes)
    for (auto& [p, other] : nodes_)
      if (p != abs && other.bytes == n.bytes) ++info->links;
  // What a test gave the file in place of its own facts: another kind, or a sparse size.
  if (auto e = n.bytes ? entries_.find(n.bytes) : entries_.end(); e != entries_.end()) {
    // A stored size can only enlarge the real one: for a 10-byte file, 4096 is reported as 4096
    // but 5 still as 10. Size, which works on a handle, ignores it.
    if (e->second.kind != EntryKind::File) info->kind = e->second.kind;
    info->size = std::max(info->size, e->second.size);
  }
  return kOk;
}

bool FakeEnv::HasFile(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it != nodes_.end() && !it->second.is_dir && it->second.bytes;
}

// A missing file and an empty one both give ""; HasFile tells them apart.
std::string FakeEnv::FileBytes(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it == nodes_.end() || it->second.is_dir || !it->second.bytes ? std::string() : *it->second.bytes;
}

// Follows links at the name too, unlike CreateNew and OpenOwn. Owner and mode bits of the file are
// not consulted; for writing, only read_only counts.
int FakeEnv::Open(const std::string& path, bool write, Handle* h) {
  *h = -1;
  std::string abs = Follow(Absolute(path));
  if (abs.empty()) return refused_link_ = AsGiven(path, refused_link_), kAccessDenied;
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) {
    auto parent = nodes_.find(Parent(abs));
    return parent == nodes_.end() || !parent->second.is_dir ? kPathNotFound : kFileNotFound;
  }
  if (it->second.is_dir || !it->second.bytes) return kFileNotFound;  // only a regular file opens
  if (auto e = entries_.find(it->second.bytes); e != entries_.end() && e->second.kind != EntryKind::File)
    return kFileNotFound;
  if (write && !WritableFolder(abs)) return kAccessDenied;
  *h = next_++;
  handles_[*h] = Open_{it->second.bytes, write, {}, abs, {}, {}};
  return kOk;
}

int FakeEnv::Sync(Handle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  ++syncs;
  // Keyed by the bytes object, so the record holds for all hard links and survives a rename. It
  // covers the contents only; a new name also needs SyncDir.
  if (tracking_) synced_[it->second.bytes] = *it->second.bytes;
  return kOk;
}

int FakeEnv::SyncDir(const std::string& dir) {
  std::string abs = Absolute(dir);
  auto it = nodes_.find(abs);
  if (it == nodes_.end() || !it->second.is_dir) return kPathNotFound;
  ++syncs;
  if (!tracking_) return kOk;
  std::string prefix = abs == "/" ? "/" : abs + "/";
  // Direct children only: for "/a", "/a/b" matches and "/a/b/c" does not.
  auto in_dir = [&](const std::string& path) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
  };
  // The old names go first, so that a name removed since the last SyncDir does not come back after
  // a power cut.
  for (auto d = durable_.begin(); d != durable_.end();) d = in_dir(d->first) ? durable_.erase(d) : std::next(d);
  for (auto& [path, node] : nodes_)
    if (in_dir(path)) durable_[path] = node;
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const NameOp& op) { return in_dir(op.path); }),
                 pending_.end());
  return kOk;
}

// Queues a name change that is not yet durable. An empty node means the name was removed; a
// non-empty from means it was renamed.
void FakeEnv::Pending(const std::string& path, std::optional<Node> node, const std::string& from) {
  if (!tracking_) return;
  if (!from.empty() && Parent(from) != Parent(path)) {
    // Across folders the two names are two operations, each lasting with its own folder.
    pending_.push_back({from, "", std::nullopt});
    pending_.push_back({path, "", std::move(node)});
    return;
  }
  // A rename within one folder stays a single operation, so a power cut leaves either the old
  // state or the new one, never both names or neither.
  pending_.push_back({path, from, std::move(node)});
}

// Takes the present state as safely on disk. The nodes copied to durable_ share their bytes with
// the live files, so the contents need copies of their own in synced_.
void FakeEnv::TrackDurability() {
  tracking_ = true;
  durable_ = nodes_;
  pending_.clear();
  synced_.clear();
  for (auto& [path, node] : nodes_)
    if (node.bytes) synced_[node.bytes] = *node.bytes;
}

// Bit i of keep decides whether pending_[i] reached the disk: with keep = 5, operations 0 and 2
// did and operation 1 did not. Folders survive as they are now.
void FakeEnv::CutPower(bool zeros_for_growth, uint64_t keep) {
  std::map<std::string, Node> after;
  std::map<const std::string*, std::shared_ptr<std::string>> contents;  // one per file, for its links
  for (auto& [path, node] : nodes_)
    if (node.is_dir) after[path] = node;
  std::map<std::string, Node> names = durable_;
  // keep has 64 bits, and a shift by 64 or more is undefined; operations past that count as lost.
  for (size_t i = 0; i < pending_.size() && i < 64; ++i) {
    if ((keep >> i & 1) == 0) continue;
    const NameOp& op = pending_[i];
    if (!op.from.empty()) names.erase(op.from);
    if (op.node) {
      names[op.path] = *op.node;
    } else {
      names.erase(op.path);
    }
  }
  for (auto& [path, node] : names) {
    if (node.is_dir) continue;
    Node kept = node;
    if (node.bytes) {
      // One new string for each old one, so that hard links still share their contents afterwards.
      auto& bytes = contents[node.bytes.get()];
      if (!bytes) {
        auto synced = synced_.find(node.bytes);
        bytes = std::make_shared<std::string>(synced == synced_.end() ? std::string() : synced->second);
        // A file synced at 100 bytes and grown to 150 comes back with 150, the last 50 of them
        // zero; without the flag it has 100. One never synced starts from empty.
        if (zeros_for_growth && node.bytes->size() > bytes->size()) bytes->resize(node.bytes->size(), '\0');
      }
      kept.bytes = bytes;
    }
    after[path] = kept;
  }
  nodes_ = after;
  // Handles from before the cut now give kInvalidHandle, and next_ is not reset, so their numbers
  // are not handed out again.
  handles_.clear();
  locked.clear();
  TrackDurability();
}

int FakeEnv::ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) {
  *got = 0;
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  const std::string& b = *it->second.bytes;
  // Reading at or past the end is a success with *got = 0, not an error.
  if (off >= b.size()) return kOk;
  *got = std::min<size_t>(n, b.size() - off);
  std::memcpy(buf, b.data() + off, *got);
  // Runs after the copy, so what the host changes shows in the next read, not in this one.
  LetHostIn();
  return kOk;
}

int FakeEnv::WriteAt(Handle h, uint64_t off, const void* buf, size_t n) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.write) return kAccessDenied;
  std::string& b = *it->second.bytes;
  // A gap is filled with zeros: 2 bytes written at offset 10 of a 4-byte file make it 12 long,
  // with zeros at 4 to 9.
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
  if (!it->second.lock.empty()) locked.erase(it->second.lock);
  // Noted before the erase destroys the entry; the host is let in after it, when the ranges are
  // already free.
  bool had_ranges = !it->second.ranges.empty();
  handles_.erase(it);
  if (had_ranges) LetHostIn();
  return kOk;
}

// Granted to any writable handle without a look at other handles. The ranges recorded here are the
// ones HostMayWrite checks, apart from those of TryLockRange.
int FakeEnv::LockRange(Handle h, uint64_t off, uint64_t len) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.write) return kAccessDenied;
  it->second.ranges.push_back({off, len});
  ++range_locks;
  return kOk;
}

int FakeEnv::UnlockRange(Handle h, uint64_t off, uint64_t len) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  auto& r = it->second.ranges;
  // Only an exact match is released: after locking (10, 5), unlocking (10, 3) changes nothing and
  // still returns kOk.
  r.erase(std::remove(r.begin(), r.end(), std::pair{off, len}), r.end());
  LetHostIn();
  return kOk;
}

int FakeEnv::TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (kind == RangeKind::Write && !it->second.write) return kAccessDenied;
  // Ranges are half open, and a length of 0 reaches to the end of the offset space.
  const uint64_t lo = off, hi = len == 0 ? UINT64_MAX : off + len;
  if (kind != RangeKind::None) {
    for (const auto& [other, open] : handles_) {
      // A handle does not conflict with its own locks, so it can change their kind; a second
      // handle opened on the same path does conflict.
      if (other == h || open.path != it->second.path) continue;
      // [0,10) and [10,20) do not overlap. Two read locks may share bytes; a write lock shares
      // with neither kind. A refusal returns before anything has changed.
      for (const Open_::Held& l : open.held)
        if (l.lo < hi && lo < l.hi && (kind == RangeKind::Write || l.kind == RangeKind::Write)) return kAccessDenied;
    }
  }
  // The new kind replaces the old one inside the range only: releasing [40,60) from a held [0,100)
  // leaves [0,40) and [60,100).
  std::vector<Open_::Held> kept;
  for (const Open_::Held& l : it->second.held) {
    if (l.hi <= lo || hi <= l.lo) {
      kept.push_back(l);
      continue;
    }
    if (l.lo < lo) kept.push_back({l.lo, lo, l.kind});
    if (hi < l.hi) kept.push_back({hi, l.hi, l.kind});
  }
  if (kind != RangeKind::None) kept.push_back({lo, hi, kind});
  it->second.held = std::move(kept);
  return kOk;
}

bool FakeEnv::HostMayWrite(const std::string& path, uint64_t off, uint64_t len) const {
  std::string abs = Absolute(path);
  for (const auto& [h, open] : handles_) {
    if (open.path != abs) continue;
    for (auto [lo, n] : open.ranges) {
      // With (100, 10) locked, a write at 110 is free, as is one of 10 bytes at 90. A length of 0
      // has no end, so no write counts as after it.
      bool ends_before = n != 0 && lo + n <= off;
      bool starts_after = off + len <= lo;
      if (!ends_before && !starts_after) return false;
    }
  }
  return true;
}

// Checks neither locks nor read_only; a host that respects locks asks HostMayWrite first.
void FakeEnv::HostWrite(const std::string& path, uint64_t off, std::string_view bytes) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end() || !it->second.bytes) return;
  std::string& b = *it->second.bytes;
  if (b.size() < off + bytes.size()) b.resize(off + bytes.size(), '\0');
  std::memcpy(b.data() + off, bytes.data(), bytes.size());
}

void FakeEnv::LetHostIn() {
  // The host may itself read or close through this Env; in_host_ keeps that from calling it again
  // without end.
  if (!host || in_host_) return;
  in_host_ = true;
  host(*this);
  in_host_ = false;
}

// A name in its folder as Open walks to it: "" for a folder behind another account's symlink.
std::string FakeEnv::Placed(const std::string& path) {
  std::string abs = Absolute(path);
  std::string folder = Follow(Parent(abs));
  if (folder.empty()) {
    refused_link_ = AsGiven(path, refused_link_);
    return "";
  }
  return (folder == "/" ? "" : folder) + abs.substr(abs.rfind('/'));
}

int FakeEnv::Rename(const std::string& from, const std::string& to) {
  std::string a = Placed(from), b = Placed(to);
  if (a.empty() || b.empty()) return kAccessDenied;
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return kFileNotFound;
  if (!WritableFolder(a) || !WritableFolder(b)) return kAccessDenied;
  auto target = nodes_.find(b);
  if (target != nodes_.end() && target->second.is_dir) return kAccessDenied;
  if (nodes_.find(Parent(b)) == nodes_.end()) return kPathNotFound;
  // Two names of the same file: as POSIX has it, the rename does nothing and both stay.
  if (target != nodes_.end() && target->second.bytes && target->second.bytes == it->second.bytes) return kOk;
  // Copied first, since the erase invalidates the iterator.
  Node n = it->second;
  nodes_.erase(it);
  nodes_[b] = n;
  Pending(b, n, a);
  return kOk;
}

int FakeEnv::Link(const std::string& from, const std::string& to) {
  std::string a = Placed(from), b = Placed(to);
  if (a.empty() || b.empty()) return kAccessDenied;
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return kFileNotFound;
  if (it->second.is_dir || nodes_.count(b) || !WritableFolder(b)) return kAccessDenied;
  if (nodes_.find(Parent(b)) == nodes_.end()) return kPathNotFound;
  nodes_[b] = it->second;  // the same bytes under two names
  // Inserting into a std::map leaves iterators valid, so `it` can still be used here.
  Pending(b, it->second);
  return kOk;
}

int FakeEnv::Truncate(Handle h, uint64_t size) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.write) return kAccessDenied;
  it->second.bytes->resize(size, '\0');
  return kOk;
}

// Follows links in the folder but not at the name. The owner is not compared here; the caller
// finds it in info, which also stays filled when the entry is not a regular file.
int FakeEnv::OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) {
  *h = -1;
  *info = {};
  std::string abs = Absolute(path);
  std::string folder = Follow(Parent(abs));
  if (folder.empty()) return refused_link_ = AsGiven(path, refused_link_), kAccessDenied;
  abs = folder == "/" ? "/" + abs.substr(abs.rfind('/') + 1) : folder + abs.substr(abs.rfind('/'));
  if (int code = Inspect(abs, info); code != kOk) return code;
  if (info->kind != EntryKind::File) return kAccessDenied;
  if (write && !WritableFolder(abs)) return *info = {}, kAccessDenied;
  *h = next_++;
  handles_[*h] = Open_{nodes_[abs].bytes, write, {}, abs, {}, {}};
  return kOk;
}

int FakeEnv::LockHandle(Handle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  // Locking again through the same handle succeeds; another handle on that path is refused.
  if (it->second.lock == it->second.path) return kOk;
  if (locked.count(it->second.path) || foreign_locks.count(it->second.path)) return kAccessDenied;
  it->second.lock = it->second.path;
  locked.insert(it->second.path);
  return kOk;
}

int FakeEnv::LockFolderFile(const std::string& path, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  if (auto it = nodes_.find(abs); it != nodes_.end() && !it->second.link.empty()) return kAccessDenied;
  if (!HasFile(abs)) {
    Handle c;
    // Becomes kWriteProtected, so that a folder that takes no new file is not mistaken for a lock
    // held by someone else, reported below as kAccessDenied.
    if (int code = CreateFresh(abs, &c); code != kOk) return code == kAccessDenied ? kWriteProtected : code;
    Close(c);
  }
  // Another user's file that others may not read can neither be opened nor made.
  if (auto it = nodes_.find(abs); user_id != 0 && it->second.owner != user_id && (it->second.mode & 0004) == 0)
    return kWriteProtected;
  if (locked.count(abs) || foreign_locks.count(abs)) return kAccessDenied;
  if (int code = Open(abs, false, h); code != kOk) return code;
  // Recorded in the handle too, so that Close releases the lock.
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
    // The length test leaves out the root itself, whose path equals the prefix.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos)
      entries->push_back({path.substr(prefix.size()), node.is_dir});
  }
  return kOk;
}

// Does not follow links, so a dangling symlink exists. The empty path is caught first because
// Absolute would turn it into cwd.
bool FakeEnv::Exists(const std::string& path) { return !path.empty() && nodes_.count(Absolute(path)) != 0; }

int FakeEnv::Remove(const std::string& path) {
  std::string abs = Placed(path);
  if (abs.empty()) return kAccessDenied;
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return kFileNotFound;
  if (it->second.is_dir || !WritableFolder(it->first)) return kAccessDenied;
  // Comes before the erase, since it->first is the map's own key and dies with the entry.
  Pending(it->first, std::nullopt);
  nodes_.erase(it);
  return kOk;
}

std::optional<std::string> FakeEnv::DriveFolder(char letter) {
  // Only the upper-case form is looked up, so the keys of drives have to be upper case.
  char up = UpperAscii(letter);
  auto it = drives.find(up);
  if (it == drives.end()) return std::nullopt;
  return it->second;
}

int FakeEnv::ReadKey() {
  // An empty queue answers 27 at once, so a caller that reads more keys than were queued does not
  // hang.
  if (keys.empty()) return 27;
  int k = keys.front();
  keys.pop_front();
  return k;
}

int FakeEnv::ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) {
  *position = 0;
  hint->clear();
  if (!image_writable) return *position = 1, kAccessDenied;
  auto delta = static_cast<const char*>(addr) - static_cast<const char*>(image_base);
  // With addr 0x10 past image_base and an image_offset of 0x200, the bytes go to 0x210; all n of
  // them have to fit, as the image does not grow.
  uint64_t offset = image_offset + static_cast<uint64_t>(delta);
  if (image_base == nullptr || delta < 0 || offset + n > image.size()) return *position = 4, kInvalidFormat;
  std::memcpy(image.data() + offset, addr, n);
  return kOk;
}

int FakeEnv::ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) {
  image_pending.reset();
  std::vector<uint8_t> now = image;
  // Lets ImageStore work on the copy, so a failure leaves the image as it was. Any earlier
  // prepared image has already been dropped.
  image.swap(now);
  int code = ImageStore(addr, n, position, hint);
  image.swap(now);  // `now` holds the copy with the bytes written
  if (code == kOk) image_pending = std::move(now);
  return code;
}

int FakeEnv::ImageCommit(std::string* folder, std::string* hint) {
  folder->clear();
  hint->clear();
  if (!image_pending) return kInvalidHandle;
  image = std::move(*image_pending);
  // An optional still holds a value after being moved from; without the reset a second commit
  // would install that leftover.
  image_pending.reset();
  return kOk;
}

void FakeEnv::SetEntry(const std::string& path, const EntryInfo& info) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end() || it->second.is_dir) return;
  it->second.owner = info.uid;
  it->second.group = info.gid;
  it->second.mode = info.mode;
  // Kind and size are kept by bytes object, so each hard link reports them, while owner and mode
  // above change this name only.
  if (it->second.bytes) entries_[it->second.bytes] = info;
}

int FakeEnv::CreateLocked(const std::string& path, Handle* h) {
  *h = -1;
  std::string abs = Absolute(path);
  auto parent = nodes_.find(Parent(abs));
  if (parent == nodes_.end() || !parent->second.is_dir) return kPathNotFound;
  if (nodes_.count(abs) || !WritableFolder(abs)) return kAccessDenied;
  Node n = MakeNode(false);
  n.mode = 0600;
  nodes_[abs] = n;
  Pending(abs, n);
  *h = next_++;
  // Locked from the moment it exists, so no other handle can take the lock in between.
  handles_[*h] = Open_{n.bytes, true, abs, abs, {}, {}};
  locked.insert(abs);
  return kOk;
}

int FakeEnv::RemoveStale(const std::string& path) {
  std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return kFileNotFound;
  EntryInfo info;
  Inspect(abs, &info);
  // Even root may remove only its own files here, and a symlink is refused because Inspect does
  // not follow it.
  if (info.kind != EntryKind::File || info.uid != user_id || locked.count(abs) || foreign_locks.count(abs) ||
      !WritableFolder(abs))
    return kAccessDenied;
  if (it->second.bytes) entries_.erase(it->second.bytes);
  Pending(abs, std::nullopt);
  nodes_.erase(it);
  return kOk;
}

int FakeEnv::SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return kInvalidHandle;
  // Each name has its own copy of owner and mode, so all names that share the bytes are updated.
  for (auto& [p, n] : nodes_) {
    if (n.bytes != it->second.bytes) continue;
    // Only root gives a file away; here every other user keeps their own user and group.
    if (user_id == 0) {
      n.owner = uid;
      n.group = gid;
    }
    // Drops the file type bits: 0100644 becomes 0644.
    n.mode = mode & 07777;
  }
  if (auto e = entries_.find(it->second.bytes); e != entries_.end()) {
    if (user_id == 0) {
      e->second.uid = uid;
      e->second.gid = gid;
    }
    e->second.mode = mode & 07777;
  }
  return kOk;
}

std::optional<LockHolder> FakeEnv::LockHolderOf(const std::string& path) {
  auto it = lock_holders.find(Absolute(path));
  // A holder is named only while the path is in foreign_locks; a lock taken through this Env has
  // none.
  if (it == lock_holders.end() || !foreign_locks.count(it->first)) return std::nullopt;
  return it->second;
}

// Returns a phrase to put after the file's name, or "" when none of these checks explains the
// failure. Links are not followed.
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
