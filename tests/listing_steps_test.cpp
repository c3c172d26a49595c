// The listing file as the run goes: each time step's output reaches the file
// at the end of the step, so a run ended mid-way (killed, or out of disk
// space) leaves a listing that ends with its last whole step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

using test::contains;

// A run cut off mid-way: a limit on the size of the files it writes
// (RLIMIT_FSIZE) ends it with SIGXFSZ when the budget file, which grows by
// 160 KB a step, passes 300 KB (after a few steps, the file's own buffer
// lagging); the listing stays far below the limit.  The listing must then
// end with the last step it reached, whole: its budget and its time summary
// to the summary's last line.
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
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(m.dir.path().c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) ::_exit(127);
    ::dup2(null, 1);
    ::dup2(null, 2);
    rlimit lim{300000, 300000};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(127);
    char exe[] = PELAGOR_EXE;
    char nam[] = "m.nam";
    char* argv[] = {exe, nam, nullptr};
    ::execv(exe, argv);
    ::_exit(127);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st)) << "the run was not cut off";
  EXPECT_EQ(WTERMSIG(st), SIGXFSZ);
  const std::string lst = m.listing();
  const std::string tail = lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  const std::size_t at = lst.rfind("TIME SUMMARY AT END OF TIME STEP");
  ASSERT_NE(at, std::string::npos) << tail;
  const std::size_t total = lst.find("\n         TOTAL TIME ", at);
  ASSERT_NE(total, std::string::npos) << "the last step's time summary is cut:\n" << tail;
  EXPECT_NE(lst.find('\n', total + 1), std::string::npos) << "the last step's time summary is cut:\n" << tail;
  std::size_t budgets = 0, summaries = 0;
  for (std::size_t b = lst.find("VOLUMETRIC BUDGET FOR ENTIRE MODEL"); b != std::string::npos;
       b = lst.find("VOLUMETRIC BUDGET FOR ENTIRE MODEL", b + 1))
    ++budgets;
  for (std::size_t b = lst.find("TIME SUMMARY AT END OF TIME STEP"); b != std::string::npos;
       b = lst.find("TIME SUMMARY AT END OF TIME STEP", b + 1))
    ++summaries;
  EXPECT_EQ(budgets, summaries) << tail;
  EXPECT_LT(summaries, 10u) << "the run was not cut off mid-way";
}

}  // namespace
}  // namespace pel
