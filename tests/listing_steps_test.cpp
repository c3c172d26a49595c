// The listing file as the run goes: each time step's output reaches the file
// at the end of the step, so a run ended mid-way (killed, or out of disk
// space) leaves a listing that ends with its last whole step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::contains;

// Runs cut off mid-way: a limit on the size of the files a run writes (the
// shell's ulimit -f) ends it with SIGXFSZ when the budget file, which grows
// by 160 KB a step, passes the limit; the listing stays far below it.  The
// screen is written line by line, and a step's line (" Solving: ... Time
// step n") comes after the end of the step before: every step that ended
// before the run was cut off must then stand whole in the listing, to the
// last line of its time summary.  Several limits, so that the runs are cut
// off at several places of a step.
TEST(ListingAsTheRunGoes, EachStepReachesTheFileAtItsEnd) {
  test::TestModel m;
  m.grid = {1, 100, 100, 10.0, 10.0, 10.0, {0.0}};
  m.ibound.assign(m.plane(), 1);
  m.ibound[0] = -1;
  m.strt.assign(m.plane(), 5.0);
  m.strt[m.plane() - 1] = 4.0;
  m.periods = {{10.0, 10, 1.0, false}};
  m.oc = "";
  for (int k = 1; k <= 10; ++k) m.oc += "PERIOD 1 STEP " + std::to_string(k) + "\nPRINT BUDGET\nSAVE BUDGET\n";
  m.write_files();
  for (const int blocks : {250, 293, 300, 350, 400, 500, 600, 700}) {  // of 1024 bytes
    SCOPED_TRACE("file size limit " + std::to_string(blocks) + " KiB");
    const std::string cmd = "cd '" + m.dir.path().string() + "' && ulimit -f " + std::to_string(blocks) + " && '" +
                            PELAGOR_EXE + "' m.nam > screen.txt 2>&1";
    const int st = std::system(cmd.c_str());
    // the program's own signal, or the shell's status for it
    const bool cut = WIFSIGNALED(st) ? WTERMSIG(st) == SIGXFSZ : WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGXFSZ;
    ASSERT_TRUE(cut) << "the run was not cut off: status " << st;
    int started = 0;  // the last step whose line is on the screen
    for (const std::string& l : test::lines_of(m.dir.read("screen.txt")))
      if (contains(l, " Solving:  Stress period:     1    Time step:")) started = std::stoi(l.substr(l.rfind(':') + 1));
    ASSERT_GE(started, 2) << "cut off before the second step";
    ASSERT_LT(started, 10) << "cut off too late";
    const std::string lst = m.listing();
    char title[80];
    std::snprintf(title, sizeof title, "TIME SUMMARY AT END OF TIME STEP%5d IN STRESS PERIOD    1", started - 1);
    const std::size_t at = lst.find(title);
    const std::string tail = lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    ASSERT_NE(at, std::string::npos) << "step " << started - 1 << " ended, its time summary is not in the listing:\n"
                                     << tail;
    const std::size_t total = lst.find("\n         TOTAL TIME ", at);
    ASSERT_NE(total, std::string::npos) << "step " << started - 1 << "'s time summary is cut:\n" << tail;
    EXPECT_NE(lst.find('\n', total + 1), std::string::npos) << "step " << started - 1 << "'s time summary is cut:\n"
                                                            << tail;
  }
}

}  // namespace
}  // namespace pel
