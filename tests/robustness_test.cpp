// Bad input never crashes the program: the example model's files, damaged
// in many small ways (words replaced by odd values, lines cut, dropped or
// inserted), must each end the run normally or through the stop path (exit
// status 0, 1 or 2) with no sanitizer report; a run that hangs fails the
// test by its time limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace pel {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  return v;
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> v;
  std::istringstream in(line);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

// One random damage of the text.
std::string damage(const std::string& text, std::mt19937& rng) {
  static const char* const kTokens[] = {"0",         "-1",         "1e30",      "-1e30",    "nan",      "inf",
                                        "99999999999", "2147483647", "-2147483648", "1.5",   "abc",      "",
                                        "(FREE)",    "(BINARY)",   "CONSTANT",  "INTERNAL", "OPEN/CLOSE", "EXTERNAL 99",
                                        "/",         "3*",         "'",         "#",        "1E",       "-0"};
  auto lines = split_lines(text);
  if (lines.empty()) lines.push_back("");
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(3));
  for (int e = 0; e < edits; ++e) {
    const std::size_t i = pick(lines.size());
    auto words = split_words(lines[i]);
    switch (pick(4)) {
      case 0:
        if (!words.empty()) {
          words[pick(words.size())] = kTokens[pick(std::size(kTokens))];
          std::string joined;
          for (const auto& w : words) joined += w + " ";
          lines[i] = joined;
          break;
        }
        [[fallthrough]];
      case 1:
        if (lines.size() > 1) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      case 2:
        lines[i] = lines[i].substr(0, pick(lines[i].size() + 1));
        break;
      default:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), kTokens[pick(std::size(kTokens))]);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Robustness, DamagedInputFilesStopCleanly) {
  const auto src = std::filesystem::path(PELAGOR_SOURCE_DIR) / "examples" / "valley";
  std::vector<std::string> inputs;
  for (const char* ext : {".nam", ".dis", ".bas", ".bcf", ".pcg", ".oc", ".wel"}) inputs.push_back(std::string("valley") + ext);
  std::mt19937 rng(20261231);
  int stopped = 0;
  const int trials = 120;
  for (int t = 0; t < trials; ++t) {
    test::TempDir dir;
    for (const auto& f : inputs) std::filesystem::copy_file(src / f, dir.path() / f);
    const std::string victim = inputs[static_cast<std::size_t>(t) % inputs.size()];
    dir.write(victim, damage(dir.read(victim), rng));
    const auto r = test::run_pelagor(dir.path(), {"valley.nam"});
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2)
        << "trial " << t << ", damaged " << victim << ": status " << r.status << "\n"
        << dir.read(victim) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << "trial " << t << ", " << victim << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << "trial " << t << ", " << victim << "\n" << r.err;
    if (r.status != 0) ++stopped;
  }
  // The damage is real: most runs must have stopped on it.
  EXPECT_GT(stopped, trials / 3);
}

}  // namespace
}  // namespace pel
