// Appending messages to the host's message base. Every conference has a folder of its own, listed
// in express.cf0; its `msgbase` subfolder holds two files of fixed-size records:
//   headers.dat  one 154-byte MessageHeader per message, in the order they were written;
//   msgtext.dat  the text lines of all messages, one 81-byte MessageLine per line, message after
//                message; every message ends with an empty line.
// The writer never creates, changes or removes anything that is there. A new header starts as a
// copy of the last one in headers.dat (the template), so that the host's bytes this program does
// not know keep the template's values. A writer holds one open message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/pstring.h"

namespace lumi {

// Which of the run's two messages a post is.
enum class PostKind : uint8_t { Top = 1, Winner = 2 };

inline constexpr uint32_t kHostConfigSize = 10521;  // the part of express.cf0 that is read
inline constexpr size_t kConferencePaths = 1993;    // 67-byte entries: a length byte, up to 66 chars
inline constexpr size_t kConferencePathSize = 67;

inline constexpr uint32_t kMessageHeaderSize = 154;
inline constexpr uint32_t kMessageLineSize = 81;  // a length byte and up to 80 characters

// The fields of a MessageHeader that the writer sets. Texts are a length byte and the characters;
// numbers are little-endian. Bytes 119 to 142 belong to the host and are carried over.
namespace header {
inline constexpr size_t ToName = 0;     // string of 30
inline constexpr size_t FromName = 31;  // string of 30
inline constexpr size_t Subject = 62;   // string of 30
inline constexpr size_t PostedAt = 93;  // string of 24, "Sun Mar 03 07:05:09 1996"
inline constexpr size_t Cleared118 = 118;
inline constexpr size_t Private = 143;  // 1 private, 0 public
inline constexpr size_t Cleared144 = 144;
inline constexpr size_t Cleared145 = 145;
inline constexpr size_t TextStart = 146;  // 32-bit signed: first msgtext.dat record, from 0
inline constexpr size_t TextEnd = 150;    // 32-bit signed: TextStart + the records the message holds
}  // namespace header

struct MessageHeader {
  std::array<uint8_t, kMessageHeaderSize> bytes{};

  int32_t Get(size_t field) const { return plat::GetLE32(bytes.data() + field); }
  void Set(size_t field, int32_t v) { plat::SetLE32(bytes.data() + field, v); }
  void SetText(size_t field, size_t cap, std::string_view text) { plat::SetFieldText(bytes.data(), field, cap, text); }
};

// The folder of a conference as express.cf0 gives it (a DOS path, up to 66 characters). A missing
// express.cf0 ends the program; a short one is reported and read as far as it goes.
std::string ConferencePath(uint8_t conference);
// Today's date and time as the host writes it into PostedAt: "Sun Mar 03 07:05:09 1996".
std::string MessageDateText();

// A message about to be appended: the two files, their sizes before it, and its bytes at the
// offsets where they go (the end of each file's last whole record).
struct PostPlan {
  PostKind kind = PostKind::Top;  // which of the run's messages it is, as OpenMessage was told
  std::string headers_path;
  std::string text_path;
  uint64_t headers_size = 0;
  uint64_t text_size = 0;
  uint64_t header_offset = 0;
  uint64_t text_offset = 0;
  std::string header;  // one MessageHeader
  std::string text;    // the MessageLines
};

// A message planned for the run's batch. It keeps both files open and locked from its plan to its
// append, so that nothing the host posts in between lands under it; a second message into the
// same files is planned behind the first and uses the first one's files (a lock of another open
// file of the same process would wait for this one's). Its files close with it.
struct PlannedPost {
  PostPlan plan;
  plat::RecordFile headers, text;  // open for the first message into these files only
  size_t files = 0;                // the index of the planned message whose files it uses

  PlannedPost() = default;
  PlannedPost(PlannedPost&& other) noexcept;
  PlannedPost& operator=(PlannedPost&& other) noexcept;
  ~PlannedPost();
};

// The messages that a run plans, in the order planned.
struct PostPlans {
  std::vector<PlannedPost> posts;
};

// Writes every planned message, each file's in one write, syncs each file once, and closes them
// all; a failing write ends the program with code 1, and what it wrote is left to the run's undo.
void AppendPosts(PostPlans& plans);

// One message being written: opened, filled line by line, then appended at once or planned into
// the run's posts. Its files close with it, also when a failure ends the program on its way out.
class MessageWriter {
 public:
  MessageWriter() = default;
  ~MessageWriter();
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  // Opens the conference's message base and starts a message of the run's `kind`, which its plan
  // carries; ends the program when the base cannot be opened or holds no message to take as the
  // template.
  void OpenMessage(uint8_t conference, bool is_private, std::string_view to_name, std::string_view from_name,
                   std::string_view subject, PostKind kind = PostKind::Top);
  // Appends one line, cut to 80 characters. A message takes at most 255 lines; more are dropped.
  void AddMessageLine(std::string_view line);
  // Ends the message with an empty line and appends it: its text in one write, then its header,
  // each file synced. A message without lines leaves the base as it was. When a write fails, both
  // files are cut back to where they were, so that no header points at text that is not there, and
  // the program ends with code 1.
  void CloseMessage();
  // Plans the open message instead of appending it: at the ends of both files as they are, under a
  // lock of both, which its plan keeps; or behind an earlier message of `plans` into the same
  // files, whose appended header is then its template. A message without lines plans nothing.
  // Answers whether a message was planned.
  bool PlanMessage(PostPlans& plans);

  // The open message.
  struct Parts {
    plat::RecordFile Headers;  // 154-byte records, positioned behind the template for the append
    plat::RecordFile Text;     // 81-byte records, positioned at the end for the lines
    MessageHeader Header;      // the template, becoming the new header
    // Where the first line really goes: the end of msgtext.dat when the message was opened. The
    // template's TextEnd says the same when the host's files agree; when they do not (lines left
    // behind by an interrupted write, a packed file), only this points at the message's own text.
    uint64_t FirstTextRecord = 0;
    uint16_t LineCount = 0;  // lines of the open message
    PostKind Kind = PostKind::Top;
    // What OpenMessage set in the header, for a template that is only known at the close.
    std::string ToName, FromName, Subject, PostedAt;
    bool Private = false;
    std::string Lines;  // their MessageLines, appended in one write at the close
  };

 private:
  Parts parts_;
};

}  // namespace lumi
