// Depth, width and flow of a stream reach for the segment methods that need
// a routine (eight-point section, flow table), the diversion priority rule
// and the smoothing factor that switches leakage off as the depth goes to
// zero.  The short formulas of the other methods are evaluated by their
// callers.  Nothing here keeps state or allocates.
#include <algorithm>
#include <array>
#include <cmath>

#include "basic/global.h"
#include "streams/sfr.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr double kTwoThirds = static_cast<double>(2.0f / 3.0f);

// log10 of y between (x0, y0) and (x1, y1) in logarithms at x; a table whose
// first point holds a value of zero (the reader warns of it) is taken as a
// straight line on that interval, so no logarithm of zero is formed.
double log_line(double x, double x0, double x1, double y0, double y1) {
  if (x > 0.0 && x0 > 0.0 && x1 > 0.0 && y0 > 0.0 && y1 > 0.0 && x1 != x0) {
    const double u = (std::log10(x) - std::log10(x0)) / (std::log10(x1) - std::log10(x0));
    return std::pow(10.0, std::log10(y0) + u * (std::log10(y1) - std::log10(y0)));
  }
  if (x1 == x0) return y1;
  return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

// The segment's table of n points, columns 0 flow, 1 depth, 2 width: at
// value x of column `axis`, the three values; straight through the origin
// below the first point, in logarithms between points and, beyond the
// last, on the line through the two highest.
std::array<double, 3> table_at(int n, int seg, int axis, double x) {
  const float* v = &sfr().SFRQDWTABLE(1, seg);
  auto col = [&](int c, int i) { return static_cast<double>(v[c * n + i - 1]); };
  std::array<double, 3> r{};
  r[static_cast<std::size_t>(axis)] = x;
  if (x <= col(axis, 1)) {
    const double ratio = col(axis, 1) > 0.0 ? x / col(axis, 1) : 0.0;
    for (int c = 0; c < 3; ++c)
      if (c != axis) r[static_cast<std::size_t>(c)] = col(c, 1) * ratio;
    return r;
  }
  int i = 2;
  while (i < n && x > col(axis, i)) ++i;
  for (int c = 0; c < 3; ++c)
    if (c != axis) r[static_cast<std::size_t>(c)] = log_line(x, col(axis, i - 1), col(axis, i), col(c, i - 1), col(c, i));
  return r;
}

}  // namespace

SfrSection SGWF2SFR7XSECFLOW(double h, int seg, double nch, double nbank, double slope) {
  const Sfr& s = sfr();
  const float* x = &s.SFRXSECPTS(1, seg);
  const float* z = x + 8;
  SfrSection r;
  double area = 0.0, per = 0.0;
  const double sq = std::sqrt(std::max(slope, 0.0));
  auto part_flow = [&](double n) {
    if (per > 0.0 && n > 0.0) {
      const double c = static_cast<double>(static_cast<float>(s.SFRMANNCONST / static_cast<float>(n)));
      const double p = static_cast<double>(static_cast<float>(std::pow(area / per, kTwoThirds)));
      r.flow += sq * area * c * p;
    }
    area = 0.0;
    per = 0.0;
  };
  for (int i = 2; i <= 8; ++i) {
    const double xl = x[i - 2], zl = z[i - 2], xr = x[i - 1], zr = z[i - 1];
    double fl = 0.0, fr = 0.0, x0 = xl, z0 = zl, x1 = xr, z1 = zr;
    if (h > zl && h > zr) {
      fl = h - zl;
      fr = h - zr;
    } else if (h > zl) {
      fl = h - zl;
      x1 = xl + (xr - xl) * (h - zl) / (zr - zl);
      z1 = h;
    } else if (h > zr) {
      fr = h - zr;
      x0 = xr - (xr - xl) * (zr - h) / (zr - zl);
      z0 = h;
    }
    if (fl + fr > 0.0) {
      const double l = std::abs(x1 - x0);
      const double wet = static_cast<float>(std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0)));
      r.width += l;
      r.wetper += wet;
      per += wet;
      area += static_cast<float>((fl + fr) / 2.0 * l);
    }
    if (i == 3) part_flow(nbank);
    if (i == 6) part_flow(nch);
    if (i == 8) part_flow(nbank);
  }
  return r;
}

SfrSection SGWF2SFR7XSECDEPTH(double q, double slope, int seg, int reach, double nch, double nbank, int& iter) {
  const Sfr& s = sfr();
  const float* x = &s.SFRXSECPTS(1, seg);
  const float* z = x + 8;
  const double zmin = *std::min_element(z, z + 8);
  auto f = [&](double d) { return q - SGWF2SFR7XSECFLOW(zmin + d, seg, nch, nbank, slope).flow; };
  const double chan = static_cast<float>(s.SFRMANNCONST * (x[5] - x[2]));
  const double fw = chan * std::sqrt(std::max(slope, 0.0));
  double d1 = 0.0;
  if (fw > 0.0 && q > 0.0 && nch > 0.0) d1 = std::pow(nch * q / fw, 0.6);
  if (!(d1 > 0.0) || !std::isfinite(d1)) {
    iter = 0;
    return {};
  }
  double d2 = 1.1 * d1;
  double f1 = f(d1), f2 = f(d2);
  constexpr double kTol = static_cast<double>(1.0e-6f), kFtol = static_cast<double>(1.0e-4f);
  auto split = [](double a, double b) { return a > 2.0 * b || b > 2.0 * a; };
  double d3 = (f1 * f2 < 0.0 && split(d1, d2)) ? 0.5 * (d1 + d2) : d2 - (d2 - d1) * f2 / (f2 - f1);
  double depth = 0.0;
  if (std::abs(d3 - d1) < kTol && std::abs(d3 - d2) < kTol) {
    depth = 0.5 * (d1 + d2);
  } else {
    iter = 1;
    bool last = false;
    while (!last) {
      const bool bracket = f1 * f2 < 0.0;
      if (bracket && split(d1, d2))
        d3 = 0.5 * (d1 + d2);
      else if (f2 != f1)
        d3 = d2 - (d2 - d1) * f2 / (f2 - f1);
      else
        d3 = 0.5 * (d1 + d2);
      // A step that leaves the real numbers keeps the retained estimates.
      if (!std::isfinite(d3)) d3 = 0.5 * (d1 + d2);
      if ((iter > 2 && std::abs(d3 - d1) < kTol) || std::abs(d3 - d2) < kTol || std::abs(f2 - f1) < kFtol)
        last = true;
      const double f3 = f(d3);
      if (bracket) {
        if (f2 * f3 < 0.0) {
          d1 = d3;
          f1 = f3;
        } else {
          d2 = d3;
          f2 = f3;
        }
      } else {
        if (std::abs(f1) > std::abs(f2)) {
          d1 = d2;
          f1 = f2;
        }
        d2 = d3;
        f2 = f3;
      }
      ++iter;
      if (iter > 100) {
        Unit& out = units().listing();
        out.write_line(" ");
        fput(out,
             "\"SECANT METHOD FAILED TO FIND SOLUTION FOR\",\" STREAM SEGMENT \",I5,\" REACH \",I5,"
             "\"ESTIMATED DEPTH IS \",D15.6,\"AND BOUNDS ARE \",2X,D15.6,2X,D15.6",
             seg, reach, d3, d1, d2);
        break;
      }
    }
    depth = d3;
  }
  if (!std::isfinite(depth) || depth < 0.0) depth = std::isfinite(d1) && d1 > 0.0 ? d1 : 0.0;
  SfrSection r = SGWF2SFR7XSECFLOW(zmin + depth, seg, nch, nbank, slope);
  r.depth = depth;
  r.flow = q;
  return r;
}

SfrSection SGWF2SFR7TABFLOW(double d, int n, int seg) {
  const std::array<double, 3> t = table_at(n, seg, 1, d);
  return {t[2], t[0], t[2], d};
}

SfrSection SGWF2SFR7TABDEPTH(double q, int n, int seg) {
  const std::array<double, 3> t = table_at(n, seg, 0, q);
  return {t[2], q, t[2], t[1]};
}

void SGWF2SFR7DIVRULE(int iprior, double avail, double& div) {
  switch (iprior) {
    case 0:
      if (avail < div) div = avail;
      break;
    case -1:
      if (avail < div) div = 0.0;
      break;
    case -2:
      div *= avail;
      break;
    case -3:
      div = avail > div ? avail - div : 0.0;
      break;
    default:
      break;
  }
}

}  // namespace pel
