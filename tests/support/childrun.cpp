/*
 * Runs a test model in a forked child and collects what it leaves in its folder. The child enters
 * the folder, redirects its streams, sets up the thread pool and runs the program, while the
 * parent waits and then reads the files. Listing lines that carry clock times are dropped so that
 * runs can be compared.
 */
#include "support/childrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "driver/simmain.h"
#include "support/run.h"
#include "util/threads.h"

namespace pel::test {

std::string listing_without_clock(const std::string& listing) {
  std::string out;
  for (const std::string& line : lines_of(listing))
    if (!contains(line, "date and time") && !contains(line, "Elapsed")) out += line + "\n";
  return out;
}

RunFiles run_on_every_thread(TestModel& m, int threads) {
  m.write_files();
  const std::string folder = m.dir.path().string();
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(91);
    if (!std::freopen("screen.txt", "w", stdout) || !std::freopen("errors.txt", "w", stderr)) ::_exit(92);
    ::unsetenv("OMP_NUM_THREADS");
    ThreadPool& pool = ThreadPool::get();
    if (threads > 0) pool.resize(threads);
    else pool.restart_default();
    pool.set_grain(1);
    char prog[] = "pelagor", nam[] = "m.nam";
    char* argv[] = {prog, nam, nullptr};
    ::_exit(SIMMAIN(2, argv));
  }
  int ws = 0;
  RunFiles f;
  // A child ended by signal 9 gives 109.
  if (::waitpid(pid, &ws, 0) == pid) f.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 100 + WTERMSIG(ws);
  f.hds = m.dir.read("m.hds");
  f.cbc = m.dir.read("m.cbc");
  f.listing = listing_without_clock(m.listing());
  return f;
}

}  // namespace pel::test
