// The folders of src/ form layers: util below basic, basic below the
// solvers, the solvers below the packages, the packages below the driver.
// A file includes headers of its own folder and of the layers below it; the
// package folders share one layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 3;

int layer_of(const std::string& folder) {
  static const std::map<std::string, int> layers = {
      {"util", 0},     {"basic", 1},    {"solvers", 2},    {"flow", 3}, {"boundary", 3},
      {"streams", 3},  {"wells", 3},    {"obs", 3},        {"subsidence", 3},
      {"swr", 3},      {"swi", 3},      {"link", 3},       {"driver", 4},
  };
  const auto it = layers.find(folder);
  return it == layers.end() ? -1 : it->second;
}

TEST(Layers, NoFileIncludesAHeaderOfALayerAboveIt) {
  const fs::path src = fs::path(PELAGOR_SOURCE_DIR) / "src";
  const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    // The first folder below src/ names the file's layer (src/swr/gsol is swr).
    const std::string folder = fs::relative(e.path(), src).begin()->string();
    const int own = layer_of(folder);
    ASSERT_GE(own, 0) << "folder " << folder << " has no layer";
    ++files;
    std::ifstream in(e.path());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      const int theirs = layer_of(to);
      if (theirs < 0) continue;  // not a folder of src/
      // The packages share one layer and may read one another's accessors.
      const bool packages = own == kPackages && theirs == kPackages;
      EXPECT_TRUE(theirs < own || to == folder || packages)
          << e.path().string() << ":" << n << " includes " << to << "/ (layer " << theirs << ") from " << folder
          << "/ (layer " << own << ")";
    }
  }
  EXPECT_GT(files, 100);
}

}  // namespace
