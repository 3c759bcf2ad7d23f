// picattach IMAGE PICSHOW [OUTPUT]: puts a 320 x 200 picture (PNG, PCX, BMP or GIF) behind a
// picshow executable, in place of the picture it carried before. Without OUTPUT, PICSHOW
// itself is replaced. Nothing is written when the picture or the executable is refused.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Pictures and viewers are a few hundred kilobytes: a larger file (a sparse one of gigabytes) is
// refused before anything is reserved.
constexpr off_t kLargestFile = off_t{64} << 20;

// A whole regular file. A FIFO or device is opened without waiting and refused, so the tool never
// hangs on one.
bool ReadRegular(const std::string& path, std::vector<uint8_t>& bytes, unsigned& mode, std::string& error) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return error = std::strerror(errno), false;
  picshow::host::File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return error = std::strerror(errno), false;
  if (!S_ISREG(st.st_mode)) return error = "not a regular file (a FIFO, device or socket)", false;
  if (st.st_size > kLargestFile)
    return error = "too large: " + std::to_string(st.st_size) + " bytes, more than the " +
                   std::to_string(kLargestFile) + " picattach reads",
           false;
  mode = static_cast<unsigned>(st.st_mode & 07777);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  if (picshow::host::ReadAt(file, 0, bytes.data(), bytes.size()) != bytes.size())
    return error = "could not read the whole file", false;
  return true;
}

// OUTPUT through a symlink only when the link is the running user's own, the rule of
// fs.protected_symlinks: a link that another account planted would turn the write into one on
// any file of the user's.
bool OutputAllowed(const std::string& path, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid == ::geteuid()) return true;
  error = "a symbolic link of another user (uid " + std::to_string(st.st_uid) + "): name the file it leads to";
  return false;
}

int Attach(const std::string& imagePath, const std::string& viewerPath, const std::string& outputPath) {
  picshow::PictureBlock block;
  {
    std::vector<uint8_t> picture;
    unsigned pictureMode = 0;
    std::string why;
    if (!ReadRegular(imagePath, picture, pictureMode, why))
      return Refuse(imagePath, "cannot read the picture: " + why);
    SDL_Surface* surface = IMG_Load_RW(SDL_RWFromConstMem(picture.data(), static_cast<int>(picture.size())), 1);
    if (!surface) return Refuse(imagePath, std::string("cannot read the picture: ") + IMG_GetError());
    std::string error;
    bool ok = picshow::BlockFromSurface(surface, block, error);
    SDL_FreeSurface(surface);
    if (!ok) return Refuse(imagePath, error);
  }

  std::vector<uint8_t> viewer;
  unsigned mode = 0755;
  std::string error;
  if (!ReadRegular(viewerPath, viewer, mode, error)) return Refuse(viewerPath, error);
  std::vector<uint8_t> result;
  if (!picshow::AttachBlock(viewer, block, result, error)) return Refuse(viewerPath, error);
  if (!OutputAllowed(outputPath, error)) return Refuse(outputPath, error);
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
