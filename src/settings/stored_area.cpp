#include "settings/stored_area.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/env.h"

namespace lumi {

namespace {

constexpr StoredAreaBlock MakeDefaults() {
  StoredAreaBlock a{};
  SettingsBlock& s = a.Settings;
  s.RunDay = 1;
  s.MakeMessage = 1;
  s.MessageConference = 2;
  s.MessageFrom = plat::MakePString<30>("Sysop");
  s.MessageTo = plat::MakePString<30>("EALL");
  s.MessageSubject = plat::MakePString<30>("Lumitor Upload & Downloaders");
  s.MessagePrivate = 0;
  s.MessageWeekMegs = 1;
  s.MakeFiles = 1;
  s.MakeAnsi = 1;
  s.MakeAscii = 1;
  s.FileWeekMegs = 1;
  s.GiveReward = 0;
  s.RewardMode = plat::MakePString<4>("TAKE");
  s.RewardTarget = plat::MakePString<8>("DOWNLOAD");
  s.RewardAmount = plat::MakePString<255>("UL10*2");
  s.WinnerMessage = 0;
  s.WinnerConference = 2;
  s.WinnerFrom = plat::MakePString<30>("Sysop");
  s.WinnerTo = plat::MakePString<30>("EALL");
  s.WinnerSubject = plat::MakePString<30>("The Winner!");
  s.WinnerPrivate = 0;
  s.ScreenOutput = 1;
  s.ShowUploaders = 0;
  s.ShowDownloaders = 0;
  s.ShowBoth = 1;
  return a;
}

}  // namespace

// Used so that the linker keeps the area in the data segment even where only tests read it.
[[gnu::used]] constinit StoredAreaBlock StoredArea = MakeDefaults();
constinit const StoredAreaBlock DefaultStoredArea = MakeDefaults();

void HaltOnIoError(std::string_view text, uint16_t position) {
  int code = plat::IoResult();
  if (code == 0) return;
  plat::TheEnv().ImageAbandon();
  plat::LeaveFullScreen();
  plat::WriteLn("Terminated with error " + std::to_string(code) + " from position " + std::to_string(position));
  plat::WriteLn(text);
  throw plat::FatalExit{code};
}

void StoreInExecutable(const void* item, uint16_t count) {
  plat::Env& env = plat::TheEnv();
  auto step = [&env](int code, uint16_t position) {
    if (code != 0) plat::SetIoResult(code);
    HaltOnIoError(code != 0 ? env.ImageProblem() : std::string(), position);
  };
  step(env.ImageOpen(), 1);
  step(env.ImageReadHeader(), 2);
  step(env.ImageCheckHeader(), 3);
  step(env.ImageLocate(item, count), 4);
  step(env.ImageWrite(item, count), 5);
}

}  // namespace lumi
