// picshow: shows the 320 x 200, 256-colour picture carried at the end of its own executable,
// waits for a key and gives the screen back as it was. It reads no arguments.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "elf_image.h"
#include "host.h"
#include "picture.h"

namespace picshow {

// The attach tool recognises the viewer by this section.
[[gnu::section(".picshow"), gnu::used]] constexpr char kViewerMark[] = "picshow picture viewer";
constexpr bool SameText(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b)
    if (*a != *b) return false;
  return true;
}
static_assert(SameText(kViewerMark, kMarkText));

struct FatalExit {
  int code;
};

// A viewer with nothing behind its ELF image, stripped or never given a picture, would show its
// own code; it says so instead.
PictureBlock LoadPicture(const host::File& file) {
  const uint64_t size = host::FileSize(file);
  std::vector<uint8_t> bytes(size);
  bytes.resize(host::ReadAt(file, 0, bytes.data(), bytes.size()));
  std::optional<ElfImage> image = ReadElfImage(bytes);
  if (image && image->end >= bytes.size()) {
    host::WriteConsole("picshow carries no picture (was it stripped?)\n");
    throw FatalExit{1};
  }
  BlockSpan span = PlaceBlock(bytes.size());
  return BlockFromBytes(std::span<const uint8_t>(bytes).subspan(span.start));
}

void ShowPicture(const char* argv0) {
  // The running file itself where the system tells it; the name it was started by only where not.
  host::File file = host::OpenForReading("/proc/self/exe");
  if (!file) file = host::OpenForReading(host::SelfPath(argv0));
  if (!file) {
    host::WriteConsole("Can't find PICture file.\n");
    throw FatalExit{1};
  }
  PictureBlock block = LoadPicture(file);
  if (!(host::HasDisplay() && host::ShowInWindow(block))) host::ShowInTerminal(block);
}

}  // namespace picshow

int main(int argc, char** argv) {
  picshow::host::ReopenClosedStandardDescriptors();
  // The one argument it knows, for Linux callers; a DOS caller passes none.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    picshow::host::WriteConsole("picshow " PICSHOW_VERSION "\n");
    return 0;
  }
  try {
    picshow::ShowPicture(argc > 0 ? argv[0] : nullptr);
  } catch (const picshow::FatalExit& fatal) {
    return fatal.code;
  }
  return 0;
}
