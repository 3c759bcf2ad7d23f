// The exclusion list, leechers.dat: one name a line, each line keeping its user out of the rankings.
// The file is opened and closed with the run's others (RunFiles in users/user_file.h); this reads
// it and answers for names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace lumi {

struct LeecherNames;

// How the list is read through the names foretold: with the widest comparisons the processor
// has, or with the plain ones that every processor has (so that tests try both on any machine).
enum class ListScan { Best, Plain };

// leechers.dat as a run holds it: the file, and what has been told and learnt of it. The file
// closes with it, also when a failure ends the program on its way out.
class ExclusionList {
 public:
  ExclusionList();
  ~ExclusionList();
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // leechers.dat, opened for reading when it could be opened (LeechersOpen).
  plat::TextFile LeechersFile;
  bool LeechersOpen = false;
  ListScan scan = ListScan::Best;

  // Whether the name is listed in leechers.dat: a line of it equals the name cut to 30 characters,
  // both upper-cased with UpCaseChar, nothing trimmed. The first call reads the whole list once;
  // later calls answer from memory, until LeechersFile is read again or opened anew.
  bool IsLeecher(std::string_view name);
  // The names that IsLeecher will be asked about, told before the first call: the list is then read
  // through these names, and only which of them it lists is kept, so that the memory grows with the
  // users and not with the list. Without them, the first call learns every name of the list. A name
  // asked about that was not told costs one more reading of the list. ForetellLeecherLookUps forgets
  // what was told and learnt before; it and the names are ignored while LeechersOpen is false.
  void ForetellLeecherLookUps();
  void ForetellLeecherLookUp(std::string_view name);
  // The same for at most `most` names to come; a list that is small beside them is learnt instead,
  // and the names told are then ignored.
  void ForetellLeecherLookUps(uint64_t most);
  // Forgets what was told and learnt, as if the list had never been read.
  void ForgetLeechers();

 private:
  std::unique_ptr<LeecherNames> known_;
  std::string folded_;  // the last name as it is compared
};

}  // namespace lumi
