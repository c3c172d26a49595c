// Surface-water routing output files: the text and binary forms of every
// file carry the same values, the stage file of a wide network, the binary
// stage file read back as a stage series, averages over output intervals
// that span aquifer steps, and the checks of the output units at input.
//
// Until the routing budget drives the writers, the program routes the first
// aquifer step of a small model in this process and the writers are called
// on the state it leaves, with files the test opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "basic/global.h"
#include "support/bytes.h"
#include "support/model.h"
#include "swr/swr.h"
#include "swr/swr_flow.h"
#include "swr/swr_output.h"
#include "swr/swr_strflow.h"
#include "swr_fixture.h"
#include "util/units.h"

namespace pel::test {
namespace {

using Rows = std::vector<std::vector<double>>;

// Three diffusive-wave reaches in a chain of cells 10 x 10, surface water
// only, at stages 3.0, 2.8 and 2.6 over bottoms at 2 under rain 1e-4;
// fixed sub-steps of 0.5 and output every 1.0.  `units` are ISWRPRGF to
// ISWRPSTR.
SwrInput chain_input(const std::string& units = "0 0 0 0 0") {
  SwrInput in;
  in.d1a = "3 1 0 " + units + " 0";
  in.d2 = "1.0 1.0 0.5 0.5 0.5 1.0 1.0 1 0.0 0.01";
  in.d3 = "1 20 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
  in.d4a = "1 3 1 1 1 1 10.0\n2 3 2 1 1 2 10.0\n3 3 3 1 1 3 10.0\n";
  in.periods =
      "1 3 3 0 0 3 0 3 0\n1 1\n2 1\n3 1\n1 0.0001\n2 0.0001\n3 0.0001\n1 1 0.0\n2 1 0.0\n3 1 0.0\n"
      "1 1 1 0.3 1.0 2.0 0.0\n1 3.0\n2 2.99\n3 2.98\n";
  return in;
}

// The model around an SWR input of `ncol` reaches: one transient period of
// length 10 in four steps, so the first step is [0, 2.5].
void chain_model(TestModel& m, const SwrInput& in, int ncol = 3) {
  swr_model(m, in, ncol);
  m.grid.delr = m.grid.delc = 10.0;
  m.periods = {{10.0, 4, 1.0, false}};
  m.bcf = lpf_file("", {{1, 0, 1.0, 0, 0}},
                   constant_array(10.0) + constant_array(10.0) + constant_array(1e-5) + constant_array(0.1));
}

// The first aquifer step routed in this process; the state it leaves.
SwrState& route_first_step(TestModel& m) {
  EXPECT_EQ(run_here(m), 1);
  const std::string lst = m.listing();
  EXPECT_TRUE(contains(lst, "time step 1 of stress period 1 was routed")) << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
  return SWRSTATE.restore(1);
}

// A file of the test on unit |unit|, binary for a negative unit.
void open_file(TestModel& m, int unit, const std::string& name) {
  units().close(std::abs(unit));
  const OpenResult r = units().open(std::abs(unit), m.dir.file(name), FileStatus::Replace,
                                    unit < 0 ? FileForm::Binary : FileForm::Formatted, FileAction::Write);
  ASSERT_NE(r.unit, nullptr) << r.error;
}

// ---- reading the files back ---------------------------------------------------------

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> f;
  std::size_t a = 0;
  for (;;) {
    const std::size_t b = line.find(',', a);
    f.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  // A line that ends with a comma has no field after it.
  if (!f.empty() && f.back().find_first_not_of(' ') == std::string::npos) f.pop_back();
  return f;
}

// The numbers of the text lines after `header` lines, each line one row,
// and the half unit of the last digit each number was written with.
void text_rows(const std::string& text, int header, Rows& values, Rows& half_ulp) {
  values.clear();
  half_ulp.clear();
  int n = 0;
  for (const std::string& l : lines_of(text)) {
    if (n++ < header || l.empty()) continue;
    std::vector<double> v, u;
    for (const std::string& f : split(l)) {
      v.push_back(std::strtod(f.c_str(), nullptr));
      const std::size_t e = f.find_first_of("Ee");
      const int exponent = e == std::string::npos ? 0 : std::atoi(f.c_str() + e + 1);
      const std::string mant = f.substr(0, e);
      const std::size_t dot = mant.find('.');
      const std::size_t last = mant.find_last_of("0123456789");
      const int digits = dot == std::string::npos || last == std::string::npos || last < dot ? 0 : static_cast<int>(last - dot);
      u.push_back(0.5 * std::pow(10.0, exponent - digits));
    }
    values.push_back(v);
    half_ulp.push_back(u);
  }
}

void head5(Bytes& b, std::vector<double>& row) {
  row.push_back(b.r8());
  row.push_back(b.r8());
  for (int i = 0; i < 3; ++i) row.push_back(b.i4());
}

Rows group_rows(const std::string& bytes) {
  Bytes b(bytes);
  const int n = b.i4();
  Rows rows;
  while (!b.done()) {
    std::vector<double> t;
    head5(b, t);
    for (int g = 1; g <= n; ++g) {
      std::vector<double> r = t;
      r.push_back(g);
      for (int i = 0; i < 14; ++i) r.push_back(b.r8());
      rows.push_back(r);
    }
  }
  return rows;
}

Rows stage_rows(const std::string& bytes) {
  Bytes b(bytes);
  const int n = b.i4();
  Rows rows;
  while (!b.done()) {
    std::vector<double> r;
    head5(b, r);
    for (int k = 0; k < n; ++k) r.push_back(b.r8());
    rows.push_back(r);
  }
  return rows;
}

Rows exchange_rows(const std::string& bytes) {
  Bytes b(bytes);
  const int n = b.i4();
  Rows rows;
  while (!b.done()) {
    std::vector<int> layers;
    for (int r = 0; r < n; ++r) layers.push_back(b.i4());
    std::vector<double> t;
    head5(b, t);
    for (int r = 1; r <= n; ++r)
      for (int c = 0; c < layers[static_cast<std::size_t>(r - 1)]; ++c) {
        std::vector<double> row = t;
        row.push_back(r);
        row.push_back(b.i4());
        for (int i = 0; i < 8; ++i) row.push_back(b.r8());
        rows.push_back(row);
      }
  }
  return rows;
}

Rows connection_rows(const std::string& bytes, const SwrState& s) {
  Bytes b(bytes);
  const int ng = b.i4();
  b.i4();
  std::vector<std::vector<int>> pairs;
  for (int g = 0; g < ng; ++g) {
    const int nf = b.i4();
    std::vector<int> p;
    for (int c = 0; c < 2 * nf; ++c) p.push_back(b.i4());
    pairs.push_back(p);
  }
  std::vector<int> numbers;  // the groups with faces, in order
  for (int g = 1; g <= s.NRCHGRP; ++g)
    if (s.group(g).NRGCONN > 0) numbers.push_back(g);
  EXPECT_EQ(numbers.size(), pairs.size());
  Rows rows;
  while (!b.done()) {
    std::vector<double> t;
    head5(b, t);
    for (std::size_t g = 0; g < pairs.size(); ++g)
      for (std::size_t c = 0; c < pairs[g].size(); c += 2) {
        std::vector<double> row = t;
        row.push_back(numbers[g]);
        row.push_back(pairs[g][c]);
        row.push_back(pairs[g][c + 1]);
        row.push_back(b.r8());
        row.push_back(b.r8());
        rows.push_back(row);
      }
  }
  return rows;
}

Rows structure_rows(const std::string& bytes) {
  Bytes b(bytes);
  const int n = b.i4();
  Rows rows;
  while (!b.done()) {
    std::vector<int> count;
    for (int r = 0; r < n; ++r) count.push_back(b.i4());
    std::vector<double> t;
    head5(b, t);
    for (int r = 1; r <= n; ++r)
      for (int j = 1; j <= count[static_cast<std::size_t>(r - 1)]; ++j) {
        std::vector<double> row = t;
        row.push_back(r);
        row.push_back(j);
        for (int i = 0; i < 5; ++i) row.push_back(b.r8());
        rows.push_back(row);
      }
  }
  return rows;
}

Rows observation_rows(const std::string& bytes, std::vector<std::string>* names = nullptr) {
  Bytes b(bytes);
  const int n = b.i4();
  for (int o = 0; o < n; ++o) {
    const std::string name = b.text(20);
    if (names) names->push_back(name);
  }
  Rows rows;
  while (!b.done()) {
    std::vector<double> r;
    for (int o = 0; o <= n; ++o) r.push_back(b.r8());
    rows.push_back(r);
  }
  return rows;
}

// Every binary value within half a unit of the last written digit of its
// text; the integers equal.
void expect_same_rows(const Rows& bin, const Rows& txt, const Rows& ulp, const char* what) {
  ASSERT_EQ(bin.size(), txt.size()) << what;
  for (std::size_t i = 0; i < bin.size(); ++i) {
    ASSERT_EQ(bin[i].size(), txt[i].size()) << what << " row " << i;
    for (std::size_t j = 0; j < bin[i].size(); ++j)
      EXPECT_LE(std::fabs(bin[i][j] - txt[i][j]), ulp[i][j] * (1.0 + 1e-9) + 1e-300)
          << what << " row " << i << " column " << j << ": binary " << bin[i][j] << " text " << txt[i][j];
  }
}

// The group terms and face flows of the routed step kept as the routing
// keeps them for the group-flow and connection files (those whose unit is
// set now): the terms of every sub-step recorded at its stored stages.
void keep_terms(SwrState& s, int kper, int kstp) {
  swr_output_keep_start(s, kper, kstp);
  for (int k = 1; k <= s.KSWR; ++k) {
    s.KSWRCUR = k;
    s.SWRDTD = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].dval[1];
    swr_structure_settings_at(s, k);
    std::vector<double> x(static_cast<std::size_t>(s.NRCHGRP));
    for (int g = 1; g <= s.NRCHGRP; ++g) x[static_cast<std::size_t>(g - 1)] = s.gstgsub(g, k);
    swr_substep_terms(s, k, x);
    swr_output_keep(s, k);
  }
  swr_output_keep_end(s);
}

int SwrState::*const kUnits[] = {&SwrState::ISWRPRGF, &SwrState::ISWRPSTG, &SwrState::ISWRPQAQ,
                                 &SwrState::ISWRPQM, &SwrState::ISWRPSTR, &SwrState::IUSWROBS};

TEST(SwrOutputFiles, TextAndBinaryFormsCarryTheSameValues) {
  SwrInput in = chain_input();
  in.d1a += " SWROPTIONS";
  in.options = "SAVE_SWROBSERVATIONS 50\nEND\n";
  in.after4b = "4\nS1 STAGE 1\nD2 DEPTH 2\nB3 RBOTTOM 3\nF12 FLOW 1 2\n";
  TestModel m;
  chain_model(m, in);
  m.nam_extra = "DATA 50 swr.obs\n";
  SwrState& s = route_first_step(m);
  ASSERT_EQ(s.KSWR, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[0], k == 2 || k == 4 ? 1 : 0) << k;
  EXPECT_FLOAT_EQ(bas().TOTIM, 2.5f);

  struct File {
    const char* what;
    void (*write)(int, int);
    int header;
  };
  const File files[] = {{"group flows", SGWF2SWR7PRGF, 1},   {"stages", SGWF2SWR7PSTG, 1},
                        {"aquifer-reach", SGWF2SWR7PQAQ, 1}, {"connections", SGWF2SWR7PQM, 1},
                        {"structures", SGWF2SWR7PSTR, 1},    {"observations", SGWF2SWR7POBS, 1}};
  std::vector<std::string> text(6), binary(6);
  for (int f = 0; f < 6; ++f) {
    const int tu = 61 + 2 * f, bu = -(62 + 2 * f);
    open_file(m, tu, std::string("t") + std::to_string(f));
    open_file(m, bu, std::string("b") + std::to_string(f));
    // The running observation sums, the same for both forms.
    const std::vector<double> sums(s.OBSVAL.flat().begin(), s.OBSVAL.flat().end());
    s.*kUnits[f] = tu;
    keep_terms(s, 1, 1);
    files[f].write(1, 1);
    std::copy(sums.begin(), sums.end(), s.OBSVAL.flat().begin());
    s.*kUnits[f] = bu;
    keep_terms(s, 1, 1);
    files[f].write(1, 1);
    s.*kUnits[f] = 0;
    units().close(tu);
    units().close(-bu);
    text[static_cast<std::size_t>(f)] = m.dir.read("t" + std::to_string(f));
    binary[static_cast<std::size_t>(f)] = m.dir.read("b" + std::to_string(f));
  }
  Rows bin[6] = {group_rows(binary[0]),    stage_rows(binary[1]),       exchange_rows(binary[2]),
                 connection_rows(binary[3], s), structure_rows(binary[4]), observation_rows(binary[5])};
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(files[f].what);
    Rows txt, ulp;
    text_rows(text[static_cast<std::size_t>(f)], files[f].header, txt, ulp);
    expect_same_rows(bin[f], txt, ulp, files[f].what);
  }
  const std::vector<std::string> t0 = lines_of(text[0]);
  ASSERT_GE(t0.size(), 2u);
  EXPECT_EQ(t0[0].size(), 133u);
  EXPECT_EQ(t0[1].size(), 290u);
  EXPECT_EQ(lines_of(text[2]).at(1).size(), 165u);
  EXPECT_EQ(lines_of(text[5]).at(1).back(), ' ');

  // Two output times: group rows 2 x 3, stage records 2, six faces each
  // time (both sides of the two connections), no structure rows, and the
  // observations at the two output times.
  EXPECT_EQ(bin[0].size(), 6u);
  ASSERT_EQ(bin[1].size(), 2u);
  EXPECT_EQ(bin[2].size(), 6u);
  EXPECT_EQ(bin[3].size(), 8u);
  EXPECT_TRUE(bin[4].empty());
  ASSERT_EQ(bin[5].size(), 2u);
  // Full precision: the binary stages are the routed stages of the output
  // sub-steps, the times the sums of the sub-step lengths.
  for (int rec = 0; rec < 2; ++rec) {
    const int k = 2 + 2 * rec;
    EXPECT_DOUBLE_EQ(bin[1][static_cast<std::size_t>(rec)][0], 1.0 + rec);
    EXPECT_EQ(bin[1][static_cast<std::size_t>(rec)][4], k);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(bin[1][static_cast<std::size_t>(rec)][static_cast<std::size_t>(4 + r)], swr_stgsub(s, r, k));
  }
  // Group balances: every record's INF-OUT is the routing residual, the
  // connection flows cancel over the network, the rain is the rate times
  // the area, and the storage change is the volume lost over the sub-step.
  for (int rec = 0; rec < 2; ++rec) {
    double conn = 0.0;
    for (int g = 1; g <= 3; ++g) {
      const std::vector<double>& r = bin[0][static_cast<std::size_t>(3 * rec + g - 1)];
      const double* v = &r[6];  // STAGE ... VOLUME
      EXPECT_NEAR(v[12], 0.0, 1e-8) << "INF-OUT of group " << g;
      conn += v[1] + v[7];
      EXPECT_NEAR(v[4], 1e-4 * s.reach(g).SURFAMAX, 1e-15);
      const int k = static_cast<int>(r[4]);
      const double vold = SGWF2SWR7GRPVOL(s, s.group(g), s.gstgsub(g, k - 1));
      EXPECT_NEAR(v[11], (vold - v[13]) / 0.5, 1e-12);
      EXPECT_NEAR(v[13], SGWF2SWR7GRPVOL(s, s.group(g), s.gstgsub(g, k)), 1e-12);
    }
    EXPECT_NEAR(conn, 0.0, 1e-12);
  }
  EXPECT_LT(bin[0][0][13], 0.0) << "the highest reach gives water down the chain";
  // Each connection is seen from both sides with opposite flows.
  for (int rec = 0; rec < 2; ++rec)
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = 0; b < 4; ++b) {
        const auto& x = bin[3][static_cast<std::size_t>(4 * rec) + a];
        const auto& y = bin[3][static_cast<std::size_t>(4 * rec) + b];
        if (x[6] == y[7] && x[7] == y[6]) {
          EXPECT_NEAR(x[8], -y[8], 1e-12);
        }
      }
  // Observations are averaged over their output interval: the stage of
  // reach 1 over (0, 1], the depth of reach 2, the bottom of reach 3.
  const std::vector<double>& o1 = bin[5][0];
  EXPECT_DOUBLE_EQ(o1[0], 1.0);
  EXPECT_NEAR(o1[1], 0.5 * (swr_stgsub(s, 1, 1) + swr_stgsub(s, 1, 2)), 1e-12);
  EXPECT_NEAR(o1[2], 0.5 * (swr_stgsub(s, 2, 1) + swr_stgsub(s, 2, 2)) - 2.0, 1e-12);
  EXPECT_NEAR(o1[3], 2.0, 1e-12);
  EXPECT_LT(o1[4], 0.0) << "reach 1 loses water to reach 2";
}

// The routing keeps the group terms and face flows of every sub-step as it
// finishes it, for the group-flow and connection files given at input.
// With a steady rain they are exactly the terms of the stored stages (what
// recording the sub-steps again gives), with and without averaging; with a
// rain that changes from sub-step to sub-step every record still balances
// (INF-OUT at the size of the routing residual), which terms recorded
// again afterwards, under the step's last rain, do not.
TEST(SwrOutputFiles, TheRoutingKeepsEachSubStepsOwnTerms) {
  for (const bool tabular : {false, true})
    for (const bool average : {false, true}) {
      SCOPED_TRACE(std::string(tabular ? "rain series" : "steady rain") + (average ? ", averaged" : ""));
      SwrInput in = chain_input("-71 0 0 -74 0");
      in.d1a += " SWROPTIONS";
      in.options = std::string(tabular ? "USE_TABFILES\n" : "") + (average ? "SAVE_AVERAGE_RESULTS\n" : "") + "END\n";
      if (tabular) in.after4b = "1\n1 RAIN 20 INTERPOLATE ALL\n";
      TestModel m;
      chain_model(m, in);
      m.nam_extra = "DATA(BINARY) 71 g.bin\nDATA(BINARY) 74 c.bin\n";
      if (tabular) {
        m.nam_extra += "DATA 20 rain.txt\n";
        m.dir.write("rain.txt", "0 0.0\n2.5 0.004\n20 0.004\n");
      }
      SwrState& s = route_first_step(m);
      ASSERT_EQ(s.KSWR, 5);
      auto kept = [](const SwrOutSlots& o) {
        return std::vector<double>(o.value.begin(), o.value.begin() + 3 * o.width);  // two output times, the carry
      };
      const std::vector<double> groups = kept(s.GRPOUT), faces = kept(s.QMOUT);
      ASSERT_EQ(s.GRPOUT.width, 3 * 13);
      // The largest INF-OUT of the group-flow records written from the
      // slots as they stand (two output times of three groups).
      auto worst_balance = [&] {
        open_file(m, -71, "g.bin");
        s.ISWRHDR = 0;
        SGWF2SWR7PRGF(1, 1);
        units().close(71);
        const Rows rows = group_rows(m.dir.read("g.bin"));
        EXPECT_EQ(rows.size(), 6u);
        double worst = 0.0;
        for (const std::vector<double>& r : rows) worst = std::max(worst, std::fabs(r[6 + 12]));
        return worst;
      };
      if (!average) {
        EXPECT_LT(worst_balance(), 1e-8) << "the kept terms of every output time balance";
      }
      keep_terms(s, 1, 1);
      if (!tabular) {
        EXPECT_EQ(kept(s.GRPOUT), groups);
        EXPECT_EQ(kept(s.QMOUT), faces);
      } else if (!average) {
        EXPECT_GT(worst_balance(), 1e-6) << "the step's last rain does not balance the earlier sub-steps";
      }
    }
}

TEST(SwrOutputFiles, StageFileOfManyReachesWrapsAtAThousand) {
  const int n = 1234;
  SwrInput in;
  in.d1a = std::to_string(n) + " 1 0 0 0 0 0 0 0";
  in.d2 = "1.0 1.0 0.5 0.5 0.5 0.0 1.0 1 0.0 0.01";
  in.d3 = "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
  in.d4a.clear();
  in.d4b.clear();
  std::string stages;
  for (int r = 1; r <= n; ++r) {
    const std::string rs = std::to_string(r);
    in.d4a += rs + " 1 " + rs + " 1 1 " + rs + " 10.0\n";
    in.d4b += rs + " 0\n";
    stages += rs + " " + std::to_string(2.5 + 0.001 * r) + "\n";
  }
  std::string p = first_period(n);
  p.replace(p.find(" 0 0 0 " + std::to_string(n) + " 0 0 0"), std::string(" 0 0 0 " + std::to_string(n) + " 0 0 0").size(),
            " 0 0 0 " + std::to_string(n) + " 0 " + std::to_string(n) + " 0");
  in.periods = p + stages;
  TestModel m;
  chain_model(m, in, n);
  SwrState& s = route_first_step(m);
  ASSERT_GE(s.KSWR, 1);
  open_file(m, 70, "wide.stg");
  s.ISWRPSTG = 70;
  SGWF2SWR7PSTG(1, 1);
  s.ISWRPSTG = 0;
  units().close(70);
  const std::vector<std::string> l = lines_of(m.dir.read("wide.stg"));
  ASSERT_EQ(l.size(), 4u) << "a header of two lines and one record of two lines";
  std::string head0 = "TOTIME         ,SWRDT          ,KPER      ,KSTP      ,KSWR      ,", head1;
  for (int r = 1; r <= n; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "STAGE%010d,", r);
    (r <= 1000 ? head0 : head1) += name;
  }
  EXPECT_EQ(l[0], head0);
  EXPECT_EQ(l[1], head1);
  const std::vector<std::string> a = split(l[2]), b = split(l[3]);
  ASSERT_EQ(a.size(), 1005u);
  ASSERT_EQ(b.size(), 234u);
  EXPECT_EQ(l[3].back(), ',');
  for (int r : {1, 1000, 1001, 1234}) {
    const double v = std::strtod((r <= 1000 ? a[static_cast<std::size_t>(4 + r)] : b[static_cast<std::size_t>(r - 1001)]).c_str(), nullptr);
    EXPECT_NEAR(v, 2.5 + 0.001 * r, 1e-6) << r;
  }
  // The wide text file read back as a stage series of the same network.
  SwrInput back = in;
  back.d1a += " SWROPTIONS";
  back.options = "USE_TABFILES\nEND\n";
  back.after4b = "1\n1 SWRSTAGE 31 NONE ALL\n";
  TestModel m2;
  chain_model(m2, back, n);
  m2.nam_extra = "DATA 31 wide.stg\n";
  m2.dir.write("wide.stg", m.dir.read("wide.stg"));
  const SwrState& s2 = route_first_step(m2);
  const SwrTabData& t = s2.SWRTABDATA.at(0);
  ASSERT_EQ(t.STGSERIES.size(), static_cast<std::size_t>(n));
  for (int r : {1, 1000, 1001, 1234})
    EXPECT_NEAR(t.STGSERIES[static_cast<std::size_t>(r - 1)].TABVAL[1], 2.5 + 0.001 * r, 1e-6) << r;
}

TEST(SwrOutputFiles, BinaryAndTextStageFilesReadBackAsStageSeries) {
  TestModel m;
  chain_model(m, chain_input());
  SwrState& s = route_first_step(m);
  open_file(m, -71, "stages.bin");
  s.ISWRPSTG = -71;
  SGWF2SWR7PSTG(1, 1);
  s.ISWRPSTG = 72;
  open_file(m, 72, "stages.txt");
  SGWF2SWR7PSTG(1, 1);
  s.ISWRPSTG = 0;
  units().close(71);
  units().close(72);
  double want[3][2];
  for (int r = 1; r <= 3; ++r)
    for (int n = 0; n < 2; ++n) want[r - 1][n] = swr_stgsub(s, r, 2 + 2 * n);

  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    SwrInput in = chain_input();
    in.d1a += " SWROPTIONS";
    in.options = "USE_TABFILES\nEND\n";
    in.after4b = std::string("1\n1 SWRSTAGE ") + (binary ? "-31" : "31") + " NONE ALL\n";
    TestModel m2;
    chain_model(m2, in);
    m2.nam_extra = binary ? "DATA(BINARY) 31 stages.bin\n" : "DATA 31 stages.txt\n";
    m2.dir.write("stages.bin", m.dir.read("stages.bin"));
    m2.dir.write("stages.txt", m.dir.read("stages.txt"));
    const SwrState& t = route_first_step(m2);
    const SwrTabData& item = t.SWRTABDATA.at(0);
    ASSERT_EQ(item.STGSERIES.size(), 3u);
    for (int r = 1; r <= 3; ++r) {
      const SwrSeries& sr = item.STGSERIES[static_cast<std::size_t>(r - 1)];
      ASSERT_EQ(sr.NTABPTS, 4) << "two records and the two ends";
      for (int n = 0; n < 2; ++n) {
        EXPECT_FLOAT_EQ(sr.TABTIME[static_cast<std::size_t>(n + 1)], 1.0f + static_cast<float>(n));
        const float v = sr.TABVAL[static_cast<std::size_t>(n + 1)];
        if (binary)
          EXPECT_EQ(v, static_cast<float>(want[r - 1][n])) << r;
        else
          EXPECT_NEAR(v, want[r - 1][n], 1e-6 * want[r - 1][n]) << r;
      }
    }
  }
}

// Sub-steps of a made-up second and third aquifer step after the routed
// first one: the stages of step 1 raised by 0.01 a sub-step (step 2) or
// 0.02 (step 3), five sub-steps of 0.5 each, flagged as `flags` says.
void next_step(SwrState& s, int kstp, const std::vector<double>& step1, double rise, const std::vector<int>& flags) {
  bas().TOTIM = 2.5f * static_cast<float>(kstp);
  for (int r = 1; r <= s.NREACHES; ++r) swr_stgsub(s, r, 0) = swr_stgsub(s, r, 5);
  for (int k = 1; k <= 5; ++k)
    for (int r = 1; r <= s.NREACHES; ++r)
      swr_stgsub(s, r, k) = step1[static_cast<std::size_t>((k - 1) * s.NREACHES + r - 1)] + rise * k;
  for (int g = 0; g <= 5; ++g)
    for (int r = 1; r <= s.NREACHES; ++r) s.gstgsub(s.reach(r).IRG, g) = swr_stgsub(s, r, g);
  for (int k = 1; k <= 5; ++k) s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[0] = flags[static_cast<std::size_t>(k - 1)];
}

TEST(SwrOutputFiles, AveragesTakeEverySubStepOfTheirIntervalAcrossAquiferSteps) {
  TestModel m;
  chain_model(m, chain_input());
  SwrState& s = route_first_step(m);
  ASSERT_EQ(s.KSWR, 5);
  ASSERT_LT(s.MXRTPRN, 5) << "the third step below flags more sub-steps than the slots sized at input";
  std::vector<double> step1;
  for (int k = 1; k <= 5; ++k)
    for (int r = 1; r <= 3; ++r) step1.push_back(swr_stgsub(s, r, k));
  const std::vector<std::vector<int>> flags = {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {1, 1, 1, 1, 1}};
  // Units: averaged files 81..84 (group flows, stages, aquifer-reach,
  // connections, all binary), every sub-step on 91..94.
  void (*const writers[4])(int, int) = {SGWF2SWR7PRGF, SGWF2SWR7PSTG, SGWF2SWR7PQAQ, SGWF2SWR7PQM};
  for (int f = 0; f < 4; ++f) {
    open_file(m, -(81 + f), "avg" + std::to_string(f));
    open_file(m, -(91 + f), "all" + std::to_string(f));
  }
  SwrOutSlots* slots[] = {&s.GRPOUT, &s.STGOUT, &s.QAQOUT, &s.QMOUT};
  for (int kstp = 1; kstp <= 3; ++kstp) {
    if (kstp > 1) next_step(s, kstp, step1, 0.01 * (kstp - 1), flags[static_cast<std::size_t>(kstp - 1)]);
    // Every sub-step's own values, then the averages.
    for (int k = 1; k <= 5; ++k) s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[0] = 1;
    s.ISAVEAVG = 0;
    for (int f = 0; f < 4; ++f) {
      slots[f]->kper = -1;
      s.*kUnits[f] = -(91 + f);
      if (f == 0 || f == 3) keep_terms(s, 1, kstp);
      writers[f](1, kstp);
      s.*kUnits[f] = 0;
      s.ISWRHDR = kstp > 1 ? 1 : 0;
    }
    for (int k = 1; k <= 5; ++k)
      s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)].ival[0] = flags[static_cast<std::size_t>(kstp - 1)][static_cast<std::size_t>(k - 1)];
    s.ISAVEAVG = 1;
    for (int f = 0; f < 4; ++f) {
      slots[f]->kper = -1;
      s.*kUnits[f] = -(81 + f);
      if (f == 0 || f == 3) keep_terms(s, 1, kstp);
      writers[f](1, kstp);
      s.*kUnits[f] = 0;
    }
    s.ISWRHDR = 1;
  }
  for (int f = 0; f < 4; ++f) {
    units().close(81 + f);
    units().close(91 + f);
  }
  const Rows avg[4] = {group_rows(m.dir.read("avg0")), stage_rows(m.dir.read("avg1")),
                       exchange_rows(m.dir.read("avg2")), connection_rows(m.dir.read("avg3"), s)};
  const Rows all[4] = {group_rows(m.dir.read("all0")), stage_rows(m.dir.read("all1")),
                       exchange_rows(m.dir.read("all2")), connection_rows(m.dir.read("all3"), s)};
  // Output times 1, 2 (step 1), 3, 4, 5 (step 2), 5.5 ... 7.5 (step 3): ten
  // records, each the mean of the sub-steps since the one before, weighted
  // by length over the increment 1.0.  The record at 3 holds the last
  // sub-step of step 1 and the first of step 2.
  const std::vector<double> times = {1, 2, 3, 4, 5, 5.5, 6, 6.5, 7, 7.5};
  const char* what[4] = {"group flows", "stages", "aquifer-reach", "connections"};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(what[f]);
    const std::size_t per = all[f].size() / 15;  // rows an output time
    ASSERT_EQ(all[f].size(), 15 * per);
    ASSERT_EQ(avg[f].size(), times.size() * per) << "no output time is lost";
    std::size_t a = 0;  // the sub-step rows taken so far
    for (std::size_t n = 0; n < times.size(); ++n) {
      for (std::size_t i = 0; i < per; ++i) {
        const std::vector<double>& got = avg[f][n * per + i];
        EXPECT_DOUBLE_EQ(got[0], times[n]);
        // The identifying columns (time head and the row's numbers) are
        // the first 5, plus group/reach/layer numbers.
        const std::size_t ids = f == 1 ? 5 : f == 0 ? 6 : f == 2 ? 7 : 8;
        std::vector<double> want(got.size() - ids, 0.0);
        for (std::size_t k = a; k < all[f].size() / per; ++k) {
          const std::vector<double>& one = all[f][k * per + i];
          if (one[0] > times[n] + 1e-9) break;
          for (std::size_t j = ids; j < got.size(); ++j) want[j - ids] += one[j] * one[1] / 1.0;
        }
        for (std::size_t j = ids; j < got.size(); ++j) {
          // The exchange file writes the bottom, the depth and the cell
          // head as they stand; its stage and the four layer values are kept.
          if (f == 2 && (j == 7 || j == 9 || j == 10)) continue;
          EXPECT_NEAR(got[j], want[j - ids], 1e-12 * (1.0 + std::fabs(want[j - ids])))
              << "record at " << times[n] << " row " << i << " column " << j;
        }
      }
      while (a < all[f].size() / per && all[f][a * per][0] <= times[n] + 1e-9) ++a;
    }
  }
  // The stage record at 3: half of each of the two sub-steps around the
  // step's end, a whole interval's weight.
  const std::vector<double>& at3 = avg[1][2];
  EXPECT_NEAR(at3[5], 0.5 * (step1[12] + step1[0] + 0.01), 1e-12);
}

// Two structures on the chain: a type-2 weir of reach 1 that discharges
// out of the network and a type-6 gate (invert 2.5, opening 0.3) from
// reach 2 to reach 3.  After the routed first step the writer runs on two
// made-up sub-steps, each with its own stages.
TEST(SwrOutputFiles, StructureFileInBothForms) {
  SwrInput in = chain_input();
  in.d1a += " SWROPTIONS";
  in.options = "SAVE_SWROBSERVATIONS 50\nEND\n";
  in.after4b = "2\nQ1 STRUCTURE 1 1\nQ2 STRUCTURE 2 1\n";
  in.periods =
      "1 3 3 0 0 3 2 3 0\n1 1\n2 1\n3 1\n1 0.0001\n2 0.0001\n3 0.0001\n1 1 0.0\n2 1 0.0\n3 1 0.0\n"
      "1 1 1 0.3 1.0 2.0 0.0\n1 1\n2 1\n1 1 0 2\n2 1 3 6 0.6 0.6 2.5 1.0 0.3 0\n1 3.0\n2 2.99\n3 2.98\n";
  TestModel m;
  chain_model(m, in);
  m.nam_extra = "DATA 50 swr.obs\n";
  SwrState& s = route_first_step(m);
  ASSERT_EQ(s.reach(1).STRUCT.size(), 1u);
  ASSERT_EQ(s.reach(2).STRUCT.size(), 1u);
  s.KSWR = 2;
  for (int k = 1; k <= 2; ++k) {
    SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
    st.ival = {1, k, 1, 0};
    st.dval = {1.25 * k, 1.25, 0.0, 0.0};
    for (int r = 1; r <= 3; ++r) swr_stgsub(s, r, k) = s.gstgsub(r, k) = 3.1 - 0.05 * r + 0.02 * k * (r == 1);
  }
  bas().TOTIM = 2.5f;
  s.ISAVEAVG = 0;
  open_file(m, 77, "str.txt");
  open_file(m, -78, "str.bin");
  s.ISWRPSTG = 0;
  SGWF2SWR7PSTG(1, 1);
  s.ISWRPSTR = 77;
  SGWF2SWR7PSTR(1, 1);
  s.ISWRPSTR = -78;
  SGWF2SWR7PSTR(1, 1);
  s.ISWRPSTR = 0;
  units().close(77);
  units().close(78);
  const Rows bin = structure_rows(m.dir.read("str.bin"));
  Rows txt, ulp;
  text_rows(m.dir.read("str.txt"), 1, txt, ulp);
  expect_same_rows(bin, txt, ulp, "structures");
  ASSERT_EQ(bin.size(), 4u) << "two structures at two output times";
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const std::span<const double> x(s.GSTGSUB.data() + 3 * k, 3);
    const double q1 = SGWF2SWR7STRFLOW(s, s.reach(1).STRUCT[0], 1, x);
    const double q2 = SGWF2SWR7STRFLOW(s, s.reach(2).STRUCT[0], 2, x);
    const auto& a = bin[static_cast<std::size_t>(2 * (k - 1))];
    const auto& b = bin[static_cast<std::size_t>(2 * (k - 1) + 1)];
    EXPECT_DOUBLE_EQ(a[0], 1.25 * k);
    EXPECT_EQ(a[5], 1);
    EXPECT_DOUBLE_EQ(a[7], swr_stgsub(s, 1, k));
    EXPECT_EQ(a[8], -999.0) << "no reach downstream";
    EXPECT_EQ(a[9], 0.0);
    EXPECT_EQ(a[10], 0.0);
    EXPECT_GT(q1, 0.0);
    EXPECT_DOUBLE_EQ(a[11], -q1) << "a discharge that leaves the reach is negative, each sub-step its own";
    EXPECT_EQ(b[5], 2);
    EXPECT_DOUBLE_EQ(b[7], swr_stgsub(s, 2, k));
    EXPECT_DOUBLE_EQ(b[8], swr_stgsub(s, 3, k));
    EXPECT_DOUBLE_EQ(b[9], 2.8) << "gate elevation: invert and opening";
    EXPECT_DOUBLE_EQ(b[10], 0.3);
    EXPECT_GT(q2, 0.0);
    EXPECT_DOUBLE_EQ(b[11], -q2);
    EXPECT_DOUBLE_EQ(s.OBSSTEPVAL(1, k), -q1);
    EXPECT_DOUBLE_EQ(s.OBSSTEPVAL(2, k), -q2);
  }
  EXPECT_NE(bin[0][11], bin[2][11]) << "the weir's discharge follows the stage of reach 1";
}

// A level-pool reach alone under rain 0.001 on its area of 10 (constant
// with depth): its stage rises by 0.001 a time unit from 3.  Fixed
// sub-steps of 0.5, output every 1.0, four aquifer steps of 2.5: the output
// times 3 and 8 fall inside intervals that begin in the step before.
TEST(SwrOutputFiles, WholeRunsWriteEveryOutputTimeOfARisingPool) {
  for (bool average : {false, true}) {
    SCOPED_TRACE(average ? "averaged" : "at the output times");
    SwrInput in;
    closed_pool(in);
    in.d1a = "1 1 0 -45 -46 0 0 0 0 SWROPTIONS";
    in.options = std::string(average ? "SAVE_AVERAGE_RESULTS\n" : "") + "SAVE_SWROBSERVATIONS 50\nEND\n";
    in.after4b = "1\nPOOL STAGE 1\n";
    in.d2 = "1.0 1.0 0.5 0.5 0.5 1.0 1.0 1 0.0 0.01";
    in.d3 = "1 10 0 0 1e-9 1e-9 0.0 1.0 1.0 1 0";
    TestModel m;
    chain_model(m, in, 1);
    m.nam_extra = "DATA(BINARY) 45 g.bin\nDATA(BINARY) 46 s.bin\nDATA 50 o.txt\n";
    const RunResult r = m.run();
    ASSERT_EQ(r.status, 0) << r.err << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
    const Rows st = stage_rows(m.dir.read("s.bin")), gr = group_rows(m.dir.read("g.bin"));
    ASSERT_EQ(st.size(), 10u) << "one record an output time, the header once";
    ASSERT_EQ(gr.size(), 10u);
    Rows obs, ulp;
    text_rows(m.dir.read("o.txt"), 1, obs, ulp);
    ASSERT_EQ(obs.size(), 10u);
    for (int n = 1; n <= 10; ++n) {
      const std::vector<double>& a = st[static_cast<std::size_t>(n - 1)];
      const std::vector<double>& g = gr[static_cast<std::size_t>(n - 1)];
      EXPECT_NEAR(a[0], n, 1e-5);
      EXPECT_EQ(a[3], (n * 2 + 4) / 5) << "the aquifer step of time " << n;
      // The mean over (n - 1, n] of the sub-steps' end stages n - 0.5 and n.
      const double want = 3.0 + 0.001 * (average ? n - 0.25 : n);
      EXPECT_NEAR(a[5], want, 1e-8) << n;
      EXPECT_NEAR(g[6], want, 1e-8);
      EXPECT_NEAR(g[10], 0.01, 1e-12) << "rain on the pool";
      EXPECT_NEAR(g[17], -0.01, 1e-7) << "the pool stores it";
      EXPECT_NEAR(g[18], 0.0, 1e-7) << "INF-OUT";
      // Observations are averages over the interval with or without the option.
      EXPECT_NEAR(obs[static_cast<std::size_t>(n - 1)][1], 3.0 + 0.001 * (n - 0.25), 5e-5 + 1e-9);
    }
    if (average) continue;
    // The stage file of the run read back as a stage series of another.
    SwrInput back;
    closed_pool(back);
    back.d1a += " SWROPTIONS";
    back.options = "USE_TABFILES\nEND\n";
    back.after4b = "1\n1 SWRSTAGE -31 NONE ALL\n";
    TestModel m2;
    chain_model(m2, back, 1);
    m2.nam_extra = "DATA(BINARY) 31 s.bin\n";
    m2.dir.write("s.bin", m.dir.read("s.bin"));
    const SwrState& s2 = route_first_step(m2);
    const SwrSeries& sr = s2.SWRTABDATA.at(0).STGSERIES.at(0);
    ASSERT_EQ(sr.NTABPTS, 12);
    for (int n = 1; n <= 10; ++n) {
      EXPECT_EQ(sr.TABTIME[static_cast<std::size_t>(n)], static_cast<float>(st[static_cast<std::size_t>(n - 1)][0]));
      EXPECT_EQ(sr.TABVAL[static_cast<std::size_t>(n)], static_cast<float>(st[static_cast<std::size_t>(n - 1)][5]));
    }
  }
}

// A reach at a specified stage of 3 over the last of three cells (bottom
// 2, leakance 0.1), the first cell held at 4: the river-package file the
// run writes, run through RIV in place of the routing, gives the same
// leakage at the same heads.
TEST(SwrOutputFiles, RiverPackageFileGivesTheSameLeakageThroughRiv) {
  SwrInput in;
  in.d1a = "1 0 0 0 0 0 0 0 0 SWROPTIONS";
  in.options = "SAVE_RIVER_PACKAGE 60\nEND\n";
  in.d4a = "1 1 1 1 1 3 10.0\n";
  in.d4b = "1 0\n";
  in.periods = "1 1 0 0 0 1 0 1 0\n1 -1\n1 1 0.0\n1 1 1 0.03 1.0 2.0 0.1\n1 3.0\n";
  TestModel m;
  swr_model(m, in, 3);
  m.periods = {{1.0, 1, 1.0, true}};
  m.ibound = {-1, 1, 1};
  m.strt = {4.0, 5.0, 5.0};
  m.nam_extra = "DATA 60 swr.riv\n";
  const RunResult r = m.run();
  ASSERT_EQ(r.status, 0) << r.err << m.listing().substr(m.listing().size() > 3000 ? m.listing().size() - 3000 : 0);
  const std::string riv = m.dir.read("swr.riv");
  const std::vector<std::string> l = lines_of(riv);
  ASSERT_GE(l.size(), 4u) << riv;
  EXPECT_EQ(l[0], "#PELAGOR RIV PACKAGE CREATED BY VID1");
  const double in_swr = budget_rate(m.listing(), "SWR LEAKAGE", false);
  const double out_swr = budget_rate(m.listing(), "SWR LEAKAGE", true);
  ASSERT_GT(in_swr + out_swr, 1e-6) << "the reach exchanges water";

  TestModel m2;
  swr_model(m2, in, 3);
  m2.periods = m.periods;
  m2.ibound = m.ibound;
  m2.strt = m.strt;
  m2.packages = {{"RIV", riv}};
  const RunResult r2 = m2.run();
  ASSERT_EQ(r2.status, 0) << r2.err << m2.listing().substr(m2.listing().size() > 3000 ? m2.listing().size() - 3000 : 0);
  EXPECT_NEAR(budget_rate(m2.listing(), "RIVER LEAKAGE", false), in_swr, 1e-5 * (1.0 + in_swr));
  EXPECT_NEAR(budget_rate(m2.listing(), "RIVER LEAKAGE", true), out_swr, 1e-5 * (1.0 + out_swr));
  expect_same_last_heads(m.heads(), m2.heads(), 1e-5);
}

// ---- unit checks at input ------------------------------------------------------------------

TEST(SwrOutputFiles, EveryOutputUnitIsCheckedAtInput) {
  struct Case {
    const char* what;
    std::string units;    // ISWRCBC to ISWRPSTR of dataset 1A
    std::string options;  // the options block, or ""
    std::string nam;      // further name-file lines
    std::string message;  // "" for a model that passes the checks
  };
  const Case cases[] = {
      {"every unit valid", "40 -45 46 -47 48 -49", "SAVE_SWRDT -51\nSAVE_RIVER_PACKAGE 52\nEND\n",
       "DATA(BINARY) 45 g.bin\nDATA 46 s.txt\nDATA(BINARY) 47 q.bin\nDATA 48 m.txt\nDATA(BINARY) 49 str.bin\n"
       "DATA(BINARY) 51 dt.bin\nDATA 52 riv.txt\n",
       ""},
      {"a unit not in the name file", "0 45 0 0 0 0", "", "",
       "the reach-group flow file ISWRPRGF must be a writable DATA (text) file of the name file (a positive unit writes text), got 45: the unit is not open"},
      {"text unit on a binary file", "0 45 0 0 0 0", "", "DATA(BINARY) 45 g.bin\n",
       "45: the file is open as DATA(BINARY) and needs type DATA (text)"},
      {"binary unit on a text file", "0 0 -45 0 0 0", "", "DATA 45 s.txt\n",
       "45: the file is open as text (type DATA) and needs type DATA(BINARY)"},
      {"the listing file", "0 0 0 7 0 0", "", "", "7: it is the listing file"},
      {"the SWR file itself", "0 0 0 0 -11 0", "", "", "it is the input file of a package"},
      {"the basic-package file", "0 0 0 0 0 1", "", "", "it is the input file of a package"},
      {"unit 99", "0 -99 0 0 0 0", "", "", "unit 99 is where the array readers open their files"},
      {"cell-by-cell budget on a text file", "45 0 0 0 0 0", "", "DATA 45 c.txt\n",
       "cell-by-cell budget file ISWRCBC must be a writable DATA(BINARY) file"},
      {"two files on one unit", "0 45 45 0 0 0", "", "DATA 45 g.txt\n",
       "the stage file ISWRPSTG needs a unit of its own; unit 45 is already the reach-group flow file ISWRPRGF (m.SWR:"},
      {"a river file on a negative unit", "0 0 0 0 0 0", "SAVE_RIVER_PACKAGE -45\nEND\n", "DATA(BINARY) 45 r.bin\n",
       "the river-package file is a text file and needs a positive unit, got -45"},
      {"sub-step lengths: binary unit on a text file", "0 0 0 0 0 0", "SAVE_SWRDT -45\nEND\n", "DATA 45 dt.txt\n",
       "SWR option SAVE_SWRDT: the sub-step-length file must be a writable DATA(BINARY) file"},
      {"observations on the listing file", "0 0 0 0 0 0", "SAVE_SWROBSERVATIONS 7\nEND\n", "",
       "observation file must be a writable DATA (text) file of the name file (a positive unit writes text)"},
      {"convergence history beside the stage file", "0 0 46 0 0 0", "SAVE_CONVERGENCE_HISTORY 46\nEND\n",
       "DATA 46 s.txt\n", "unit 46 is already the stage file ISWRPSTG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwrInput in = chain_input();
    in.d1a = "3 1 " + c.units + " 0" + (c.options.empty() ? "" : " SWROPTIONS");
    in.options = c.options;
    TestModel m;
    chain_model(m, in);
    m.periods = {{2.5, 1, 1.0, false}};  // the first step alone: a valid set of units runs to its end
    m.nam_extra = c.nam;
    const RunResult r = m.run();
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << r.err;
    const std::string lst = m.listing();
    if (c.message.empty()) {
      EXPECT_TRUE(contains(r.out, "Normal termination of simulation")) << lst.substr(lst.size() > 2000 ? lst.size() - 2000 : 0);
      continue;
    }
    EXPECT_TRUE(contains(lst, c.message)) << lst.substr(lst.size() > 2000 ? lst.size() - 2000 : 0);
    EXPECT_TRUE(contains(lst, "m.SWR:")) << "the message names the SWR file and its line";
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << "and reaches the screen";
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// The times of the listing's output print-time lists, step by step.
std::vector<std::vector<double>> print_time_lists(const std::string& lst) {
  std::vector<std::vector<double>> steps;
  const std::vector<std::string> l = lines_of(lst);
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!contains(l[i], "VID1 OUTPUT PRINT TIMES")) continue;
    steps.emplace_back();
    for (std::size_t j = i + 3; j < l.size() && !contains(l[j], "-----"); ++j) {
      std::istringstream row(l[j]);
      double t = 0.0;
      while (row >> t) steps.back().push_back(t);
    }
  }
  return steps;
}

// A level-pool reach of area 10 fed 1.0 of lateral inflow rises 0.1 a
// time unit from 3.  Adaptive sub-steps (RTINI 1, RTMIN 0.1, RTMULT 1.5)
// are cut back whenever the stage would rise more than DMAXSTG 0.05, over
// three aquifer steps of 2.  Each output time is one record, written at
// that time with the stage it has: with RTPRN 0 one at the end of each
// step; with an increment every multiple of it once, an output time at the
// end of a step in that step.
TEST(SwrOutputFiles, OneRecordAnOutputTimeAtThatTime) {
  for (const double rtprn : {0.0, 0.5, 0.3}) {
    SCOPED_TRACE(rtprn);
    SwrInput in;
    in.d1a = "1 1 0 -45 0 0 0 0 0";
    in.d2 = "1.0 1.0 1.0 0.1 2.0 " + num(rtprn) + " 1.5 1 0.0 0.01 0.0 0.05 0.0";
    in.d4a = "1 1 1 1 1 1 10.0\n";
    in.d4b = "1 0\n";
    in.periods = "1 1 0 0 1 1 0 1 0\n1 1\n1 1.0\n1 1 0.0\n1 1 1 0.03 1.0 2.0 0.0\n1 3.0\n";
    TestModel m;
    swr_model(m, in, 1);
    m.periods = {{6.0, 3, 1.0, false}};
    transient_flow_file(m);
    m.nam_extra = "DATA(BINARY) 45 g.bin\n";
    const RunResult r = m.run();
    const std::string lst = m.listing();
    ASSERT_EQ(r.status, 0) << r.err << lst.substr(lst.size() > 3000 ? lst.size() - 3000 : 0);
    const Rows g = group_rows(m.dir.read("g.bin"));
    const int n = rtprn > 0.0 ? static_cast<int>(std::lround(6.0 / rtprn)) : 3;
    ASSERT_EQ(g.size(), static_cast<std::size_t>(n));
    const std::vector<std::vector<double>> lists = print_time_lists(lst);
    ASSERT_EQ(lists.size(), 3u) << "a list in every step";
    std::size_t listed = 0;
    for (int k = 1; k <= n; ++k) {
      const std::vector<double>& row = g[static_cast<std::size_t>(k - 1)];
      const double t = rtprn > 0.0 ? k * rtprn : 2.0 * k;
      EXPECT_NEAR(row[0], t, 1e-5) << "record " << k;
      EXPECT_EQ(row[3], std::min(3.0, std::ceil(t / 2.0 - 1e-6))) << "the step of time " << t;
      EXPECT_NEAR(row[6], 3.0 + 0.1 * t, 1e-6) << "the stage at time " << t;
      EXPECT_NEAR(row[8], 1.0, 1e-12) << "QLATFLOW";
      EXPECT_NEAR(row[17], -1.0, 1e-5) << "DV: the pool stores its inflow";
      const std::vector<double>& in_step = lists[static_cast<std::size_t>(row[3] - 1)];
      EXPECT_EQ(std::count_if(in_step.begin(), in_step.end(), [&](double v) { return std::fabs(v - t) < 1e-4; }), 1)
          << "time " << t << " listed once, in its step";
    }
    for (const auto& l : lists) listed += l.size();
    EXPECT_EQ(listed, static_cast<std::size_t>(n));
  }
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

// The first step, [0, 2.5], routed in sub-steps of 0.5 with output every
// 0.5: its five output times fill the five slots of a step, the last one
// at the step's end.  Routed again with fewer slots than its output times,
// the step flags its first output times, one a slot, and no more.
TEST(SwrOutputFiles, AStepFlagsItsOutputTimesOneASlotAndNoMore) {
  SwrInput in = chain_input();
  in.d2 = "1.0 1.0 0.5 0.5 0.5 0.5 1.0 1 0.0 0.01";
  TestModel m;
  chain_model(m, in);
  SwrState& s = route_first_step(m);
  ASSERT_EQ(s.KSWR, 5);
  ASSERT_EQ(s.MXRTPRN, 5);
  auto flagged = [](const SwrState& st) {
    std::vector<double> ends;
    for (int k = 1; k <= st.KSWR; ++k) {
      const SwrSubstep& sub = st.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
      if (sub.ival[0] > 0) ends.push_back(sub.dval[0]);
    }
    return ends;
  };
  const std::vector<double> all = {0.5, 1.0, 1.5, 2.0, 2.5};
  EXPECT_EQ(flagged(s), all) << "every slot of the step, the last at its end";
  for (const int slots : {5, 4, 1}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    s.MXRTPRN = slots;
    // The step routed again, as a second outer iteration does.
    GWF2SWR7FORM(2, 1, 1, 1);
    SwrState& again = SWRSTATE.restore(1);
    ASSERT_EQ(again.KSWR, 5);
    EXPECT_EQ(flagged(again), std::vector<double>(all.begin(), all.begin() + slots));
  }
  s.MXRTPRN = 5;
}

TEST(SwrOutputFiles, EachStructureKeepsItsValuesOfEveryOutputTime) {
  // The structures of the structure-file test, with the structure file
  // named in dataset 1A: each structure holds a record for every output
  // slot of a step (MXRTPRN), the values the file writes of it.
  for (const bool with_file : {true, false}) {
    SCOPED_TRACE(with_file ? "with a structure file" : "without one");
    SwrInput in = chain_input(with_file ? "0 0 0 0 77" : "0 0 0 0 0");
    in.periods =
        "1 3 3 0 0 3 2 3 0\n1 1\n2 1\n3 1\n1 0.0001\n2 0.0001\n3 0.0001\n1 1 0.0\n2 1 0.0\n3 1 0.0\n"
        "1 1 1 0.3 1.0 2.0 0.0\n1 1\n2 1\n1 1 0 2\n2 1 3 6 0.6 0.6 2.5 1.0 0.3 0\n1 3.0\n2 2.99\n3 2.98\n";
    TestModel m;
    chain_model(m, in);
    if (with_file) m.nam_extra = "DATA 77 first.txt\n";
    SwrState& s = route_first_step(m);
    ASSERT_EQ(s.MXRTPRN, 3);
    for (int r : {1, 2}) {
      const SwrStructure& st = s.reach(r).STRUCT.at(0);
      EXPECT_EQ(st.STRPRTVAL.size(), with_file ? 3u : 0u);
      for (const auto& rec : st.STRPRTVAL) EXPECT_EQ(rec, (std::array<double, 4>{})) << "zero at its definition";
    }
    if (!with_file) continue;
    ASSERT_GE(s.SWRSUBSTEP.size(), 5u);
    // Output times of the step, each with its own stages: fewer than the
    // slots, as many (every slot filled, the last one too), and more than
    // the slots (the records past the last slot are written to the file
    // only; the slots keep the first ones).
    for (const int outputs : {2, 3, 5}) {
      SCOPED_TRACE(std::to_string(outputs) + " output times");
      for (int r : {1, 2}) std::fill(s.reach(r).STRUCT.at(0).STRPRTVAL.begin(), s.reach(r).STRUCT.at(0).STRPRTVAL.end(), std::array<double, 4>{});
      s.KSWR = outputs;
      for (int k = 1; k <= outputs; ++k) {
        SwrSubstep& st = s.SWRSUBSTEP[static_cast<std::size_t>(k - 1)];
        st.ival = {1, k, 1, 0};
        st.dval = {2.5 / outputs * k, 2.5 / outputs, 0.0, 0.0};
        for (int r = 1; r <= 3; ++r) swr_stgsub(s, r, k) = s.gstgsub(r, k) = 3.1 - 0.05 * r + 0.02 * k * (r == 1);
      }
      bas().TOTIM = 2.5f;
      s.ISAVEAVG = 0;
      s.STGOUT.kper = -1;
      open_file(m, -78, "str.bin");
      s.ISWRPSTG = 0;
      SGWF2SWR7PSTG(1, 1);
      s.ISWRPSTR = -78;
      SGWF2SWR7PSTR(1, 1);
      s.ISWRPSTR = 0;
      units().close(78);
      const Rows bin = structure_rows(m.dir.read("str.bin"));
      ASSERT_EQ(bin.size(), static_cast<std::size_t>(2 * outputs));
      for (int r : {1, 2}) {
        const std::vector<std::array<double, 4>>& slots = s.reach(r).STRUCT.at(0).STRPRTVAL;
        ASSERT_EQ(slots.size(), 3u) << "the slots sized at input stay";
        for (int k = 1; k <= 3; ++k) {
          SCOPED_TRACE("slot " + std::to_string(k) + " of reach " + std::to_string(r));
          const auto& rec = slots[static_cast<std::size_t>(k - 1)];
          if (k > outputs) {
            EXPECT_EQ(rec, (std::array<double, 4>{})) << "a slot past the step's output times is not used";
            continue;
          }
          const auto& row = bin[static_cast<std::size_t>(2 * (k - 1) + r - 1)];
          // DSSTAGE, GATEELEV, OPENING, STRFLOW.
          for (int v = 0; v < 4; ++v) EXPECT_EQ(rec[static_cast<std::size_t>(v)], row[static_cast<std::size_t>(8 + v)]);
        }
      }
      // The two structures' records differ from one output time to the
      // next (reach 1's stage rises), so a slot holding another output
      // time's record is seen.
      if (outputs >= 3) {
        EXPECT_NE(s.reach(1).STRUCT.at(0).STRPRTVAL[2], s.reach(1).STRUCT.at(0).STRPRTVAL[1]);
      }
    }
  }
}

}  // namespace
}  // namespace pel::test
