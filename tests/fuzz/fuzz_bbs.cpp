/*
 * Runs lumitor in memory on a board small enough to set up again for every fuzz input. A target
 * takes the sample files, may put its own bytes in place of some, and hands them over for a run.
 * Each run begins with a new fake Env and the default settings, so settings changed for one input
 * do not reach the next.
 */
#include "fuzz_bbs.h"

#include "console/credits.h"
#include "fake_image.h"
#include "fixtures.h"
#include "dos/dos.h"
#include "ranking/ranking.h"
#include "run/lumitor.h"
#include "settings/stored_area.h"

namespace fuzz {

BbsFiles SampleFiles() {
  BbsFiles f;
  f.users = fixture::UsersDat({{"SYSOP", "THE BOARD", 900000, 300000, 880000, 299000, 1, 0},
                               {"FIRST CALLER", "SMALLTOWN", 5234567, 400000, 4000000, 276543, 0, 0},
                               {"LEECH LARRY", "NOWHERE", 0, 4500000, 0, 500000, 0, 0},
                               {"NIGHT OWL", "HILLCREST", 1550000, 1000000, 500000, 250000, 0, 0}});
  // These folder names match the paths that RunOn fills, MAIN/msgbase and CONF2/msgbase, so change
  // both together.
  f.express = fixture::ExpressCf0({{0, "MAIN"}, {2, "CONF2"}});
  f.leechers = "Leech Larry\r\n";
  fixture::Header h;
  h.text_end = 2;
  f.headers = fixture::MessageHeader(h);
  f.msgtext = fixture::MessageLines({"Welcome, callers!", ""});
  return f;
}

void RunOn(const BbsFiles& files, const std::vector<std::string>& args, const std::function<void(plat::FakeEnv&)>& change,
           const std::function<void()>& settings) {
  plat::FakeEnv env;
  plat::SetEnv(&env);
  plat::IoResult();
  lumi::StoredArea = lumi::DefaultStoredArea;
  if (settings) settings();
  fixture::InstallFakeImage(env);
  env.AddFile("users.dat", files.users);
  env.AddFile("express.cf0", files.express);
  env.AddFile("leechers.dat", files.leechers);
  env.AddFile("CONF2/msgbase/headers.dat", files.headers);
  env.AddFile("CONF2/msgbase/msgtext.dat", files.msgtext);
  env.AddDir("MAIN/msgbase");
  if (change) change(env);
  lumi::LumitorMain(args);
  // The Env is a local of this call, so the pointer to it must not outlive the run.
  plat::SetEnv(nullptr);
}

std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace fuzz
