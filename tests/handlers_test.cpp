// A handler that was in place before the program's (a sanitizer's runtime,
// a library loaded ahead of it) still gets the signals it handles: the
// export's handler removes the hidden files of the set first, then hands
// the signal on, as the kernel gave it. The handler comes from a preloaded
// library (EARLIER_HANDLER_LIBRARY) that reports the signal and its sender,
// then ends the process with status 99.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "sandbox.h"

namespace {

TEST(handlers,
     an_earlier_handler_gets_the_signal_once_the_hidden_files_are_gone) {
  // The library handles the first five; SIGUSR2 it leaves alone, and that
  // one ends the run as its default action does.
  const struct {
    int signal;
    bool handled;
  } cases[] = {{SIGTERM, true}, {SIGINT, true},  {SIGHUP, true},
               {SIGUSR1, true}, {SIGSEGV, true}, {SIGUSR2, false}};
  Sandbox earlier("earlier");
  ASSERT_EQ(0, earlier.run(REGRESSION_BINARY, {"6"}, at_clock(1)).status);
  const auto earlier_set = ten_files(earlier.root());
  for (std::size_t k = 0; k < std::size(cases); k++) {
    const auto &c = cases[k];
    const std::string what = strsignal(c.signal);
    Sandbox box("handed_on");
    for (const char *name : kFiles) {
      fs::copy_file(earlier.root() / name, box.root() / name);
    }
    // A different file of the set each time, the run held at its first
    // write until the signal ends it.
    const char *file = kFiles[(3 * k) % std::size(kFiles)];
    Options options = at_clock(2);
    options.preload =
        std::string(IO_FAULTS_LIBRARY) + ":" + EARLIER_HANDLER_LIBRARY;
    options.environment = {
        {"IO_HOLD_WRITE", "/." + std::string(file) + "."},
        {"EARLIER_HANDLER",
         std::to_string(SIGTERM) + "," + std::to_string(SIGINT) + "," +
             std::to_string(SIGHUP) + "," + std::to_string(SIGUSR1) + "," +
             std::to_string(SIGSEGV)}};
    const pid_t pid = box.start(REGRESSION_BINARY, {"9"}, options);
    ASSERT_TRUE(wait_for_hidden_file(box.root(), file)) << what;
    kill(pid, c.signal);
    const Outcome r = box.finish(pid);
    if (c.handled) {
      EXPECT_EQ(99, r.status) << what << r.err;
      EXPECT_EQ("earlier handler: signal " + std::to_string(c.signal) +
                    " from process " + std::to_string(getpid()) + "\n",
                r.err)
          << what;
    } else {
      EXPECT_EQ(128 + c.signal, r.status) << what << r.err;
      EXPECT_EQ("", r.err) << what;
    }
    EXPECT_EQ(earlier_set, ten_files(box.root())) << what;
    const auto hidden = hidden_files(box.root());
    EXPECT_TRUE(hidden.empty()) << what << ": " << hidden.front();
  }
}

}  // namespace
