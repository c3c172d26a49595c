// Unsaturated-zone flow, stress-period input: the infiltration rate (capped
// at the saturated vertical conductivity, the excess kept as runoff), the
// potential evapotranspiration rate, the extinction depth and the extinction
// water content, each new array checked against the cell properties; cells
// whose land-surface layer is inactive switched off; and the set-up of the
// wave profiles in the first period (and in the second after a steady
// first period).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>

#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/uzf.h"
#include "streams/uzf_wave.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// An extinction depth under this bound counts as zero in read_extinction_depth.
constexpr float kTiny = 1.0e-15f;
constexpr float kThinProfile = 1.0e-5f;  // water content above THTR below which a profile holds no water

// The reuse flag that starts each group: the first value of a line.
int read_flag(Unit& u) {
  RecordReader r(u, true, "");
  int flag = 0;
  r.read(flag);
  r.finish();
  return flag;
}

// Reads one rate per cell and then corrects the array in place. Negative rates become zero with a
// message, while rates above UZFVKSAT are capped without one. The cap matters later:
// set_up_profiles turns the rate into a water content through bc_theta, and a rate no larger than
// UZFVKSAT gives a content no larger than THTS.
void read_infiltration(Uzf& z, int in, int sfr_unit, Unit& out) {
  const ModelGlobal& g = gbl();
  uzf_read_real(z.UZFINFILT, " AREAL INFILTRATION RATE", in);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      if (z.UZFBOUND(j, i) == 0) continue;
      float& rate = z.UZFINFILT(j, i);
      if (rate < 0.0f) {
        fput(out,
             R"(1X,/,'INFILTRATION RATE FOR CELL AT ROW ',I5,', COLUMN ',I5,' IS LESS THAN ZERO ','ZERO-- SETTING RATE TO ZERO ')",
             i, j);
        rate = 0.0f;
      } else if (rate > z.UZFVKSAT(j, i)) {
        // The excess must be worked out before the next line overwrites the rate. It is a volume
        // per time: a rate of 0.5 over a conductivity of 0.2 in a 10 by 10 cell leaves 30 as
        // excess and 0.2 as the rate.
        z.UZEXCESSINF(j, i) = (rate - z.UZFVKSAT(j, i)) * g.DELC(i) * g.DELR(j);
        rate = z.UZFVKSAT(j, i);
      }
    }
  // The copy comes after the loop so that SFRUZFINF receives the corrected rates. The size test
  // keeps the flat copy within the target array. When the period reuses the old rates this
  // function is not called, and the earlier copy stands.
  if (sfr_unit > 0 && SFRDATA.active() && sfr().SFRUZFINF.size() == z.UZFINFILT.size())
    std::copy(z.UZFINFILT.flat().begin(), z.UZFINFILT.flat().end(), sfr().SFRUZFINF.flat().begin());
}

void read_pet(Uzf& z, int in, Unit& out) {
  const ModelGlobal& g = gbl();
  uzf_read_real(z.UZFPET, "                 ET RATE", in);
  z.UZETVOL.fill(0.0f);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      float& rate = z.UZFPET(j, i);
      if (z.UZFBOUND(j, i) == 0) {
        // A positive rate on a cell that is switched off becomes zero without a message.
        rate = std::min(0.0f, rate);
      } else if (rate < 0.0f) {
        fput(out,
             R"(1X,/,'POTENTIAL ET RATE FOR CELL AT ROW ',I5,', COLUMN ',I5,' IS LESS THAN ZERO ','ZERO-- SETTING RATE TO ZERO ')",
             i, j);
        rate = 0.0f;
      }
    }
}

void read_extinction_depth(Uzf& z, int in, Unit& out) {
  const ModelGlobal& g = gbl();
  uzf_read_real(z.UZFEXTDP, "     ET EXTINCTION DEPTH", in);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      float& depth = z.UZFEXTDP(j, i);
      const int b = z.UZFBOUND(j, i);
      if (b == 0) {
        depth = std::min(0.0f, depth);
        continue;
      }
      if (depth < kTiny) {
        fput(out,
             R"(1X,/,'ROOTING DEPTH FOR CELL AT ROW ',I5,', COLUMN ',I5,' IS LESS THAN OR EQUAL TO ','ZERO-- SETTING DEPTH TO ZERO ')",
             i, j);
        depth = 0.0f;
      }
      // No deeper than 90% of the thickness from land surface to the bottom
      // of the receiving layer.  Under NUZTOP 1 or 2 only a positive bound
      // names that layer: a cell of a negative bound keeps its depth.
      const int kl = z.NUZTOP != 3 && b < 0 ? 0 : uzf_receiving_layer(z, j, i);
      // With no active receiving layer there is no thickness to limit the depth by.
      if (kl == 0) continue;
      const int L = std::abs(b);
      // The index one before the bottom of layer L is that layer's top. Under NUZTOP 3 the
      // receiving layer kl can lie below L, so the thickness may span several layers. With a top
      // of 100 and a bottom of 90, a depth of 12 is cut to 9.
      const float d =
          0.9f * (g.BOTELEV(j, i, g.LAYBOTIDX(L) - 1) - g.BOTELEV(j, i, g.LAYBOTIDX(kl)));
      if (d < depth) {
        depth = d;
        fput(out,
             R"('***WARNING*** ET EXTINCTION DEPTH IS BELOW LAYER BOTTOM',/,'RESETTING DEPTH TO 90% OF CELL THICKNESS FOR ROW ',I7,' COLUMN ',I7)",
             i, j);
      }
    }
}

void read_extinction_water_content(Uzf& z, int in, bool steady, Unit& out) {
  const ModelGlobal& g = gbl();
  // Remembers where each value stood in the input, so that the messages below can point to it.
  ValuePlaces places;
  UREAD2DREAL(z.EXTWC.flat(), "EXTINCTION WATER CONTENT", z.UZPROPNROW, z.UZPROPNCOL, 0, in, g.LISTUNIT, &places);
  // This check has to come first: a NaN makes the comparisons further down false and would pass
  // through them unnoticed.
  for (std::size_t n = 0; n < z.EXTWC.size(); ++n)
    if (!std::isfinite(z.EXTWC[n]))
      stop_input(places.at(n), "UZF: every EXTINCTION WATER CONTENT must be a finite number", value_text(z.EXTWC[n]));
  for (int i = 1; i <= z.UZPROPNROW; ++i)
    for (int j = 1; j <= z.UZPROPNCOL; ++j) {
      float& wc = z.EXTWC(j, i);
      // Negative bounds are left out here as well, whereas the ET rate and depth checks skip only
      // a bound of zero.
      if (z.UZFBOUND(j, i) < 1) {
        wc = std::min(0.0f, wc);
        continue;
      }
      const float thtr = z.THTR(j, i);
      if (steady) {
        if (wc < thtr + 1.0e-9f) {
          wc = thtr + 1.0e-9f;
          fput(out,
               R"(1X,/,'EXTINCTION WATER CONTENT FOR ','CELL AT ROW ',I5,', COLUMN ',I5,' IS LESS THAN RESIDUAL WATER CONTENT','-- SETTING EXTINCTION WATER ','CONTENT EQUAL TO RESIDUAL WATER ','CONTENT')",
               i, j);
        }
      } else if (wc < thtr) {
        // Below THTR no water is left for the unsaturated zone to give up.
        const std::size_t n = static_cast<std::size_t>(i - 1) * z.UZPROPNCOL + static_cast<std::size_t>(j - 1);
        // The message is built before wc is raised, so it quotes the value as it was read.
        fput(out, "1X,/,1X,A",
             "***WARNING*** " +
                 input_message(places.at(n),
                               "UZF: the extinction water content of cell (row " + std::to_string(i) + ", column " +
                                   std::to_string(j) + ") is below the residual water content " + value_text(thtr) +
                                   " and is raised to it",
                               value_text(wc)));
        wc = thtr;
      }
    }
}

// ---- profile set-up ------------------------------------------------------------------------

// mode 1: period 1; mode 2: a transient period 2 after a steady period 1.
void set_up_profiles(Uzf& z, int mode, bool steady) {
  const ModelGlobal& g = gbl();
  // Number of the cell's wave column: the count of positive bounds met so far in UZCELLROWCOL
  // order. It goes up before the receiving-layer test, so a cell without such a layer still uses
  // up its number and the cells after it keep theirs.
  int c = 0;
  for (int n = 1; n <= z.NCOLROW; ++n) {
    const int i = z.UZCELLROWCOL(1, n), j = z.UZCELLROWCOL(2, n);
    const int b = z.UZFBOUND(j, i);
    if (b <= 0) continue;
    ++c;
    const int kl = uzf_receiving_layer(z, j, i);
    if (kl == 0) continue;
    const double wt = g.HNEW(j, i, kl);
    // Stored even when IUZFOPT is zero or less, a case that needs the water table but no waves.
    z.UZWTELEV(j, i) = wt;
    if (z.IUZFOPT <= 0) continue;
    assert(c <= z.NUZCELLS);
    const double area = static_cast<double>(g.DELC(i)) * g.DELR(j);
    const float datum = g.BOTELEV(j, i, b - 1) - 0.5f * z.UZSURFDEPTH;
    const uzf::Soil soil{z.THTR(j, i), z.THTS(j, i), z.UZFVKSAT(j, i), z.EPS(j, i)};
    const double thtr = soil.thtr;
    const double thti = z.THTI(j, i);
    const double infilt = z.UZFINFILT(j, i);
    // Every slot starts at the residual content; the branches below then describe the whole
    // profile by its bottom wave alone, in slot 1.
    std::span<double> theta = wave_column(z.UZWVTHETA, c);
    std::fill(theta.begin(), theta.end(), thtr);
    double& depth = z.UZWVDEPTH(1, c);
    double& flux = z.UZWVFLUX(1, c);
    double& speed = z.UZWVSPEED(1, c);
    double& stor = z.UZSTORVOL(j, i);
    double& last = z.UZLASTINF(j, i);
    // Lets THTI set the content in the steady and the mode 2 branches. A transient first period
    // starts from THTI whatever this flag says.
    const bool with_thti = z.SPECTHTIFLAG >= 1;
    // Leaves depth and theta alone, so a dry profile still keeps its thickness.
    auto empty = [&] { stor = flux = speed = last = 0.0; };
    // The water table stands at or above the datum, so there is no unsaturated thickness and the
    // wave gets zero depth.
    if (datum <= wt) {
      depth = speed = 0.0;
      theta[0] = thtr;
      stor = 0.0;
      if (mode == 1) {
        last = infilt;
        flux = steady ? infilt : 0.0;
      } else {
        flux = last = 0.0;
      }
      continue;
    }
    depth = static_cast<double>(datum) - wt;
    if (mode == 1 && !steady) {
      const double d = std::max(0.0, thti - thtr);
      if (d <= 0.0) {
        theta[0] = std::max(thtr, thti);
        empty();
      } else {
        theta[0] = thti;
        // The starting flux is the conductivity at THTI, not the infiltration rate. The storage
        // counts only water above THTR: a depth of 5, an area of 100 and contents of 0.2 over 0.1
        // give 50.
        flux = uzf::bc_flux(soil, thti);
        stor = depth * area * d;
        speed = 0.0;
        last = flux;
      }
    } else if (mode == 1) {
      double th = 0.0, above = 0.0;
      if (!with_thti) {
        // The profile takes the one content that conducts the infiltration. With THTR 0.1, THTS
        // 0.3, EPS 4 and a rate of 1/16 of the conductivity, the normalised content is 0.5 and
        // theta is 0.2.
        flux = infilt;
        th = std::max(thtr, uzf::bc_theta(soil, infilt));
        above = th - thtr;
      } else {
        flux = uzf::bc_flux(soil, thti);
        th = std::max(thtr, thti);
        above = std::max(0.0, thti - thtr);
      }
      theta[0] = th;
      if (above <= 0.0) {
        empty();
      } else {
        speed = 0.0;
        last = flux;
      }
    } else {
      // Slot 1 still holds the flux that the first period left, and the new content is derived
      // from it unless THTI is in use.
      const double q = std::max(0.0, flux);
      flux = q;
      double th = 0.0;
      if (!with_thti) {
        th = uzf::bc_theta(soil, q);
      } else {
        flux = uzf::bc_flux(soil, thti);
        th = thti;
      }
      theta[0] = std::max(thtr, th);
      const double d = std::max(0.0, theta[0] - thtr);
      if (d < kThinProfile) flux = 0.0;
      if (d <= kThinProfile) {
        empty();
      } else {
        stor = depth * area * d;
        speed = 0.0;
        last = flux;
      }
    }
  }
}

}  // namespace

// Returns 0 when the cell has no layer to receive water, which callers must test before using it
// as an index. Under NUZTOP 1 or 2 the sign of the bound is ignored. Under NUZTOP 3 the search
// runs downward past inactive layers and ends at a constant-head one: IBOUND values 0, 0, 1 give
// layer 3, but 0, -1, 1 give 0.
int uzf_receiving_layer(const Uzf& z, int j, int i) {
  const ModelGlobal& g = gbl();
  if (z.NUZTOP == 1 || z.NUZTOP == 2) {
    const int b = std::abs(z.UZFBOUND(j, i));
    return b >= 1 && b <= g.NLAY && g.IBOUND(j, i, b) > 0 ? b : 0;
  }
  if (z.NUZTOP != 3) return 0;
  for (int k = 1; k <= g.NLAY; ++k) {
    const int ib = g.IBOUND(j, i, k);
    if (ib < 0) return 0;
    if (ib > 0) return k;
  }
  return 0;
}

void GWF2UZF1RP(int in, int kper, int sfr_unit, int grid) {
  SGWF2UZF1SETPTR(grid);
  Uzf& z = uzf_data();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit& u = input_unit(in, {}, "UZF input");
  const bool steady = g.SSFLAG(kper) == 1;

  // A negative flag keeps the arrays of the previous period, and zero or more means that a new
  // array follows. The groups must be read in this order, and the ET groups only under their
  // options, or an array line would be taken for a flag.
  if (read_flag(u) < 0) {
    out.write_line(" USING INFILTRATION RATE FROM PREVIOUS STRESS ");
    out.write_line(" PERIOD.CURRENT PERIOD IS: " + fstr("I12", kper));
  } else {
    read_infiltration(z, in, sfr_unit, out);
  }
  if (z.UZETFLAG != 0) {
    if (read_flag(u) < 0)
      fput(out, R"(1X,/,'USING ET RATE FROM PREVIOUS STRESS ','PERIOD. CURRENT PERIOD IS: ',I7)", kper);
    else
      read_pet(z, in, out);
    if (read_flag(u) < 0)
      fput(out, R"(/,1X,'USING ET EXTINCTION DEPTH FROM PREVIOUS ','STRESS PERIOD. CURRENT PERIOD IS: ',I7)", kper);
    else
      read_extinction_depth(z, in, out);
    if (z.IUZFOPT > 0) {
      if (read_flag(u) < 0)
        fput(out, R"(/,1X,'USING EXTINCTION WATER CONTENT FROM PREVIOUS',' STRESS PERIOD. CURRENT PERIOD IS: ',I7)",
             kper);
      else
        read_extinction_water_content(z, in, steady, out);
    }
  }

  // Must run before set_up_profiles, which counts and fills only cells with a positive bound.
  // IBOUND below 1 takes in constant-head cells too.
  if (z.NUZTOP == 1 || z.NUZTOP == 2)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const int b = z.UZFBOUND(j, i);
        if (b != 0 && g.IBOUND(j, i, std::abs(b)) < 1) z.UZFBOUND(j, i) = 0;
      }

  // Mode 2 rebuilds the profiles once, when a transient second period follows a steady first one.
  // In other later periods the waves are left as they are.
  if (kper == 1)
    set_up_profiles(z, 1, steady);
  else if (kper == 2 && g.SSFLAG(2) == 0 && g.SSFLAG(1) == 1)
    set_up_profiles(z, 2, false);
}

}  // namespace pel
