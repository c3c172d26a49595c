// Horizontal-flow barriers: input, activation of the barrier parameters and
// the series conductance of every barrier face.
//
// Barrier lists are read as words of 200-character lines; a list may come
// from another unit (EXTERNAL) or a file (OPEN/CLOSE) and carry a scale
// factor (SFAC), as the boundary lists do.  Every barrier is checked against
// the grid and for naming two horizontal neighbours before it is used.
#include "flow/hfb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "basic/global.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

constexpr int kValues = 7;
constexpr const char* kFactorLabel = "BARRIER  LAYER  IROW1  ICOL1  IROW2  ICOL2     FACTOR";
constexpr const char* kHydchrLabel = "BARRIER  LAYER  IROW1  ICOL1  IROW2  ICOL2    HYDCHR";
constexpr const char* kEntryFormat = "1X,I6,2X,I5,1X,4(2X,I5),2X,1P,G11.4";

// The next line of `u` into `line`; the end of the file stops the run.
void next_line(Unit& u, std::string& line) {
  if (!read_line_fixed(u, line))
    stop_input(place_of(u), "a barrier line was expected, but the file ended");
}

// Reads `count` barriers into rows first .. first + count - 1 of HFBLIST.
void SGWF2HFB7LISTREAD(HfbData& h, int count, int first, int in, int iout, std::string_view label, int print) {
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit* src = &input_unit(in, {}, "HFB6 input");
  int srcnum = in;
  bool openclose = false;
  std::string line;
  next_line(*src, line);
  {
    WordReader w(line, in, iout);
    const ValueSource vs = read_value_source(w.next_upper(), w);
    if (vs.kind == ValueSource::Kind::External) {
      src = &external_unit(vs.unit, iout, w.place());
      srcnum = vs.unit;
      if (print == 1) fput(out, "1X,\"Reading list on unit \",I4", vs.unit);
      next_line(*src, line);
    } else if (vs.kind == ValueSource::Kind::OpenClose) {
      if (print == 1)
        fput(out, "1X,/,1X,\"OPENING FILE ON UNIT \",I4,\":\",/,1X,A", kOpenCloseUnit, vs.fname);
      const OpenResult r = units().open(kOpenCloseUnit, vs.fname, FileStatus::Old, FileForm::Formatted, FileAction::Read);
      if (!r.unit)
        stop_with_message_at(out, "CANNOT OPEN BARRIER LIST FILE \"" + vs.fname + "\" (OPEN/CLOSE): " + r.error,
                             w.place());
      src = r.unit;
      srcnum = kOpenCloseUnit;
      openclose = true;
      next_line(*src, line);
    }
  }
  float sfac = 1.0f;
  {
    WordReader w(line, srcnum, iout);
    if (w.next_upper() == "SFAC") {
      sfac = w.next_real();
      if (print == 1) fput(out, "1X,\"LIST SCALING FACTOR= \",1P,G12.5", sfac);
      next_line(*src, line);
    }
  }
  if (print == 1) {
    fput(out, "1X,/,1X,A", label);
    fput(out, "1X,400A", std::string(label.size() + 3, '-'));
  }
  for (int e = 1; e <= count; ++e) {
    if (e > 1) next_line(*src, line);
    WordReader w(line, srcnum, iout);
    const int k = w.next_int();
    const int i1 = w.next_int();
    const int j1 = w.next_int();
    const int i2 = w.next_int();
    const int j2 = w.next_int();
    const float f = w.next_real();
    const float v = f * sfac;
    if (!stays_finite(f, v)) stop_input(w.place(), "the barrier value times SFAC must stay finite", value_text(f));
    float* r = &h.HFBLIST(1, first + e - 1);
    r[0] = static_cast<float>(k);
    r[1] = static_cast<float>(i1);
    r[2] = static_cast<float>(j1);
    r[3] = static_cast<float>(i2);
    r[4] = static_cast<float>(j2);
    r[5] = v;
    r[6] = 0.0f;
    if (print == 1) fput(out, kEntryFormat, e, k, i1, j1, i2, j2, v);
    // The layer, then both rows, then both columns; the message names the
    // barrier's two cells.
    const auto outside = [&](ListAxis axis, int value) {
      stop_list_cell_outside(out, axis, value, e, cell_text(k, i1, j1) + " and " + cell_text(k, i2, j2), w.place(),
                             g.NLAY, g.NROW, g.NCOL);
    };
    if (k < 1 || k > g.NLAY) outside(ListAxis::Layer, k);
    for (const int i : {i1, i2})
      if (i < 1 || i > g.NROW) outside(ListAxis::Row, i);
    for (const int j : {j1, j2})
      if (j < 1 || j > g.NCOL) outside(ListAxis::Column, j);
  }
  if (openclose) units().close(kOpenCloseUnit);
}

// Orders the cells of rows first .. last and checks that each barrier lies
// between two horizontal neighbours; every bad barrier is reported first.
void SGWF2HFB7CK(HfbData& h, int first, int last) {
  Unit& out = grid_listing();
  std::string errors;
  for (int r = first; r <= last; ++r) {
    float* e = &h.HFBLIST(1, r);
    const int i1 = static_cast<int>(e[1]), j1 = static_cast<int>(e[2]);
    const int i2 = static_cast<int>(e[3]), j2 = static_cast<int>(e[4]);
    e[1] = static_cast<float>(std::min(i1, i2));
    e[3] = static_cast<float>(std::max(i1, i2));
    e[2] = static_cast<float>(std::min(j1, j2));
    e[4] = static_cast<float>(std::max(j1, j2));
    const int di = std::abs(i1 - i2), dj = std::abs(j1 - j2);
    if (di <= 1 && dj <= 1 && di != dj) continue;
    errors += fstr("1X,\"ERROR DETECTED IN LOCATION DATA OF BARRIER NO. \",I6", r - first + 1);
  }
  if (!errors.empty()) stop_with_text(out, errors);
}

// Activation of the barrier parameters: their barriers, scaled by the
// parameter value, are appended behind the barriers not defined by
// parameters.
void SGWF2HFB7PARSUB(HfbData& h, int in, int iout) {
  Unit& out = grid_listing();
  const int capacity = h.HFBPARROW - 1;
  UPARDEACTIVATE("HFB");
  if (h.HFBNPAR <= 0) return;
  int nact = 0;
  {
    Unit& u = input_unit(in, {}, "HFB6 input");
    RecordReader r(u, true, "");
    r.read(nact);
    r.finish();
  }
  // The shared activation copies and scales the rows (messages, but no
  // listing: the barriers are listed in their own layout below).
  for (int a = 0; a < nact; ++a) {
    const int before = h.HFBNACT;
    UPARLSTSUB(in, "HFB ", -iout, "HFB", h.HFBLIST, kValues, h.HFBMXROW, kValues, capacity, h.HFBNACT, 6, 6,
               kHydchrLabel, {}, 0);
    if (h.HFBPRINT == 0) continue;
    fput(out, "1X,A", "BARRIER  LAYER  IROW1  ICOL1  IROW2  ICOL2     HYDCHR");
    fput(out, "1X,56(\"-\")");
    for (int to = before + 1; to <= h.HFBNACT; ++to) {
      const float* e = &h.HFBLIST(1, to);
      fput(out, kEntryFormat, to, static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
           static_cast<int>(e[3]), static_cast<int>(e[4]), e[5]);
    }
  }
}

// The face of barrier e: its layer, cells and whether it lies between two
// columns (CONDROW) or two rows (CONDCOL).
struct Face {
  int k, i1, j1, i2, j2;
  bool along_row;
};
Face face_of(const HfbData& h, int b) {
  const float* e = &h.HFBLIST(1, b);
  Face f{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]),
         static_cast<int>(e[4]), false};
  f.along_row = f.i1 == f.i2;
  return f;
}

// Applies barrier b with conductance t per unit width to its face.  A
// face conductance the barrier leaves past the single-precision range (a
// hydraulic characteristic near the end of the range times the width and
// the thickness) stops the run naming the barrier.
void apply(HfbData& h, ModelGlobal& g, int b, const Face& f, float t) {
  float& c = f.along_row ? g.CONDROW(f.j1, f.i1, f.k) : g.CONDCOL(f.j1, f.i1, f.k);
  if (c == 0.0f) return;
  h.HFBLIST(7, b) = c;
  c = hfb_series(c, f.along_row ? g.DELC(f.i1) : g.DELR(f.j1), t);
  if (!std::isfinite(c) && std::isfinite(h.HFBLIST(7, b)))
    stop_input(InputPlace{h.input_file, 0},
               "HFB6: barrier " + std::to_string(b) + " between layer " + std::to_string(f.k) + ", row " +
                   std::to_string(f.i1) + ", column " + std::to_string(f.j1) + " and row " + std::to_string(f.i2) +
                   ", column " + std::to_string(f.j2) +
                   ": the face conductance its hydraulic characteristic HYDCHR gives is not a finite number in "
                   "single precision",
               value_text(h.HFBLIST(6, b)));
}

// Barriers of layers whose face conductances do not depend on head.
void SGWF2HFB7CONFCOND(HfbData& h) {
  ModelGlobal& g = gbl();
  for (int b = 1; b <= h.HFBNACT; ++b) {
    const Face f = face_of(h, b);
    if (g.LAYTHKVAR(f.k) != 0) continue;
    const int top = g.LAYBOTIDX(f.k) - 1, bot = g.LAYBOTIDX(f.k);
    const float thk1 = g.BOTELEV(f.j1, f.i1, top) - g.BOTELEV(f.j1, f.i1, bot);
    const float thk2 = g.BOTELEV(f.j2, f.i2, top) - g.BOTELEV(f.j2, f.i2, bot);
    apply(h, g, b, f, h.HFBLIST(6, b) * 0.5f * (thk1 + thk2));
  }
}

}  // namespace

float hfb_series(float c, float w, float t) {
  if (c == 0.0f) return 0.0f;
  const float d = c + w * t;
  // A barrier of no conductance closes the face.
  if (d == 0.0f) return 0.0f;
  return w * c * t / d;
}

void SGWF2HFB7SAVEPTR(int grid) { HFBDATA.save(grid); }
void SGWF2HFB7SETPTR(int grid) { HFBDATA.restore(grid); }
void GWF2HFB7DEALLOC(int grid) { HFBDATA.release(grid); }

void GWF2HFB7AR(int in, int grid) {
  HfbData& h = HFBDATA.create();
  ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  const int iout = g.LISTUNIT;
  fput(out, "1X,/,1X,\"HFB -- HORIZONTAL-FLOW BARRIER\",\" PACKAGE, ZRK VERSION 1.0.9, 7/01/2014.\",/,"
            "\"   INPUT READ FROM UNIT \",I4",
       in);
  h.input_file = input_unit(in, {}, "HFB6 input").path();
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  WordReader w(line, in, iout);
  h.HFBNPAR = w.next_int();
  const int mxpb = w.next_int();
  h.HFBNNP = w.next_int();
  const InputPlace header = w.place();
  fput(out, "1X,I5,\" PARAMETERS DEFINE A MAXIMUM OF \",I6,\" HORIZONTAL FLOW BARRIERS\"", h.HFBNPAR, mxpb);
  fput(out, "1X,I6,\" HORIZONTAL FLOW BARRIERS NOT DEFINED BY\",\" PARAMETERS\"", h.HFBNNP);
  // Negative counts have no list layout: the barriers would be read past the
  // end of the list.
  if (h.HFBNPAR < 0) stop_input(header, "the number of HFB parameters must be 0 or more", std::to_string(h.HFBNPAR));
  if (mxpb < 0)
    stop_input(header, "the maximum number of barriers defined by parameters must be 0 or more", std::to_string(mxpb));
  if (h.HFBNNP < 0)
    stop_input(header, "the number of barriers not defined by parameters must be 0 or more", std::to_string(h.HFBNNP));
  h.HFBPRINT = 1;
  if (w.next_upper() == "NOPRINT") {
    fput(out, "1X,\"LISTS OF HORIZONTAL FLOW BARRIER CELLS WILL NOT BE PRINTED\"");
    h.HFBPRINT = 0;
  }
  const long long rows = static_cast<long long>(h.HFBNNP) + 2LL * mxpb;
  check_list_size(rows, kValues, header, "the HFB6 list");
  h.HFBPARROW = h.HFBNNP + mxpb + 1;
  h.HFBMXROW = static_cast<int>(rows);
  h.HFBLIST = Array<float>::make(kValues, std::max(h.HFBMXROW, 1));

  if (g.LAYTHKVAR(1) < 0)
    stop_with_text(out, fstr("/,\" ERROR: SELECTED FLOW PACKAGE DOES NOT SUPPORT HFB PACKAGE\",/,"
                             "\" -- STOP EXECUTION (GWF2HFB7AR)\""));
  fput(out, "/,/,1X,I5,\" HFB parameters\"", h.HFBNPAR);

  // Parameter definitions, stored from row HFBPARROW on.
  int next = h.HFBPARROW;
  for (int n = 0; n < h.HFBNPAR; ++n) {
    const int first = next;
    int slot = 0, numinst = 0;
    UPARLSTRP(next, h.HFBMXROW, in, iout, slot, "HFB ", "HFB ", numinst);
    if (numinst > 0) stop_with_text(out, " INSTANCES ARE NOT SUPPORTED FOR HFB\n");
    const int count = next - first;
    SGWF2HFB7LISTREAD(h, count, first, in, iout, kFactorLabel, h.HFBPRINT);
    SGWF2HFB7CK(h, first, first + count - 1);
  }

  h.HFBNACT = 0;
  fput(out, "/,1X,I6,\" BARRIERS NOT DEFINED BY PARAMETERS\"", h.HFBNNP);
  if (h.HFBNNP > 0) {
    SGWF2HFB7LISTREAD(h, h.HFBNNP, 1, in, iout, kHydchrLabel, h.HFBPRINT);
    h.HFBNACT = h.HFBNNP;
    SGWF2HFB7CK(h, 1, h.HFBNNP);
  }
  SGWF2HFB7PARSUB(h, in, iout);
  SGWF2HFB7CONFCOND(h);
  fput(out, "/,1X,I6,\" HFB BARRIERS\"", h.HFBNACT);
  SGWF2HFB7SAVEPTR(grid);
}

void GWF2HFB7FORM(int grid) {
  SGWF2HFB7SETPTR(grid);
  HfbData& h = hfb();
  ModelGlobal& g = gbl();
  for (int b = 1; b <= h.HFBNACT; ++b) {
    const Face f = face_of(h, b);
    if (g.LAYTHKVAR(f.k) <= 0) continue;
    const float c = f.along_row ? g.CONDROW(f.j1, f.i1, f.k) : g.CONDCOL(f.j1, f.i1, f.k);
    if (c == 0.0f) continue;
    const int top = g.LAYBOTIDX(f.k) - 1, bot = g.LAYBOTIDX(f.k);
    auto thickness = [&](int j, int i) {
      const float t = std::min(static_cast<float>(g.HNEW(j, i, f.k)), g.BOTELEV(j, i, top));
      return t - g.BOTELEV(j, i, bot);
    };
    apply(h, g, b, f, h.HFBLIST(6, b) * (thickness(f.j1, f.i1) + thickness(f.j2, f.i2)) * 0.5f);
  }
}

void GWF2HFB7UPWCOND(int grid) {
  SGWF2HFB7SETPTR(grid);
  HfbData& h = hfb();
  ModelGlobal& g = gbl();
  for (int b = 1; b <= h.HFBNACT; ++b) {
    const Face f = face_of(h, b);
    if (g.LAYTHKVAR(f.k) <= 0) continue;
    apply(h, g, b, f, h.HFBLIST(6, b));
  }
}

}  // namespace pel
