// Stop signals on the POSIX Env: while caught they are only recorded, the first one is kept, and
// letting them go forgets it. And the one owner of the handlers, which the full-screen terminal
// shares with a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "os/env.h"
#include "os/fake_env.h"
#include "os/posix_env.h"
#include "term/signals.h"

namespace {

TEST(PosixStopSignals, TheFirstCaughtSignalIsKeptUntilTheyAreLetGo) {
  auto env = plat::MakePosixEnv();
  EXPECT_EQ(env->StopSignal(), 0);
  env->CatchStopSignals(true);
  EXPECT_EQ(env->StopSignal(), 0);
  ASSERT_EQ(raise(SIGTERM), 0);  // the test goes on: the signal is only recorded
  EXPECT_EQ(env->StopSignal(), SIGTERM);
  for (int later : {SIGINT, SIGHUP, SIGQUIT}) ASSERT_EQ(raise(later), 0);
  EXPECT_EQ(env->StopSignal(), SIGTERM);
  env->CatchStopSignals(false);
  EXPECT_EQ(env->StopSignal(), 0);
  // Caught anew, nothing has arrived yet.
  env->CatchStopSignals(true);
  EXPECT_EQ(env->StopSignal(), 0);
  env->CatchStopSignals(false);
}

TEST(FakeStopSignals, ASignalCountsOnlyWhileCaught) {
  plat::FakeEnv env;
  env.stop_signal = SIGTERM;
  EXPECT_EQ(env.StopSignal(), 0);
  env.CatchStopSignals(true);
  env.stop_signal = SIGHUP;
  EXPECT_EQ(env.StopSignal(), SIGHUP);
  env.CatchStopSignals(false);
  env.CatchStopSignals(true);
  EXPECT_EQ(env.StopSignal(), 0);  // letting them go forgot it
}


// The one owner of the handlers, with the terminal's hooks standing in for the terminal.
namespace sigtest {

volatile sig_atomic_t restores = 0, resizes = 0, continues = 0;
void Restore() {
  restores = restores + 1;
  // Seen by the death tests' parent on the child's stderr.
  const char text[] = "terminal restored\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}
void Resume() {}
void Continued() { continues = continues + 1; }
void Resized() { resizes = resizes + 1; }
const plat::sig::TerminalHooks kHooks{Restore, Resume, Continued, Resized};

void (*HandlerOf(int sig))(int) {
  struct sigaction sa{};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

// Dies of `sig` as the program would, without leaving a core file behind.
void Raise(int sig) {
  struct rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  raise(sig);
  _exit(0);  // not reached when the signal ended the process
}

}  // namespace sigtest

TEST(SignalOwner, WhileARunCatchesThemAStopSignalIsOnlyRecordedEvenOnTheFullScreen) {
  plat::sig::SetTerminal(&sigtest::kHooks);
  plat::sig::CatchStops(true);
  sigtest::restores = 0;
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(plat::sig::StopSignal(), SIGINT);
  EXPECT_EQ(sigtest::restores, 0);
  plat::sig::CatchStops(false);
  EXPECT_EQ(plat::sig::StopSignal(), 0);
  plat::sig::SetTerminal(nullptr);
}

TEST(SignalOwner, EverySignalThatEndsTheProgramPutsTheTerminalBackFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The run's catching comes and goes while the terminal is set: letting the stop signals go must
  // leave them with the terminal, not with the default action.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                  SIGRTMIN + 1, SIGABRT}) {
    EXPECT_EXIT(
        {
          plat::sig::SetTerminal(&sigtest::kHooks);
          plat::sig::CatchStops(true);
          plat::sig::CatchStops(false);
          sigtest::Raise(sig);
        },
        testing::KilledBySignal(sig), "terminal restored")
        << strsignal(sig);
  }
  // A broken pipe is only an error while the terminal is not set.
  EXPECT_EXIT(
      {
        plat::sig::IgnoreBrokenPipe();
        sigtest::Raise(SIGPIPE);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SignalOwner, LettingGoPutsBackTheDispositionsFoundInAnyOrder) {
  struct Step {
    bool terminal;  // else: the run's catching
    bool on;
  };
  const std::vector<std::vector<Step>> orders = {
      {{true, true}, {false, true}, {false, false}, {true, false}},
      {{false, true}, {true, true}, {false, false}, {true, false}},
      {{false, true}, {true, true}, {true, false}, {false, false}},
      {{true, true}, {false, true}, {true, false}, {false, false}},
  };
  // An ignored hang-up (a run under nohup) stays ignored once both have let go.
  signal(SIGHUP, SIG_IGN);
  for (size_t i = 0; i < orders.size(); ++i) {
    for (const Step& st : orders[i]) {
      if (st.terminal) {
        plat::sig::SetTerminal(st.on ? &sigtest::kHooks : nullptr);
      } else {
        plat::sig::CatchStops(st.on);
      }
    }
    EXPECT_EQ(sigtest::HandlerOf(SIGINT), SIG_DFL) << "order " << i;
    EXPECT_EQ(sigtest::HandlerOf(SIGHUP), SIG_IGN) << "order " << i;
    EXPECT_EQ(sigtest::HandlerOf(SIGUSR1), SIG_DFL) << "order " << i;
    EXPECT_EQ(sigtest::HandlerOf(SIGWINCH), SIG_DFL) << "order " << i;
  }
  signal(SIGHUP, SIG_DFL);
}

TEST(SignalOwner, ResizeAndContinueReachTheTerminalOnlyWhileItIsSet) {
  sigtest::resizes = 0;
  sigtest::continues = 0;
  plat::sig::SetTerminal(&sigtest::kHooks);
  ASSERT_EQ(raise(SIGWINCH), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  EXPECT_EQ(sigtest::resizes, 1);
  EXPECT_EQ(sigtest::continues, 1);
  plat::sig::SetTerminal(nullptr);
  ASSERT_EQ(raise(SIGWINCH), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  EXPECT_EQ(sigtest::resizes, 1);
  EXPECT_EQ(sigtest::continues, 1);
}

}  // namespace
