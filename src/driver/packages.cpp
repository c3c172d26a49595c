// The call tables of the run, one per role, side by side.
//
// A row names the routine, the slot whose unit must be greater than 0 (or
// kAlways), the call itself and an optional further guard.  Rows with a null
// call belong to packages that are not part of this build yet; the comment
// behind such a row gives what the call passes besides GRIDNUM (units are the
// PKGUNIT entries, RunState::unit(slot), passed by reference).  When a
// package lands, its rows get their calls and its type leaves kNotBuilt.
#include "driver/packages.h"

#include <array>
#include <string>

#include "basic/bas.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "basic/oc.h"
#include "flow/bcf.h"
#include "flow/hfb.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "link/lmt.h"
#include "obs/flowobs.h"
#include "obs/hob.h"
#include "obs/hyd.h"
#include "solvers/de4.h"
#include "solvers/gmg.h"
#include "solvers/newton.h"
#include "solvers/pcg.h"
#include "solvers/sip.h"
#include "streams/gage.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "streams/uzf.h"
#include "swr/swr.h"
#include "swr/swr_budget.h"
#include "subsidence/ibs.h"
#include "subsidence/sub.h"
#include "subsidence/swt.h"
#include "swi/vov2.h"
#include "basic/pval.h"
#include "boundary/chd.h"
#include "boundary/drn.h"
#include "boundary/drt.h"
#include "boundary/ets.h"
#include "boundary/evt.h"
#include "boundary/fhb.h"
#include "boundary/ghb.h"
#include "boundary/rch.h"
#include "boundary/res.h"
#include "boundary/riv.h"
#include "boundary/wel.h"
#include "streams/str.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"
#include "wells/mnw1.h"
#include "wells/mnw2.h"
#include "wells/mnwi.h"

namespace pel {
namespace {

using R = RunState;

// ---- guards -------------------------------------------------------------
bool upw_named(const R&) { return R::named(pkg::UPW); }
bool upw_not_named(const R&) { return !R::named(pkg::UPW); }
bool ibs_named(const R&) { return R::named(pkg::IBS); }
bool sub_named(const R&) { return R::named(pkg::SUB); }
bool str_named(const R&) { return R::named(pkg::STR); }
bool sfr_named(const R&) { return R::named(pkg::SFR); }
bool hob_named(const R&) { return R::named(pkg::HOB); }
bool lak_or_sfr(const R&) { return R::named(pkg::LAK) || R::named(pkg::SFR); }
bool mnw1_and_mnw2(const R&) { return R::named(pkg::MNW1) && R::named(pkg::MNW2); }
bool first_period(const R& r) { return r.KPER == 1; }

// ---- the run's own rows -----------------------------------------------------
void bas_ar(R& r) {
  GWF2BAS7AR(kNameFileUnit, PKGTYPE, fixed_width(kVersion, 40), pkg::DIS, pkg::ZONE, pkg::MULT, r.highest_unit,
             pkg::OC, r.headings, pkg::PVAL, kEdition, stop_if_types_not_built, kGrid);
}

void stop_mnw1_with_mnw2(R&) {
  stop_with_spaced_message(units().listing(), "MNW1 and MNW2 cannot both be active in the same simulation");
}

// Packages whose option 3 (highest active cell) must not reach flooded lake
// cells run their formulate and budget routines between the two marks.
void lake_marked(R& r, int option, Routine body) {
  const bool mark = R::named(pkg::LAK) && option == 3;
  if (mark) SGWF2LAK7MARKIBOUND(0, kGrid);
  body(r);
  if (mark) SGWF2LAK7MARKIBOUND(1, kGrid);
}

// The advance of streamflow routing takes only the lake unit.
void sfr_ad(R&) {
  GWF2SFR7AD(R::unit(pkg::LAK));
}
// The unsaturated zone's runoff destinations are checked once the segments,
// lakes and surface-water reaches are known, before the first step.
void uzf_rp(R& r) {
  GWF2UZF1RP(R::unit(pkg::UZF), r.KPER, R::unit(pkg::SFR), kGrid);
  if (r.KPER == 1) {
    const int nreaches = R::unit(pkg::SWR) > 0 && SWRSTATE.active() ? swr().NREACHES : 0;
    uzf_check_runoff_destinations(R::unit(pkg::SFR), R::unit(pkg::LAK), nreaches, kGrid);
  }
}
// The unsaturated zone's formulate; the runoff it lists for surface-water
// reaches is handed to the routing, which takes it at its own formulate.
void uzf_form(R& r) {
  const int swr_unit = R::unit(pkg::SWR);
  GWF2UZF1FORM(r.KPER, r.KSTP, r.STEPITER, R::unit(pkg::SFR), R::unit(pkg::LAK), R::unit(pkg::ZRK), swr_unit,
               kGrid);
  const Uzf& z = uzf_data();
  if (swr_unit > 0 && !z.UZSWRDEST.empty()) GWF2SWR7ADDRUNOFFLIST(kGrid, 1, z.UZSWRDEST, z.UZSWRRUNOFF);
}
// Lake seepage beneath lakes enters the unsaturated zone's cells.
void lak_ad(R& r) {
  if (R::named(pkg::UZF)) uzf_hand_to_lake(kGrid);
  GWF2LAK7AD(r.KPER, r.KSTP, r.transport_unit, kGrid);
}
// Multi-node wells: the flow package's hook runs before the advance and
// before each formulate call.
void mnw2_form(R& r) {
  mnw2_flow_hook(r, false);
  GWF2MNW27FORM(r.STEPITER, R::unit(pkg::UPW), r.KSTP, r.KPER, kGrid);
}
// The capability files of the hydrogeologic-unit package are read by its
// allocate-and-read alone: without HUF2 they would be passed over unread.
bool huf_capability_alone(const R&) { return !R::named(pkg::HUF2) && (R::named(pkg::LVDA) || R::named(pkg::KDEP)); }
void stop_huf_capability_alone(R&) {
  stop_with_listing_message("LVDA and KDEP files are capabilities of the hydrogeologic-unit flow package: name a HUF2 "
                            "file in the name file, or leave them out");
}
// The budget of the hydrogeologic-unit package: storage, constant head, then
// the three face flows.
void huf_budget(R& r) {
  const int lvda = R::unit(pkg::LVDA);
  GWF2HUF7BUDSTOR(r.KSTP, r.KPER, kGrid);
  GWF2HUF7BUDCONST(r.KSTP, r.KPER, lvda, kGrid);
  for (int dir = 1; dir <= 3; ++dir) GWF2HUF7BUDFACE(r.KSTP, r.KPER, dir, lvda, kGrid);
}
// Heads and flows in the units are not written by this build.
// Heads or flows in the units are saved.
bool huf_unit_output(const R&) { return huf().HUFHEADUNIT != 0 || huf().IOHUFFLWS != 0; }

// The Newton formulation: the Newton solver and UPW need each other.
void zrk_ar(R&) {
  if (!R::named(pkg::UPW))
    stop_with_listing_message("The Newton solver (ZRK) needs the upstream-weighting flow package: name a UPW file "
                              "in the name file (BCF6, LPF and HUF2 cannot be used with ZRK)");
  ZRK1AR(R::unit(pkg::ZRK), gbl().MXITER, R::unit(pkg::LAK), kGrid);
}
void upw_ar(R&) {
  if (!R::named(pkg::ZRK))
    stop_with_listing_message("The upstream-weighting flow package (UPW) needs the Newton solver: name a ZRK file "
                              "in the name file");
  if (R::named(pkg::BCF6) || R::named(pkg::LPF) || R::named(pkg::HUF2))
    stop_with_listing_message("UPW is a flow-property package: it cannot be used together with BCF6, LPF or HUF2");
  GWF2UPW1AR(R::unit(pkg::UPW), kGrid);
}
// At the step a restart starts from, the heads just read replace the
// solver's saved heads, which the step start would otherwise put back.
void upw_step_start(R& r) {
  const ModelGlobal& g = gbl();
  if (g.RESTARTFLAG == 1 && r.KPER == g.RESTARTPER && r.KSTP == g.RESTARTSTEP) zrk_take_current_heads(kGrid);
  GWF2UPW1SATUPD(1, kGrid);
}
void zrk_ap(R& r) {
  ZRK1AP(upw_newton_flow(kGrid), r.STEPITER, r.CONVFLAG, r.KSTP, r.KPER, gbl().MXITER, R::unit(pkg::LAK), kGrid);
  r.iteration_count = zrk().OUTERITER;
}
bool gmres_used(const R&) { return zrk().ctl.LINSOLVER == 1; }
bool xmd_used(const R&) { return zrk().ctl.LINSOLVER == 2; }
void upw_budget(R& r) {
  GWF2UPW1BUDSTOR(r.KSTP, r.KPER, kGrid);
  GWF2UPW1BUDCONST(r.KSTP, r.KPER, kGrid);
  const ModelGlobal& g = gbl();
  for (int dir = 1; dir <= 3; ++dir)
    GWF2UPW1BUDFACE(r.KSTP, r.KPER, dir, 0, 1, g.NCOL, 1, g.NROW, 1, g.NLAY, kGrid);
}

// Storage, constant head, then the three face flows over the whole grid.
void lpf_budget(R& r) {
  GWF2LPF7BUDSTOR(r.KSTP, r.KPER, kGrid);
  GWF2LPF7BUDCONST(r.KSTP, r.KPER, kGrid);
  const ModelGlobal& g = gbl();
  for (int dir = 1; dir <= 3; ++dir)
    GWF2LPF7BUDFACE(r.KSTP, r.KPER, dir, 0, 1, g.NCOL, 1, g.NROW, 1, g.NLAY, kGrid);
}

// ---- B. allocate and read ---------------------------------------------------
constexpr Call kAllocateRead[] = {
    {"GWF2BAS7AR", kAlways, bas_ar},
    {"MNW1 with MNW2 stop", kAlways, stop_mnw1_with_mnw2, mnw1_and_mnw2},
    {"GWF2BCF7AR", pkg::BCF6, [](R&) { GWF2BCF7AR(R::unit(pkg::BCF6), kGrid); }},
    {"GWF2LPF7AR", pkg::LPF, [](R&) { GWF2LPF7AR(R::unit(pkg::LPF), kGrid); }},
    {"GWF2HUF7AR", pkg::HUF2, [](R&) { GWF2HUF7AR(R::unit(pkg::HUF2), R::unit(pkg::LVDA), R::unit(pkg::KDEP), kGrid); }},
    {"LVDA or KDEP without HUF2 stop", kAlways, stop_huf_capability_alone, huf_capability_alone},
    {"ZRK1AR", pkg::ZRK, zrk_ar},
    {"GWF2UPW1AR", pkg::UPW, upw_ar},
    {"GWF2WEL7AR", pkg::WEL, [](R&) { GWF2WEL7AR(R::unit(pkg::WEL), R::unit(pkg::ZRK), kGrid); }},
    {"GWF2DRN7AR", pkg::DRN, [](R&) { GWF2DRN7AR(R::unit(pkg::DRN), kGrid); }},
    {"GWF2RIV7AR", pkg::RIV, [](R&) { GWF2RIV7AR(R::unit(pkg::RIV), kGrid); }},
    {"GWF2EVT7AR", pkg::EVT, [](R&) { GWF2EVT7AR(R::unit(pkg::EVT), kGrid); }},
    {"GWF2GHB7AR", pkg::GHB, [](R&) { GWF2GHB7AR(R::unit(pkg::GHB), kGrid); }},
    {"GWF2RCH7AR", pkg::RCH, [](R&) { GWF2RCH7AR(R::unit(pkg::RCH), kGrid); }},
    {"GWF2FHB1AR", pkg::FHB, [](R&) { GWF2FHB1AR(R::unit(pkg::FHB), kGrid); }},
    {"GWF2RES7AR", pkg::RES, [](R&) { GWF2RES7AR(R::unit(pkg::RES), kGrid); }},
    {"GWF2STR7AR", pkg::STR, [](R&) { GWF2STR7AR(R::unit(pkg::STR), kGrid); }},
    {"GWF2IBS7AR", pkg::IBS, [](R&) { GWF2IBS7AR(R::unit(pkg::IBS), R::unit(pkg::SUB), kGrid); }},
    {"GWF2CHD7AR", pkg::CHD, [](R&) { GWF2CHD7AR(R::unit(pkg::CHD), kGrid); }},
    {"GWF2HFB7AR", pkg::HFB6, [](R&) { GWF2HFB7AR(R::unit(pkg::HFB6), kGrid); }},
    {"GWF2HFB7UPWCOND", pkg::HFB6, [](R&) { GWF2HFB7UPWCOND(kGrid); }, upw_named},
    {"GWF2SFR7AR", pkg::SFR,
     [](R&) {
       GWF2SFR7AR(R::unit(pkg::SFR), R::unit(pkg::BCF6), kGrid, R::unit(pkg::LPF), R::unit(pkg::HUF2),
                  R::unit(pkg::UPW));
     }},
    {"GWF2UZF1AR", pkg::UZF,
     [](R&) {
       GWF2UZF1AR(R::unit(pkg::UZF), R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::ZRK),
                  kGrid);
     }},
    // SLOT15, UZF and the solute count take no part
    {"GWF2LAK7AR", kAlways, [](R&) { GWF2LAK7AR(R::unit(pkg::LAK), R::unit(pkg::SFR), kGrid); }, lak_or_sfr},
    {"GWF2GAGE7AR", pkg::GAGE,
     [](R&) { GWF2GAGE7AR(R::unit(pkg::GAGE), R::unit(pkg::SFR), R::unit(pkg::LAK), kGrid); }},
    {"GWF2ETS7ALP", pkg::ETS, [](R&) { GWF2ETS7ALP(R::unit(pkg::ETS), kGrid); }},
    {"GWF2DRT7AR", pkg::DRT, [](R&) { GWF2DRT7AR(R::unit(pkg::DRT), kGrid); }},
    {"GWF2SUB7AR", pkg::SUB, [](R&) { GWF2SUB7AR(R::unit(pkg::SUB), kGrid); }},
    {"SIP7AR", pkg::SIP, [](R&) { SIP7AR(R::unit(pkg::SIP), gbl().MXITER, kGrid); }},
    {"DE47AR", pkg::DE4, [](R&) { DE47AR(R::unit(pkg::DE4), gbl().MXITER, kGrid); }},
    {"PCG7AR", pkg::PCG, [](R&) { PCG7AR(R::unit(pkg::PCG), gbl().MXITER, kGrid); }},
    {"GMG7AR", pkg::GMG, [](R&) { GMG7AR(R::unit(pkg::GMG), gbl().MXITER, kGrid); }},  // stops the run
    {"GWF2MNW27AR", pkg::MNW2, [](R&) { GWF2MNW27AR(R::unit(pkg::MNW2), kGrid); }},
    {"GWF2MNWI7AR", pkg::MNWI, [](R&) { GWF2MNWI7AR(R::unit(pkg::MNWI), R::unit(pkg::MNW2), kGrid); }},
    {"GWF2MNW17AR", pkg::MNW1,  // MNW1, SIP, DE4, ZRK, 0, PCG, 0, GMG, namefile
     [](R& r) {
       GWF2MNW17AR(R::unit(pkg::MNW1), R::unit(pkg::SIP), R::unit(pkg::DE4), R::unit(pkg::ZRK), R::unit(pkg::PCG),
                   r.namefile, kGrid);
     }},
    {"GWF2SWT7AR", pkg::SWT, [](R&) { GWF2SWT7AR(R::unit(pkg::SWT), kGrid); }},
    {"GWF2SWR7AR", pkg::SWR,
     [](R&) {
       GWF2SWR7AR(R::unit(pkg::SWR), R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::UPW),
                  R::unit(pkg::SFR), R::unit(pkg::ZRK), kGrid);
     }},
    {"GWF2VOV2AR", pkg::VOV2,
     [](R&) {
       GWF2VOV2AR(R::unit(pkg::VOV2), R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::UPW),
                  kGrid);
     }},
    {"GWF2HYD7AR", pkg::HYD, [](R&) { GWF2HYD7AR(R::unit(pkg::HYD), kGrid); }},
    {"GWF2HYD7IBSAR", pkg::HYD, [](R&) { GWF2HYD7IBSAR(R::unit(pkg::HYD), kGrid); }, ibs_named},
    {"GWF2HYD7SUBAR", pkg::HYD, [](R&) { GWF2HYD7SUBAR(R::unit(pkg::HYD), kGrid); }, sub_named},
    {"GWF2HYD7STRAR", pkg::HYD, [](R&) { GWF2HYD7STRAR(R::unit(pkg::HYD), kGrid); }, str_named},
    {"GWF2HYD7SFRAR", pkg::HYD, [](R&) { GWF2HYD7SFRAR(R::unit(pkg::HYD), kGrid); }, sfr_named},
    {"GWF2LMT7AR", pkg::LMT6, [](R& r) { GWF2LMT7AR(kNameFileUnit, PKGTYPE, r.namefile, kGrid); }},
    {"OBS2BAS7AR", kAlways, [](R&) { OBS2BAS7AR(R::unit(pkg::HOB), kGrid); }},  // also without HOB
    {"OBS2DRN7RP", pkg::DROB, [](R&) { OBS2DRN7RP(R::unit(pkg::DROB), R::unit(pkg::DRN), kGrid); }},
    {"OBS2RIV7AR", pkg::RVOB, [](R&) { OBS2RIV7AR(R::unit(pkg::RVOB), R::unit(pkg::RIV), kGrid); }},
    {"OBS2GHB7AR", pkg::GBOB, [](R&) { OBS2GHB7AR(R::unit(pkg::GBOB), R::unit(pkg::GHB), kGrid); }},
    {"OBS2STR7AR", pkg::STOB, [](R&) { OBS2STR7AR(R::unit(pkg::STOB), R::unit(pkg::STR), kGrid); }},
    {"OBS2CHD7AR", pkg::CHOB, [](R&) { OBS2CHD7AR(R::unit(pkg::CHOB), kGrid); }},
    // Every package has defined its parameters: a name of the parameter-value
    // file that none defined stops the run before the first stress period.
    {"SGWF2BAS7PVALCK", kAlways, [](R&) { SGWF2BAS7PVALCK(); }},
};

// ---- C. start of a stress period --------------------------------------------
constexpr Call kPeriodStart[] = {
    {"GWF2UPW1SATUPD", pkg::UPW, [](R&) { GWF2UPW1SATUPD(1, kGrid); }},
    {"GWF2BAS7STPER", kAlways, [](R& r) { GWF2BAS7STPER(r.KPER, kGrid); }},
    {"GWF2IBS7STPER", pkg::IBS, [](R& r) { GWF2IBS7STPER(r.KPER, kGrid); }},
    {"GWF2SUB7STPER", pkg::SUB, [](R& r) { GWF2SUB7STPER(r.KPER, kGrid); }},
    {"GWF2SWT7STPER", pkg::SWT, [](R& r) { GWF2SWT7STPER(r.KPER, kGrid); }},
    {"GWF2WEL7RP", pkg::WEL, [](R&) { GWF2WEL7RP(R::unit(pkg::WEL), kGrid); }},
    {"GWF2DRN7RP", pkg::DRN, [](R&) { GWF2DRN7RP(R::unit(pkg::DRN), kGrid); }},
    {"GWF2RIV7RP", pkg::RIV, [](R&) { GWF2RIV7RP(R::unit(pkg::RIV), kGrid); }},
    {"GWF2EVT7RPSS", pkg::EVT, [](R&) { GWF2EVT7RPSS(R::unit(pkg::EVT), kGrid); }},
    {"GWF2GHB7RP", pkg::GHB, [](R&) { GWF2GHB7RP(R::unit(pkg::GHB), kGrid); }},
    {"GWF2RCH7RPLL", pkg::RCH, [](R&) { GWF2RCH7RPLL(R::unit(pkg::RCH), kGrid); }},
    {"GWF2RES7RP", pkg::RES, [](R&) { GWF2RES7RP(R::unit(pkg::RES), kGrid); }},
    {"GWF2STR7RP", pkg::STR, [](R&) { GWF2STR7RP(R::unit(pkg::STR), kGrid); }},
    {"GWF2HYD7STRRP", pkg::HYD, [](R& r) { GWF2HYD7STRRP(R::unit(pkg::HYD), r.KPER, kGrid); }, str_named},
    {"GWF2CHD7RP", pkg::CHD, [](R&) { GWF2CHD7RP(R::unit(pkg::CHD), kGrid); }},
    // SFR, SLOT15, LAK, KPER, a step number it does not read, 1, transport_unit, BCF6, LPF, HUF2, UPW, UZF
    {"GWF2SFR7RP", pkg::SFR, [](R& r) { GWF2SFR7RP(R::unit(pkg::SFR), R::unit(pkg::LAK), r.KPER, kGrid); }},
    {"GWF2HYD7SFRRP", pkg::HYD, [](R& r) { GWF2HYD7SFRRP(R::unit(pkg::HYD), r.KPER, kGrid); }, sfr_named},
    {"GWF2UZF1RP", pkg::UZF, uzf_rp},
    // LAK, BCF6, SLOT15, LPF, HUF2, SFR, UZF, UPW, KPER, 1, transport_unit
    {"GWF2LAK7RP", pkg::LAK,
     [](R& r) {
       GWF2LAK7RP(R::unit(pkg::LAK), R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::SFR),
                  R::unit(pkg::UPW), r.KPER, kGrid);
     }},
    {"GWF2GAGE7RP", pkg::GAGE,
     [](R&) { GWF2GAGE7RP(R::unit(pkg::LAK), R::unit(pkg::UZF), R::unit(pkg::SFR), kGrid); }, first_period},
    {"GWF2ETS7RPSS", pkg::ETS, [](R&) { GWF2ETS7RPSS(R::unit(pkg::ETS), kGrid); }},
    {"GWF2DRT7RP", pkg::DRT, [](R&) { GWF2DRT7RP(R::unit(pkg::DRT), kGrid); }},
    // MNW2, KPER, SIP, DE4, PCG, ZRK (the 0 and SLOT15 between them are not read)
    {"GWF2MNW27RP", pkg::MNW2,
     [](R& r) {
       GWF2MNW27RP(R::unit(pkg::MNW2), r.KPER, R::unit(pkg::SIP), R::unit(pkg::DE4), R::unit(pkg::PCG),
                   R::unit(pkg::ZRK), kGrid);
     }},
    {"GWF2MNWI7RP", pkg::MNWI, [](R&) { GWF2MNWI7RP(R::unit(pkg::MNWI), 0, kGrid); }, first_period},
    {"GWF2MNW17RP", pkg::MNW1,  // MNW1, BCF6, LPF, HUF2, UPW, KPER
     [](R& r) {
       GWF2MNW17RP(R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::UPW), r.KPER, kGrid);
     }},
    {"GWF2SWR7RP", pkg::SWR, [](R& r) { GWF2SWR7RP(R::unit(pkg::SWR), r.KPER, kGrid); }},
};

// ---- D. advance to a time step ----------------------------------------------
constexpr Call kAdvance[] = {
    {"GWF2UPW1SATUPD", pkg::UPW, upw_step_start},
    {"GWF2BAS7AD", kAlways, [](R& r) { GWF2BAS7AD(r.KPER, r.KSTP, kGrid); }},
    {"GWF2UPW1AD", pkg::UPW, [](R&) { GWF2UPW1AD(kGrid); }},
    {"GWF2CHD7AD", pkg::CHD, [](R& r) { GWF2CHD7AD(r.KPER, kGrid); }},
    {"GWF2BCF7AD", pkg::BCF6, [](R& r) { GWF2BCF7AD(r.KPER, kGrid); }},
    {"GWF2RES7AD", pkg::RES, [](R& r) { GWF2RES7AD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2LPF7AD", pkg::LPF, [](R& r) { GWF2LPF7AD(r.KPER, kGrid); }},
    {"GWF2HUF7AD", pkg::HUF2, [](R& r) { GWF2HUF7AD(r.KPER, kGrid); }},
    {"GWF2FHB1AD", pkg::FHB, [](R&) { GWF2FHB1AD(kGrid); }},
    {"GWF2LAK7AD", pkg::LAK, lak_ad},  // KPER, KSTP, SLOT15
    {"GWF2VOV2AD", pkg::VOV2, [](R& r) { GWF2VOV2AD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2SFR7AD", pkg::SFR, sfr_ad},  // the LAK unit only, no GRIDNUM
    {"MNW2 flow-package hook", pkg::MNW2, [](R& r) { mnw2_flow_hook(r, true); }},
    {"GWF2MNW27AD", pkg::MNW2, [](R& r) { GWF2MNW27AD(r.KSTP, r.KPER, R::unit(pkg::UPW), kGrid); }},
    {"GWF2MNW17AD", pkg::MNW1,  // BCF6, LPF, HUF2, UPW
     [](R&) { GWF2MNW17AD(R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::UPW), kGrid); }},
    {"GWF2SWR7AD", pkg::SWR, [](R& r) { GWF2SWR7AD(R::unit(pkg::SWR), r.KPER, r.KSTP, kGrid); }},
};

// ---- E. outer iteration: formulate --------------------------------------------
constexpr Call kFormulate[] = {
    {"GWF2UPW1SATUPD", pkg::UPW, [](R&) { GWF2UPW1SATUPD(2, kGrid); }},
    {"GWF2BAS7FORM", kAlways, [](R&) { GWF2BAS7FORM(kGrid); }},
    {"GWF2BCF7FORM", pkg::BCF6, [](R& r) { GWF2BCF7FORM(r.STEPITER, r.KSTP, r.KPER, kGrid); }},
    {"GWF2UPW1FORM", pkg::UPW, [](R& r) { GWF2UPW1FORM(r.STEPITER, r.KSTP, r.KPER, kGrid); }},
    {"GWF2LPF7FORM", pkg::LPF, [](R& r) { GWF2LPF7FORM(r.STEPITER, r.KSTP, r.KPER, kGrid); }},
    {"GWF2HUF7FORM", pkg::HUF2, [](R& r) { GWF2HUF7FORM(r.STEPITER, r.KSTP, r.KPER, R::unit(pkg::LVDA), kGrid); }},
    {"GWF2HFB7FORM", pkg::HFB6, [](R&) { GWF2HFB7FORM(kGrid); }, upw_not_named},
    {"GWF2WEL7FORM", pkg::WEL, [](R&) { GWF2WEL7FORM(R::unit(pkg::ZRK), kGrid); }},
    {"GWF2DRN7FORM", pkg::DRN, [](R&) { GWF2DRN7FORM(kGrid); }},
    {"GWF2RIV7FORM", pkg::RIV, [](R&) { GWF2RIV7FORM(kGrid); }},
    {"GWF2EVT7FORM", pkg::EVT, [](R& r) { lake_marked(r, NEVTOP(), [](R&) { GWF2EVT7FORM(kGrid); }); }},
    {"GWF2GHB7FORM", pkg::GHB, [](R&) { GWF2GHB7FORM(kGrid); }},
    {"GWF2RCH7FORM", pkg::RCH, [](R& r) { lake_marked(r, NRCHOP(), [](R&) { GWF2RCH7FORM(kGrid); }); }},
    {"GWF2FHB1FORM", pkg::FHB, [](R&) { GWF2FHB1FORM(kGrid); }},
    {"GWF2RES7FORM", pkg::RES, [](R&) { GWF2RES7FORM(kGrid); }},
    {"GWF2STR7FORM", pkg::STR, [](R&) { GWF2STR7FORM(kGrid); }},
    {"GWF2IBS7FORM", pkg::IBS, [](R& r) { GWF2IBS7FORM(r.KPER, kGrid); }},
    {"GWF2ETS7FORM", pkg::ETS, [](R&) { GWF2ETS7FORM(kGrid); }},
    {"GWF2DRT7FORM", pkg::DRT, [](R&) { GWF2DRT7FORM(kGrid); }},
    {"GWF2UZF1FORM", pkg::UZF, uzf_form},  // hands its runoff for reaches to SWR
    {"GWF2SFR7FORM", pkg::SFR,
     [](R& r) { GWF2SFR7FORM(r.STEPITER, r.KPER, r.KSTP, R::unit(pkg::LAK), kGrid); }},  // STEPITER, KPER, KSTP, LAK, ZRK, RCH, UZF
    {"GWF2LAK7FORM", pkg::LAK,
     [](R& r) { GWF2LAK7FORM(r.STEPITER, r.KPER, r.KSTP, R::unit(pkg::SFR), R::unit(pkg::UZF), kGrid); }},
    {"GWF2MNW27FORM", pkg::MNW2, mnw2_form},  // after the flow package's hook
    {"GWF2MNW17FORM", pkg::MNW1,  // STEPITER, BCF6, LPF, HUF2, UPW
     [](R& r) {
       GWF2MNW17FORM(r.STEPITER, R::unit(pkg::BCF6), R::unit(pkg::LPF), R::unit(pkg::HUF2), R::unit(pkg::UPW), kGrid);
     }},
    {"GWF2SUB7FORM", pkg::SUB,
     [](R& r) { GWF2SUB7FORM(r.KPER, r.STEPITER, R::unit(pkg::SIP), kGrid); }},
    {"GWF2SWT7FORM", pkg::SWT, [](R& r) { GWF2SWT7FORM(r.KPER, r.KSTP, kGrid); }},
    {"GWF2SWR7FORM", pkg::SWR, [](R& r) { GWF2SWR7FORM(r.STEPITER, r.KPER, r.KSTP, kGrid); }},        // STEPITER, KPER, KSTP
    {"GWF2VOV2FORM", pkg::VOV2, [](R& r) { GWF2VOV2FORM(r.KSTP, r.KPER, r.STEPITER, kGrid); }},
};

// ---- E. outer iteration: solve (a run names one solver) ----------------------
constexpr Call kSolve[] = {
    {"SIP7AP", pkg::SIP,
     [](R& r) { SIP7AP(r.STEPITER, r.CONVFLAG, r.KSTP, r.KPER, r.solver_error, kGrid); }},
    {"DE47AP", pkg::DE4,
     [](R& r) { DE47AP(r.STEPITER, r.CONVFLAG, r.KSTP, r.KPER, r.solver_error, kGrid); }},
    {"PCG7AP", pkg::PCG,
     [](R& r) { PCG7AP(r.STEPITER, r.CONVFLAG, r.KSTP, r.KPER, r.solver_error, kGrid); }},
    {"GMG7AP", pkg::GMG, [](R&) { SGMG7SETPTR(kGrid); GMG7AP(); }},  // never reached
    {"ZRK1AP", pkg::ZRK, zrk_ap},
    // A step counts as converged only once every well's capacity table has acted.
    {"GWF2MNW27CNVG", pkg::MNW2,
     [](R& r) {
       if (r.CONVFLAG == 1 && !GWF2MNW27CNVG(r.STEPITER, kGrid)) r.CONVFLAG = 0;
     }},
    // ... and once no delay-bed node changed its storage kind in the last string solve.
    {"GWF2SUB7CNVG", pkg::SUB,
     [](R& r) {
       if (r.CONVFLAG == 1 && !GWF2SUB7CNVG(r.last_iteration(), kGrid)) r.CONVFLAG = 0;
     }},
    {"GWF2SWR7CNVG", pkg::SWR, [](R& r) { GWF2SWR7CNVG(r.STEPITER, kGrid, r.CONVFLAG, gbl().MXITER); }},
};

// ---- F. end of a solved step ------------------------------------------------
constexpr Call kStepEnd[] = {
    {"GWF2UPW1SATUPD", pkg::UPW, [](R&) { GWF2UPW1SATUPD(2, kGrid); }},
    {"GWF2BAS7OCREAD", kAlways,
     [](R& r) { GWF2BAS7OCREAD(r.KSTP, r.KPER, r.CONVFLAG, R::unit(pkg::OC), kGrid); }},
};

// Budgets; every row passes KSTP, KPER first.  The flow-property rows are
// BUDSTOR, BUDCONST and BUDFACE for directions 1, 2, 3 with return flag 0
// over the whole grid.
constexpr Call kBudget[] = {
    {"GWF2BCF7BUD*", pkg::BCF6, bcf_budget},
    {"GWF2LPF7BUD*", pkg::LPF, lpf_budget},
    {"GWF2UPW1BUD*", pkg::UPW, upw_budget},
    {"GWF2HUF7BUD*", pkg::HUF2, huf_budget},
    {"GWF2WEL7BUD", pkg::WEL, [](R& r) { GWF2WEL7BUD(r.KSTP, r.KPER, R::unit(pkg::ZRK), kGrid); }},
    {"GWF2DRN7BUD", pkg::DRN, [](R& r) { GWF2DRN7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2RIV7BUD", pkg::RIV, [](R& r) { GWF2RIV7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2EVT7BUD", pkg::EVT,
     [](R& r) { lake_marked(r, NEVTOP(), [](R& q) { GWF2EVT7BUD(q.KSTP, q.KPER, kGrid); }); }},
    {"GWF2GHB7BUD", pkg::GHB, [](R& r) { GWF2GHB7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2RCH7BUD", pkg::RCH,
     [](R& r) { lake_marked(r, NRCHOP(), [](R& q) { GWF2RCH7BUD(q.KSTP, q.KPER, kGrid); }); }},
    {"GWF2FHB1BUD", pkg::FHB, [](R& r) { GWF2FHB1BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2RES7BUD", pkg::RES, [](R& r) { GWF2RES7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2STR7BUD", pkg::STR, [](R& r) { GWF2STR7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2IBS7BUD", pkg::IBS, [](R& r) { GWF2IBS7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2ETS7BUD", pkg::ETS, [](R& r) { GWF2ETS7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2DRT7BUD", pkg::DRT, [](R& r) { GWF2DRT7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2SFR7BUD", pkg::SFR,
     [](R& r) { GWF2SFR7BUD(r.KSTP, r.KPER, R::unit(pkg::LAK), R::unit(pkg::GAGE), kGrid); }},  // SLOT15, LAK, GAGE, UZF, 1, RCH
    {"GWF2LAK7BUD", pkg::LAK,
     [](R& r) {
       GWF2LAK7BUD(r.KSTP, r.KPER, r.transport_unit, R::unit(pkg::GAGE), R::unit(pkg::SFR), R::unit(pkg::UZF), 1,
                   kGrid);
     }},
    {"GWF2UZF1BUD", pkg::UZF,
     [](R& r) { GWF2UZF1BUD(r.KSTP, r.KPER, R::unit(pkg::LAK), R::unit(pkg::SFR), kGrid); }},
    {"GWF2MNW27BUD", pkg::MNW2, [](R& r) { GWF2MNW27BUD(r.KSTP, r.KPER, R::unit(pkg::UPW), kGrid); }},
    {"GWF2MNW17BUD", pkg::MNW1,  // NSTEPS first, then KSTP, KPER
     [](R& r) { GWF2MNW17BUD(gbl().NSTEPS(r.KPER), r.KSTP, r.KPER, kGrid); }},
    {"GWF2SUB7BUD", pkg::SUB, [](R& r) { GWF2SUB7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2SWT7BUD", pkg::SWT, [](R& r) { GWF2SWT7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2SWR7BUD", pkg::SWR, [](R& r) { GWF2SWR7BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2VOV2BUD", pkg::VOV2, [](R& r) { GWF2VOV2BUD(r.KSTP, r.KPER, kGrid); }},
    {"GWF2LMT7OUT", pkg::LMT6, [](R& r) { GWF2LMT7OUT(r.KSTP, r.KPER, kGrid); }},
    {"ZRK1SAVEHEAD", pkg::ZRK, [](R&) { ZRK1SAVEHEAD(upw_newton_flow(kGrid)); }},
};

// Simulated equivalents of the observations.
constexpr Call kEquivalents[] = {
    {"OBS2BAS7SE", kAlways, [](R& r) { OBS2BAS7SE(R::unit(pkg::HOB), r.KPER, r.KSTP, kGrid); }},
    {"OBS2DRN7SE", pkg::DROB, [](R&) { OBS2DRN7SE(kGrid); }},
    {"OBS2RIV7SE", pkg::RVOB, [](R&) { OBS2RIV7SE(kGrid); }},
    {"OBS2GHB7SE", pkg::GBOB, [](R&) { OBS2GHB7SE(kGrid); }},
    {"OBS2STR7SE", pkg::STOB, [](R&) { OBS2STR7SE(kGrid); }},
    {"OBS2CHD7SE", pkg::CHOB, [](R& r) { OBS2CHD7SE(r.KPER, kGrid); }},
    {"GWF2HYD7SE", pkg::HYD, [](R&) { GWF2HYD7SE(1, kGrid); }},
    {"GWF2HYD7IBSSE", pkg::HYD, [](R&) { GWF2HYD7IBSSE(1, kGrid); }, ibs_named},
    {"GWF2HYD7SUBSE", pkg::HYD, [](R&) { GWF2HYD7SUBSE(1, kGrid); }, sub_named},
    {"GWF2HYD7STRSE", pkg::HYD, [](R&) { GWF2HYD7STRSE(1, kGrid); }, str_named},
    {"GWF2HYD7SFRSE", pkg::HYD, [](R&) { GWF2HYD7SFRSE(1, kGrid); }, sfr_named},
};

// Output of the step: the basic package first (it returns BUDPERCENT).
constexpr Call kStepOutput[] = {
    {"GWF2BAS7OUT", kAlways, [](R& r) { r.BUDPERCENT = GWF2BAS7OUT(r.KSTP, r.KPER, r.CONVFLAG, 1, kGrid); }},
    {"GWF2IBS7OUT", pkg::IBS, [](R& r) { GWF2IBS7OUT(r.KSTP, r.KPER, R::unit(pkg::IBS), kGrid); }},
    {"GWF2HUF7OUT", pkg::HUF2, [](R& r) { GWF2HUF7OUT(r.KSTP, r.KPER, r.CONVFLAG, kGrid); }, huf_unit_output},
    {"GWF2MNWI7OUT", pkg::MNWI, [](R& r) { GWF2MNWI7OUT(gbl().NSTEPS(r.KPER), r.KSTP, r.KPER, kGrid); }},
    {"GWF2SUB7OUT", pkg::SUB, [](R& r) { GWF2SUB7OUT(r.KSTP, r.KPER, R::unit(pkg::SUB), kGrid); }},
    {"GWF2SWT7OUT", pkg::SWT, [](R& r) { GWF2SWT7OUT(r.KSTP, r.KPER, kGrid); }},
    {"GWF2HYD7OUT", pkg::HYD, [](R& r) { GWF2HYD7OUT(r.KSTP, r.KPER, kGrid); }},
};

// ---- H. end of the run ------------------------------------------------------
constexpr Call kLoopsDoneOutput[] = {
    {"GWF2MNW17OUT", pkg::MNW1, [](R&) { GWF2MNW17OUT(kGrid); }},
};

constexpr Call kRunEndOutput[] = {
    {"GWF2SUB7SAVERST", pkg::SUB, [](R&) { GWF2SUB7SAVERST(kGrid); }},
    {"OBS2BAS7OUT", kAlways, [](R&) { OBS2BAS7OUT(R::unit(pkg::HOB), kGrid); }, hob_named},
    {"OBS2DRN7OUT", pkg::DROB, [](R&) { OBS2DRN7OUT(kGrid); }},
    {"OBS2RIV7OUT", pkg::RVOB, [](R&) { OBS2RIV7OUT(kGrid); }},
    {"OBS2GHB7OUT", pkg::GBOB, [](R&) { OBS2GHB7OUT(kGrid); }},
    {"OBS2STR7OUT", pkg::STOB, [](R&) { OBS2STR7OUT(kGrid); }},
    {"OBS2CHD7OUT", pkg::CHOB, [](R&) { OBS2CHD7OUT(kGrid); }},
};

constexpr Call kAfterElapsed[] = {
    {"GWF2SWR7TIMESUM", pkg::SWR, [](R&) { GWF2SWR7TIMESUM(kGrid); }},
};

constexpr Call kDeallocate[] = {
    {"SGWF2BAS7SETPTR", kAlways, [](R&) { SGWF2BAS7SETPTR(kGrid); }},
    {"GWF2BCF7DEALLOC", pkg::BCF6, [](R&) { GWF2BCF7DEALLOC(kGrid); }},
    {"GWF2WEL7DEALLOC", pkg::WEL, [](R&) { GWF2WEL7DEALLOC(kGrid); }},
    {"GWF2DRN7DEALLOC", pkg::DRN, [](R&) { GWF2DRN7DEALLOC(kGrid); }},
    {"GWF2RIV7DEALLOC", pkg::RIV, [](R&) { GWF2RIV7DEALLOC(kGrid); }},
    {"GWF2EVT7DEALLOC", pkg::EVT, [](R&) { GWF2EVT7DEALLOC(kGrid); }},
    {"GWF2GHB7DEALLOC", pkg::GHB, [](R&) { GWF2GHB7DEALLOC(kGrid); }},
    {"GWF2RCH7DEALLOC", pkg::RCH, [](R&) { GWF2RCH7DEALLOC(kGrid); }},
    {"SIP7DEALLOC", pkg::SIP, [](R&) { SIP7DEALLOC(kGrid); }},
    {"DE47DEALLOC", pkg::DE4, [](R&) { DE47DEALLOC(kGrid); }},
    {"PCG7DEALLOC", pkg::PCG, [](R&) { PCG7DEALLOC(kGrid); }},
    {"GMRES7DEALLOC", pkg::ZRK, [](R&) { GMRES7DEALLOC(kGrid); }, gmres_used},
    {"XMD1DEALLOC", pkg::ZRK, [](R&) { XMD1DEALLOC(kGrid); }, xmd_used},
    {"ZRK1DEALLOC", pkg::ZRK, [](R&) { ZRK1DEALLOC(kGrid); }},
    {"GWF2UPW1DEALLOC", pkg::UPW, [](R&) { GWF2UPW1DEALLOC(kGrid); }},
    {"GWF2FHB1DEALLOC", pkg::FHB, [](R&) { GWF2FHB1DEALLOC(kGrid); }},
    {"GWF2RES7DEALLOC", pkg::RES, [](R&) { GWF2RES7DEALLOC(kGrid); }},
    {"GWF2STR7DEALLOC", pkg::STR, [](R&) { GWF2STR7DEALLOC(kGrid); }},
    {"GWF2IBS7DEALLOC", pkg::IBS, [](R&) { GWF2IBS7DEALLOC(kGrid); }},
    {"GWF2CHD7DEALLOC", pkg::CHD, [](R&) { GWF2CHD7DEALLOC(kGrid); }},
    {"GWF2HFB7DEALLOC", pkg::HFB6, [](R&) { GWF2HFB7DEALLOC(kGrid); }},
    {"GWF2LAK7DEALLOC", kAlways, [](R&) { GWF2LAK7DEALLOC(R::unit(pkg::LAK), kGrid); }, lak_or_sfr},
    {"GWF2LPF7DEALLOC", pkg::LPF, [](R&) { GWF2LPF7DEALLOC(kGrid); }},
    {"GWF2HUF7DEALLOC", pkg::HUF2, [](R&) { GWF2HUF7DEALLOC(kGrid); }},
    {"GWF2ETS7DEALLOC", pkg::ETS, [](R&) { GWF2ETS7DEALLOC(kGrid); }},
    {"GWF2DRT7DEALLOC", pkg::DRT, [](R&) { GWF2DRT7DEALLOC(kGrid); }},
    {"GMG7DEALLOC", pkg::GMG, [](R&) { GMG7DEALLOC(kGrid); }},
    {"GWF2SFR7DEALLOC", pkg::SFR, [](R&) { GWF2SFR7DEALLOC(kGrid); }},
    {"GWF2GAGE7DEALLOC", pkg::GAGE, [](R&) { GWF2GAGE7DEALLOC(kGrid); }},
    {"GWF2MNW27DEALLOC", pkg::MNW2, [](R&) { GWF2MNW27DEALLOC(kGrid); }},
    {"GWF2MNWI7DEALLOC", pkg::MNWI, [](R&) { GWF2MNWI7DEALLOC(kGrid); }},
    {"GWF2MNW17DEALLOC", pkg::MNW1, [](R&) { GWF2MNW17DEALLOC(kGrid); }},
    {"GWF2SUB7DEALLOC", pkg::SUB, [](R&) { GWF2SUB7DEALLOC(kGrid); }},
    {"GWF2UZF1DEALLOC", pkg::UZF, [](R&) { GWF2UZF1DEALLOC(kGrid); }},
    {"GWF2SWT7DEALLOC", pkg::SWT, [](R&) { GWF2SWT7DEALLOC(kGrid); }},
    {"GWF2SWR7DEALLOC", pkg::SWR, [](R&) { GWF2SWR7DEALLOC(kGrid); }},
    {"GWF2VOV2DEALLOC", pkg::VOV2, [](R&) { GWF2VOV2DEALLOC(kGrid); }},
    {"OBS2BAS7DEALLOC", kAlways, [](R&) { OBS2BAS7DEALLOC(R::unit(pkg::HOB), kGrid); }},
    {"OBS2DRN7DEALLOC", pkg::DROB, [](R&) { OBS2DRN7DEALLOC(kGrid); }},
    {"OBS2RIV7DEALLOC", pkg::RVOB, [](R&) { OBS2RIV7DEALLOC(kGrid); }},
    {"OBS2GHB7DEALLOC", pkg::GBOB, [](R&) { OBS2GHB7DEALLOC(kGrid); }},
    {"OBS2STR7DEALLOC", pkg::STOB, [](R&) { OBS2STR7DEALLOC(kGrid); }},
    {"OBS2CHD7DEALLOC", pkg::CHOB, [](R&) { OBS2CHD7DEALLOC(kGrid); }},
    {"GWF2HYD7DEALLOC", pkg::HYD, [](R&) { GWF2HYD7DEALLOC(kGrid); }},
    {"GWF2LMT7DEALLOC", pkg::LMT6, [](R&) { GWF2LMT7DEALLOC(kGrid); }},
    {"GWF2BAS7DEALLOC", kAlways, [](R&) { GWF2BAS7DEALLOC(kGrid); }},
};

// MNW2's flow-package hooks, in the order they are tried.
constexpr Call kMnw2FlowHooks[] = {
    {"GWF2MNW27BCF", pkg::BCF6, [](R& r) { GWF2MNW27BCF(r.KPER, kGrid); }},
    {"GWF2MNW27LPF", pkg::LPF, [](R& r) { GWF2MNW27LPF(r.KPER, kGrid); }},
    {"GWF2MNW27HUF", pkg::HUF2, [](R& r) { GWF2MNW27HUF(r.KPER, kGrid); }},
    {"GWF2MNW27UPW", pkg::UPW, [](R& r) { GWF2MNW27UPW(r.KPER, kGrid); }},
};

// Types this build cannot run yet.  (DIS, OC, ZONE, MULT and PVAL are read
// by the basic package; VGX is opened and read by no package.)
constexpr std::array<int, 0> kNotBuilt{};

}  // namespace

// Storage, constant head, then the three face flows over the whole grid.
void bcf_budget(RunState& r) {
  GWF2BCF7BUDSTOR(r.KSTP, r.KPER, kGrid);
  GWF2BCF7BUDCONST(r.KSTP, r.KPER, kGrid);
  const ModelGlobal& g = gbl();
  for (int dir = 1; dir <= 3; ++dir)
    GWF2BCF7BUDFACE(r.KSTP, r.KPER, dir, 0, 1, g.NCOL, 1, g.NROW, 1, g.NLAY, kGrid);
}

const CallTables& call_tables() {
  static const CallTables t{kAllocateRead, kPeriodStart,    kAdvance,      kFormulate,    kSolve,
                            kStepEnd,      kBudget,         kEquivalents,  kStepOutput,   kLoopsDoneOutput,
                            kRunEndOutput, kAfterElapsed,   kDeallocate};
  return t;
}

void run_calls(std::span<const Call> table, RunState& r) {
  for (const Call& c : table) {
    if (!c.fn) continue;
    if (c.slot != kAlways && !RunState::named(c.slot)) continue;
    if (c.also && !c.also(r)) continue;
    c.fn(r);
  }
}

std::span<const int> types_not_built() { return kNotBuilt; }

void stop_if_types_not_built(const Array<int>& PKGUNIT) {
  bool any = false;
  for (const int slot : kNotBuilt) {
    if (PKGUNIT(slot) <= 0) continue;
    const std::string msg = " PACKAGE TYPE " + std::string(pkg_type_word(slot)) +
                            " IS NAMED IN THE NAME FILE BUT IS NOT AVAILABLE IN THIS BUILD";
    show_error_text(units().listing(), msg);  // repeated on standard error by the stop (another screen)
    any = true;
  }
  if (any) USTOPMSG(" ", kExitInputError);
}

bool solver_named() {
  return RunState::named(pkg::SIP) || RunState::named(pkg::DE4) || RunState::named(pkg::PCG) ||
         RunState::named(pkg::GMG) || RunState::named(pkg::ZRK);
}

// The Newton solver's OUTERITER and CONTFLAG.
void newton_reset_outer_iterations() { zrk().OUTERITER = 0; }
bool newton_continue() { return zrk().ctl.CONTFLAG == 1; }

void mnw2_flow_hook(RunState& r, bool required) {
  for (const Call& c : kMnw2FlowHooks) {
    if (!RunState::named(c.slot)) continue;
    if (c.fn) c.fn(r);
    return;
  }
  if (!required) return;
  fput(units().listing(),
       "/,1X,\"***ERROR: MNW2 PACKAGE DOES NOT SUPPORT\",/,\" SELECTED FLOW PACKAGE\",/,"
       "\" (MNW2 DOES FULLY SUPPORT BCF, LPF, HUF, AND UPW PACKAGES)\",/,\" -- STOP EXECUTION\"");
  USTOPMSG("MNW2 error-flow package", kExitInputError);
}

}  // namespace pel
