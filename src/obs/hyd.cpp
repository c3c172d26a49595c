// Hydrographs: reading the points of each part, their values at each step
// and the binary hydrograph file.  Every part reads the whole HYD file again
// for the records of its own package word and appends its accepted points
// behind those already held.
#include "obs/hyd.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "basic/global.h"
#include "basic/namefile.h"
#include "streams/sfr.h"
#include "streams/str.h"
#include "subsidence/ibs.h"
#include "subsidence/sub.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

constexpr std::size_t kHydLine = 80;  // characters of a line that are read
// The line that says a record is dropped, as a list-directed line (one more
// leading blank) or a formatted one.
enum class Ignore { Free, Plain, None };
constexpr std::string_view kIgnored = " Hydrograph Record will be ignored.";

// A segment or reach number read as a real, truncated toward zero; a value
// no reach can have (not finite, beyond the integers) gives -1.
int whole_number(float v) {
  if (!std::isfinite(v) || std::fabs(v) >= 2.0e9f) return -1;
  return static_cast<int>(v);
}


// An integer of width 3 with at least three digits, "***" when it does not fit.
std::string three_digits(int v) { return fstr_field("I3.3", v); }

// The first `n` characters of a word, blank-padded.
std::string head_of(std::string_view w, std::size_t n) { return fixed_width(w.substr(0, std::min(n, w.size())), n); }

Unit& hyd_unit(const Hyd& h) { return input_unit(h.in, {}, "HYD input file"); }

// Rewinds the HYD file and reads its header line again.
void reread_header(Unit& u, std::string& line) {
  u.rewind();
  if (!read_line_fixed(u, line, kHydLine))
    stop_input(place_of(u), "the HYD header line (count, hydrograph unit, dry value) expected", kEndOfFile);
}

// Calls f(words, line) for every non-blank record whose package word is
// `word` (every non-blank record when `word` is empty), in file order.
template <class F>
void for_each_record(const Hyd& h, std::string_view word, F f) {
  Unit& u = hyd_unit(h);
  std::string line;
  reread_header(u, line);
  const int iout = gbl().LISTUNIT;
  while (read_line_fixed(u, line, kHydLine)) {
    if (is_blank(line)) continue;
    WordReader w(line, h.in, iout);
    const std::string pkg(w.next_upper());
    if (word.empty() || pkg == word) f(w, line, pkg);
  }
}

int count_records(const Hyd& h, std::string_view word) {
  int n = 0;
  for_each_record(h, word, [&](WordReader&, std::string&, const std::string&) { ++n; });
  return n;
}

// The items after the package word.
struct Items {
  std::string arr;   // as read, upper-cased
  char intyp = ' ';
  int klay = 0;
  float xl = 0, yl = 0;
  std::string lbl;
};
Items read_items(WordReader& w) {
  Items it;
  it.arr = std::string(w.next_upper());
  const std::string_view t = w.next_upper();
  it.intyp = t.empty() ? ' ' : t[0];
  it.klay = w.next_int();
  it.xl = w.next_real();
  it.yl = w.next_real();
  it.lbl = std::string(w.next());
  return it;
}

// A record reported and dropped: the lines of the message, the 80-character
// record, and (unless `quiet`) the line that says it is ignored.
void drop(Unit& out, std::string_view first, std::string_view second, const std::string& line, Ignore ig) {
  out.write_line(std::string(first) + std::string(second));
  out.write_line(line);
  if (ig == Ignore::Free) out.write_line(" " + std::string(kIgnored));
  if (ig == Ignore::Plain) out.write_line(kIgnored);
}

std::vector<float>& column_of(Hyd& h, int column) { return column == 2 ? h.START : h.VALUES; }

void put_label(Hyd& h, int pos, std::string label) {
  assert(pos >= 1 && pos <= h.capacity);  // the accepted points never exceed the records
  h.LABELS[static_cast<std::size_t>(pos - 1)] = fixed_width(label, 20);
}

// The model layer of each interbed index: IBS the flagged layers in order,
// SUB the layer of each no-delay system.
std::vector<int> interbed_layers(bool sub, std::span<const int> flag) {
  if (sub) return {flag.begin(), flag.end()};
  std::vector<int> v;
  for (std::size_t l = 0; l < flag.size(); ++l)
    if (flag[l] > 0) v.push_back(static_cast<int>(l) + 1);
  return v;
}

bool cell_active(const Array<int>& ib, int j, int i, int k) { return ib(j, i, k) != 0; }
bool four_active(const Array<int>& ib, int j, int i, int k) {
  return ib(j, i, k) != 0 && ib(j + 1, i, k) != 0 && ib(j + 1, i - 1, k) != 0 && ib(j, i - 1, k) != 0;
}
bool point_active(const HydCellPoint& p, int layer) {
  const Array<int>& ib = gbl().IBOUND;
  return p.interp ? four_active(ib, p.j, p.i, layer) : cell_active(ib, p.j, p.i, layer);
}

// Weighted value of a single-precision plane-major array (NCOL, NROW, n) at
// interbed index k: corners of zero weight are not read.
float weighted(std::span<const float> a, const HydCellPoint& p, int k) {
  const ModelGlobal& g = gbl();
  auto at = [&](int j, int i) {
    assert((static_cast<std::size_t>(k) * g.NROW) * g.NCOL <= a.size());  // k is an index of the arrays
    return a[(static_cast<std::size_t>(k - 1) * g.NROW + static_cast<std::size_t>(i - 1)) * g.NCOL +
             static_cast<std::size_t>(j - 1)];
  };
  float v = p.w[0] * at(p.j, p.i);
  if (p.w[1] != 0.0f) v += p.w[1] * at(p.j + 1, p.i);
  if (p.w[2] != 0.0f) v += p.w[2] * at(p.j + 1, p.i - 1);
  if (p.w[3] != 0.0f) v += p.w[3] * at(p.j, p.i - 1);
  return v;
}

// Locates a point of a BAS, IBS or SUB record: true when it lies inside;
// otherwise the coordinates message (and for a C point the ignore line).
// The interbed parts name a bad interpolation type on a "hydrograph record".
bool place_point(Unit& out, const Items& it, const std::string& line, HydCellPoint& p, bool interbed = false) {
  const ModelGlobal& g = gbl();
  const HydLocation loc = SGWF2HYD7LOCATE(it.xl, it.yl);
  if (it.intyp == 'C') {
    if (loc.col < 1 || loc.col > g.NCOL || loc.row < 1 || loc.row > g.NROW) {
      drop(out, " Coordinates of the following record are ", "outside of the model grid:", line, Ignore::Plain);
      return false;
    }
    p.interp = false;
    p.j = loc.col;
    p.i = loc.row;
    p.w = {1.0f, 0.0f, 0.0f, 0.0f};
    return true;
  }
  if (it.intyp == 'I') {
    if (loc.pair_col < 1 || loc.pair_col > g.NCOL - 1 || loc.pair_row < 2 || loc.pair_row > g.NROW) {
      drop(out, " Coordinates of the following record are ", "outside of the model grid:", line, Ignore::None);
      return false;
    }
    p.interp = true;
    p.j = loc.pair_col;
    p.i = loc.pair_row;
    p.w = SGWF2HYD7WEIGHTS(it.xl, it.yl, loc.x1, loc.y1, loc.x2, loc.y2);
    return true;
  }
  drop(out, " Invalid interpolation type was found on the ",
       interbed ? "following hydrograph record:" : "following record:", line, Ignore::Plain);
  return false;
}

std::string cell_label(const Items& it) {
  return head_of(it.arr, 2) + std::string(1, it.intyp) + three_digits(it.klay) + head_of(it.lbl, 14);
}

void echo(Unit& out, std::string_view code, char intyp, int k, float xl, float yl, const std::string& label) {
  fput(out, "1X,A4,1X,A1,I7,1P,2E14.5,2X,A20", fixed_width(code, 4), std::string(1, intyp), k, xl, yl, label);
}

// Value of a BAS point.
float bas_value(const Hyd& h, const HydCellPoint& p) {
  if (!point_active(p, p.k)) return h.DRYVAL;
  const float head = SGWF2HYD7INTERP(p);
  return p.code == "DD" ? p.ref - head : head;
}

// Value of an interbed point.
float interbed_value(const Hyd& h, const HydCellPoint& p, const InterbedArrays& a, const std::vector<int>& layers) {
  if (p.code == "SB") {
    // the compaction of every interbed in model layers 1 .. KLAY (k)
    float v = 0.0f;
    for (std::size_t s = 0; s < layers.size(); ++s)
      if (layers[s] >= 1 && layers[s] <= p.k) v += weighted(a.compact, p, static_cast<int>(s) + 1);
    return v;
  }
  if (p.test && !point_active(p, p.test_layer)) return h.DRYVAL;
  return weighted(p.code == "HC" ? a.crit : a.compact, p, p.k);
}

// ---- the interbed parts ----------------------------------------------------------------

// The arrays the interbed package of `grid` lends (none when the grid has
// no such package).
InterbedArrays lent_arrays(bool sub, int grid) {
  if (sub) {
    const Sub* s = SUBDATA.record(grid);
    return s ? s->hyd_view : InterbedArrays{};
  }
  const Ibs* s = IBSDATA.record(grid);
  return s ? s->hyd_view : InterbedArrays{};
}

void interbed_ar(int in, int grid, bool sub) {
  (void)in;
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  const char* word = sub ? "SUB" : "IBS";
  std::vector<HydCellPoint>& table = sub ? h.SUB : h.IBS;
  const InterbedArrays a = lent_arrays(sub, grid);
  Unit& out = grid_listing();
  const int records = count_records(h, word);
  table.clear();
  if (records == 0) {
    out.write_line(std::string(" NO HYDROGRAPHS FOR ") + word + " PACKAGE");
    SGWF2HYD7SAVEPTR(grid);
    return;
  }
  table.reserve(static_cast<std::size_t>(records));
  const ModelGlobal& g = gbl();
  std::vector<int>& layers = sub ? h.SUBLAYER : h.IBSLAYER;
  layers = interbed_layers(sub, a.layer_flag);
  for_each_record(h, word, [&](WordReader& w, std::string& line, const std::string&) {
    const Items it = read_items(w);
    HydCellPoint p;
    p.code = it.arr.substr(0, std::min<std::size_t>(2, it.arr.size()));
    if (p.code != "HC" && p.code != "CP" && p.code != "SB") {
      drop(out, " Invalid array type was found on the following", " record:", line, Ignore::Free);
      return;
    }
    p.test = p.code != "SB";
    p.test_layer = it.klay;
    if (p.test) {
      // KLAY is a model layer: the interbed layer (or first no-delay
      // system) of that layer; a layer without one is dropped
      p.k = hyd_interbed_index(sub, false, it.klay, a.layer_flag);
      echo(out, p.code, it.intyp, p.k, it.xl, it.yl, cell_label(it));
      if (it.klay < 1 || it.klay > g.NLAY || p.k < 1 || p.k > static_cast<int>(layers.size())) {
        drop(out, input_message(w.place(), std::string(word) + " hydrograph: model layer " +
                                               std::to_string(it.klay) + " has no interbeds (layers 1 to " +
                                               std::to_string(g.NLAY) + ")"),
             "", line, Ignore::Plain);
        return;
      }
    } else {
      // the echo shows how many interbeds the sum takes
      echo(out, p.code, it.intyp, hyd_interbed_index(sub, true, it.klay, a.layer_flag), it.xl, it.yl,
           cell_label(it));
      if (it.klay > g.NLAY) {
        drop(out, input_message(w.place(), std::string(word) + " subsidence hydrograph: KLAY must be at most NLAY (" +
                                               std::to_string(g.NLAY) + ")",
                                std::to_string(it.klay)),
             "", line, Ignore::Plain);
        return;
      }
      p.k = std::max(it.klay, 0);  // the sum runs over interbeds in layers 1 .. KLAY
    }
    if (!place_point(out, it, line, p, true)) return;
    table.push_back(p);
    put_label(h, h.NPOINT + static_cast<int>(table.size()), cell_label(it));
  });
  const int n = static_cast<int>(table.size());
  if (n > 0)
    fput(out, "\" A total of \",I3,\" points have been added \",A", n,
         std::string("for the hydrographs of ") + word + " arrays.");
  SGWF2HYD7SAVEPTR(grid);
  for (int p = 0; p < n; ++p)
    h.START[static_cast<std::size_t>(h.NPOINT + p)] = interbed_value(h, table[static_cast<std::size_t>(p)], a, layers);
  h.NPOINT += n;
}

void interbed_se(int column, int grid, bool sub) {
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  const std::vector<HydCellPoint>& table = sub ? h.SUB : h.IBS;
  const InterbedArrays a = lent_arrays(sub, grid);
  const std::vector<int>& layers = sub ? h.SUBLAYER : h.IBSLAYER;
  std::vector<float>& v = column_of(h, column);
  for (std::size_t p = 0; p < table.size(); ++p)
    v[static_cast<std::size_t>(h.NPOINT) + p] = interbed_value(h, table[p], a, layers);
  h.NPOINT += static_cast<int>(table.size());
}

// ---- the stream parts --------------------------------------------------------------------

struct StreamAccess {
  const char* word;          // "STR", "SFR"
  const char* invalid;       // the invalid-array message
  const char* total;         // the end of the total line
  int (*nreach)();
  bool (*matches)(int r, int seg, int reach);
  float (*value)(int r, int row);  // rows as the reach tables number them: 2/15 stage, 9, 10, 11
  int stage_row;
  void (*cell)(int r, int& k, int& i, int& j);
};

int str_nreach() { return STRDATA.active() ? STRNREACH() : 0; }
bool str_matches(int r, int seg, int reach) {
  const float* e = STRDATA->reach(r);
  return static_cast<int>(e[kStrSeg]) == seg && static_cast<int>(e[kStrReach]) == reach;
}
float str_value(int r, int row) {
  const Str& s = *STRDATA;
  switch (row) {
    case 2: return s.reach(r)[kStrStage];
    case 9: return s.trailing(r, kStrQout);
    case 10: return s.trailing(r, kStrQin);
    default: return s.trailing(r, kStrLeak);
  }
}
void str_cell(int r, int& k, int& i, int& j) {
  const float* e = STRDATA->reach(r);
  k = static_cast<int>(e[kStrLayer]);
  i = static_cast<int>(e[kStrRow]);
  j = static_cast<int>(e[kStrCol]);
}

int sfr_nreach() { return SFRDATA.active() ? sfr().NSTRM : 0; }
bool sfr_matches(int r, int seg, int reach) {
  const Sfr& s = sfr();
  return s.SFRREACHIDX(4, r) == seg && s.SFRREACHIDX(5, r) == reach;
}
float sfr_value(int r, int row) { return sfr().SFRREACHVAL(row, r); }
void sfr_cell(int r, int& k, int& i, int& j) {
  const Sfr& s = sfr();
  k = s.SFRREACHIDX(1, r);
  i = s.SFRREACHIDX(2, r);
  j = s.SFRREACHIDX(3, r);
}

const StreamAccess kStr{"STR", " Invalid streamflow array was found on the following", "for STR arrays.",
                        str_nreach, str_matches, str_value, 2, str_cell};
const StreamAccess kSfr{"SFR", " Invalid SFR array was found on the following", "for SFR arrays.",
                        sfr_nreach, sfr_matches, sfr_value, 15, sfr_cell};

float stream_value(const Hyd& h, const HydStreamPoint& p, const StreamAccess& a) {
  const int r = p.reach;
  // a later period may hold fewer reaches than the one the point was found in
  if (r < 1 || r > a.nreach()) return h.DRYVAL;
  if (p.code == "ST") return a.value(r, a.stage_row);
  if (p.code == "SO") return a.value(r, 9);
  if (p.code == "SI") return a.value(r, 10);
  int k = 0, i = 0, j = 0;
  a.cell(r, k, i, j);
  const ModelGlobal& g = gbl();
  if (k < 1 || k > g.NLAY || i < 1 || i > g.NROW || j < 1 || j > g.NCOL || g.IBOUND(j, i, k) == 0) return h.DRYVAL;
  return a.value(r, 11);
}

void stream_ar(int grid, bool sfr_part) {
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  const StreamAccess& a = sfr_part ? kSfr : kStr;
  (sfr_part ? h.NSFR : h.NSTR) = count_records(h, a.word);
  (sfr_part ? h.SFR : h.STR).clear();
  SGWF2HYD7SAVEPTR(grid);
}

void stream_rp(int KPER, int grid, bool sfr_part) {
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  const StreamAccess& a = sfr_part ? kSfr : kStr;
  int& count = sfr_part ? h.NSFR : h.NSTR;
  std::vector<HydStreamPoint>& table = sfr_part ? h.SFR : h.STR;
  Unit& out = grid_listing();
  const int nreach = a.nreach();
  if (nreach < 1) {
    out.write_line(" No Active Streams in this Model");
    out.write_line(" Stream hydrograph records will be ignored.");
    count = 0;
    table.clear();
    return;
  }
  if (KPER != 1) return;
  table.clear();
  for_each_record(h, a.word, [&](WordReader& w, std::string& line, const std::string&) {
    const Items it = read_items(w);
    HydStreamPoint p;
    p.code = head_of(it.arr, 4);
    const int seg = whole_number(it.xl), reach = whole_number(it.yl);
    const std::string label = head_of(it.arr, 2) + three_digits(seg) + three_digits(reach) + head_of(it.lbl, 12);
    p.code = std::string(rtrim(p.code));
    if (p.code != "ST" && p.code != "SO" && p.code != "SI" && p.code != "SA") {
      drop(out, a.invalid, " record:", line, Ignore::Free);
      return;
    }
    int r = 0;
    for (int n = 1; n <= nreach && r == 0; ++n)
      if (a.matches(n, seg, reach)) r = n;
    if (r == 0) {
      out.write_line("  Hydrograph specified for non-existent stream reach");
      out.write_line(kIgnored);
      return;
    }
    if (it.intyp != 'C') {
      drop(out, " Invalid interpolation type was found on the ", "following record:", line, Ignore::Plain);
      return;
    }
    p.reach = r;
    table.push_back(p);
    put_label(h, h.NPOINT + static_cast<int>(table.size()), label);
  });
  count = static_cast<int>(table.size());
  fput(out, "\" A total of \",I3,\" hydrographs have been added \",A", count, std::string(a.total));
  for (int p = 0; p < count; ++p)
    h.START[static_cast<std::size_t>(h.NPOINT + p)] = stream_value(h, table[static_cast<std::size_t>(p)], a);
  h.NPOINT += count;
}

void stream_se(int column, int grid, bool sfr_part) {
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  const StreamAccess& a = sfr_part ? kSfr : kStr;
  const int count = sfr_part ? h.NSFR : h.NSTR;
  const std::vector<HydStreamPoint>& table = sfr_part ? h.SFR : h.STR;
  std::vector<float>& v = column_of(h, column);
  const int n = std::min(count, static_cast<int>(table.size()));  // before period 1 no point is placed
  for (int p = 0; p < n; ++p)
    v[static_cast<std::size_t>(h.NPOINT + p)] = stream_value(h, table[static_cast<std::size_t>(p)], a);
  h.NPOINT += n;
}

// Records of a part whose package this run does not have are reported and
// dropped (they still count toward the capacity).
void report_parts_without_package(const Hyd& h, Unit& out) {
  struct Part {
    const char* word;
    int slot;
    const char* package;
  };
  const Part parts[] = {{"IBS", pkg::IBS, "interbed-storage package (IBS)"},
                        {"SUB", pkg::SUB, "subsidence package (SUB)"},
                        {"STR", pkg::STR, "stream package (STR)"},
                        {"SFR", pkg::SFR, "streamflow-routing package (SFR)"}};
  const ModelGlobal& g = gbl();
  for_each_record(h, "", [&](WordReader& w, std::string& line, const std::string& word) {
    for (const Part& p : parts) {
      if (word != p.word || g.PKGUNIT(p.slot) > 0) continue;
      drop(out, input_message(w.place(), std::string(p.word) + " hydrograph record without the " + p.package +
                                             " in this run"),
           "", line, Ignore::Plain);
    }
  });
}

}  // namespace


int hyd_interbed_index(bool sub, bool subsidence, int klay, std::span<const int> layer_flag) {
  const std::vector<int> layers = interbed_layers(sub, layer_flag);
  int count = 0;
  for (std::size_t s = 0; s < layers.size(); ++s) {
    if (!subsidence && layers[s] == klay) return static_cast<int>(s) + 1;
    if (subsidence && layers[s] >= 1 && layers[s] <= klay) ++count;
  }
  return count;
}

HydLocation SGWF2HYD7LOCATE(float x, float y) {
  const ModelGlobal& g = gbl();
  HydLocation L;
  if (!std::isfinite(x) || !std::isfinite(y)) return L;  // no cell: outside for both tests
  // x: along the rows from the outer edge of column 1
  {
    const int n = g.NCOL;
    std::vector<float> S(static_cast<std::size_t>(n) + 1, 0.0f), c(static_cast<std::size_t>(n) + 2, 0.0f);
    for (int j = 1; j <= n; ++j) {
      S[j] = S[j - 1] + g.DELR(j);
      c[j] = S[j - 1] + g.DELR(j) / 2.0f;
    }
    c[n + 1] = S[n];
    if (x < 0.0f) {
      L.col = L.pair_col = 0;
    } else if (x > S[n]) {
      L.col = L.pair_col = n + 1;
    } else {
      int j = 1;
      while (j < n && x > S[j]) ++j;
      L.col = j;
      if (x < c[j]) {
        L.pair_col = j - 1;
        L.x1 = c[j - 1];
        L.x2 = c[j];
      } else {
        L.pair_col = j;
        L.x1 = c[j];
        L.x2 = c[j + 1];
      }
    }
  }
  // y: along the columns from the outer edge of row NROW
  {
    const int n = g.NROW;
    std::vector<float> T(static_cast<std::size_t>(n) + 2, 0.0f), d(static_cast<std::size_t>(n) + 2, 0.0f);
    for (int i = n; i >= 1; --i) {
      T[i] = T[i + 1] + g.DELC(i);
      d[i] = T[i + 1] + g.DELC(i) / 2.0f;
    }
    d[0] = T[1];
    if (y < 0.0f) {
      L.row = L.pair_row = n + 1;
    } else if (y > T[1]) {
      L.col = L.pair_col = 0;  // outside: both inside tests fail
      L.row = L.pair_row = 0;
    } else {
      int i = n;
      while (i > 1 && y > T[i]) --i;
      L.row = i;
      if (y < d[i]) {
        L.pair_row = i + 1;
        L.y1 = i + 1 <= n ? d[i + 1] : 0.0f;
        L.y2 = d[i];
      } else {
        L.pair_row = i;
        L.y1 = d[i];
        L.y2 = d[i - 1];
      }
    }
  }
  return L;
}

std::array<float, 4> SGWF2HYD7WEIGHTS(float x, float y, float x1, float y1, float x2, float y2) {
  // the centres of an inside pair are apart (DELR and DELC are positive)
  const float a = x2 != x1 ? (x - x1) / (x2 - x1) : 0.0f;
  const float b = y2 != y1 ? (y - y1) / (y2 - y1) : 0.0f;
  return {1.0f - a - b + a * b, a - a * b, a * b, b - a * b};
}

float SGWF2HYD7INTERP(const HydCellPoint& p) {
  const Array<double>& h = gbl().HNEW;
  double v = static_cast<double>(p.w[0]) * h(p.j, p.i, p.k);
  if (p.w[1] > 0.0f) v += static_cast<double>(p.w[1]) * h(p.j + 1, p.i, p.k);
  if (p.w[2] > 0.0f) v += static_cast<double>(p.w[2]) * h(p.j + 1, p.i - 1, p.k);
  if (p.w[3] > 0.0f) v += static_cast<double>(p.w[3]) * h(p.j, p.i - 1, p.k);
  return static_cast<float>(v);
}

void SGWF2HYD7SAVEPTR(int grid) { HYDDATA.save(grid); }
void SGWF2HYD7SETPTR(int grid) { HYDDATA.restore(grid); }

void GWF2HYD7AR(int in, int grid) {
  Hyd& h = HYDDATA.create();
  h.in = in;
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  out.write_line("");
  out.write_line(" HYD -- HYDROGRAPH DATA FOR BAS PACKAGE, VERSION 7, 07/14/2006");
  fput(out, "1X,\"        INPUT READ FROM UNIT\",I3", in);

  Unit& u = hyd_unit(h);
  std::string line;
  reread_header(u, line);
  {
    WordReader w(line, in, g.LISTUNIT);
    (void)w.next_int();  // a count the records replace
    h.SAVEUNIT = w.next_int();
    h.DRYVAL = w.next_real();
    check_data_unit(h.SAVEUNIT, w.place(), "the hydrograph file's unit must be a writable DATA(BINARY) file", true,
                    UnitUse::Output);
  }
  fput(out, "1X,\"HYDROGRAPH VALUES WILL BE SAVED ON UNIT:\",I4", h.SAVEUNIT);
  fput(out, "1X,\"HYDROGRAPH VALUES AT DRY CELLS WILL BE:\",1PG14.5", h.DRYVAL);

  int records = 0, bas_records = 0;
  for_each_record(h, "", [&](WordReader&, std::string&, const std::string& word) {
    ++records;
    if (word == "BAS") ++bas_records;
  });
  h.capacity = std::max(records, 1);
  h.VALUES.assign(static_cast<std::size_t>(h.capacity), 0.0f);
  h.START.assign(static_cast<std::size_t>(h.capacity), 0.0f);
  h.LABELS.assign(static_cast<std::size_t>(h.capacity), std::string(20, ' '));
  if (records > 0) {
    out.write_line(" ");
    out.write_line(" ARR INTYP  KLAY     XL            YL         HYDLBL");
    out.write_line(" " + std::string(64, '-'));
  }
  if (bas_records == 0) {
    out.write_line(" NO HYDROGRAPHS FOR BAS PACKAGE");
  } else {
    h.BAS.reserve(static_cast<std::size_t>(bas_records));
    for_each_record(h, "BAS", [&](WordReader& w, std::string& line, const std::string&) {
      const Items it = read_items(w);
      HydCellPoint p;
      p.code = std::string(rtrim(head_of(it.arr, 4)));
      const std::string label = cell_label(it);
      echo(out, head_of(it.arr, 4), it.intyp, it.klay, it.xl, it.yl, label);
      if (it.arr != "HD" && it.arr != "DD") {
        drop(out, " Invalid array type was found on the following", " record:", line, Ignore::Free);
        return;
      }
      if (it.klay < 1 || it.klay > g.NLAY) {
        drop(out, input_message(w.place(), "the layer KLAY of a BAS hydrograph must be from 1 to " +
                                               std::to_string(g.NLAY),
                                std::to_string(it.klay)),
             "", line, Ignore::Plain);
        return;
      }
      p.k = it.klay;
      if (!place_point(out, it, line, p)) return;
      if (p.code == "DD") {
        const Array<float>& s = g.STRT;
        float ref = p.w[0] * s(p.j, p.i, p.k);
        if (p.interp) ref += p.w[1] * s(p.j + 1, p.i, p.k) + p.w[2] * s(p.j + 1, p.i - 1, p.k) +
                             p.w[3] * s(p.j, p.i - 1, p.k);
        p.ref = ref;
      }
      h.BAS.push_back(p);
      put_label(h, static_cast<int>(h.BAS.size()), label);
    });
  }
  h.NPOINT = static_cast<int>(h.BAS.size());
  report_parts_without_package(h, out);
  SGWF2HYD7SAVEPTR(grid);
  if (!h.BAS.empty()) GWF2HYD7SE(2, grid);
}

void GWF2HYD7IBSAR(int in, int grid) { interbed_ar(in, grid, false); }
void GWF2HYD7SUBAR(int in, int grid) { interbed_ar(in, grid, true); }
void GWF2HYD7STRAR(int, int grid) { stream_ar(grid, false); }
void GWF2HYD7SFRAR(int, int grid) { stream_ar(grid, true); }
void GWF2HYD7STRRP(int, int KPER, int grid) { stream_rp(KPER, grid, false); }
void GWF2HYD7SFRRP(int, int KPER, int grid) { stream_rp(KPER, grid, true); }

void GWF2HYD7SE(int column, int grid) {
  SGWF2HYD7SETPTR(grid);
  Hyd& h = hyd();
  std::vector<float>& v = column_of(h, column);
  for (std::size_t n = 0; n < h.BAS.size(); ++n) v[n] = bas_value(h, h.BAS[n]);
  h.NPOINT = static_cast<int>(h.BAS.size());
}
void GWF2HYD7IBSSE(int column, int grid) { interbed_se(column, grid, false); }
void GWF2HYD7SUBSE(int column, int grid) { interbed_se(column, grid, true); }
void GWF2HYD7STRSE(int column, int grid) { stream_se(column, grid, false); }
void GWF2HYD7SFRSE(int column, int grid) { stream_se(column, grid, true); }

void GWF2HYD7OUT(int KSTP, int KPER, int grid) {
  SGWF2HYD7SETPTR(grid);
  const Hyd& h = hyd();
  const int n = h.NPOINT;
  if (n < 1) return;
  Unit* f = units().get(h.SAVEUNIT);
  assert(f);  // checked at input
  if (KPER == 1 && KSTP == 1) {
    fput(grid_listing(), "1X,\"A TOTAL OF \",I3,\" HYDROGRAPH POINTS HAVE BEEN \",\"PREPARED.\"", n);
    f->write_i4(n);
    f->write_i4(gbl().TIMEUNIT);
    f->write_text("TIME", 4);
    for (int p = 0; p < n; ++p) f->write_text(h.LABELS[static_cast<std::size_t>(p)], 20);
    f->write_r4(0.0f);
    for (int p = 0; p < n; ++p) f->write_r4(h.START[static_cast<std::size_t>(p)]);
  }
  f->write_r4(bas().TOTIM);
  for (int p = 0; p < n; ++p) f->write_r4(h.VALUES[static_cast<std::size_t>(p)]);
}

void GWF2HYD7DEALLOC(int grid) { HYDDATA.release(grid); }

}  // namespace pel
