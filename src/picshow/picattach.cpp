// picattach IMAGE PICSHOW [OUTPUT]: puts a 320 x 200 picture (PNG, PCX, BMP or GIF) behind a
// picshow executable, in place of the picture it carried before. Without OUTPUT, PICSHOW
// itself is replaced. Nothing is written when the picture or the executable is refused.
#include <SDL.h>
#include <SDL_image.h>

#include <string>
#include <string_view>
#include <vector>

#include "attach.h"
#include "host.h"

namespace {

int Refuse(const std::string& what, const std::string& why) {
  picshow::host::WriteError("picattach: " + what + ": " + why + "\n");
  return 1;
}

int Attach(const std::string& imagePath, const std::string& viewerPath, const std::string& outputPath) {
  picshow::PictureBlock block;
  {
    SDL_Surface* surface = IMG_Load(imagePath.c_str());
    if (!surface) return Refuse(imagePath, std::string("cannot read the picture: ") + IMG_GetError());
    std::string error;
    bool ok = picshow::BlockFromSurface(surface, block, error);
    SDL_FreeSurface(surface);
    if (!ok) return Refuse(imagePath, error);
  }

  std::vector<uint8_t> viewer;
  unsigned mode = 0755;
  std::string error;
  if (!picshow::host::ReadWholeFile(viewerPath, viewer, mode, error)) return Refuse(viewerPath, error);
  std::vector<uint8_t> result;
  if (!picshow::AttachBlock(viewer, block, result, error)) return Refuse(viewerPath, error);
  if (!picshow::host::ReplaceFile(outputPath, result, mode, error)) return Refuse(outputPath, error);
  picshow::host::WriteConsole(outputPath + " now shows " + imagePath + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  picshow::host::ReopenClosedStandardDescriptors();
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    picshow::host::WriteConsole("picattach " PICSHOW_VERSION "\n");
    return 0;
  }
  if (argc < 3 || argc > 4) {
    picshow::host::WriteError(
        "usage: picattach IMAGE PICSHOW [OUTPUT]\n"
        "  IMAGE    a 320x200 picture: PNG, PCX, BMP or GIF\n"
        "  PICSHOW  the picshow executable to take\n"
        "  OUTPUT   where the picshow with the picture goes (PICSHOW itself when left out)\n");
    return 2;
  }
  int code = Attach(argv[1], argv[2], argc == 4 ? argv[3] : argv[2]);
  IMG_Quit();
  SDL_Quit();
  return code;
}
