// A conference folder of express.cf0 as the fuzzer makes it, resolved in a fake machine with drives
// mapped or not, by the first byte: whatever the path, it is refused in one line that holds no
// control byte, or it resolves to a folder that is no host path's and, once drives are mapped, lies
// on one of them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/dos_path.h"
#include "os/env.h"
#include "os/fake_env.h"

namespace {

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  plat::FakeEnv env;
  plat::SetEnv(&env);
  // A drive with a board in it, folders beside and above it that a climb out would reach.
  env.AddDir("/dosc/BBS/CONF2/MSGBASE");
  env.AddDir("/dosc/FILES");
  env.AddDir("/CONF2/msgbase");
  env.AddDir("/other/BBS/CONF2");
  env.cwd = "/dosc/BBS";
  const uint8_t how = data[0];
  if ((how & 1) != 0) env.drives['C'] = "/dosc";
  if ((how & 2) != 0) env.drives['D'] = "/other";
  if ((how & 4) != 0) env.drives['E'] = "/dosc/BBS/";
  const std::string dos(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string refusal = plat::DosPathRefusal(dos);
  const auto found = plat::ResolveDosPath(dos);
  const std::string hint = plat::UnresolvedDosPathHint(dos);
  if (!refusal.empty() && (found || hint != refusal)) std::abort();
  if (!dos.empty() && dos[0] == '/' && refusal.empty()) std::abort();
  for (char c : hint)
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  if (found) {
    if (found->empty() || (*found)[0] != '/') std::abort();
    if (!env.drives.empty() && !Within(*found, "/dosc") && !Within(*found, "/other")) std::abort();
  }
  plat::SetEnv(nullptr);
  return 0;
}
