#include "users/exclusion_list.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/io_errors.h"
#include "dos/dos.h"
#include "os/env.h"
#include "term/text.h"
#include "users/user_file.h"

namespace lumi {

namespace {

// UpCaseChar of every character, looked up.
const std::array<char, 256>& UpCaseTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (size_t c = 0; c < t.size(); ++c) t[c] = plat::UpCaseChar(static_cast<char>(c));
    return t;
  }();
  return table;
}

// UpCaseChar on every character of a text, eight at a time, since a list of millions of lines is
// upper-cased: eight characters below 128 have a to z turned to A to Z all at once; a group with
// any other character in it is looked up character by character.
void UpCase(std::string& text) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const std::array<char, 256>& table = UpCaseTable();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((w & (0x80 * kOnes)) != 0) {
      for (size_t k = i; k < i + 8; ++k) text[k] = table[static_cast<unsigned char>(text[k])];
      continue;
    }
    // The top bit of a byte of from_a is set when the byte is 'a' or above, of past_z when it is
    // above 'z'; no byte below 128 carries into the next.
    const uint64_t from_a = w + (0x80 - 'a') * kOnes;
    const uint64_t past_z = w + (0x80 - 'z' - 1) * kOnes;
    w ^= ((from_a ^ past_z) & (0x80 * kOnes)) >> 2;
    std::memcpy(text.data() + i, &w, 8);
  }
  for (; i < text.size(); ++i) text[i] = table[static_cast<unsigned char>(text[i])];
}

// A hash of a name, eight characters at a time; the last few are gathered one by one.
uint64_t NameHash(std::string_view name) {
  const char* p = name.data();
  uint64_t h = 0x9e3779b97f4a7c15 * (name.size() + 1);
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  for (size_t k = name.size(); k > i; --k) w = (w << 8) | static_cast<unsigned char>(p[k - 1]);
  h = (h ^ w) * 0x94d049bb133111eb;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9;
  return h ^ (h >> 29);
}

// A character as a sieve sees it: the same for a character and its UpCaseChar, so that a line and
// the name it upper-cases to look alike. a to z lose their case bit (and so does every other
// character below 128, which only makes more of them look alike); every character from 128 on looks
// like every other, since å, ä and ö fold onto Å, Ä and Ö.
inline uint64_t SieveWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t high = (w & (0x80 * kOnes)) >> 7;
  return (w & ~(high * 0x7f)) & ~(0x20 * kOnes);
}

// What the sieve takes of a text: its length, and its first and last eight characters (all of them,
// twice, for a shorter text), each as SieveWord sees it.
uint64_t ShortWord(std::string_view text) {
  uint64_t w = 0;
  for (size_t k = text.size(); k > 0; --k) w = (w << 8) | static_cast<unsigned char>(text[k - 1]);
  return w;
}

inline uint64_t SieveKey(std::string_view text) {
  const char* p = text.data();
  uint64_t first, last;
  if (text.size() >= 8) {
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + text.size() - 8, 8);
  } else {
    first = last = ShortWord(text);
  }
  const uint64_t h = (SieveWord(first) * 0x9e3779b97f4a7c15) ^ (SieveWord(last) * 0xc2b2ae3d27d4eb4f) ^ text.size();
  // The sieve keeps the key's low bits: the high bits of the product, which every character moves,
  // are folded down onto them, so that no character of the sixteen goes unseen.
  const uint64_t m = h * 0xbf58476d1ce4e5b9;
  return m ^ (m >> 29) ^ (m >> 47);
}

// Names of up to 30 characters, upper-cased, each kept once and each with a mark.
//
// The names lie one after another in `arena`. A slot of the open-addressing table is 0 when free;
// otherwise its low 45 bits hold (offset << 5 | length) + 1 of one name, the next 18 bits the top
// bits of the name's hash, so that a probe compares names only when those agree, and the top bit
// the mark. The table is kept at most half full, so a look-up ends at a free slot after a few
// steps. Millions of names thus cost the names and 16 bytes for each; a set of strings would cost
// a node and often an allocation of its own for each.
class NameSet {
 public:
  static constexpr size_t kLongest = 30;

  bool Contains(std::string_view name) const { return Find(name) != kNone; }
  bool Marked(std::string_view name) const {
    size_t i = Find(name);
    return i != kNone && (slots_[i] & kMark) != 0;
  }
  void Mark(std::string_view name) {
    if (size_t i = Find(name); i != kNone) slots_[i] |= kMark;
  }
  void ClearMarks() {
    for (uint64_t& slot : slots_) slot &= ~kMark;
  }
  // Whether a name of this length is in the set: a line of any other length is passed over unread.
  bool HasLength(size_t length) const { return length <= kLongest && ((lengths_ >> length) & 1) != 0; }
  // False when no name of the set upper-cases from this text: a line of a long list that names
  // nobody is mostly passed over by one bit of the sieve, before it is upper-cased and looked up.
  bool MayHold(std::string_view text) const {
    if (sieve_.empty()) return false;
    const uint64_t bit = SieveKey(text) & (64 * sieve_.size() - 1);
    return ((sieve_[bit / 64] >> (bit % 64)) & 1) != 0;
  }

  // The length table and the sieve as plain values, for a loop over millions of lines to keep at
  // hand: the same answer as HasLength and MayHold together.
  struct Sieve {
    uint32_t lengths;
    const uint64_t* bits;
    uint64_t mask;
    bool MayHold(std::string_view text) const {
      if (text.size() > kLongest || ((lengths >> text.size()) & 1) == 0) return false;
      const uint64_t bit = SieveKey(text) & mask;
      return ((bits[bit / 64] >> (bit % 64)) & 1) != 0;
    }
  };
  // Valid until the next Insert.
  Sieve TheSieve() const { return {sieve_.empty() ? 0 : lengths_, sieve_.data(), 64 * sieve_.size() - 1}; }

  void Insert(std::string_view name, bool mark) {
    if (name.size() > kLongest) return;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t hash = Hash(name);
    size_t i = hash & Mask();
    for (; slots_[i] != 0; i = (i + 1) & Mask()) {
      if (Tag(slots_[i]) == Tag(hash) && At(slots_[i]) == name) {
        if (mark) slots_[i] |= kMark;
        return;
      }
    }
    slots_[i] = (mark ? kMark : 0) | (Tag(hash) << kTagShift) | (((uint64_t{arena_.size()} << 5) | name.size()) + 1);
    arena_.append(name);
    Sift(name);
    lengths_ |= uint32_t{1} << name.size();
    ++count_;
  }

 private:
  static constexpr int kTagShift = 45;
  static constexpr uint64_t kMark = uint64_t{1} << 63;
  static constexpr uint64_t kTagBits = (uint64_t{1} << 18) - 1;
  static constexpr size_t kNone = ~size_t{0};
  static uint64_t Hash(std::string_view name) { return NameHash(name); }
  static uint64_t Tag(uint64_t bits) { return (bits >> kTagShift) & kTagBits; }
  size_t Mask() const { return slots_.size() - 1; }
  std::string_view At(uint64_t slot) const {
    const uint64_t place = (slot & ((uint64_t{1} << kTagShift) - 1)) - 1;
    return std::string_view(arena_).substr(static_cast<size_t>(place >> 5), static_cast<size_t>(place & 31));
  }
  size_t Find(std::string_view name) const {
    if (!HasLength(name.size()) || slots_.empty()) return kNone;
    const uint64_t hash = Hash(name);
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i] == 0) return kNone;
      if (Tag(slots_[i]) == Tag(hash) && At(slots_[i]) == name) return i;
    }
  }
  void Sift(std::string_view name) {
    const uint64_t bit = SieveKey(name) & (64 * sieve_.size() - 1);
    sieve_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  // The table grows by doubling, and the sieve with it: eight bits for each slot, at least sixteen for
  // each name, so that at most one line in sixteen that names nobody passes it.
  void Grow() {
    std::vector<uint64_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
    old.swap(slots_);
    sieve_.assign(slots_.size() / 8, 0);
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t i = Hash(At(slot)) & Mask();
      while (slots_[i] != 0) i = (i + 1) & Mask();
      slots_[i] = slot;
      Sift(At(slot));
    }
  }

  std::string arena_;
  std::vector<uint64_t> slots_;
  std::vector<uint64_t> sieve_;  // bit SieveKey(name) of every name, modulo the sieve's bits
  size_t count_ = 0;
  uint32_t lengths_ = 0;  // bit n: a name of n characters is in the set
};

// What the list says, as it was read through to its end, with the stamp of the last read into the
// file's buffer: as long as the file was not read again (nor opened anew), the marks are the file's.
//
// With the names foretold (the users', told by the ranking before it asks), the set holds those
// names and the list marks the ones it lists: memory grows with the users, never with the list. A
// caller that foretold nothing gets the list itself learnt, every name of it marked.
}  // namespace

struct LeecherNames {
  bool foretold = false;
  uint64_t fill = 0;
  NameSet names;
};

namespace {

// The name as it is compared: its first 30 characters, upper-cased. Asked once for every user, so
// the text is made in the same buffer each time.
std::string_view Folded(std::string& folded, std::string_view name) {
  folded.assign(name.substr(0, NameSet::kLongest));
  UpCase(folded);
  return folded;
}

// Reads the whole list in the file's large pieces, each line as a look-up of the list would see
// it: its first 255 characters, upper-cased. The first line is read before the end is tested, so
// an empty file lists the empty name. Only lines of up to 30 characters can list anyone, because a
// name is cut to 30 before it is compared.
void ReadLeechers(LeecherNames& known, plat::TextFile& f) {
  known.fill = 0;
  if (known.foretold) {
    known.names.ClearMarks();
  } else {
    known.names = NameSet{};
  }
  Must(plat::RewindText(f));
  std::string line;
  // A failed read is no end of the file: it ends the program.
  if (known.foretold) {
    const NameSet::Sieve sieve = known.names.TheSieve();
    Must(plat::EachLineView(f, [&known, &line, sieve](std::string_view view) {
      if (!sieve.MayHold(view)) return;
      line.assign(view);
      UpCase(line);
      known.names.Mark(line);
    }));
  } else {
    Must(plat::EachLineView(f, [&known, &line](std::string_view view) {
      if (view.size() > NameSet::kLongest) return;
      line.assign(view);
      UpCase(line);
      known.names.Insert(line, true);
    }));
  }
  known.fill = f.fill;
}

}  // namespace

ExclusionList::ExclusionList() : known_(std::make_unique<LeecherNames>()) {}

// Quietly: an end that unwinds through here leaves no pending result behind for its undo.
ExclusionList::~ExclusionList() {
  if (!LeechersFile.is_open()) return;
  plat::TheEnv().Close(LeechersFile.handle);
  LeechersFile.handle = -1;
}

void ExclusionList::ForetellLeecherLookUps() {
  *known_ = LeecherNames{};
  known_->foretold = LeechersOpen;
}

void ExclusionList::ForetellLeecherLookUps(uint64_t most) {
  LeecherNames& known = *known_;
  ForetellLeecherLookUps();
  // A list of fewer bytes than two for each name is learnt: it costs less than the names would.
  uint64_t size = 0;
  if (known.foretold && plat::TheEnv().Size(LeechersFile.handle, &size) == plat::kOk && size / 2 <= most)
    known.foretold = false;
}

void ExclusionList::ForetellLeecherLookUp(std::string_view name) {
  if (known_->foretold) known_->names.Insert(Folded(folded_, name), false);
}

bool ExclusionList::IsLeecher(std::string_view name) {
  if (!LeechersOpen) return false;
  LeecherNames& known = *known_;
  plat::TextFile& f = LeechersFile;
  bool stale = f.fill == 0 || f.fill != known.fill || !f.eof;
  // A name that no line learnt can upper-case to is passed over by the sieve.
  if (!known.foretold && !stale && !known.names.MayHold(name.substr(0, NameSet::kLongest))) return false;
  std::string_view wanted = Folded(folded_, name);
  if (known.foretold && !known.names.Contains(wanted)) {
    // A name that was not foretold (a user the host added meanwhile) is added, and the list is
    // read through once more for it.
    known.names.Insert(wanted, false);
    stale = true;
  }
  if (stale) ReadLeechers(known, f);
  return known.names.Marked(wanted);
}

void ExclusionList::ForgetLeechers() { *known_ = LeecherNames{}; }

}  // namespace lumi
