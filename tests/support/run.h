// Test support: scratch directories, running the built program on a model,
// and comparing numbers with an absolute and a relative tolerance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pel::test {

// A fresh directory under the system temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;   // whole file, bytes as stored
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;     // exit status (-1 when it did not exit normally)
  int signal = 0;      // the signal that ended the run, 0 when it exited
  bool timed_out = false;  // killed after the time limit
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error (the stop messages,
                       // and sanitizer reports)
};

// Run the built program in `dir` with `args`, standard input from `input`.
// With a time limit (seconds, > 0) a run still going after it is killed and
// reported as timed out.  With an address-space limit (bytes, > 0) the run
// may take no more memory than that.
RunResult run_pelagor(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::string& input = "", double time_limit = 0, std::size_t address_limit = 0);

inline bool close(double a, double b, double atol, double rtol) {
  const double d = a > b ? a - b : b - a;
  const double m = std::max(a < 0 ? -a : a, b < 0 ? -b : b);
  return d <= atol || d <= rtol * m;
}

// Lines of a text.
std::vector<std::string> lines_of(const std::string& text);
// Whether one line of `text` is exactly `line`, and how many are.
bool has_line(const std::string& text, const std::string& line);
int count_lines(const std::string& text, const std::string& line);

// Whether `text` holds `part` anywhere.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes of a file (fixtures under tests/data, files a run wrote); a file
// that cannot be opened throws.
std::string read_file(const std::string& path);

}  // namespace pel::test
