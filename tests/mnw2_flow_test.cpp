// Multi-node wells, flow terms: the partial-penetration inversion and its
// Bessel functions against known values and a Laplace pair, the loss-model
// conductances, the node properties of each flow package, and whole runs
// of tiny models checked against the Thiem solution, the node-flow split of
// a two-layer well, the well package at the same rate, the Hlim limit, the
// budget row and balance, the cell-by-cell records read back, polyline
// wells, and the stops on bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "support/inproc.h"
#include "support/model.h"
#include "support/pkgfixture.h"
#include "support/run.h"
#include "support/stops.h"
#include "util/stop.h"
#include "wells/mnw2.h"

namespace pel {
namespace {

namespace W = mnwrow;
namespace N = mnwnode;

bool close(double a, double b, double atol, double rtol) {
  const double d = std::abs(a - b);
  return d <= atol || d <= rtol * std::max(std::abs(a), std::abs(b));
}

// ---- partial penetration: weights, Bessel functions, inversion ----------------------

TEST(Mnw2PartialPenetration, StehfestWeightsOfEightTerms) {
  double v[8];
  SGWF2MNW27COEF(v, 8);
  const double published[8] = {-1.0 / 3.0, 145.0 / 3.0, -906.0, 16394.0 / 3.0, -43130.0 / 3.0, 18730.0,
                               -35840.0 / 3.0, 8960.0 / 3.0};
  double sum = 0.0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(v[i], published[i], 1e-9 * std::abs(published[i])) << "V(" << i + 1 << ")";
    sum += v[i];
  }
  EXPECT_NEAR(sum, 0.0, 1e-9);
}

TEST(Mnw2PartialPenetration, BesselApproximationsMatchTheFunctions) {
  for (const double x : {0.05, 0.5, 1.0, 1.99, 2.0, 2.01, 3.0, 3.74, 3.76, 5.0, 10.0, 30.0}) {
    EXPECT_TRUE(close(SGWF2MNW27BESSI0(x), std::cyl_bessel_i(0.0, x), 0.0, 2e-6)) << "I0 " << x;
    EXPECT_TRUE(close(SGWF2MNW27BESSI1(x), std::cyl_bessel_i(1.0, x), 0.0, 2e-6)) << "I1 " << x;
    EXPECT_TRUE(close(SGWF2MNW27BESSK0(x), std::cyl_bessel_k(0.0, x), 0.0, 2e-6)) << "K0 " << x;
    EXPECT_TRUE(close(SGWF2MNW27BESSK1(x), std::cyl_bessel_k(1.0, x), 0.0, 2e-6)) << "K1 " << x;
  }
}

// The line source 2 K0(sqrt(p)) / p is the transform of the well function
// W(1/(4 t)) = E1(1/(4 t)).
TEST(Mnw2PartialPenetration, InversionOfTheLineSourceGivesTheWellFunction) {
  for (const double td : {1e2, 1e3, 1e5, 1e7}) {
    const double w = -std::expint(-1.0 / (4.0 * td));
    EXPECT_TRUE(close(SGWF2MNW27THEIS(td), w, 0.0, 2e-3)) << td << ": " << SGWF2MNW27THEIS(td) << " vs " << w;
  }
  EXPECT_NEAR(SGWF2MNW27THEIS(1e5), 12.32, 0.01);
}

TEST(Mnw2PartialPenetration, TenthOfTheThicknessOpenAtTheTop) {
  const double d5 = SGWF2MNW27PARTPEN(1e5, 0.0, 0.1, 1e-6) - SGWF2MNW27THEIS(1e5);
  const double d6 = SGWF2MNW27PARTPEN(1e6, 0.0, 0.1, 1e-6) - SGWF2MNW27THEIS(1e6);
  EXPECT_NEAR(d5, 83.0, 0.2);
  EXPECT_NEAR(d6, 83.46, 0.05);
  // a pumping node: positive loss, converged; the head factor is
  // -Q / (4 pi Kh b)
  double dpp = 0.0;
  int flag = 9;
  const double kh = 10.0, b = 20.0, mq = 500.0;
  SGWF2MNW27PPTERM(dpp, flag, b, kh, kh * 1e-6 * (b / 0.1) * (b / 0.1) / 1.0, mq, 0.1, 0.0, 0.1 * b);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(dpp, 83.46 * mq / (4.0 * std::numbers::pi * kh * b), 0.01 * dpp);
}

TEST(Mnw2PartialPenetration, DegenerateInputsGiveNoLoss) {
  struct Case {
    const char* what;
    double thick, kh, mq, dtop, dbot;
  };
  const Case cases[] = {{"no thickness", 0.0, 10.0, 100.0, 0.0, 0.0},
                        {"no flow", 10.0, 10.0, 0.0, 0.0, 1.0},
                        {"no conductivity", 10.0, 0.0, 100.0, 0.0, 1.0}};
  for (const Case& c : cases) {
    double dpp = 7.0;
    int flag = 7;
    SGWF2MNW27PPTERM(dpp, flag, c.thick, c.kh, 1.0, c.mq, 0.1, c.dtop, c.dbot);
    EXPECT_EQ(flag, 0) << c.what;
    EXPECT_EQ(dpp, 0.0) << c.what;
  }
}

TEST(Mnw2PartialPenetration, SmoothStep) {
  double d = 0.0;
  EXPECT_EQ(SGWF2MNW27SMOOTH(1e-5, d), 1.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(SGWF2MNW27SMOOTH(0.0, d), 0.0);
  EXPECT_NEAR(SGWF2MNW27SMOOTH(5e-6, d), 0.75, 1e-12);
  EXPECT_NEAR(d, 1e5, 1e-6);
  EXPECT_EQ(SGWF2MNW27SMOOTH(-1.0, d), 0.0);
}

// ---- loss-model conductances and node properties, in process ------------------------

class Mnw2Cells : public test::PackageTest {
 protected:
  Mnw2Cells() : PackageTest(3, 2, 2) {}
  double thiem(MnwLoss loss, double tx, double ty, double rw, double rskin = 0, double kskin = 0, double b = 0,
               double c = 0, double p = 0, double thick = 10.0, double q = -100.0) {
    double skin = 0.0;
    return SGWF2MNW27THIEM(loss, tx, ty, 100.0, 100.0, rw, rskin, kskin, b, c, p, thick, q, "W", skin, 1, 1, 1, 0);
  }
};

TEST_F(Mnw2Cells, ThiemRadiusAndConductance) {
  // Thiem's conductance 2 pi T / ln(ro / rw) with the effective radius of a
  // square cell of equal transmissivities, ro = 0.28 sqrt(dx^2 + dy^2) / 2;
  // the whole runs below check that radius against the grid's own heads.
  const double ro = 0.28 * std::sqrt(2.0 * 100.0 * 100.0) / 2.0;
  const double cwc = 2.0 * std::numbers::pi * 100.0 / std::log(ro / 0.5);
  struct Case {
    const char* what;
    MnwLoss loss;
    double rskin, kskin, b, c, p;
    double expect;
  };
  const Case cases[] = {
      {"THIEM", MnwLoss::Thiem, 0, 0, 0, 0, 0, cwc},
      {"SKIN with the aquifer's K", MnwLoss::Skin, 1.0, 10.0, 0, 0, 0, cwc},
      {"GENERAL with B = C = 0", MnwLoss::General, 0, 0, 0, 0, 2.0, cwc},
      {"GENERAL with B", MnwLoss::General, 0, 0, 0.001, 0, 2.0, 1.0 / (1.0 / cwc + 0.001)},
      {"GENERAL with C |Q|^(P-1)", MnwLoss::General, 0, 0, 0, 1e-5, 2.0, 1.0 / (1.0 / cwc + 1e-5 * 100.0)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(thiem(c.loss, 100, 100, 0.5, c.rskin, c.kskin, c.b, c.c, c.p), c.expect, 1e-9 * c.expect) << c.what;
  // a skin of lower conductivity adds its loss
  double skin = 0.0, b = 0.0;
  const double with_skin =
      SGWF2MNW27THIEM(MnwLoss::Skin, 100, 100, 100, 100, 0.5, 1.0, 1.0, b, 0, 0, 10.0, -100, "W", skin, 1, 1, 1, 0);
  EXPECT_NEAR(skin, (10.0 - 1.0) * std::log(2.0), 1e-12);
  EXPECT_NEAR(with_skin, 1.0 / (1.0 / cwc + skin / (2.0 * std::numbers::pi * 100.0)), 1e-9);
  // NONE: no radius, the geometric mean of the transmissivities
  EXPECT_NEAR(thiem(MnwLoss::None, 100, 400, 0.0), 200.0, 1e-12);
  // a radius beyond the cell's Thiem radius: no conductance
  EXPECT_EQ(thiem(MnwLoss::Thiem, 100, 100, 25.0), 0.0);
  EXPECT_NE(listing().find("***WARNING*** Ro/Rw < 1, CWC set = 0.0 for well W"), std::string::npos);
}

TEST_F(Mnw2Cells, TiltedPieceCombinesTheAxisConductances) {
  // Kx = Ky = 10, Kz = 1 in a cell 100 x 100 x 10
  const double tx = 100.0, ty = 100.0, kz = 1.0, thick = 10.0, len = 50.0, rw = 0.1;
  auto ro = [](double k1, double k2, double w1, double w2) {
    const double a = std::pow(k2 / k1, 0.25), c = std::pow(k1 / k2, 0.25);
    return 0.28 * std::sqrt(w1 * a * w1 * a + w2 * c * w2 * c) / (a + c);
  };
  const double two_pi = 2.0 * std::numbers::pi;
  const double cx = 1.0 / (std::log(ro(10.0, kz, 100.0, thick) / rw) / (two_pi * std::sqrt(10.0 * kz) * 100.0)) / 100.0;
  const double cz = 1.0 / (std::log(ro(10.0, 10.0, 100.0, 100.0) / rw) / (two_pi * 10.0 * thick)) / thick;
  double b = 0.0;
  EXPECT_NEAR(SGWF2MNW27SLANTRO(len, 360.0, 90.0, MnwLoss::Thiem, tx, ty, 100, 100, rw, 0, 0, b, 0, 0, thick, -1,
                                "W", kz),
              len * cx, 1e-6 * len * cx);
  EXPECT_NEAR(SGWF2MNW27SLANTRO(len, 123.0, 0.0, MnwLoss::Thiem, tx, ty, 100, 100, rw, 0, 0, b, 0, 0, thick, -1,
                                "W", kz),
              len * cz, 1e-6 * len * cz);
  // a rising piece is taken as its mirror
  EXPECT_NEAR(SGWF2MNW27SLANTRO(len, 200.0, 150.0, MnwLoss::Thiem, tx, ty, 100, 100, rw, 0, 0, b, 0, 0, thick, -1,
                                "W", kz),
              SGWF2MNW27SLANTRO(len, 200.0, 30.0, MnwLoss::Thiem, tx, ty, 100, 100, rw, 0, 0, b, 0, 0, thick, -1,
                                "W", kz),
              1e-9);
  EXPECT_NEAR(SGWF2MNW27SLANTRO(len, 45.0, 60.0, MnwLoss::None, tx, ty, 100, 100, rw, 0, 0, b, 0, 0, thick, -1, "W",
                                kz),
              1000.0 * 10.0, 1e-9);
}

TEST_F(Mnw2Cells, HorizontalPieceWithoutVerticalConductivityStops) {
  double b = 0.0;
  expect_stop([&] {
    SGWF2MNW27SLANTRO(50.0, 360.0, 90.0, MnwLoss::Thiem, 100, 100, 100, 100, 0.1, 0, 0, b, 0, 0, 10.0, -1, "W", 0.0);
  });
  EXPECT_NE(last_stop().message.find("MNW2 -- slanted well"), std::string::npos) << last_stop().message;
  EXPECT_NE(listing().find("***ERROR*** MNW2 slanted well error"), std::string::npos);
}

// A hand-made MNW2 module of one well with one node at (column 2, row 1,
// layer `L`).
void one_node_well(int L) {
  MNW2DATA& m = MNW2SAVE.create();
  m.MNWMAX = 1;
  m.MNWNODEMAX = 2;
  m.MNWACTIVE = 1;
  m.MNWNODECNT = 1;
  m.MNW2WELLTAB = Array<double>::make(30, 1);
  m.MNW2NODETAB = Array<double>::make(34, 2);
  m.MNW2IVLTAB = Array<double>::make(11, 2);
  m.CapTable = Array<double>::make(1, 27, 2);
  m.MNW2LIMFLAG = Array<int>::make(3, 1);
  m.WELLID.assign(2, std::string(20, ' '));
  m.WELLID[1] = "W" + std::string(19, ' ');
  m.MNW2WELLTAB(W::kActive, 1) = 1;
  m.MNW2WELLTAB(W::kNnodes, 1) = 1;
  m.MNW2WELLTAB(W::kFirstNode, 1) = 1;
  m.MNW2NODETAB(N::kLay, 1) = L;
  m.MNW2NODETAB(N::kRow, 1) = 1;
  m.MNW2NODETAB(N::kCol, 1) = 2;
  SGWF2MNW27SAVEPTR(1);
}

// The node properties where the package's arrays leave the anisotropy or
// the vertical conductivity undefined: LPF's rule, 0.
TEST_F(Mnw2Cells, UndefinedAnisotropyAndVerticalConductivityGiveZero) {
  ModelGlobal& g = gbl();
  g.TRANSFLAG = 0;
  g.LAYTHKVAR.fill(0);
  g.SSFLAG = Array<int>::make(2);
  g.SSFLAG.fill(1);
  g.DELR = Array<float>::make(3);
  g.DELR.fill(100.0f);
  g.DELC = Array<float>::make(2);
  g.DELC.fill(100.0f);
  one_node_well(1);
  {
    HufData& h = HUFDATA.create();
    h.HUFHK = Array<float>::make(3, 2, 2);
    h.HUFHKCOL = Array<float>::make(3, 2, 2);
    h.HUFCELLVK = Array<float>::make(3, 2, 2);
    h.HUFSTOR = Array<float>::make(3, 2, 2);
    h.HUFSTOR.fill(1e-3f);
    h.HUFHK.fill(0.0f);
    h.HUFHKCOL.fill(5.0f);
    h.HUFCELLVK.fill(2.0f);
    GWF2MNW27HUF(2, 1);
    EXPECT_EQ(mnw2().MNW2NODETAB(N::kTx, 1), 0.0);
    EXPECT_EQ(mnw2().MNW2NODETAB(N::kTy, 1), 0.0);  // no NaN from 5 / 0
    EXPECT_EQ(mnw2().MNW2NODETAB(N::kKz, 1), 2.0);
    h.HUFHK.fill(4.0f);
    GWF2MNW27HUF(2, 1);
    EXPECT_NEAR(mnw2().MNW2NODETAB(N::kTy, 1), 5.0 / 4.0 * mnw2().MNW2NODETAB(N::kTx, 1), 1e-9);
    HUFDATA.save(1);
    HUFDATA.release(1);
  }
  {
    UpwData& u = UPWSAVE.create();
    u.CHANI = Array<float>::make(2);
    u.LAYVKA = Array<int>::make(2);
    u.HK = Array<float>::make(3, 2, 2);
    u.VKA = Array<float>::make(3, 2, 2);
    u.HANI = Array<float>::make(1, 1, 1);
    u.PRIMSTOR = Array<float>::make(1, 1, 1);
    u.CHANI.fill(1.0f);
    u.LAYVKA.fill(1);
    u.HK.fill(10.0f);
    struct Case {
      float vka;
      double kz;
    };
    for (const Case c : {Case{0.0f, 0.0}, Case{-2.0f, 0.0}, Case{4.0f, 2.5}}) {
      u.VKA.fill(c.vka);
      GWF2MNW27UPW(1, 1);
      EXPECT_EQ(mnw2().MNW2NODETAB(N::kKz, 1), c.kz) << "VKA " << c.vka;
      EXPECT_NEAR(mnw2().MNW2NODETAB(N::kTx, 1), 10.0 * 10.0, 1e-9);  // confined: full thickness
    }
    UPWSAVE.save(1);
    UPWSAVE.release(1);
  }
}

// A hand-made well over `cells` (layer, row, column), THIEM with radius
// 0.1, every node with Tx = Ty = 100 and Kz = 1, on the fixture's grid with
// cell widths 100, confined layers and a transient period 1.
void thiem_well(const std::vector<std::array<int, 3>>& cells, bool intervals) {
  ModelGlobal& g = gbl();
  g.LAYTHKVAR.fill(0);
  g.SSFLAG = Array<int>::make(2);
  g.SSFLAG.fill(0);
  g.DELR = Array<float>::make(3);
  g.DELR.fill(100.0f);
  g.DELC = Array<float>::make(2);
  g.DELC.fill(100.0f);
  const int nn = static_cast<int>(cells.size());
  MNW2DATA& m = MNW2SAVE.create();
  m.MNWMAX = 1;
  m.MNWNODEMAX = nn + 1;
  m.MNWACTIVE = 1;
  m.MNWNODECNT = nn;
  m.MNWHCLOSE = 1e-6;
  m.MNW2WELLTAB = Array<double>::make(30, 1);
  m.MNW2NODETAB = Array<double>::make(34, nn + 1);
  m.MNW2IVLTAB = Array<double>::make(11, nn + 1);
  m.CapTable = Array<double>::make(1, 27, 2);
  m.MNW2LIMFLAG = Array<int>::make(3, 1);
  m.WELLID.assign(2, std::string(20, ' '));
  m.WELLID[1] = "W" + std::string(19, ' ');
  m.MNW2WELLTAB(W::kActive, 1) = 1;
  m.MNW2WELLTAB(W::kNnodes, 1) = intervals ? -nn : nn;
  m.MNW2WELLTAB(W::kLoss, 1) = static_cast<int>(MnwLoss::Thiem);
  m.MNW2WELLTAB(W::kFirstNode, 1) = 1;
  for (int n = 1; n <= nn; ++n) {
    m.MNW2NODETAB(N::kLay, n) = cells[n - 1][0];
    m.MNW2NODETAB(N::kRow, n) = cells[n - 1][1];
    m.MNW2NODETAB(N::kCol, n) = cells[n - 1][2];
    m.MNW2NODETAB(N::kRw, n) = 0.1;
    m.MNW2NODETAB(N::kTx, n) = 100.0;
    m.MNW2NODETAB(N::kTy, n) = 100.0;
    m.MNW2NODETAB(N::kKz, n) = 1.0;
    m.MNW2NODETAB(N::kTop, n) = 1e30;
    m.MNW2NODETAB(N::kFirstIvl, n) = n;
    m.MNW2NODETAB(N::kLastIvl, n) = n;
    m.MNW2IVLTAB(mnwivl::kRw, n) = 0.1;
  }
  SGWF2MNW27SAVEPTR(1);
}

double thiem_cwc(double rw) {
  return 2.0 * std::numbers::pi * 100.0 / std::log(0.28 * std::sqrt(2.0) * 100.0 / 2.0 / rw);
}

TEST_F(Mnw2Cells, PartialPenetrationOfAListedNode) {
  thiem_well({{1, 1, 2}}, false);
  MNW2DATA& m = mnw2();
  m.MNW2WELLTAB(W::kPpFlag, 1) = 1;
  m.MNW2NODETAB(N::kPp, 1) = 0.5;
  m.MNW2NODETAB(N::kQ, 1) = -100.0;
  // the advance call: a pumping node gets the open fraction only, the open
  // part centred in the confined cell (10 .. 0)
  SGWF2MNW27CWC(1, 1, 1, 0, 0, 0);
  EXPECT_NEAR(m.MNW2NODETAB(N::kCwc, 1), 0.5 * thiem_cwc(0.1), 1e-9);
  EXPECT_EQ(m.MNW2NODETAB(N::kTop, 1), 7.5);
  EXPECT_EQ(m.MNW2NODETAB(N::kBot, 1), 2.5);
  // the formulate call adds the partial-penetration loss in series
  SGWF2MNW27CWC(1, 1, 1, 1, 1, 0);
  double dpp = 0.0;
  int flag = 0;
  SGWF2MNW27PPTERM(dpp, flag, 10.0, 10.0, 1.0, 100.0, 0.1, 2.5, 7.5);
  ASSERT_EQ(flag, 1);
  EXPECT_GT(dpp, 0.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kDpp, 1), dpp);
  EXPECT_NEAR(m.MNW2NODETAB(N::kCwc, 1), 1.0 / (1.0 / (0.5 * thiem_cwc(0.1)) + dpp / 100.0), 1e-9);
}

// An open interval in a convertible cell whose head is at or below its
// bottom: the open fractions l / b and L / b have no thickness to divide.
TEST_F(Mnw2Cells, IntervalNodeInACellWithoutThicknessTakesNoFlow) {
  for (const double h : {0.0, -1.0}) {
    thiem_well({{1, 1, 2}}, true);
    MNW2DATA& m = mnw2();
    m.MNW2WELLTAB(W::kPpFlag, 1) = 1;
    m.MNW2IVLTAB(mnwivl::kZtop, 1) = 9.0;
    m.MNW2IVLTAB(mnwivl::kZbotm, 1) = 1.0;
    m.MNW2NODETAB(N::kQ, 1) = -100.0;
    m.MNW2NODETAB(N::kCwc, 1) = 55.0;
    gbl().LAYTHKVAR(1) = 1;
    gbl().HNEW(2, 1, 1) = h;
    SGWF2MNW27CWC(1, 1, 1, 1, 1, 0);
    EXPECT_EQ(m.MNW2NODETAB(N::kCwc, 1), 0.0) << "head " << h;
    EXPECT_NE(listing().find("the cell has no saturated thickness; CWC set = 0.0"), std::string::npos);
  }
}

// Two nodes side by side in one row: a horizontal pair, its node points at
// the cell centres even when the well was first defined after the first
// time step (no elevation stored yet).
TEST_F(Mnw2Cells, HorizontalPairAlongARow) {
  thiem_well({{1, 1, 1}, {1, 1, 2}}, false);
  MNW2DATA& m = mnw2();
  m.MNW2WELLTAB(W::kNonVertical, 1) = 1;
  m.MNW2NODETAB(N::kQ, 1) = -10.0;
  SGWF2MNW27CWC(1, 3, 2, 0, 0, 0);  // step 3 of period 2
  EXPECT_EQ(m.MNW2NODETAB(N::kZ, 1), 5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kZ, 2), 5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kTilt, 1), 90.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kMapAng, 1), 360.0);
  EXPECT_NEAR(m.MNW2NODETAB(N::kSeg1Len, 1), 5.0, 1e-6);   // down from the top to the point
  EXPECT_NEAR(m.MNW2NODETAB(N::kSeg2Len, 1), 50.0, 1e-4);  // to the face between the cells
  EXPECT_NEAR(m.MNW2NODETAB(N::kSeg1Len, 2), 50.0, 1e-4);
  EXPECT_EQ(m.MNW2NODETAB(N::kCasing, 1), 0.0);
  double b = 0.0;
  const double along = SGWF2MNW27SLANTRO(m.MNW2NODETAB(N::kSeg2Len, 1), 360.0, 90.0, MnwLoss::Thiem, 100, 100, 100,
                                         100, 0.1, 0, 0, b, 0, 0, 10.0, -10.0, "W", 1.0);
  EXPECT_NEAR(m.MNW2NODETAB(N::kSeg2Cwc, 1), along, 1e-9);
  EXPECT_NEAR(m.MNW2NODETAB(N::kSeg1Cwc, 1), thiem_cwc(0.1) / 2.0, 1e-9);  // a vertical half cell
  EXPECT_NEAR(m.MNW2NODETAB(N::kCwc, 2), 2.0 * m.MNW2NODETAB(N::kSeg1Cwc, 2), 1e-12);
  EXPECT_NEAR(m.MNW2NODETAB(N::kCwc, 1), m.MNW2NODETAB(N::kSeg1Cwc, 1) + m.MNW2NODETAB(N::kSeg2Cwc, 1), 1e-12);
}

// LPF: the anisotropy from the layer's CHANI or its HANI slice, the
// thickness of a convertible cell from its head, Kz from VKA or the ratio,
// Ss from the storage capacity.
TEST_F(Mnw2Cells, LpfPropertiesFollowTheLayerFlags) {
  thiem_well({{1, 1, 2}, {2, 2, 3}}, false);
  ModelGlobal& g = gbl();
  g.TRANSFLAG = 1;
  g.LAYTHKVAR(1) = 1;  // layer 1 convertible, layer 2 confined
  LpfData& p = LPFDATA.create();
  p.CHANI = Array<float>::make(2);
  p.LAYVKA = Array<int>::make(2);
  p.HK = Array<float>::make(3, 2, 2);
  p.VKA = Array<float>::make(3, 2, 2);
  p.HANI = Array<float>::make(3, 2, 1);
  p.PRIMSTOR = Array<float>::make(3, 2, 2);
  p.CHANI(1) = -1.0f;  // HANI slice 1
  p.CHANI(2) = 2.0f;
  p.LAYVKA(1) = 0;
  p.LAYVKA(2) = 1;
  p.HK.fill(4.0f);
  p.VKA.fill(0.5f);
  p.HANI.fill(3.0f);
  p.PRIMSTOR.fill(20.0f);
  g.HNEW(2, 1, 1) = 6.0;  // 6 above the bottom 0 of layer 1
  GWF2MNW27LPF(1, 1);
  const MNW2DATA& m = mnw2();
  EXPECT_EQ(m.MNW2NODETAB(N::kTx, 1), 24.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kTy, 1), 72.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kKz, 1), 0.5);
  EXPECT_NEAR(m.MNW2NODETAB(N::kSs, 1), 20.0 / (1e4 * 6.0), 1e-10);
  EXPECT_EQ(m.MNW2NODETAB(N::kTx, 2), 40.0);  // confined: 10 thick
  EXPECT_EQ(m.MNW2NODETAB(N::kTy, 2), 80.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kKz, 2), 8.0);  // HK / VKA
  // a dry convertible cell: no transmissivity, no storage, Kz kept
  g.HNEW(2, 1, 1) = bas().DRYHEAD;
  GWF2MNW27LPF(1, 1);
  EXPECT_EQ(m.MNW2NODETAB(N::kTx, 1), 0.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kTy, 1), 0.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kSs, 1), 0.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kKz, 1), 0.5);
  LPFDATA.save(1);
  LPFDATA.release(1);
}

// A vertical pair inside a polyline well: the pieces run from the node
// point to the cell bottom and from the next cell's top to its point.
TEST_F(Mnw2Cells, VerticalPairInAPolyline) {
  thiem_well({{1, 1, 1}, {2, 1, 1}, {2, 1, 2}}, false);
  MNW2DATA& m = mnw2();
  m.MNW2WELLTAB(W::kNonVertical, 1) = 1;
  SGWF2MNW27CWC(1, 1, 1, 0, 0, 0);
  EXPECT_EQ(m.MNW2NODETAB(N::kZ, 1), 5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kZ, 2), -5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kSeg2Len, 1), 5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kSeg1Len, 2), 5.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kCasing, 1), 0.0);  // the layers touch
  EXPECT_NEAR(m.MNW2NODETAB(N::kCwc, 1), thiem_cwc(0.1), 1e-9);  // two vertical halves
  EXPECT_EQ(m.MNW2NODETAB(N::kTilt, 2), 90.0);
  EXPECT_EQ(m.MNW2NODETAB(N::kMapAng, 2), 360.0);
}

// ---- whole runs ----------------------------------------------------------------------

// A steady confined layer of n x n cells of 100 (T = 100), heads fixed at 0
// on the border, wells in `mnw2`.
void square_model(test::TestModel& m, int n, const std::string& mnw2, double T = 100.0) {
  test::held_rim_square(m, n, {"MNW2", mnw2}, T);
}

// One line of the node table: the last block of the run.
struct NodeLine {
  int node, lay, row, col;
  double q, hwell, hcell;
};
std::vector<NodeLine> node_lines(const std::string& lst, const std::string& well) {
  const std::size_t at = lst.rfind("Nodal information for all MNW2 wells");
  std::vector<NodeLine> v;
  if (at == std::string::npos) return v;
  std::istringstream in(lst.substr(at));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind(well, 0) == 0) {
    std::istringstream f(line.substr(20));
    NodeLine n{};
    double totim;
    f >> n.node >> n.lay >> n.row >> n.col >> totim >> n.q >> n.hwell >> n.hcell;
    v.push_back(n);
  }
  return v;
}

using test::expect_balanced;

TEST(Mnw2Run, SingleThiemWellMatchesTheThiemSolution) {
  test::TestModel m;
  const int n = 41;
  const double q = -1000.0, T = 100.0, rw = 0.5;
  square_model(m, n, "1 -1 0\nW1 1\nTHIEM 0 0 0 0\n" + std::to_string(rw) + "\n1 21 21\n1\nw1 " + std::to_string(q) + "\n", T);
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "W1");
  ASSERT_EQ(nodes.size(), 1u) << lst;
  const double cwc = 2.0 * std::numbers::pi * T / std::log(0.28 * std::sqrt(2.0) * 100.0 / 2.0 / rw);
  // the well head lies Q / CWC below the cell head
  EXPECT_NEAR(nodes[0].hwell, nodes[0].hcell + q / cwc, 1e-3) << lst;
  EXPECT_NEAR(nodes[0].q, q, 1e-3);
  // Thiem between the well bore and cells 3 to 6 cells out along the row
  const std::vector<test::ArrayRecord> h = m.heads();
  ASSERT_FALSE(h.empty());
  const auto head = [&](int j, int i) { return static_cast<double>(h.back().values[m.at(j, i)]); };
  for (const int k : {3, 4, 6}) {
    const double r_k = 100.0 * k;
    const double thiem = q / (2.0 * std::numbers::pi * T) * std::log(r_k / rw);
    // within the grid's error of 0.23 % at 3 cells
    EXPECT_NEAR(nodes[0].hwell - head(21 + k, 21), thiem, 0.003 * std::abs(thiem)) << "r = " << r_k;
  }
  // and the cell head is Thiem's head at the equivalent radius 0.198 dx
  const double ro_eq = 0.198 * 100.0;
  EXPECT_NEAR(head(21, 21) - head(25, 21), q / (2.0 * std::numbers::pi * T) * std::log(400.0 / ro_eq), 0.004 * 4.8);
  // the budget row carries the well's rate, and the budget balances
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), -q, 1e-2);
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", false), 0.0, 1e-6);
  expect_balanced(lst);
  EXPECT_NE(lst.find("Summary information for MNW2 wells"), std::string::npos);
}

TEST(Mnw2Run, SpecifiedCellToWellConductanceSetsTheDrawdownInTheBore) {
  // SPECIFYCWC: the bore stands Q / CWC below the cell, whatever the cell's
  // own transmissivity; the cell's head (from the head file) stands where
  // the square's solution puts it for the rate, as under THIEM.
  test::TestModel m;
  const double q = -1000.0, cwc = 25.0;
  square_model(m, 41, "1 -1 0\nW1 1\nSPECIFYCWC 0 0 0 0\n" + std::to_string(cwc) + "\n1 21 21\n1\nw1 " +
                          std::to_string(q) + "\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "W1");
  ASSERT_EQ(nodes.size(), 1u) << lst;
  const std::vector<test::ArrayRecord> h = m.heads();
  ASSERT_FALSE(h.empty());
  const double hcell = h.back().values[m.at(21, 21)];
  EXPECT_NEAR(nodes[0].q, q, 1e-3);
  EXPECT_NEAR(nodes[0].hwell, hcell + q / cwc, 1e-3) << lst;
  const double ro_eq = 0.198 * 100.0;
  EXPECT_NEAR(hcell - h.back().values[m.at(25, 21)], q / (2.0 * std::numbers::pi * 100.0) * std::log(400.0 / ro_eq),
              0.004 * 4.8);
  expect_balanced(lst);
}

TEST(Mnw2Run, TwoLayerWellSplitsItsRateAsTheTransmissivities) {
  test::TestModel m;
  const int n = 21;
  square_model(m, n, "1 -1 0\nW2 2\nTHIEM 0 0 0 0\n0.3\n1 11 11\n2 11 11\n1\nw2 -900\n");
  m.grid.nlay = 2;
  m.grid.bottoms = {-10.0, -20.0};
  std::vector<int> ib = m.ibound;
  m.ibound.insert(m.ibound.end(), ib.begin(), ib.end());
  m.strt.assign(m.ibound.size(), 0.0);
  // T 100 above, 300 below, no leakance between them
  m.bcf = "40 1.0E30 0 1.0 1 0\n0 0\n" + test::constant_array(1.0) + test::constant_array(100.0) +
          test::constant_array(0.0) + test::constant_array(300.0);
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "W2");
  ASSERT_EQ(nodes.size(), 2u) << lst;
  EXPECT_NEAR(nodes[0].q + nodes[1].q, -900.0, 1e-2);
  EXPECT_NEAR(nodes[0].q, -225.0, 0.5) << lst;
  EXPECT_NEAR(nodes[1].q, -675.0, 0.5);
  EXPECT_NEAR(nodes[0].hwell, nodes[1].hwell, 1e-9);
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), 900.0, 1e-2);
  expect_balanced(lst);
}

TEST(Mnw2Run, SingleNodeNoneWellEqualsTheWellPackage) {
  test::TestModel a, b;
  square_model(a, 15, "1 0 0\nN1 1\nNONE 0 0 0 0\n1 5 9\n1\nn1 -500\n");
  square_model(b, 15, "");
  b.packages = {{"WEL", "1 0\n1\n1 5 9 -500\n"}};
  const test::RunResult ra = a.run(), rb = b.run();
  ASSERT_EQ(ra.status, 0) << ra.err << a.listing();
  ASSERT_EQ(rb.status, 0) << rb.err << b.listing();
  test::expect_same_last_heads(a.heads(), b.heads(), 1e-4);
  EXPECT_NEAR(test::budget_rate(a.listing(), "MNW2", true), test::budget_rate(b.listing(), "WELLS", true), 1e-2);
}

TEST(Mnw2Run, HlimHoldsTheWellHeadAndCutsTheRate) {
  test::TestModel m;
  // unlimited, this well would draw its head to about -25
  square_model(m, 21, "1 -1 1\nL1 1\nTHIEM 0 1 0 0\n0.5\n1 11 11\n-10.0 0\n1\nl1 -3000\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "L1");
  ASSERT_EQ(nodes.size(), 1u) << lst;
  EXPECT_NEAR(nodes[0].hwell, -10.0, 1e-6) << lst;
  EXPECT_GT(nodes[0].q, -3000.0 + 100.0);
  EXPECT_LT(nodes[0].q, 0.0);
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), -nodes[0].q, 1e-2 * std::abs(nodes[0].q));
  EXPECT_NE(lst.find(" Qdes updated because of Hlim constraint"), std::string::npos) << lst;
  expect_balanced(lst);
}

// The well summary line: Qin, Qout, Qnet and hwell of a well.
struct WellLine {
  double qnet = 0, hwell = 0;
};
WellLine well_line(const std::string& lst, const std::string& well) {
  const std::size_t at = lst.rfind("Summary information for MNW2 wells");
  WellLine w;
  if (at == std::string::npos) return w;
  std::istringstream in(lst.substr(at));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(well, 0) == 0) {
      std::istringstream f(line.substr(20));
      double totim, qin, qout;
      f >> totim >> qin >> qout >> w.qnet >> w.hwell;
      break;
    }
  return w;
}

// The capacity iteration: from the third outer iteration on, the rate is
// the table's bracketed discharge at the well's lift, until two lookups
// agree or the well head settles.  With few inner iterations per outer one
// the solve goes on long enough for the iteration to settle by itself; with
// many, the confined model would converge in two outer iterations, before
// the table has acted, and the step is held open until it has.
TEST(Mnw2Run, CapacityTableGivesTheBracketedRate) {
  struct Case {
    const char* name;
    std::string pcg;
  };
  for (const Case& c : {Case{"three inner iterations", "# solver\n200 3 1\n1.0E-6 1.0E-4 1.0 2 1 1 1.0\n"},
                        Case{"a solve that converges in two outer iterations",
                             "# solver\n50 100 1\n1.0E-4 1.0E-2 1.0 2 1 1 1.0\n"}}) {
    SCOPED_TRACE(c.name);
    test::TestModel m;
    // lift 50: no discharge; 30: 1000; 10: 2500; 2 and below: the desired 3000
    square_model(m, 21,
                 "1 -1 1\nC1 1\nTHIEM 0 0 0 2\n0.5\n1 11 11\n0 50 2 0.001\n30 1000\n10 2500\n1\nc1 -3000 1.0\n");
    m.pcg = c.pcg;
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string lst = m.listing();
    const WellLine w = well_line(lst, "C1");
    const double lift = 0.0 - w.hwell;
    ASSERT_GT(lift, 10.0) << lst;
    ASSERT_LT(lift, 30.0) << lst;
    const double table = 1000.0 + (lift - 30.0) * (2500.0 - 1000.0) / (10.0 - 30.0);
    // the iteration stops once a lookup moves by 1 % or less
    EXPECT_NEAR(-w.qnet, table, 0.03 * table) << lst;
    EXPECT_LT(-w.qnet, 3000.0 - 100.0);
    EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), -w.qnet, 1e-2);
    EXPECT_NE(lst.find(" Qdes updated because of Pump Capacity restraint"), std::string::npos);
    expect_balanced(lst);
  }
}

// A well over two layers pumping its head below the bottom of the upper
// layer: the upper node is a seepage face, draining at its cell bottom.
TEST(Mnw2Run, UpperNodeBecomesASeepageFace) {
  test::TestModel m;
  const int n = 21;
  square_model(m, n, "1 -1 0\nS2 2\nTHIEM 0 0 0 0\n0.5\n1 11 11\n2 11 11\n1\ns2 -2400\n");
  m.grid.nlay = 2;
  m.grid.bottoms = {-10.0, -200.0};
  const std::vector<int> ib = m.ibound;
  m.ibound.insert(m.ibound.end(), ib.begin(), ib.end());
  m.strt.assign(m.ibound.size(), 0.0);
  m.bcf = "40 1.0E30 0 1.0 1 0\n0 0\n" + test::constant_array(1.0) + test::constant_array(100.0) +
          test::constant_array(1e-4) + test::constant_array(100.0);
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "S2");
  ASSERT_EQ(nodes.size(), 2u) << lst;
  const double hwell = nodes[1].hwell;
  ASSERT_LT(hwell, -10.0) << lst;
  // the upper node's line carries its seepage elevation, the cell bottom
  const std::string upper = test::find_line(lst.substr(lst.rfind("Nodal information")), "S2");
  std::istringstream f(upper.substr(20));
  std::vector<double> v;
  for (double x; f >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 9u) << upper;
  EXPECT_EQ(v[8], -10.0);
  EXPECT_NEAR(nodes[0].q, thiem_cwc(0.5) * (-10.0 - nodes[0].hcell), 1e-3 * std::abs(nodes[0].q)) << lst;
  EXPECT_NEAR(nodes[0].q + nodes[1].q, -2400.0, 0.1);
  EXPECT_LT(nodes[0].q, -100.0);
  expect_balanced(lst);
}

TEST(Mnw2Run, TransientStepsBalance) {
  test::TestModel m;
  square_model(m, 15, "1 -1 0\nT1 1\nSKIN 0 0 0 0\n0.3 1.0 2.0\n1 8 8\n1\nt1 -800\n");
  m.periods = {{10.0, 3, 1.5, false}};
  m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\nPERIOD 1 STEP 2\nPRINT BUDGET\n"
         "SAVE BUDGET\nPERIOD 1 STEP 3\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n";
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), 800.0, 1e-2);
  expect_balanced(lst);
  const auto h = m.heads();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_LT(h[1].values[m.at(8, 8)], h[0].values[m.at(8, 8)]);  // the drawdown grows
}

// Rate switching by fractions of Qdes: a well whose rate at Hlim is below
// the lower fraction is shut off from the third outer iteration on.
TEST(Mnw2Run, QcutShutsOffAWellBelowItsLowerFraction) {
  test::TestModel m;
  square_model(m, 21, "1 -1 1\nQ1 1\nTHIEM 0 1 0 0\n0.5\n1 11 11\n-1.0 -1 0.2 0.5\n1\nq1 -3000\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const WellLine w = well_line(lst, "Q1");
  EXPECT_NEAR(w.qnet, 0.0, 1e-6) << lst;
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), 0.0, 1e-6);
  EXPECT_NE(lst.find(" Qdes updated because of Hlim constraint"), std::string::npos);
}

TEST(Mnw2Run, RecordsReadBack) {
  struct Case {
    const char* what;
    std::string oc;
    int type;  // 0 full array, 5 compact list
  };
  const Case cases[] = {
      {"full array", "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n", 0},
      {"compact list", "HEAD SAVE UNIT 30\nCOMPACT BUDGET\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\nSAVE BUDGET\n", 5},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    square_model(m, 11, "1 40 0 AUX depth\nR1 2\nTHIEM 0 0 0 0\n0.5\n1 6 6\n1 6 7\n1\nr1 -200 7.5\n");
    m.oc = c.oc;
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << c.what << r.err << m.listing();
    bool found = false;
    for (const test::BudgetRecord& rec : m.budgets()) {
      if (rec.text != "            MNW2") continue;
      found = true;
      EXPECT_EQ(rec.type, c.type) << c.what;
      EXPECT_NEAR(rec.total(), -200.0, 1e-2) << c.what;
      EXPECT_LT(rec.cell(6, 6, 1), 0.0);
      EXPECT_LT(rec.cell(7, 6, 1), 0.0);
      if (c.type == 5) {
        ASSERT_EQ(rec.entries.size(), 2u);
        ASSERT_EQ(rec.auxnames.size(), 1u);
        EXPECT_EQ(rec.entries[0].aux.at(0), 7.5f);
      }
    }
    EXPECT_TRUE(found) << c.what;
  }
}

// A negative IWL2CB prints the cell-by-cell flows: the budget routine
// prints the node and well tables then, and writes the full-array record to
// unit -IWL2CB when that unit is an open DATA(BINARY) file; otherwise it
// only prints, with one warning in the listing and on the screen.
TEST(Mnw2Run, NegativeBudgetUnitPrintsAndRecordsWhereItCan) {
  struct Case {
    const char* what;
    int unit;
    bool record;
  };
  for (const Case& c : {Case{"unit 40, the binary budget file", -40, true}, Case{"unit 45, not open", -45, false},
                        Case{"unit 30, the text file of the heads", -31, false}}) {
    SCOPED_TRACE(c.what);
    test::TestModel m;
    square_model(m, 11, "1 " + std::to_string(c.unit) + " 0\nP1 1\nTHIEM 0 0 0 0\n0.5\n1 6 6\n1\np1 -200\n");
    m.nam_extra = "DATA 31 m.txt\n";
    const test::RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing();
    const std::string lst = m.listing();
    EXPECT_NE(lst.find("Nodal information for all MNW2 wells"), std::string::npos);
    int records = 0;
    for (const test::BudgetRecord& rec : m.budgets())
      if (rec.text == "            MNW2") {
        ++records;
        EXPECT_EQ(rec.type, 0);  // the full array
        EXPECT_NEAR(rec.total(), -200.0, 1e-2);
        EXPECT_NEAR(rec.cell(6, 6, 1), -200.0, 1e-2);
      }
    EXPECT_EQ(records, c.record ? 1 : 0);
    const std::string warning = " ***WARNING*** MNW2: IWL2CB = " + std::to_string(c.unit) +
                                " asks for a cell-by-cell record on unit " + std::to_string(-c.unit) +
                                ", which cannot take it";
    const auto count = [&](const std::string& s) {
      std::size_t n = 0;
      for (std::size_t at = s.find(warning); at != std::string::npos; at = s.find(warning, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(lst), c.record ? 0u : 1u) << lst;
    EXPECT_EQ(count(r.out), c.record ? 0u : 1u) << r.out;
  }
}

TEST(Mnw2Run, HorizontalWellAlongARow) {
  test::TestModel m;
  square_model(m, 15, "1 -1 0\nH1 3\nTHIEM 0 0 0 0\n0.2\n1 8 6\n1 8 7\n1 8 8\n1\nh1 -600\n");
  const test::RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing();
  const std::string lst = m.listing();
  const std::vector<NodeLine> nodes = node_lines(lst, "H1");
  ASSERT_EQ(nodes.size(), 3u) << lst;
  EXPECT_NEAR(nodes[0].q + nodes[1].q + nodes[2].q, -600.0, 1e-2);
  for (const NodeLine& nl : nodes) EXPECT_LT(nl.q, -50.0) << "node " << nl.node;
  EXPECT_NEAR(test::budget_rate(lst, "MNW2", true), 600.0, 1e-2);
  expect_balanced(lst);
}

// The same confined model under LPF with the conjugate-gradient solver and
// under the upstream-weighting package with the Newton solver: the same
// heads and the same well rate.
TEST(Mnw2Run, UpstreamWeightingGivesTheSameWell) {
  const std::string wells = "1 -1 0\nU1 2\nTHIEM 0 0 0 0\n0.3\n1 3 6\n2 3 6\n1\nu1 -500\n";
  test::TestModel p, n;
  test::confined_lpf_and_upw(p, n, {"MNW2", wells});
  test::expect_same_well_under_lpf_and_upw(p, n, "MNW2");
}

// One confined layer 100 thick of conductivity 1 under LPF and as one
// hydrogeologic unit under HUF2: the same node properties, so the same well.
TEST(Mnw2Run, HydrogeologicUnitsGiveTheSameWellAsLpf) {
  const std::string wells = "1 -1 0\nH1 1\nTHIEM 0 0 0 0\n0.5\n1 8 8\n1\nh1 -700\n";
  test::TestModel l, h;
  for (test::TestModel* m : {&l, &h}) square_model(*m, 15, wells);
  l.flow_type = "LPF";
  l.bcf = "# lpf\n40 -888.0 0\n0\n0\n1.0\n0\n0\n" + test::constant_array(1.0) + test::constant_array(1.0);
  h.flow_type = "HUF2";
  h.bcf = "40 -888.0 1 2 0 0\n0\n0\nU1\n" + test::constant_array(0.0) + test::constant_array(100.0) +
          "ALL 1.0 1\nK1 HK 1.0 1\nU1 NONE ALL\nV1 VK 1.0 1\nU1 NONE ALL\n";
  const test::RunResult rl = l.run(), rh = h.run();
  ASSERT_EQ(rl.status, 0) << rl.err << l.listing();
  ASSERT_EQ(rh.status, 0) << rh.err << h.listing();
  const std::vector<NodeLine> nl = node_lines(l.listing(), "H1"), nh = node_lines(h.listing(), "H1");
  ASSERT_EQ(nl.size(), 1u);
  ASSERT_EQ(nh.size(), 1u) << h.listing();
  EXPECT_NEAR(nh[0].hwell, nl[0].hwell, 1e-4);
  EXPECT_NEAR(nh[0].hcell, nl[0].hcell, 1e-4);
  test::expect_same_last_heads(h.heads(), l.heads(), 1e-4);
}

// Two confined layers (0..-100, -100..-200) of 15 x 15 cells 100 x 100,
// the rim of both held at 0, HK 1 and vertical conductivity 0.1 in both,
// under LPF and as one hydrogeologic unit per layer under HUF2; a well in
// the upper layer open over 0.3 of it: the partial-penetration loss comes
// from the cell's vertical conductivity, so the well's head is the same.
TEST(Mnw2Run, PartialPenetrationUnderHydrogeologicUnitsAsUnderLpf) {
  const std::string wells = "1 -1 0\nP1 1\nTHIEM 0 0 1 0\n0.5\n1 8 8 0.3\n1\np1 -700\n";
  test::TestModel l, h;
  const int n = 15;
  for (test::TestModel* m : {&l, &h}) {
    m->grid = {2, n, n, 100.0, 100.0, 0.0, {-100.0, -200.0}};
    m->ibound.assign(2 * n * n, 1);
    m->strt.assign(2 * n * n, 0.0);
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          if (i == 1 || j == 1 || i == n || j == n) m->ibound[m->at(j, i, k)] = -1;
    m->packages = {{"MNW2", wells}};
  }
  l.flow_type = "LPF";
  l.bcf = test::lpf_file("", {test::LpfLayer{}, test::LpfLayer{}},
                         test::constant_array(1.0) + test::constant_array(0.1) + test::constant_array(1.0) +
                             test::constant_array(0.1));
  h.flow_type = "HUF2";
  h.bcf = "40 -888.0 2 2 0 0\n0 0\n0 0\nU1\n" + test::constant_array(0.0) + test::constant_array(100.0) + "U2\n" +
          test::constant_array(-100.0) + test::constant_array(100.0) +
          "ALL 1.0 0\nK1 HK 1.0 2\nU1 NONE ALL\nU2 NONE ALL\nV1 VK 0.1 2\nU1 NONE ALL\nU2 NONE ALL\n";
  const test::RunResult rl = l.run(), rh = h.run();
  ASSERT_EQ(rl.status, 0) << rl.err << l.listing();
  ASSERT_EQ(rh.status, 0) << rh.err << h.listing();
  const std::vector<NodeLine> nl = node_lines(l.listing(), "P1"), nh = node_lines(h.listing(), "P1");
  ASSERT_EQ(nl.size(), 1u) << l.listing();
  ASSERT_EQ(nh.size(), 1u) << h.listing();
  EXPECT_NEAR(nh[0].hcell, nl[0].hcell, 1e-3);
  EXPECT_NEAR(nh[0].hwell, nl[0].hwell, 1e-3) << nh[0].hwell << " against " << nl[0].hwell;
  test::expect_same_last_heads(h.heads(), l.heads(), 1e-3);
}

// ---- bad input ------------------------------------------------------------------------

TEST(Mnw2Run, BadInputStopsTheRun) {
  struct Case {
    const char* what;
    std::string flow_type, bcf, mnw2;
    std::string stop_text, listing_text;
  };
  const std::string lpf_one_layer = "40 1.0E30 0\n0\n0\n1.0\n0\n0\n" + test::constant_array(10.0) +
                                    test::constant_array(1.0);
  const Case cases[] = {
      {"horizontal piece without vertical conductivity", "LPF", lpf_one_layer,
       "1 0 0\nS1 2\nTHIEM 0 0 0 0\n0.2\n1 6 5\n1 6 6\n1\ns1 -10\n", "MNW2 -- slanted well",
       "***ERROR*** MNW2 slanted well error"},
  };
  for (const Case& c : cases) {
    test::TestModel m;
    square_model(m, 11, c.mnw2);
    m.flow_type = c.flow_type;
    m.bcf = c.bcf;
    const test::RunResult r = m.run();
    EXPECT_NE(r.out.find(c.stop_text), std::string::npos) << c.what << r.out << r.err << m.listing();
    test::expect_stopped(r, m.listing(), {c.listing_text}, c.what);
  }
}

class Mnw2Capacity : public test::PackageTest {
 protected:
  Mnw2Capacity() : PackageTest(3, 2, 2) {}
};

TEST_F(Mnw2Capacity, TableLookupAndItsStop) {
  one_node_well(1);
  MNW2DATA& m = mnw2();
  m.MNW2WELLTAB(W::kPumpCap, 1) = 1;
  m.MNW2WELLTAB(W::kLiftRefHead, 1) = 100.0;
  const double lift[3] = {50.0, 30.0, 10.0}, q[3] = {0.0, 200.0, 500.0};
  for (int j = 1; j <= 3; ++j) {
    m.CapTable(1, j, 1) = lift[j - 1];
    m.CapTable(1, j, 2) = q[j - 1];
  }
  struct Case {
    double hwell, mult, expect;
  };
  // lift = 100 - hwell
  for (const Case c : {Case{60.0, 1.0, -100.0}, Case{70.0, 1.0, -200.0}, Case{80.0, 1.0, -350.0}, Case{40.0, 1.0, 0.0},
                       Case{95.0, 1.0, -500.0}, Case{80.0, 0.5, -175.0}, Case{80.0, 2.0, -350.0}}) {
    m.MNW2WELLTAB(W::kHwell, 1) = c.hwell;
    m.MNW2WELLTAB(W::kPumpCapMult, 1) = c.mult;
    EXPECT_NEAR(SGWF2MNW27CAPQ(1), c.expect, 1e-9) << "hwell " << c.hwell;
  }
  // a lift that no pair of rows brackets (a head that is not a number)
  m.MNW2WELLTAB(W::kHwell, 1) = std::nan("");
  expect_stop([&] { SGWF2MNW27CAPQ(1); });
  EXPECT_NE(last_stop().message.find("MNW2 ERROR - CapTable"), std::string::npos) << last_stop().message;
  EXPECT_NE(listing().find("***ERROR*** MNW2 Capacity table read error"), std::string::npos);
}

}  // namespace
}  // namespace pel
