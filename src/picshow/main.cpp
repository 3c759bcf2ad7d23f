// picshow: shows the 320 x 200, 256-colour picture carried at the end of its own executable,
// waits for a key and gives the screen back as it was. It reads no arguments.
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

PictureBlock LoadPicture(const host::File& file) {
  BlockSpan span = PlaceBlock(host::FileSize(file));
  std::vector<uint8_t> tail(kBlockBytes);
  tail.resize(host::ReadAt(file, span.start, tail.data(), tail.size()));
  return BlockFromBytes(tail);
}

void ShowPicture(const char* argv0) {
  host::File file = host::OpenForReading(host::SelfPath(argv0));
  if (!file) {
    host::WriteConsole("Can't find PICture file.\n");
    throw FatalExit{1};
  }
  PictureBlock block = LoadPicture(file);
  if (!(host::HasDisplay() && host::ShowInWindow(block))) host::ShowInTerminal(block);
}

}  // namespace picshow

int main(int argc, char** argv) {
  try {
    picshow::ShowPicture(argc > 0 ? argv[0] : nullptr);
  } catch (const picshow::FatalExit& fatal) {
    return fatal.code;
  }
  return 0;
}
