// Surface-water routing (name-file type SWR): a network of reaches, each in
// one model cell, grouped into reach groups whose stages are solved together
// in routing steps inside every aquifer time step.
//
// Input file: dataset 1A (reach count, surface-water-only flag, output units,
// auxiliary names, SWROPTIONS), the options block 1B, the routing-step
// controls (2), the solver controls (3), the reaches (4A) and their
// connections (4B), then per stress period items 5 to 15.  The datasets use
// the readers of swr_input.h: comment lines starting with "#", "!" or "//",
// and blocks or lists given INTERNAL, EXTERNAL or OPEN/CLOSE.
//
// Role routines, in run order:
//   GWF2SWR7AR    read datasets 1 to 4, check them against the flow package
//                 and the time steps, size the per-routing-step storage
//   GWF2SWR7RP    restore the module for a stress period
//   GWF2SWR7AD    keep the start-of-step stages and structure settings
//   GWF2SWR7ADDRUNOFF  runoff handed over by other packages (the driver hands
//                      UZF's list, GWF2SWR7ADDRUNOFFLIST)
//   GWF2SWR7FORM  route the aquifer step in sub-steps; the exchange with the
//                 aquifer into its equations
//   GWF2SWR7CNVG  the coupling check after the aquifer solve
//   GWF2SWR7DEALLOC  release
//
// Data owned: SwrState (one per grid, saved and restored through SWRSTATE).
// Shared data read: the grid, the time discretization, IBOUND (set to 0 in a
// surface-water-only run, with HNEW at HNOFLO), and the horizontal hydraulic
// conductivity of the flow-property package (SWRHK shares its storage).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "swr/gsol/gsol.h"
#include "util/array.h"
#include "util/grid_records.h"
#include "util/stop.h"

namespace pel {

// One tabular series: times and values, the sampling rule and the solution
// part's working position.
struct SwrSeries {
  int ITABINTERP = 0;  // 1 none, 2 average, 3 interpolate
  int NTABPTS = 0;
  int ITABPOS = 1;
  float TABTNEXT = 0;
  std::vector<float> TABTIME, TABVAL;
  double TABVALNOW = 0;
};

// One tabular item (dataset 4C/4D).
struct SwrTabData {
  int ITABTYPE = 0;  // 0 TIME, 1 RAIN, 2 EVAP, 3 LATFLOW, 4 STAGE, 5 STRUCTURE
  int ITABUNIT = 0;
  int NTABRCH = 0;
  std::vector<int> ITABRCH;
  int ISTGFILE = 0;
  SwrSeries TABSERIES;
  std::vector<SwrSeries> STGSERIES;
};

// One observation (dataset 4E/4F).
struct SwrObs {
  std::string OBSNAME, OBSTYPE;  // 20 characters each
  int IOBSTYPE = 0, IOBSLOC = 0, IOBSLOC2 = 0;
};

// One routing step of the current aquifer time step.
struct SwrSubstep {
  std::array<int, 4> ival{};
  std::array<double, 4> dval{0.0, 0.0, 1.0, 0.0};  // end time, length, fraction of DELT, largest residual
};

// One structure of a reach (item 12).
struct SwrStructure {
  int ISTRTYPE = 0, ISTRCONN = 0, NSTRPTS = 0;
  double STRCD = 0, STRCD2 = 0, STRCD3 = 0;
  double STRINV = 0, STRINV2 = 0, STRWID = 0, STRWID2 = 0;
  double STRLEN = 0, STRLENC = 0, STRMAN = 0;
  int ISTRDIR = 0;
  double STRVAL = 0;
  int ISTRBND = 0, CSTROTYP = 0, ISTRORCH = 0, ISTRORCHC = 0, ISTRQCONN = 0, LOPR = 0;
  double STRCRIT = 0, STRCRITC = 0, STRRT = 0, STRMAX = 0;
  int ISTRCRCH = 0, ISTRTAB = 0, ISTRTSTYPE = 0;
  std::vector<double> STRELEV, STRQ;
  std::array<double, 6> STROPSTATE{};
  std::vector<double> STRSTEPVAL;
  std::array<double, 4> flow{};  // current flow and related values of the solution part
  int ISFRSEG = 0, ISFRRCH = 0, ISFRSTRM = 0;
  // structure operation: STROPSTATE holds the setting pairs (top, bottom)
  // at the start of the aquifer step (0, 1), before the last evaluation of
  // the settings (2, 3) and now (4, 5); STRSTEPVAL the operated value of
  // each sub-step.  Operated values for output (top or discharge, bottom,
  // opening), the discharge kept for output and observations, and the
  // discharge of the last evaluation.
  double STRQLAST = 0, STRQEVAL = 0;
  int STRSETK = 0;  // the sub-step whose setting STROPSTATE (4, 5) holds
  // One record per output time of the current aquifer step (MXRTPRN, made
  // only with a structure file): the values the structure file writes of
  // the structure, downstream stage, gate elevation, opening and discharge.
  std::vector<std::array<double, 4>> STRPRTVAL;
  InputPlace place;  // the item 13 line that defined the structure
};

// One reach.
struct SwrReach {
  std::string CROUTETYPE = "  ";  // "LP", "TP" or "DW"
  int REACHNO = 0, IROUTETYPE = 0, IRGNUM = 0, IRG = 0;
  int KRCH = 0, IRCHROW = 0, JRCHCOL = 0;
  int LAYSTR = 0, LAYEND = 0, LAYACT = 0;
  double DLEN = 0;
  int NCONN = 0;
  std::vector<int> ICONN, ICONNGRP, ICONNSTR;
  std::vector<double> CONNWORK;
  bool conn_read = false;  // its 4B line was read
  int ISWRBND = 1;
  double RAIN = 0, EVAP = 0, QLATFLOW = 0, QUZRUNOFF = 0, QEXTINFLOW = 0;
  int NGEOPTS = 0, IGEONUM = 0, IGEOTYPE = 0, IGCNDOP = 1;
  double GELEVOFF = 0, GMANNING = 0, GSSLOPE = 0, GWIDTH = 0, GTOPELEV = 0, GBELEV = 0;
  double GCND = 0, GLK = 0, GCNDLN = 0, GETEXTD = 0, SURFAMAX = 0;
  int NSTRUCT = 0, ISTREXT = 0, NSTROPR = 0;
  std::vector<SwrStructure> STRUCT;
  double STAGE = 0;
  int IAQCONN = 0;
  double RCHOFFSET = 0;
  std::array<double, 10> QTERMS{};  // flow terms of the current routing step
  double RCHVOLUME = 0;
  std::vector<double> XSECELEV, XSECDIST;
  int NRTPTS = 0;
  std::vector<double> ELEV, XAREA, VOL, WETPER, TOPW, SURFA;
  // Flow terms of the last residual evaluation (positive into the reach).
  double QPFLOW = 0, QNFLOW = 0, QCONNIN = 0, QCONNOUT = 0;
  double QLATTERM = 0, QUZTERM = 0, QEXTTERM = 0, QRAIN = 0, QEVAP = 0, QEVAPUNMET = 0;
  double QAQFLOW = 0, QSTRFLOW = 0, QCONSTANT = 0;
  // Exchange with the aquifer, one record per model layer: head, wetted
  // perimeter, conductance, driving difference, rate into the aquifer.
  std::vector<std::array<double, 5>> AQLAY;
  // aquifer exchange: per sub-step k and layer l (at (k - 1) * NLAY + l - 1)
  // the exchange and conductance of the perturbed and of the final pass
  // (the Newton correction), and the groundwater evapotranspiration of a
  // whole-cell reach of the last routing.
  std::vector<std::array<double, 4>> AQHIST;
  double QGWET = 0;
  double SUBCUM = 0;  // subsidence of the reach so far (SGWF2SWR7SUBSIDE)
};

// One reach group.
struct SwrGroup {
  bool GRPCONST = false, GRPINACT = false;
  int IDWGRP = 0, IRGNUM = 0, IRG = 0, IGRPRATE = 0, IGRPBND = 0, IRCHDOWN = 0;
  std::array<double, 10> QTERMS{};
  double RGVOLUME = 0;
  std::vector<int> REACH;  // reach numbers, ascending
  std::vector<int> solution_index;
  std::vector<double> RGTELEV, RGTVOL;
  int NRGREACH = 0, NGRPSTRUCT = 0, IGRPSTREXT = 0;
  double GRPDLEN = 0;
  int NRGCONN = 0;
  std::vector<int> IRGCONNIN, IRGCONNOUT, IRGCONNSTR, IRGOUTABS, IRGINABS, IRGCWORK;
  double RGSTAGE = 0;
  // Totals of the last residual evaluation and the state of every face
  // (flow, area, depth, velocity), one per connection of IRGCONNIN.
  double GQIN = 0, GQOUT = 0, QPFLOW = 0, QNFLOW = 0;
  std::vector<std::array<double, 4>> GFACE;
};

// The sparse layout of the group matrix and the solver's work storage.
struct SwrJac {
  int IJACBUILT = 0, NNZ = 0, ILUSTORE = 0, NBW = 0, NHALFB = 0;
  std::vector<int> IGRPROW, IROWGRP, IA, JA, IU;
  std::vector<double> AMAT, SCALER, SCALEC, work;
  int NPCN = 0, NPCVAL = 0, NPCINT1 = 0, NPCINT2 = 0, NPCWORK = 0;
  GsolLuWork lu;               // ISOLVER 1
  GsolPrecond pc;              // ISOLVER 2 and 3
  GsolBicgstabWork bicgstab;   // ISOLVER 2
  GsolGmresWork gmres;         // ISOLVER 3
};

// Work vectors of the Newton solution: group order (GRESID, GSTGIT, DX)
// and solution order (the rest), sized with the layout.
struct SwrNewtonWork {
  std::vector<double> GRESID, GSTGIT, DX;
  std::vector<double> SSTG, SSTGOLD, SRESID, SRESIDOLD, X, XOLD, B;
  double ETA = 0.0;
};

// output files
// The values of the output times of one aquifer step for one output file,
// `width` values an output time: slot n (from 1) holds [(n - 1) width,
// n width) of `value` (a file that writes each output time as it is
// complete keeps one slot).  Under SAVE_AVERAGE_RESULTS `carry` holds the
// time-weighted sums of the sub-steps after the step's last output time;
// they open the first slot of the next step, so an output interval that
// spans aquifer steps is written whole (`carry0`: the carry the step began
// with, so the step can be filled again).  The slots are filled sub-step
// by sub-step: `work` takes a sub-step's values, `open` is the slot they
// go to, `keep` whether every slot of the step stays.  The buffers keep
// their size from step to step.
struct SwrOutSlots {
  int width = -1;
  int kper = 0, kstp = 0;  // the step the slots were filled for
  int open = 1;
  bool keep = false;
  std::vector<double> value, carry, carry0, work;
  std::vector<std::size_t> at;  // where each group's values start in `work` (files kept by the routing)
  double* slot(int n) { return value.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(width); }
  const double* slot(int n) const {
    return value.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(width);
  }
};

struct SwrState {
  double SWREXETIME = 0;
  int IUSFR = 0, IUZRK = 0;
  // dataset 1A
  int NREACHES = 0, ISWRONLY = 0, ISWRCBC = 0, ISWRPRGF = 0, ISWRPSTG = 0, ISWRPQAQ = 0, ISWRPQM = 0,
      ISWRPSTR = 0, ISWRFRN = 0;
  // ISWRONLY decoded once as it is read: a surface-water-only run (> 0) has
  // no active cell and no exchange; 0 or a negative value is a coupled run.
  bool surface_only = false;
  int NAUX = 0, ISWROPT = 0;
  std::vector<std::string> SWRAUXNAMES;  // 16 characters each, at most 20
  // options of dataset 1B
  int ISWRSCRN = 0, IUSWRDT = 0, IUCONV = 0, IURIV = 0, IRIVALL = 0, ISAVEAVG = 0, NTABS = 0;
  int ISWRCONT = 0, IUPSTREAM = 0, INEXCTZRK = 0, ISSSTOR = 0, ILAGSTROPR = 0, IDPTHSCL = 1;
  int IJACSCL = 0, IRCMORD = 0, ISTGTRANS = 0, IWGTHDS = 0, INEWTCORR = 0, I2DINVAR = 1, ISRCINVAR = 1;
  int ITOLRFRAC = 0, ITOLRL2 = 0, IUSWROBS = 0, IOBSALL = 0, NCORES = 1, NVECCORES = 1;
  int IUDIRUNOFF = 0, ITOLAMODE = 0;
  int ITABTIME = 0;
  // dataset 2
  double DLENCONV = 1, TIMECONV = 1;
  float RTINI = 0, RTMIN = 0, RTMAX = 0, RTPRN = 0, RTMULT = 1, RTMAXC = 0, RTPRNNEXT = 0, RTPRNLAST = 0;
  int NTMULT = 1, IADTIME = 0, IRTMINDELT = 0, IRTMAXDELT = 0;
  double DMINGRAD = 0, DMINDPTH = 0, DUPDPTH = 0, DMAXRAI = 0, DMAXSTG = 0, DMAXINF = 0;
  double step_factor = 1.0, step_work = 0.0;  // solution-part scalars started here
  // dataset 3
  int ISOLVER = 0, NOUTER = 0, NINNER = 0, IBT = 0, IPRSWR = 0, MUTSWR = 0, IPC = 0, NLEVELS = 0, IBTPRT = 0;
  std::string CSOLVER;
  double TOLS = 0, TOLR = 0, TOLA = 0, DAMPSS = 1, DAMPTR = 1, DROPTOL = 0, TOLRQ = 0;
  double FLOWCONV = 1, CONVLT = 1;
  float SWRTEND = 0;
  // routing-step storage
  int MXRTSTEP = 0, MXRTPRN = 0, KSWR = 0, NTMCOUNT = 0, NTMCOUNT0 = 0;
  // item 5 of the current stress period
  int IRDALL = 0, ISWRPRT = 0, IRDBND = 0, IRDRAI = 0, IRDEVP = 0, IRDLIN = 0, IRDGEO = 0, IRDSTR = 0,
      IRDSTG = 0, IRDAUX = 0;
  int NRCHGRP = 0, NSOLRG = 0, NGRPACTIVE = 0;
  double DHPERT = 1.0e-7;
  int NRCHAQ = 0, NRCHLAY = 0, NSWRBUD = 9, I2DRCH = 0, ISWRSSPER = 0;
  // observations
  int NSWROBS = 0;
  std::array<int, 6> NOBSTYPE{};  // one count per observation type
  // arrays
  Array<double> RCHQAQ;           // (4, NREACHES)
  Array<float> SWRBUDIN, SWRBUDOUT;  // (2, NSWRBUD)
  std::array<float, 4> SWRBUDTOT_IN{}, SWRBUDTOT_OUT{};
  Array<int> RCH2DMAP;            // (NCOL, NROW) or 1 x 1
  Array<double> RCH2DVAL;
  Array<double> RCHPRNVAL, GRPPRNVAL;  // (NREACHES|NRCHGRP, MXRTPRN)
  Array<double> OBSSTEPVAL, OBSVAL;    // (NSWROBS, MXRTSTEP), (NSWROBS)
  Array<float> SWRAUXVAL;         // (NAUX, NREACHES) or 1 x 1
  Array<float> SWRAUXWORK;        // (NAUX) or 1
  Array<int> DRIMAP;              // (NCOL, NROW) or 1 x 1
  Array<float> DRMULT, DRVALUE;
  Array<float> SWRHK;             // the flow package's HK (shared storage)
  std::vector<double> RCHSTAGE0, GRPSTAGE0;
  // The sub-step being solved: storage mode (0 transient, 1 steady, 2
  // steady with storage against the step's start), its number and length,
  // and the group stages at the end of every sub-step of the aquifer step
  // (column 0 the start of the step).
  int ISWRSSMODE = 0, KSWRCUR = 1;
  double SWRDTD = 1.0;
  std::vector<double> GSTGSUB, STGSUB;  // STGSUB: reach stages, the same columns
  // Sub-step length state: the current length and its copy at the start of
  // the aquifer step; ISWRFIRST -1 while the length may not grow; ISWRCNVG
  // 1 when every sub-step of the last routing converged.
  float SWRDT = 0, SWRDT0 = 0;
  int ISWRFIRST = -1, ISWRCNVG = 1;
  std::vector<double> GSTG, GSTG0, GQINV0;  // group stages of the Newton solution, by group
  double& gstgsub(int g, int k) { return GSTGSUB[static_cast<std::size_t>(k) * static_cast<std::size_t>(NRCHGRP) + static_cast<std::size_t>(g - 1)]; }
  double gstgsub(int g, int k) const { return GSTGSUB[static_cast<std::size_t>(k) * static_cast<std::size_t>(NRCHGRP) + static_cast<std::size_t>(g - 1)]; }
  // records
  std::vector<SwrReach> REACH;     // NREACHES, reach n at REACH[n - 1]
  std::vector<SwrGroup> RCHGRP;    // NRCHGRP
  SwrJac JAC;
  SwrNewtonWork NEWTON;
  std::vector<SwrTabData> SWRTABDATA;
  std::vector<SwrObs> SWROBS;
  std::vector<SwrSubstep> SWRSUBSTEP;

  // aquifer exchange: the evaluation pass (1 perturbed, 2 final) and the
  // layer of the flow package's HK array of each model layer (0: none).
  int IQAQMODE = 2;
  std::vector<int> SWRHKLAY;
  // runoff entries: 1 once an addition has cleared the terms since the last
  // routing call.
  int IRUNOFFSET = 0;
  // output files
  int ISWRHDR = 0;  // 0 until the end of the first budget call: file headers are written while it is 0
  // The group terms and the face flows are kept by the routing itself as
  // each sub-step is finished (every slot of the step), so their files
  // write them without evaluating a sub-step again; the other files fill
  // their slots when they are written.
  SwrOutSlots GRPOUT;  // per group: stage, the ten flow terms, volume, storage change
  SwrOutSlots STGOUT;  // per reach: stage
  SwrOutSlots QAQOUT;  // per connected layer of each reach: wetted perimeter, conductance, difference, rate
  SwrOutSlots QMOUT;   // per face of each group: flow, velocity
  SwrOutSlots STROUT;  // per structure of each reach: discharge and two gate values

  // routing budget
  // Exchange of the surface-water side with the aquifer, cumulative volumes
  // (SWRBUDTA) and rates of the last step (SWRBUDTB): inflow to and outflow
  // from the reaches over cells with IBOUND != 0, then the same over
  // specified-head cells.  The extremes of the Froude summary over the run:
  // largest Froude number, DFRDX and DFRDT with their groups.
  std::array<float, 4> SWRBUDTA{}, SWRBUDTB{};
  std::array<double, 3> FROUDEMAX{};
  std::array<int, 3> FROUDEGRP{};

  // Where the values that later checks name were read: RTMAX (the line of
  // dataset 2, or of the SPECIFIED TIMESTEP item that replaced it), and per
  // reach its ISWRBND, RAIN and EVAP (the list row or the array's control
  // record of the period that gave them).
  InputPlace rtmax_place;
  double SUBMAXINC = 0;  // largest subsidence increment of the last adjustment
  std::vector<InputPlace> bnd_place, rain_place, evap_place;

  SwrReach& reach(int n) { return REACH[static_cast<std::size_t>(n - 1)]; }
  const SwrReach& reach(int n) const { return REACH[static_cast<std::size_t>(n - 1)]; }
  SwrGroup& group(int g) { return RCHGRP[static_cast<std::size_t>(g - 1)]; }
  const SwrGroup& group(int g) const { return RCHGRP[static_cast<std::size_t>(g - 1)]; }
};

extern GridModule<SwrState> SWRSTATE;
inline SwrState& swr() { return SWRSTATE.get(); }

// The units of the SWR, BCF6, LPF, HUF2, UPW, SFR and Newton-solver files
// (0 for a type the name file does not name).
void GWF2SWR7AR(int in, int iubcf, int iulpf, int iuhuf, int iuupw, int iusfr, int iuzrk, int grid);
void GWF2SWR7RP(int in, int kper, int grid);
// Start of an aquifer time step: the start-of-step stages and the sub-step
// length state and the structure settings are kept for every routing of
// the step.
void GWF2SWR7AD(int in, int kper, int kstp, int grid);
// Routes the whole aquifer time step again from its start-of-step stages:
// sub-steps of adaptive length, each solved by the Newton solution, with
// retries at shorter lengths; "SWR SOLUTION DID NOT CONVERGE" stops the run
// at RTMIN unless USE_NONCONVERGENCE_CONTINUE was given.
void GWF2SWR7FORM(int stepiter, int kper, int kstp, int grid);
// The flow terms of group g at `stage` (x the group stages) in its QTERMS
// (lateral, rain, evaporation, aquifer, connections, structures, specified
// stage, storage release from RGVOLUME), then its stage, reach stages and
// volumes.
void SGWF2SWR7GRPTERMS(SwrState& s, int g, double stage, std::span<const double> x);
// Reach r's stage at the end of sub-step k (k = 0: start of the step).
double& swr_stgsub(SwrState& s, int r, int k);
// After the aquifer solve of an outer iteration: CONVFLAG is cleared while
// the exchange the routing used differs from the exchange at the new heads
// by more than TOLA (and at the first iteration), or while a steady
// period's group volumes still move; set at the last iteration with
// USE_NONCONVERGENCE_CONTINUE.
void GWF2SWR7CNVG(int stepiter, int grid, int& convflag, int mxiter);
// Runoff handed to the reaches between routing calls: kind 1 (unsaturated
// zone) to reach id - 100000 (an id of 100000 or less is a stream segment
// and is passed over), any other kind to reach id as external inflow; a
// reach outside the network stops the run.  The first addition after a
// routing call clears every reach's runoff and external inflow.
void GWF2SWR7ADDRUNOFF(int grid, int kind, int id, float rate);
void GWF2SWR7ADDRUNOFFLIST(int grid, int kind, std::span<const int> ids, std::span<const float> rates);
// The direct-runoff map's runoff (multiplier x value of each mapped cell).
void GWF2SWR7ADDRUNOFF2D(int grid);
// The same inside a routing call (its time counts there).
void swr_add_direct_runoff(SwrState& s);
// Start of a routing call: runoff that nothing handed over since the last
// call is cleared.
void swr_runoff_routing_start(SwrState& s);
void GWF2SWR7DEALLOC(int grid);
// output files
// The settings of reach r's operated structures at sub-step k restored
// from the values kept per sub-step, so an earlier sub-step's flows can be
// evaluated again (the output writers and the surface-water budget).
void SGWF2SWR7STRSET(SwrState& s, int r, int k);
// The same for every reach, also those at the far side of no face.
void swr_structure_settings_at(SwrState& s, int k);
// The group terms and face flows of the sub-steps of the step being routed
// (kper, kstp) into their output slots, for the files that are written:
// the start of a routing of the step, each group as its terms are
// recorded, each finished sub-step k once its length and output flag are
// set, and the end of the routing.  No allocation once
// the slots have held a step of as many output times.
void swr_output_keep_start(SwrState& s, int kper, int kstp);
// Group g's values at group stages x, right after its terms are recorded.
void swr_output_keep_group(SwrState& s, int g, std::span<const double> x);
void swr_output_keep(SwrState& s, int k);
void swr_output_keep_end(SwrState& s);
// The terms of finished sub-step k at the group stages x, with the storage
// release measured from the stages at its start, and its group and reach
// stages stored (KSWRCUR and SWRDTD are those of sub-step k).
void swr_substep_terms(SwrState& s, int k, std::span<const double> x);

void SGWF2SWR7SAVEPTR(int grid);
void SGWF2SWR7SETPTR(int grid);
// Per-routing-step storage for `count` routing steps; flag 0 is the first
// creation (no message), any other flag an enlargement during routing.
// A request this machine cannot hold stops the run naming the counts.
void SGWF2SWR7SOLALLOC(int count, int flag);
// Bytes of the storage of `count` sub-steps, and whether the machine holds it.
double swr_substep_bytes(const SwrState& s, int count);
bool swr_substep_storage_fits(const SwrState& s, int count);

// Length of step kstp of period kper and the time at the end of period kper
// (single precision, from PERLEN, NSTEPS and TSMULT).
void SGWF2SWR7STEPLEN(int kper, int kstp, float& delt, float& total);

}  // namespace pel
