// Reading speed of the array reader: a 1,000 x 1,000 real array in free
// form, under a format text and as a binary array record, each read through
// UREAD2DREAL from an OPEN/CLOSE file.  Prints MB/s (10^6 bytes of input a
// second, best of several reads) for each form, then the free form's time
// on 1, 2, 4, 8 and all threads (its values the same on each).
//
// Then the name-file reader over those text files as its inputs (each
// looked over for OPEN/CLOSE lines before anything is opened), and the
// discretization reader on a large grid (2,000 x 2,000 x 4 layers,
// 16 million cells, by default): the whole SGWF2BAS7ARDIS against the
// binary reads of its five surfaces alone.  The surface checks of a good
// file build no text, so the whole read takes little more than the reads
// (a ratio near 1; text made for every cell would double it).
//
//   read_bench [ncol nrow repeats [dis_ncol dis_nrow dis_nlay]]
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "basic/dis.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "util/arrayread.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"

namespace {

struct Form {
  const char* name;
  std::string file;
  std::string record;  // array control record
  std::uintmax_t bytes = 0;
  double tolerance;    // of a value read back
};

void write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Times SGWF2BAS7ARDIS on a grid of ncol x nrow x nlay cells whose top and
// bottoms are binary OPEN/CLOSE arrays, and the reads of those arrays alone.
int dis_bench(const std::filesystem::path& dir, int ncol, int nrow, int nlay, int repeats) {
  using namespace pel;
  const std::size_t layer = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  auto path = [&](const std::string& name) { return (dir / name).string(); };

  // Surfaces 0 (top) .. nlay, each about 10 below the one above it, varying
  // from cell to cell so no surface is a constant.
  std::string rec(44, '\0');
  const std::int32_t hdr[2] = {ncol, nrow};
  std::memcpy(&rec[32], hdr, 8);
  std::vector<float> surface(layer);
  std::string dis = std::to_string(nlay) + " " + std::to_string(nrow) + " " + std::to_string(ncol) + " 1 4 2\n";
  for (int k = 0; k < nlay; ++k) dis += "0 ";
  dis += "\nCONSTANT 10.0\nCONSTANT 10.0\n";
  std::string arrays;  // the same records, for the reads alone
  for (int k = 0; k <= nlay; ++k) {
    for (std::size_t n = 0; n < layer; ++n)
      surface[n] = 100.0f - 10.0f * static_cast<float>(k) + static_cast<float>((n * 7919u + k) % 1000u) * 1e-3f;
    const std::string file = path("surface" + std::to_string(k) + ".bin");
    write_file(file, rec + std::string(reinterpret_cast<const char*>(surface.data()), layer * sizeof(float)));
    const std::string record = "OPEN/CLOSE " + file + " 1.0 (BINARY) -1\n";
    dis += record;
    arrays += record;
  }
  dis += "1.0 1 1.0 SS\n";
  write_file(path("bench.dis"), dis);
  std::string all_arrays;
  for (int r = 0; r < repeats; ++r) all_arrays += arrays;
  write_file(path("surfaces.txt"), all_arrays);
  surface.clear();
  surface.shrink_to_fit();

  const int kList = 7, kDis = 12, kArrays = 13;
  double best_reads = 1e30, best_dis = 1e30;
  try {
    if (!units().open(kList, path("dis.lst"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit ||
        !units().open(kArrays, path("surfaces.txt"), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit) {
      std::fprintf(stderr, "cannot open the discretization bench files\n");
      return 1;
    }
    units().set_listing_unit(kList);
    // Into a new stack of surfaces each time, cleared as the grid's is.
    for (int r = 0; r < repeats; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<float> a(layer * static_cast<std::size_t>(nlay + 1));
      for (int k = 0; k <= nlay; ++k)
        UREAD2DREAL(std::span<float>(a).subspan(static_cast<std::size_t>(k) * layer, layer), "           BENCH ARRAY",
                    nrow, ncol, 1, kArrays, kList);
      best_reads = std::min(best_reads, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    for (int r = 0; r < repeats; ++r) {
      units().close(kDis);
      if (!units().open(kDis, path("bench.dis"), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit) {
        std::fprintf(stderr, "cannot open %s\n", path("bench.dis").c_str());
        return 1;
      }
      create_shared_modules();
      ModelGlobal& g = gbl();
      g.PKGUNIT = Array<int>::make(kPkgSlots);
      g.PKGUNIT(kDisSlot) = kDis;
      g.LISTUNIT = kList;
      const auto t0 = std::chrono::steady_clock::now();
      SGWF2BAS7ARDIS(kDisSlot, kList);
      best_dis = std::min(best_dis, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (g.NCELLS != ncol * nrow * nlay || !(g.BOTELEV(1, 1, g.NBOTELEV) < g.BOTELEV(1, 1, 0))) {
        std::fprintf(stderr, "the discretization was not read as written\n");
        return 1;
      }
    }
  } catch (const RunStop& s) {
    std::fprintf(stderr, "stopped: %s (see %s)\n", s.message.c_str(), path("dis.lst").c_str());
    return 1;
  }
  units().close_all();
  std::printf("SGWF2BAS7ARDIS, %d x %d x %d = %zu cells (binary surfaces), best of %d reads\n", ncol, nrow, nlay,
              layer * static_cast<std::size_t>(nlay), repeats);
  std::printf("  the %d surfaces read alone %9.1f ms\n", nlay + 1, best_reads * 1e3);
  std::printf("  the whole discretization   %9.1f ms  (%.2f times the reads)\n", best_dis * 1e3,
              best_dis / best_reads);
  return 0;
}

// Times the name-file reader on a name file whose inputs are the array
// files (the look-over of every text input for OPEN/CLOSE lines before
// anything is opened, then the opening), against the bytes of those inputs.
int namefile_bench(const std::filesystem::path& dir, const std::vector<std::string>& inputs, int repeats) {
  using namespace pel;
  std::string nam = "LIST 7 " + (dir / "nam.lst").string() + "\n";
  std::uintmax_t bytes = 0;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    nam += (k == 0 ? "BAS6 8 " + inputs[k] : "DATA " + std::to_string(30 + k) + " " + inputs[k] + " OLD") + "\n";
    bytes += std::filesystem::file_size(inputs[k]);
  }
  const std::string nam_path = (dir / "bench.nam").string();
  write_file(nam_path, nam);
  double best = 1e30;
  try {
    for (int r = 0; r < repeats; ++r) {
      units().close_all();
      if (!units().open(kNameFileUnit, nam_path, FileStatus::Old, FileForm::Formatted, FileAction::Read).unit) {
        std::fprintf(stderr, "cannot open %s\n", nam_path.c_str());
        return 1;
      }
      int list = 0, bas = 0, highest = kNameFileUnit;
      Array<int> pkgunit;
      const auto t0 = std::chrono::steady_clock::now();
      SGWF2BAS7OPEN(kNameFileUnit, list, pkgunit, PKGTYPE, kPkgSlots, "1", bas, highest, "bench");
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  } catch (const RunStop& s) {
    std::fprintf(stderr, "stopped: %s\n", s.message.c_str());
    return 1;
  }
  units().close_all();
  std::printf("SGWF2BAS7OPEN over %zu text inputs (%.1f MB), best of %d: %.1f ms (%.0f MB/s)\n", inputs.size(),
              bytes / 1e6, repeats, best * 1e3, bytes / best / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pel;
  const int ncol = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int nrow = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  if (ncol < 1 || nrow < 1 || repeats < 1) {
    std::fprintf(stderr, "usage: read_bench [ncol nrow repeats]\n");
    return 1;
  }
  const std::size_t n = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);

  // Values like heads or elevations: 0 to 1000 with four decimals.
  std::vector<float> v(n);
  std::uint32_t seed = 12345;
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(std::round((seed >> 8) % 10000000u) / 10000.0);
  }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pelagor-read-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = [&](const char* name) { return (dir / name).string(); };

  // Free form: each row over lines of ten values.
  std::string text;
  text.reserve(n * 10);
  char buf[64];
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      std::snprintf(buf, sizeof buf, "%.4f", v[static_cast<std::size_t>(i) * ncol + j]);
      text += buf;
      text += (j % 10 == 9 || j == ncol - 1) ? '\n' : ' ';
    }
  write_file(path("free.txt"), text);

  // (10F12.4)
  text.clear();
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      std::snprintf(buf, sizeof buf, "%12.4f", v[static_cast<std::size_t>(i) * ncol + j]);
      text += buf;
      if (j % 10 == 9 || j == ncol - 1) text += '\n';
    }
  write_file(path("fixed.txt"), text);

  // (10E15.6)
  text.clear();
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      std::snprintf(buf, sizeof buf, "%15.6E", v[static_cast<std::size_t>(i) * ncol + j]);
      text += buf;
      if (j % 10 == 9 || j == ncol - 1) text += '\n';
    }
  write_file(path("expo.txt"), text);

  // Binary array record: 44-byte header, then the values (little-endian host).
  text.assign(44, '\0');
  const std::int32_t hdr_i[2] = {ncol, nrow};
  std::memcpy(&text[32], hdr_i, 8);
  text.append(reinterpret_cast<const char*>(v.data()), n * sizeof(float));
  write_file(path("array.bin"), text);
  text.clear();
  text.shrink_to_fit();

  std::vector<Form> forms = {
      {"free (FREE)", path("free.txt"), "", 0, 1e-7},
      {"fixed (10F12.4)", path("fixed.txt"), "", 0, 1e-7},
      {"fixed (10E15.6)", path("expo.txt"), "", 0, 1e-6},
      {"binary", path("array.bin"), "", 0, 0.0},
  };
  const char* fmts[] = {"(FREE)", "(10F12.4)", "(10E15.6)", "(BINARY)"};
  std::string control;
  for (std::size_t f = 0; f < forms.size(); ++f) {
    forms[f].record = "OPEN/CLOSE " + forms[f].file + " 1.0 " + fmts[f] + " -1\n";
    forms[f].bytes = std::filesystem::file_size(forms[f].file);
  }
  for (int r = 0; r < repeats; ++r)
    for (const auto& f : forms) control += f.record;
  write_file(path("control.txt"), control);

  const int kIn = 10, kList = 7;
  if (!units().open(kList, path("list.txt"), FileStatus::Replace, FileForm::Formatted, FileAction::Write).unit ||
      !units().open(kIn, path("control.txt"), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit) {
    std::fprintf(stderr, "cannot open the bench files\n");
    return 1;
  }
  units().set_listing_unit(kList);

  std::vector<double> best(forms.size(), 1e30);
  std::vector<float> a(n), first_read;
  int status = 0;
  try {
    for (int r = 0; r < repeats; ++r)
      for (std::size_t f = 0; f < forms.size(); ++f) {
        std::fill(a.begin(), a.end(), -1.0f);
        const auto t0 = std::chrono::steady_clock::now();
        UREAD2DREAL(a, "           BENCH ARRAY", nrow, ncol, 1, kIn, kList);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best[f] = std::min(best[f], s);
        if (f == 0 && r == 0) first_read = a;
        for (std::size_t k = 0; k < n; ++k)
          if (std::fabs(a[k] - v[k]) > forms[f].tolerance * std::max(1.0f, std::fabs(v[k]))) {
            std::fprintf(stderr, "%s: value %zu read as %.7g, written %.7g\n", forms[f].name, k, a[k], v[k]);
            return 1;
          }
      }
  } catch (const RunStop& s) {
    std::fprintf(stderr, "stopped: %s (see %s)\n", s.message.c_str(), path("list.txt").c_str());
    return 1;
  }

  std::printf("UREAD2DREAL, %d x %d reals, best of %d reads\n", ncol, nrow, repeats);
  for (std::size_t f = 0; f < forms.size(); ++f)
    std::printf("  %-16s %10.1f MB/s  (%6.1f MB in %7.1f ms)\n", forms[f].name, forms[f].bytes / best[f] / 1e6,
                forms[f].bytes / 1e6, best[f] * 1e3);
  // The free form again on 1, 2, 4, 8 and all threads (the lines of a large
  // free-form array are converted on the pool's threads).
  {
    const int all = processor_count();
    std::vector<int> counts = {1, 2, 4, 8};
    while (!counts.empty() && counts.back() >= all) counts.pop_back();
    counts.push_back(all);
    std::string control1;
    for (int r = 0; r < repeats * static_cast<int>(counts.size()); ++r) control1 += forms[0].record;
    write_file(path("control1.txt"), control1);
    units().close(kIn);
    if (!units().open(kIn, path("control1.txt"), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit) {
      std::fprintf(stderr, "cannot open the bench files\n");
      return 1;
    }
    std::printf("  free form by threads:");
    double one = 0;
    try {
      for (int nt : counts) {
        ThreadPool::get().resize(nt);
        double b = 1e30;
        for (int r = 0; r < repeats; ++r) {
          std::fill(a.begin(), a.end(), -1.0f);
          const auto t0 = std::chrono::steady_clock::now();
          UREAD2DREAL(a, "           BENCH ARRAY", nrow, ncol, 1, kIn, kList);
          b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
          if (std::memcmp(a.data(), first_read.data(), n * sizeof(float)) != 0) {
            std::fprintf(stderr, "free form on %d threads: not the values of 1 thread\n", nt);
            return 1;
          }
        }
        if (nt == 1) one = b;
        std::printf("  %d: %.1f ms (x%.2f)", nt, b * 1e3, one / b);
      }
    } catch (const RunStop& s) {
      std::fprintf(stderr, "stopped: %s (see %s)\n", s.message.c_str(), path("list.txt").c_str());
      return 1;
    }
    std::printf("\n");
    ThreadPool::get().resize(all);
  }
  units().close_all();
  if (namefile_bench(dir, {forms[0].file, forms[1].file, forms[2].file}, repeats) != 0) status = 1;
  a.clear();
  a.shrink_to_fit();
  v.clear();
  v.shrink_to_fit();

  const int dcol = argc > 4 ? std::atoi(argv[4]) : 2000;
  const int drow = argc > 5 ? std::atoi(argv[5]) : 2000;
  const int dlay = argc > 6 ? std::atoi(argv[6]) : 4;
  if (dcol < 1 || drow < 1 || dlay < 1) {
    std::fprintf(stderr, "usage: read_bench [ncol nrow repeats [dis_ncol dis_nrow dis_nlay]]\n");
    return 1;
  }
  if (dis_bench(dir, dcol, drow, dlay, repeats) != 0) status = 1;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
