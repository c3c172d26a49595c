// Link-file benchmark: a 1,000,000-cell model of three confined layers
// (577 x 577 x 3, block-centred flow, conjugate gradients), wells and
// recharge, ten transient time steps, run by the program's own run loop
// (SIMMAIN) in a child process per run, once without and once with the
// link file (binary; then formatted for reference).  Reported: the link
// file's size, the run time with and without it, the writing rate (bytes of
// the file over the extra time) and the share of the step time the link
// file takes, and the heap allocations the run with the link file makes
// beyond the run without it (a fixed set at set-up, none per step).
//
// Goal: binary writing at least 200 MB/s and under 15 % of the step time.
// Usage: lmt_bench [repeats]   (the least time of the repeats counts)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchalloc.h"
#include "benchmeasure.h"

namespace fs = std::filesystem;
using pel::bench::Clock;

namespace {

#ifndef LMT_BENCH_STEPS
#define LMT_BENCH_STEPS 10
#endif
constexpr int kN = 577, kLayers = 3, kSteps = LMT_BENCH_STEPS;

struct Out {
  explicit Out(const fs::path& p) : f(std::fopen(p.c_str(), "w")) {
    if (!f) {
      std::perror(p.c_str());
      std::exit(1);
    }
  }
  ~Out() { std::fclose(f); }
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list a;
    va_start(a, fmt);
    std::vfprintf(f, fmt, a);
    va_end(a);
  }
  std::FILE* f;
};

// link: 0 none, 1 binary, 2 formatted.
void write_model(const fs::path& dir, int link) {
  fs::create_directories(dir);
  {
    Out f(dir / "m.nam");
    f.put("LIST 7 m.lst\nBAS6 1 m.bas\nDIS 2 m.dis\nBCF6 3 m.bcf\nPCG 4 m.pcg\nOC 5 m.oc\nWEL 11 m.wel\n"
          "RCH 12 m.rch\n");
    if (link) f.put("LMT6 13 m.lmt\n");
  }
  {
    Out f(dir / "m.dis");
    f.put("%d %d %d 1 4 2\n0 0 0\nCONSTANT 100.0\nCONSTANT 100.0\nCONSTANT 30.0\n", kLayers, kN, kN);
    for (int k = 1; k <= kLayers; ++k) f.put("CONSTANT %.1f\n", 30.0 - 20.0 * k);
    f.put("1.0 %d 1.2 TR\n", kSteps);
  }
  {
    // The first column of every layer held at 20.
    Out f(dir / "m.bas");
    f.put("FREE\n");
    for (int k = 1; k <= kLayers; ++k) {
      f.put("INTERNAL 1 (FREE) -1\n");
      for (int i = 1; i <= kN; ++i) {
        std::fputs("-1", f.f);
        for (int j = 2; j <= kN; ++j) std::fputs(" 1", f.f);
        std::fputc('\n', f.f);
      }
    }
    f.put("-999.0\n");
    for (int k = 1; k <= kLayers; ++k) f.put("CONSTANT 20.0\n");
  }
  {
    Out f(dir / "m.bcf");
    f.put("0 1.0E30 0 1.0 1 0\n0 0 0\nCONSTANT 1.0\n");
    for (int k = 1; k <= kLayers; ++k) {
      f.put("CONSTANT 1.0E-4\nCONSTANT 500.0\n");
      if (k < kLayers) f.put("CONSTANT 0.01\n");
    }
  }
  {
    Out f(dir / "m.pcg");
    f.put("# conjugate gradients\n50 200 1\n1.0E-4 100.0 1.0 2 0 1 1.0\n");
  }
  {
    Out f(dir / "m.oc");
    f.put("PERIOD 1 STEP %d\nPRINT BUDGET\n", kSteps);
  }
  {
    // Wells every 20 rows and columns in layer 3.
    Out f(dir / "m.wel");
    int n = 0;
    for (int i = 10; i <= kN; i += 20)
      for (int j = 10; j <= kN; j += 20) ++n;
    f.put("%d 0\n%d\n", n, n);
    for (int i = 10; i <= kN; i += 20)
      for (int j = 10; j <= kN; j += 20) f.put("3 %d %d -200.0\n", i, j);
  }
  {
    Out f(dir / "m.rch");
    f.put("1 0\n1\nCONSTANT 2.0E-4\n");
  }
  if (link) {
    Out f(dir / "m.lmt");
    f.put("OUTPUT_FILE_FORMAT %s\n", link == 1 ? "UNFORMATTED" : "FORMATTED");
  }
}

struct RunResult {
  int status = -1;
  double total = 0;
  long allocs = 0;
};

RunResult run_child(const fs::path& dir) {
  const RunResult r = pel::bench::run_child<RunResult>(
      dir, [](RunResult&) { pel::bench::g_count = true; },
      [](RunResult& x) {
        pel::bench::g_count = false;
        x.allocs = pel::bench::g_allocs.load();
      });
  if (r.status != 0) {
    std::fprintf(stderr, "the run in %s failed\n", dir.c_str());
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path root = fs::temp_directory_path() / ("lmt-bench-" + std::to_string(getpid()));
  RunResult best[3];
  for (int link = 0; link < 3; ++link) {
    write_model(root / std::to_string(link), link);
    best[link].total = 1e30;
    for (int r = 0; r < (link == 2 ? 1 : repeats); ++r) {
      const RunResult x = run_child(root / std::to_string(link));
      if (x.total < best[link].total) best[link] = x;
    }
  }
  const double bytes = double(fs::file_size(root / "1" / "m.FTL"));
  const double text_bytes = double(fs::file_size(root / "2" / "m.FTL"));
  const double extra = best[1].total - best[0].total, text_extra = best[2].total - best[0].total;
  std::printf("link-file benchmark: %d x %d x %d cells, %d steps\n", kN, kN, kLayers, kSteps);
  std::printf("  run without the link file   %8.3f s\n", best[0].total);
  std::printf("  run with it (binary)        %8.3f s   file %.1f MB\n", best[1].total, bytes / 1e6);
  std::printf("  binary writing              %8.1f MB/s, %.1f %% of the step time\n",
              extra > 0 ? bytes / extra / 1e6 : 0.0, 100.0 * extra / best[1].total);
  std::printf("  run with it (formatted)     %8.3f s   file %.1f MB, %.1f MB/s\n", best[2].total, text_bytes / 1e6,
              text_extra > 0 ? text_bytes / text_extra / 1e6 : 0.0);
  std::printf("  allocations beyond the run without it: %ld (binary), %ld (formatted), over %d steps\n",
              best[1].allocs - best[0].allocs, best[2].allocs - best[0].allocs, kSteps);
  fs::remove_all(root);
  return 0;
}
