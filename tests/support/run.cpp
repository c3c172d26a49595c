/*
 * Runs the built program as a child process in a given directory and collects what it printed and
 * how it ended. Standard input, output and error go through hidden files in that directory rather
 * than pipes, so the parent can wait without draining anything. The text helpers split such output
 * into lines and compare them whole.
 */
#include "support/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pel::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // create_directory returns false when the name is already taken, and the loop then tries the
  // next counter value; any other failure throws at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() /
             ("pelagor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
              std::to_string(rd() % 100000));
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << text;
}

std::string TempDir::read(const std::string& name) const {
  // A file that cannot be opened gives an empty string here, whereas read_file() throws.
  std::ifstream f(path_ / name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

RunResult run_pelagor(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::string& input, double time_limit, std::size_t address_limit) {
  const auto in_path = dir / ".stdin";
  const auto out_path = dir / ".stdout";
  const auto err_path = dir / ".stderr";
  {
    std::ofstream f(in_path, std::ios::binary);
    f << input;
  }
  RunResult r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves by _exit so that it runs none of the test process's exit handlers and
    // flushes none of its copied buffers; 127 then reaches the caller as r.status.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    if (address_limit > 0) {
      rlimit lim{};
      if (::getrlimit(RLIMIT_AS, &lim) != 0) ::_exit(127);
      // Only the soft limit changes; it stays in force across execv.
      lim.rlim_cur = static_cast<rlim_t>(address_limit);
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(127);
      // The solvers' pool (OMP_NUM_THREADS) would start a thread, with its
      // stack, for each processor: one thread is all a limited run needs,
      // and its footprint then does not depend on the machine.
      ::setenv("OMP_NUM_THREADS", "1", 1);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // store owns the strings that argv points into, so it must not change once the pointers are
    // taken.
    std::vector<std::string> store{PELAGOR_EXE};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int st = 0;
  if (time_limit > 0) {
    // Poll, from a fraction of a millisecond up to 5 ms between looks, so a
    // quick run costs little waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(time_limit);
    // The pauses run 100, 200, 400 and so on to 3200 microseconds, then stay at 5000.
    auto pause = std::chrono::microseconds(100);
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        // The killed child has been reaped above, so status normally stays -1 and signal is
        // SIGKILL.
        r.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  } else {
    ::waitpid(pid, &st, 0);
  }
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  // These reads throw if the child ended before creating the files, as when its chdir fails.
  r.out = read_file(out_path.string());
  r.err = read_file(err_path.string());
  std::error_code ec;
  std::filesystem::remove(in_path, ec);
  std::filesystem::remove(out_path, ec);
  std::filesystem::remove(err_path, ec);
  return r;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Text after the last newline counts as a line, so "a\nb" and "a\nb\n" both give two; a blank
  // line in between is kept as an empty string.
  if (!cur.empty()) v.push_back(cur);
  return v;
}

bool has_line(const std::string& text, const std::string& line) { return count_lines(text, line) > 0; }

int count_lines(const std::string& text, const std::string& line) {
  const auto v = lines_of(text);
  return static_cast<int>(std::count(v.begin(), v.end(), line));
}

}  // namespace pel::test
