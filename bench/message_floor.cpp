// The least that showing one message of a host message base costs, as a process of its own: open
// headers.dat, read the message's 154-byte header, open msgtext.dat, read the 81-byte records from
// its TextStart to its TextEnd, and write their text out.
//   lumitor_message_floor MSGBASE_FOLDER N
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string folder = argv[1];
  long n = std::atol(argv[2]);
  int headers = open((folder + "/headers.dat").c_str(), O_RDONLY);
  if (headers < 0 || n < 1) return 1;
  unsigned char header[154];
  if (pread(headers, header, sizeof header, (n - 1) * 154L) != static_cast<ssize_t>(sizeof header)) return 1;
  close(headers);
  int32_t start = Le32(header + 146), end = Le32(header + 150);
  if (start < 0 || end < start) return 1;
  int text = open((folder + "/msgtext.dat").c_str(), O_RDONLY);
  if (text < 0) return 1;
  std::string records(static_cast<size_t>(end - start) * 81, '\0');
  ssize_t got = pread(text, records.data(), records.size(), start * 81L);
  close(text);
  if (got < 0) return 1;
  std::string out;
  for (ssize_t at = 0; at + 81 <= got; at += 81) {
    unsigned len = static_cast<unsigned char>(records[static_cast<size_t>(at)]);
    out.append(records, static_cast<size_t>(at) + 1, len > 80 ? 80 : len);
    out += '\n';
  }
  return write(STDOUT_FILENO, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1;
}
