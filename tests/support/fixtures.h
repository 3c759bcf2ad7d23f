// Builders for the host's files, so that tests and the sample BBS describe them in readable terms.
// Bytes that this program does not know are filled with a pattern, so that a test can see that they
// were carried over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

struct User {
  std::string name;
  std::string location;
  int32_t upload = 0;         // UploadBytes
  int32_t download = 0;       // DownloadBytes
  int32_t upload_base = 0;    // WeekUploadBase
  int32_t download_base = 0;  // WeekDownloadBase
  uint8_t excluded = 0;
  int32_t free_bytes = 0;
};

// One 319-byte user record. `seed` varies the pattern in the host's own bytes.
std::string UserRecord(const User& u, int seed = 0);
std::string UsersDat(const std::vector<User>& users);

// express.cf0: 10,521 bytes (or `size`), with the folder text of each conference at 1993 + 67 * c.
std::string ExpressCf0(const std::map<int, std::string>& conference_folders, size_t size = 10521);

struct Header {
  std::string to = "EALL";
  std::string from = "Sysop";
  std::string subject = "Welcome";
  std::string posted_at = "Mon Jan 01 10:00:00 2024";
  bool is_private = false;
  int32_t text_start = 0;
  int32_t text_end = 0;
};
// One 154-byte message header; the host's bytes (119 to 142 and 144 to 145 among them) get a pattern.
std::string MessageHeader(const Header& h, int seed = 0);
// msgtext.dat records of 81 bytes: a length byte and up to 80 characters.
std::string MessageLines(const std::vector<std::string>& lines);

// The nine lines of lumitor /?, as the console shows them.
inline const std::string kHelpText =
    "\nSyntax : Lumitor.exe [options]\n\nOptions:\n"
    "         /?           This help\n"
    "         /C           Configure Lumitor\n"
    "         /R           Reset users\n"
    "         /F           Force lumitor to start\n"
    "         /W           Change a users Week up and down\n";

// Reading back.
int32_t Le32(const std::string& bytes, size_t off);
std::string Text(const std::string& bytes, size_t off, size_t cap);

// A whole sample BBS in `dir`: about twenty users, express.cf0 whose conference 2 is the relative
// folder CONF2, a message base there holding one message, and a leechers.dat.
void WriteSampleBbs(const std::string& dir);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// What differs between two snapshots of files (name to bytes), by name: " missing:NAME",
// " changed:NAME", " extra:NAME"; empty when they are the same.
std::string Diff(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got);

}  // namespace fixture
