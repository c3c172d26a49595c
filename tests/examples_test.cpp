// Every example model under examples/ runs to a normal end with balanced
// budgets (every percent discrepancy within 0.01).  Each folder of examples/ holds one or more name files; every one
// of them is run in a scratch copy of its folder, so an example is checked by
// adding its folder, with no change here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"

namespace pel {
namespace {

namespace fs = std::filesystem;

struct ExampleRun {
  fs::path folder;    // the example's folder under examples/
  std::string name;   // its name file
};

std::vector<ExampleRun> example_runs() {
  std::vector<ExampleRun> runs;
  const fs::path root = fs::path(PELAGOR_SOURCE_DIR) / "examples";
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.is_regular_file() && f.path().extension() == ".nam")
        runs.push_back({dir.path(), f.path().filename().string()});
  }
  std::sort(runs.begin(), runs.end(), [](const ExampleRun& a, const ExampleRun& b) {
    return a.folder.filename().string() + "/" + a.name < b.folder.filename().string() + "/" + b.name;
  });
  return runs;
}

// The listing file's path, from the LIST line of a name file.
std::string listing_of(const std::string& name_text) {
  for (const auto& line : test::lines_of(name_text)) {
    std::string type, unit, path;
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    auto word = [&](std::string& w) {
      p = line.find_first_not_of(" \t", p);
      if (p == std::string::npos) return;
      std::size_t e = line.find_first_of(" \t", p);
      if (e == std::string::npos) e = line.size();
      w = line.substr(p, e - p);
      p = e;
    };
    word(type);
    word(unit);
    word(path);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    if (type == "LIST") return path;
  }
  return "";
}

TEST(Examples, EveryExampleEndsNormallyWithBalancedBudgets) {
  const auto runs = example_runs();
  ASSERT_FALSE(runs.empty());
  for (const auto& ex : runs) {
    SCOPED_TRACE(ex.folder.filename().string() + "/" + ex.name);
    test::TempDir dir;
    fs::copy(ex.folder, dir.path(), fs::copy_options::recursive);
    const auto r = test::run_pelagor(dir.path(), {ex.name}, "", 300);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(test::contains(r.out, "Normal termination of simulation")) << r.out;
    const std::string lst = listing_of(dir.read(ex.name));
    ASSERT_FALSE(lst.empty()) << "no LIST entry in " << ex.name;
    // A model with no flow package (examples/basic) prints no budget.
    const std::string listing = dir.read(lst);
    const auto d = test::discrepancies(listing);
    if (test::contains(listing, "VOLUMETRIC BUDGET")) {
      ASSERT_FALSE(d.empty()) << lst;
    }
    for (double p : d) EXPECT_LE(std::abs(p), 0.01) << lst;
  }
}

// The README promises a README in every folder of examples/ (what its
// models show and what their listings should show).
TEST(Examples, EveryFolderHasItsReadme) {
  const fs::path root = fs::path(PELAGOR_SOURCE_DIR) / "examples";
  int folders = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    ++folders;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "README.md")) << dir.path();
  }
  EXPECT_GT(folders, 0);
}

// `cmake --install build` puts the program in <prefix>/bin, so that the
// README's `pelagor model.nam` runs it from the PATH: installed into a
// scratch prefix, it runs the valley model from the model's folder by its
// name alone.
TEST(Install, PutsTheProgramInBinOfThePrefix) {
  test::TempDir prefix;
  const std::string bin = (prefix.path() / "bin").string();
  std::string install = "'";
  install += PELAGOR_CMAKE;
  install += "' --install '";
  install += PELAGOR_BINARY_DIR;
  install += "' --prefix '" + prefix.path().string() + "' > '" + prefix.file("install.log") + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << prefix.read("install.log");
  const fs::path exe = fs::path(bin) / "pelagor";
  ASSERT_TRUE(fs::is_regular_file(exe)) << prefix.read("install.log");
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);

  test::TempDir model;
  fs::copy(fs::path(PELAGOR_SOURCE_DIR) / "examples" / "valley", model.path(), fs::copy_options::recursive);
  std::string run = "cd '" + model.path().string() + "' && PATH='" + bin + "':\"$PATH\" pelagor valley.nam";
  run += " > run.out 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0) << model.read("run.out");
  EXPECT_TRUE(test::contains(model.read("run.out"), " Normal termination of simulation")) << model.read("run.out");
  EXPECT_TRUE(model.exists("valley.lst"));
}

}  // namespace
}  // namespace pel
