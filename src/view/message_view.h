// A conference's message base read back for lumitor-view, in the host's own layout
// (msgbase/message_base.h), through the Env in use: the sizes of headers.dat and msgtext.dat, and
// from them only what is shown. One message costs its header and its lines, whatever the size of
// the base; the listing reads the headers in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "os/status.h"

namespace view {

struct MessageBase {
  std::string headers_path;  // host paths, as the writer finds them
  std::string text_path;
  uint64_t headers_bytes = 0;  // the size of headers.dat
  uint64_t text_bytes = 0;     // the size of msgtext.dat
  bool text_readable = true;
  int text_error = 0;  // the DOS code when msgtext.dat cannot be read
  // The whole headers, and the whole records of msgtext.dat.
  uint64_t Count() const { return headers_bytes / lumi::kMessageHeaderSize; }
  uint64_t TextRecords() const { return text_bytes / lumi::kMessageLineSize; }
};

// The host folder of a conference in *folder, as lumitor resolves express.cf0's DOS path; a failure
// (kPathNotFound) gives the reason as one line.
plat::Status ConferenceFolder(uint8_t conference, std::string* folder);
// Finds both files of the base in the conference folder and their sizes. A failure, with its one
// line, when headers.dat cannot be read; a msgtext.dat that cannot be read is damage, not an error.
plat::Status ReadMessageBase(const std::string& folder, MessageBase* base);

// Header n (from 1 to Count()); a failure, with its one line, when it cannot be read.
plat::Status ReadHeader(const MessageBase& base, uint64_t n, lumi::MessageHeader* h);
// Calls `each` with every whole header in order, read in pieces; a failure, with its one line,
// when headers.dat cannot be read, after the headers read so far.
plat::Status ForEachHeader(const MessageBase& base,
                           const std::function<void(uint64_t n, const lumi::MessageHeader&)>& each);

// The text of a message: its lines, from its TextStart to its TextEnd as far as whole records of
// msgtext.dat reach, CP437.
std::vector<std::string> MessageLines(const MessageBase& base, const lumi::MessageHeader& h);
// One line for message n when its text lies wholly or partly outside msgtext.dat, saying where it
// stops; empty when its text is all there.
std::string TextDamage(const MessageBase& base, uint64_t n, const lumi::MessageHeader& h);
// The lines that say where the files themselves stop: a torn last header, a torn last text line,
// a msgtext.dat that cannot be read.
std::vector<std::string> FileDamage(const MessageBase& base);

// The listing, UTF-8: a title line, one line per message (number, from, to, subject, date,
// private), then the damage.
std::string ListMessages(const MessageBase& base, int conference);
// Message n, UTF-8, in *shown: its header lines, a blank line, its text, then the damage. A
// failure, with its one line and nothing shown, when its header cannot be read.
plat::Status ShowMessage(const MessageBase& base, int conference, uint64_t n, std::string* shown);

}  // namespace view
