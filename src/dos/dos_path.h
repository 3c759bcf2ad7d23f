// DOS paths, as the host's configuration files hold them, turned into host paths. The host BBS runs
// under DOS or in an emulator whose drives are folders of this machine, so express.cf0 names its
// conference folders `C:\BBS\CONF2`, `\BBS\CONF2` or `CONF2`:
// - a backslash (or a slash) separates components, and each component matches a host name without
//   regard to case (an exact match first);
// - a path without a drive and without a leading backslash starts from the current folder;
// - a drive letter stands for the folder given by LUMITOR_DRIVE_<letter> (Env::DriveFolder, the
//   counterpart of the emulator's mount); without that, for the nearest folder at or above the
//   current folder under which the path exists, since the BBS folder usually lies inside the folder
//   that the emulator mounts;
// - a leading backslash without a drive means the current drive: the mapped drive whose folder holds
//   the current folder, otherwise again the nearest folder at or above the current one;
// - a path that begins with "/" is no DOS path: it is refused, and so is one whose ".." would climb
//   above the root of its drive, or, once any drive is mapped, one that lies on no mapped drive.
//   express.cf0 lies in the BBS folder, which the BBS's own account writes: it must not choose any
//   folder of this machine for a run of another account's to write in.
// Only the Env's ListDir, Exists, CurrentDir and DriveFolder are used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The host path of an existing entry named by a DOS path; nullopt when it cannot be resolved. An
// empty text names nothing: it never stands for the current folder or the root of a drive.
std::optional<std::string> ResolveDosPath(std::string_view dos_path);

// The entry under a host folder that the DOS components of `rest` (such as "msgbase\headers.dat")
// name, each matched without regard to case. From the first component that does not exist on, the
// rest is appended as given, so that opening the result fails as a missing file does.
std::string DosChildPath(const std::string& host_folder, std::string_view rest);

// Why a DOS path of express.cf0 is not taken, in one line that names it; "" when it may be
// resolved. ResolveDosPath answers nullopt for every path refused here.
std::string DosPathRefusal(std::string_view dos_path);

// One console line for a DOS folder that ResolveDosPath cannot resolve: the path, and how to map
// its drive.
std::string UnresolvedDosPathHint(std::string_view dos_path);

// The second names of a published file that a run stages beside it: its new file, and the second
// name of the old one until the run is complete. The DOS side sees every name in the folder, so a
// target whose own name is a DOS 8.3 name gets 8.3 names: its extension's first two characters
// behind "$" for the new file and "~" for the old one (lumitor.ans: lumitor.$an and lumitor.~an;
// NAME without an extension: NAME.$ and NAME.~). Any other target keeps NAME.new and NAME.old, the
// names that lumitor gave them all before, which LegacyNewPath and LegacyOldPath still answer.
std::string StagedNewPath(const std::string& target);
std::string StagedOldPath(const std::string& target);
std::string LegacyNewPath(const std::string& target);
std::string LegacyOldPath(const std::string& target);

}  // namespace plat
